/*
 * Lends gages to a worker and serves the Lend window: it checks a worker's name, finds a gage by
 * serial or id, lists worker names seen before and warns of calibration due on gages just lent.
 * lend_gages drops repeated ids, fixes the lend's id and time, and runs lend inside
 * store_unit_of_work. There TLending prepares its two statements once, and Lend reads each gage's
 * row, judges it and updates only a gage it judged lendable. Each gage lent gives one TLogNote,
 * and the outcomes collect in the TLendResult that the caller gets back.
 */
#include "GageLend.h"

#include "CalibrationDue.h"
#include "CheckInOps.h"
#include "CheckInOutbox.h"
#include "CheckOutTable.h"
#include "DataUnit.h"
#include "DatabaseConnection.h"
#include "GageTable.h"
#include "LendLog.h"
#include "UnitOfWork.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <set>

namespace {

// Only the PostgreSQL driver gets FOR UPDATE. Elsewhere the row is read unlocked, and the
// conditional UPDATE's own WHERE is what catches a lend made in between.
bool row_locks(const TDatabaseConnection &connection)
{
    return connection.db().driverName() == QLatin1String("QPSQL");
}

// Forward-only, as each query is read once from front to back. A statement that fails to prepare
// throws the connection's error.
QSqlQuery prepared(const TDatabaseConnection &connection, const QString &sql)
{
    QSqlQuery query(connection.db());
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw connection.error(query.lastError());
    return query;
}

// The statements of one lend, prepared once for all its gages.
class TLending
{
public:
    // The worker and the time go in at places 0 and 1 once for the whole lend. Only the id at
    // place 2 changes from gage to gage.
    TLending(const TDatabaseConnection &gages, const QString &worker, const QDateTime &now)
        : m_gages(gages),
          // With row locks, what is read is what the update then changes:
          // a lend under way at another station is waited for, and then seen.
          m_locate(
              prepared(gages, QStringLiteral("SELECT GageSN, GageUser, CheckedOut, Active "
                                             "FROM GageMaster WHERE Gage_ID = ?") +
                                  (row_locks(gages) ? QStringLiteral(" FOR UPDATE") : QString()))),
          m_lend(prepared(gages, QStringLiteral("UPDATE GageMaster SET GageUser = ?, "
                                                "CheckedOutDate = ?, CheckedOut = 1 WHERE "
                                                "Gage_ID = ? AND (CheckedOut IS NULL OR "
                                                "CheckedOut <> 1) AND Active <> 0")))
    {
        m_lend.bindValue(0, worker);
        m_lend.bindValue(1, TCheckOutTable::stored_time(now, gages.db().driverName()));
    }

    // The checks run in this order, so the first that holds decides. A gage with CheckedOut 1 and
    // Active 0 is reported AlreadyOut with its holder, not OutOfService. A text or null CheckedOut
    // is not 1, so such a gage counts as in the crib.
    TLendOutcome Lend(qint64 gage_id)
    {
        m_locate.bindValue(0, gage_id);
        if (!m_locate.exec())
            throw m_gages.error(m_locate.lastError());
        if (!m_locate.next()) {
            // Finished before each return, so the same prepared query can run again for the next
            // gage.
            m_locate.finish();
            return {gage_id, {}, TLend::Gone, {}};
        }
        TLendOutcome found{gage_id, m_locate.value(0).toString(), TLend::Lent,
                           m_locate.value(1).toString()};
        const QVariant checked_out = m_locate.value(2), active = m_locate.value(3);
        // A second row with the same Gage_ID.
        const bool duplicate = m_locate.next();
        m_locate.finish();
        // As the lists read them: out is 1, active is not 0.
        if (duplicate)
            found.result = TLend::Duplicate;
        else if (!checked_out.isNull() && checked_out.toLongLong() == 1)
            found.result = TLend::AlreadyOut;
        else if (active.isNull() || active.toLongLong() == 0)
            found.result = TLend::OutOfService;
        if (found.result != TLend::Lent)
            return found;
        m_lend.bindValue(2, gage_id);
        if (!m_lend.exec())
            throw m_gages.error(m_lend.lastError());
        // The UPDATE repeats the in-crib and active tests. If another station lent the gage after
        // the read, no row changes, and the gage is reported AlreadyOut instead of Lent.
        if (m_lend.numRowsAffected() != 1)
            found.result = TLend::AlreadyOut;
        // The holder read is from before this lend. It is dropped for a gage lent here and for one
        // the update found taken, whose new holder was never read.
        found.holder.clear();
        return found;
    }

private:
    const TDatabaseConnection &m_gages;
    QSqlQuery m_locate;
    QSqlQuery m_lend;
};

// Lends each gage in the caller's transaction, and notes the lend log's row
// of each one lent.
std::vector<TLogNote> lend(TDataModule1 &data, const std::vector<qint64> &gage_ids,
                           const QString &worker, const QString &user, TLendResult &result)
{
    // Cleared first, so the outcomes hold this run's gages only, one per id, in the order given.
    result.outcomes.clear();
    std::vector<TLogNote> notes;
    data.GageMasterTable->LockForRelease(gage_ids);
    TLending lending(*data.GagesConnection, worker, result.time);
    for (const qint64 gage_id : gage_ids) {
        TLendOutcome outcome = lending.Lend(gage_id);
        // A note's number is the count of notes before it, so only gages lent are numbered. For
        // ids 5, 6, 7 with 6 already out, 5 gets 0 and 7 gets 1. A null serial is logged as an
        // empty text.
        if (outcome.result == TLend::Lent)
            notes.push_back({result.id, int(notes.size()), lend_note, gage_id, result.time, user,
                             outcome.serial.isNull() ? QStringLiteral("") : outcome.serial, worker,
                             QDateTime()});
        result.outcomes.push_back(std::move(outcome));
    }
    return notes;
}

} // namespace

