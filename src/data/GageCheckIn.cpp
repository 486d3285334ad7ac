#include "GageCheckIn.h"

#include "CheckOutTable.h"
#include "DataUnit.h"
#include "DatabaseConnection.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <limits>

#include <sqlite3.h>

namespace {

using TRelease = TGageTable::TRelease;

// Where releases and log rows go in two transactions, each released gage is
// noted here, in the checked-out database and in the transaction of its log
// row, until the gages database has committed too.
const QString pending_table = QStringLiteral("QuenbyPendingCheckIn");

// A transaction of our own on one connection. Writes are asked for up front:
// SQLite then takes its write lock at once (waiting for another station's
// write), rather than failing when a reader wants to write.
class TWriteTransaction
{
public:
    explicit TWriteTransaction(const TDatabaseConnection &connection)
        : m_connection(connection), m_db(connection.db())
    {
        const QString driver = m_db.driverName();
        if (driver == QLatin1String("QSQLITE"))
            exec(QStringLiteral("BEGIN IMMEDIATE"));
        else if (driver == QLatin1String("QPSQL"))
            exec(QStringLiteral("BEGIN"));
        else if (!m_db.transaction())
            throw m_connection.error(m_db.lastError());
        m_open = true;
    }
    ~TWriteTransaction() { rollback(); }
    TWriteTransaction(const TWriteTransaction &) = delete;
    TWriteTransaction &operator=(const TWriteTransaction &) = delete;

    // sent is set before COMMIT goes out: from then on, a lost connection
    // leaves it unknown whether the transaction was stored.
    void commit(bool *sent = nullptr)
    {
        if (sent)
            *sent = true;
        if (m_db.driverName() == QLatin1String("QSQLITE") ||
            m_db.driverName() == QLatin1String("QPSQL"))
            exec(QStringLiteral("COMMIT"));
        else if (!m_db.commit())
            throw m_connection.error(m_db.lastError());
        m_open = false;
    }

    // Nothing of the transaction stays; an error that already ended it is no
    // reason to fail again.
    void rollback() noexcept
    {
        if (!m_open)
            return;
        m_open = false;
        if (m_db.driverName() == QLatin1String("QSQLITE") ||
            m_db.driverName() == QLatin1String("QPSQL"))
            QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        else
            m_db.rollback();
    }

private:
    void exec(const QString &sql)
    {
        QSqlQuery query(m_db);
        if (!query.exec(sql))
            throw m_connection.error(query.lastError());
    }

    const TDatabaseConnection &m_connection;
    QSqlDatabase m_db;
    bool m_open = false;
};

// A null text would be stored as NULL; the log's text columns take '' instead.
QString not_null(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// A stored date as comparable text, whatever type the store gives it.
QString date_key(const QVariant &value)
{
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(Qt::ISODateWithMs);
    return value.toString();
}

QSqlQuery prepared(const TDatabaseConnection &connection, const QString &sql)
{
    QSqlQuery query(connection.db());
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw connection.error(query.lastError());
    return query;
}

void exec(const TDatabaseConnection &connection, QSqlQuery &query)
{
    if (!query.exec())
        throw connection.error(query.lastError());
}

// Writes the pages a transaction changed to its file (in WAL mode, to the
// WAL) ahead of its commit, so that a full disk shows while the transaction
// can still be rolled back. Other stores have nothing to do.
void write_ahead(const TDatabaseConnection &connection)
{
    auto *handle = static_cast<sqlite3 *>(connection.sqlite_handle());
    if (!handle)
        return;
    const int result = sqlite3_db_cacheflush(handle);
    if (result != SQLITE_OK)
        throw connection.error(QSqlError(QStringLiteral("Unable to write"),
                                         QString::fromUtf8(sqlite3_errstr(result)),
                                         QSqlError::TransactionError, QString::number(result)));
}

bool has_pending_table(const TDatabaseConnection &log)
{
    return !log.Columns(pending_table).isEmpty();
}

// Removes the log row of a release that did not happen, and its note.
void forget(const TDatabaseConnection &log, const QString &log_table, qint64 gage_id,
            const QString &check_in_time, const QString &user, bool log_row_too)
{
    const QDateTime time = QDateTime::fromString(check_in_time, Qt::ISODate);
    if (log_row_too) {
        QSqlQuery remove = prepared(log, QStringLiteral("DELETE FROM ") + log_table +
                                             QStringLiteral(" WHERE GageID = ? AND CheckInTime "
                                                            "= ? AND GageUser = ?"));
        remove.addBindValue(gage_id);
        remove.addBindValue(TCheckOutTable::stored_time(time, log.db().driverName()));
        remove.addBindValue(user);
        exec(log, remove);
    }
    QSqlQuery note = prepared(log, QStringLiteral("DELETE FROM ") + pending_table +
                                       QStringLiteral(" WHERE GageID = ? AND CheckInTime = ? AND "
                                                      "GageUser = ?"));
    note.addBindValue(gage_id);
    note.addBindValue(check_in_time);
    note.addBindValue(user);
    exec(log, note);
}

std::vector<TCheckInOutcome> release_and_log(TDataModule1 &data,
                                             const std::vector<qint64> &gage_ids,
                                             const QString &user, const QDateTime &now,
                                             QSqlQuery *note)
{
    std::vector<TCheckInOutcome> outcomes;
    outcomes.reserve(gage_ids.size());
    data.GageMasterTable->LockForRelease(gage_ids);
    for (const qint64 gage_id : gage_ids) {
        const TGageTable::TReleased released = data.GageMasterTable->Release(gage_id);
        outcomes.push_back({{gage_id, released.serial}, released.result});
        if (released.result != TRelease::Released)
            continue;
        data.CheckOutTable->Append(gage_id, now, user, not_null(released.serial), released.holder,
                                   released.checked_out_date);
        if (note) {
            note->addBindValue(gage_id);
            note->addBindValue(now.toString(Qt::ISODate));
            note->addBindValue(user);
            note->addBindValue(released.holder);
            note->addBindValue(date_key(released.checked_out_date));
            exec(*data.CheckOutTable->Writer(), *note);
        }
    }
    return outcomes;
}

// Whether a check-in whose COMMIT failed is stored all the same. SQLite
// reports a failure after the commit point too: when the folder cannot be
// synced once the super-journal of two files is deleted, both files hold the
// check-in, and the rollback that follows finds nothing to undo. One log
// row of it tells, as the check-in is stored whole or not at all.
bool stored_after_all(const TDataModule1 &data, const std::vector<TCheckInOutcome> &outcomes,
                      const QString &user, const QDateTime &now)
{
    const auto released = std::find_if(outcomes.begin(), outcomes.end(), [](const auto &outcome) {
        return outcome.result == TRelease::Released;
    });
    if (released == outcomes.end())
        return false;
    const TDatabaseConnection &connection = *data.GagesConnection;
    QSqlQuery logged(connection.db());
    logged.prepare(QStringLiteral("SELECT COUNT(*) FROM ") + data.CheckOutTable->WrittenTable() +
                   QStringLiteral(" WHERE GageID = ? AND CheckInTime = ? AND GageUser = ?"));
    logged.addBindValue(released->gage.gage_id);
    logged.addBindValue(TCheckOutTable::stored_time(now, connection.db().driverName()));
    logged.addBindValue(user);
    return logged.exec() && logged.next() && logged.value(0).toLongLong() > 0;
}

// Both databases in one transaction of the gages connection.
std::vector<TCheckInOutcome> check_in_as_one(TDataModule1 &data,
                                             const std::vector<qint64> &gage_ids,
                                             const QString &user, const QDateTime &now,
                                             bool *commit_sent)
{
    TWriteTransaction transaction(*data.GagesConnection);
    std::vector<TCheckInOutcome> outcomes = release_and_log(data, gage_ids, user, now, nullptr);
    try {
        transaction.commit(commit_sent);
    } catch (const EDatabaseError &) {
        transaction.rollback();
        if (!stored_after_all(data, outcomes, user, now))
            throw;
    }
    return outcomes;
}

// The note table, made by the first check-in that needs it. Two stations may
// make it at once: PostgreSQL then refuses one, which finds it made.
void create_pending_table(const TDatabaseConnection &log)
{
    if (has_pending_table(log))
        return;
    QSqlQuery create(log.db());
    if (!create.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + pending_table +
                     QStringLiteral(" (GageID BIGINT NOT NULL, CheckInTime VARCHAR(32) NOT "
                                    "NULL, GageUser VARCHAR(255) NOT NULL, HeldBy "
                                    "VARCHAR(255), CheckedOutDate VARCHAR(64))")) &&
        !has_pending_table(log))
        throw log.error(create.lastError());
}

// Two transactions. The gages database's write lock is taken first and held
// to the end, so that a recovery elsewhere waits for this check-in. The log
// rows commit first, each with a note of the release; the releases commit
// next; the notes go last. A check-in that stops between the commits leaves
// notes whose gages are still out with the same holder: the recovery removes
// their log rows.
std::vector<TCheckInOutcome> check_in_in_two(TDataModule1 &data,
                                             const std::vector<qint64> &gage_ids,
                                             const QString &user, const QDateTime &now,
                                             bool *commit_sent)
{
    const TDatabaseConnection &log = *data.CheckOutTable->Writer();
    const QString log_table = data.CheckOutTable->WrittenTable();
    create_pending_table(log);
    TWriteTransaction gages(*data.GagesConnection);
    TWriteTransaction log_transaction(log);
    QSqlQuery note = prepared(log, QStringLiteral("INSERT INTO ") + pending_table +
                                       QStringLiteral(" (GageID, CheckInTime, GageUser, HeldBy, "
                                                      "CheckedOutDate) VALUES (?, ?, ?, ?, ?)"));
    std::vector<TCheckInOutcome> outcomes = release_and_log(data, gage_ids, user, now, &note);
    // Notes are removed in gage order, as the recovery removes them, so that
    // the two never wait for each other in a circle.
    std::vector<qint64> released;
    for (const TCheckInOutcome &outcome : outcomes) {
        if (outcome.result == TRelease::Released)
            released.push_back(outcome.gage.gage_id);
    }
    std::sort(released.begin(), released.end());
    const QString time = now.toString(Qt::ISODate);
    // A WAL is written only at its commit or when the cache spills: written
    // now, a full disk stops the check-in before the log rows commit, not
    // between the two commits, where taking them back needs room too.
    write_ahead(*data.GagesConnection);
    log_transaction.commit(commit_sent);
    // Removes the notes of this check-in, and with rows_too its log rows, in
    // a transaction of its own.
    const auto forget_released = [&](bool rows_too) {
        TWriteTransaction forgetting(log);
        for (const qint64 gage_id : released)
            forget(log, log_table, gage_id, time, user, rows_too);
        forgetting.commit();
    };
    try {
        gages.commit();
    } catch (...) {
        gages.rollback();
        // A connection lost during the commit leaves it unknown whether the
        // releases were stored: the notes stay, and the recovery decides by
        // the gages as they are.
        if (!data.GagesConnection->Connected())
            throw;
        // Take the log rows back; should that fail too, the notes are left
        // for the recovery, which finds these gages still out.
        try {
            forget_released(true);
        } catch (const EDatabaseError &) {
        }
        throw;
    }
    try {
        forget_released(false);
    } catch (const EDatabaseError &) {
        // Both writes are stored; a note left behind is cleared by the next recovery.
    }
    return outcomes;
}

} // namespace