// Three tests, in order: blank once trimmed, too long, and a control character. The length test
// counts the untrimmed text in UTF-16 units, so spaces around a name count toward
// max_user_name_length.
QString worker_name_problem(const QString &worker)
{
    if (worker.trimmed().isEmpty())
        return QStringLiteral("Type or scan the name of the worker the gages go to.");
    if (worker.size() > max_user_name_length)
        return QStringLiteral("A worker's name is at most %1 characters long.")
            .arg(max_user_name_length);
    if (std::any_of(worker.begin(), worker.end(),
                    [](QChar c) { return c.category() == QChar::Other_Control; }))
        return QStringLiteral("A worker's name cannot hold a line break or another control "
                              "character.");
    return {};
}

// The first of each id is kept, so 4, 9, 4, 2 becomes 4, 9, 2. The id and time are fixed before
// the unit of work, so the outcomes, the notes and the unit share them.
TLendResult lend_gages(TDataModule1 &data, const std::vector<qint64> &gage_ids,
                       const QString &worker, const QString &user)
{
    // A gage scanned twice is lent once.
    std::vector<qint64> ids;
    std::set<qint64> seen;
    for (const qint64 gage_id : gage_ids)
        if (seen.insert(gage_id).second)
            ids.push_back(gage_id);
    TLendResult result;
    result.id = new_unit_id();
    result.time = unit_time();
    const QString name = worker.trimmed();
    result.log_pending = store_unit_of_work(data, result.id, result.time,
                                            [&] { return lend(data, ids, name, user, result); });
    return result;
}

// A code is read as a serial first, compared case-blind through lower(). Only when no serial
// matches is it read as a whole number. "0042" with no such serial names gage 42 if that row
// exists; "12a" with no such serial gives nothing.
std::optional<qint64> find_gage_id(TDataModule1 &data, const QString &code)
{
    const TDatabaseConnection &gages = *data.GagesConnection;
    data.GageMasterTable->TakeIn();
    QSqlQuery by_serial = prepared(
        gages, QStringLiteral("SELECT Gage_ID FROM GageMaster WHERE lower(GageSN) = lower(?)"));
    by_serial.addBindValue(code.trimmed());
    if (!by_serial.exec())
        throw gages.error(by_serial.lastError());
    if (by_serial.next())
        return by_serial.value(0).toLongLong();
    bool whole = false;
    const qint64 gage_id = code.trimmed().toLongLong(&whole);
    if (!whole)
        return std::nullopt;
    QSqlQuery by_id =
        prepared(gages, QStringLiteral("SELECT Gage_ID FROM GageMaster WHERE Gage_ID = ?"));
    by_id.addBindValue(gage_id);
    if (!by_id.exec())
        throw gages.error(by_id.lastError());
    return by_id.next() ? std::optional<qint64>(gage_id) : std::nullopt;
}

// The gages table is always read. The return log is read only when it has HeldBy, and the lend log
// only when its table exists.
QStringList seen_worker_names(TDataModule1 &data)
{
    data.GageMasterTable->TakeIn();
    QStringList names;
    const auto read = [&names](const TDatabaseConnection &connection, const QString &sql) {
        QSqlQuery query = prepared(connection, sql);
        if (!query.exec())
            throw connection.error(query.lastError());
        while (query.next())
            names << query.value(0).toString().trimmed();
    };
    read(*data.GagesConnection,
         QStringLiteral("SELECT DISTINCT GageUser FROM GageMaster WHERE GageUser <> ''"));
    const TDatabaseConnection &log = *data.CheckOutTable->Connection();
    if (data.CheckOutTable->HasHeldBy())
        read(log, QStringLiteral("SELECT DISTINCT HeldBy FROM Brenmoor WHERE HeldBy <> ''"));
    if (log.HasTable(lend_log_table))
        read(log, QStringLiteral("SELECT DISTINCT Worker FROM ") + lend_log_table +
                      QStringLiteral(" WHERE Worker <> ''"));
    // A name of only spaces is empty once trimmed and is dropped here. removeDuplicates matches
    // exactly, so "ann" and "Ann" both stay, side by side after the sort.
    names.removeAll(QString());
    names.sort(Qt::CaseInsensitive);
    names.removeDuplicates();
    return names;
}

// Only gages lent are checked, against the lend's date, with one notice for each gage due.
QStringList lent_calibration_notices(const TDatabaseConnection &gages, const TLendResult &lent)
{
    QStringList notices;
    for (const TLendOutcome &outcome : lent.outcomes) {
        if (outcome.result != TLend::Lent)
            continue;
        if (const auto due = gage_calibration_due(gages, outcome.gage_id, lent.time.date()))
            notices << calibration_notice(outcome.serial, *due);
    }
    return notices;
}