qint64 gage_id_of(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        throw EConvertError(
            QStringLiteral("'%1' is not a gage id: a gage id is a whole number from %2 to %3.")
                .arg(text)
                .arg(std::numeric_limits<qint64>::min())
                .arg(std::numeric_limits<qint64>::max()));
    return value;
}

void recover_check_ins(TDataModule1 &data)
{
    if (data.OneUnitOfWork())
        return;
    const TDatabaseConnection &log = *data.CheckOutTable->Writer();
    if (!has_pending_table(log))
        return;
    {
        QSqlQuery any(log.db());
        if (!any.exec(QStringLiteral("SELECT 1 FROM ") + pending_table))
            throw log.error(any.lastError());
        if (!any.next())
            return;
    }
    // The write lock waits for a check-in under way at another station.
    const bool row_locks = data.GagesConnection->db().driverName() == QLatin1String("QPSQL");
    TWriteTransaction gages(*data.GagesConnection);
    TWriteTransaction log_transaction(log);
    // In gage order, as check-ins take their row locks.
    QSqlQuery notes = prepared(log, QStringLiteral("SELECT GageID, CheckInTime, GageUser, HeldBy, "
                                                   "CheckedOutDate FROM ") +
                                        pending_table + QStringLiteral(" ORDER BY GageID"));
    exec(log, notes);
    struct TNote
    {
        qint64 gage_id;
        QString time, user, holder, date;
    };
    std::vector<TNote> found;
    while (notes.next())
        found.push_back({notes.value(0).toLongLong(), notes.value(1).toString(),
                         notes.value(2).toString(), notes.value(3).toString(),
                         notes.value(4).toString()});
    notes.finish();
    QSqlQuery gage =
        prepared(*data.GagesConnection,
                 QStringLiteral("SELECT CheckedOut, GageUser, CheckedOutDate FROM ") +
                     data.GageMasterTable->TableName + QStringLiteral(" WHERE Gage_ID = ?") +
                     (row_locks ? QStringLiteral(" FOR UPDATE") : QString()));
    for (const TNote &note : found) {
        gage.addBindValue(note.gage_id);
        exec(*data.GagesConnection, gage);
        // Still out with the same holder since the same time: its release
        // was never committed.
        const bool not_released = gage.next() && gage.value(0).toLongLong() == 1 &&
                                  gage.value(1).toString() == note.holder &&
                                  date_key(gage.value(2)) == note.date;
        gage.finish();
        forget(log, data.CheckOutTable->WrittenTable(), note.gage_id, note.time, note.user,
               not_released);
    }
    log_transaction.commit();
}

std::vector<TCheckInOutcome> check_in_gages(TDataModule1 &data, const std::vector<qint64> &gage_ids,
                                            const QString &user)
{
    // One click is one moment: every gage of it gets the same check-in time,
    // and the clock and time zone are read once. The log keeps whole seconds.
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    // Connections closed by a failed refresh are opened first.
    if (!data.GagesConnection->Connected() || !data.CheckOutConnection->Connected())
        data.Reopen();
    // A list still being read has the gages connection to itself.
    data.GageMasterTable->TakeIn();
    for (bool retried = false;; retried = true) {
        bool commit_sent = false;
        try {
            if (data.OneUnitOfWork())
                return check_in_as_one(data, gage_ids, user, now, &commit_sent);
            recover_check_ins(data);
            return check_in_in_two(data, gage_ids, user, now, &commit_sent);
        } catch (const EDatabaseError &error) {
            // A server that restarted since the last statement leaves a
            // connection that fails at once. Until a COMMIT went out the
            // server kept nothing of this check-in, so it is tried once more
            // on fresh connections; after it, the outcome is not known here.
            if (error.fault() != TDatabaseFault::Unreachable || retried)
                throw;
            if (commit_sent)
                throw data.GagesConnection->error(TDatabaseFault::OutcomeUnknown);
        }
        data.Reopen();
    }
}
