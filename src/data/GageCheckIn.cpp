#include "GageCheckIn.h"

#include "CheckInOutbox.h"
#include "CheckOutTable.h"
#include "DataUnit.h"
#include "DatabaseConnection.h"
#include "DateText.h"
#include "WriteTransaction.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <limits>

#include <sqlite3.h>

namespace {

using TRelease = TGageTable::TRelease;

// A null text would be stored as NULL; the log's text columns take '' instead.
QString not_null(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// Writes the pages a transaction changed to its file (in WAL mode, to the
// WAL) ahead of its commit, so that a full disk shows while the transaction
// can still be rolled back. Other stores have nothing to do.
void write_ahead(const TDatabaseConnection &connection)
{
    sqlite3 *handle = connection.sqlite_handle();
    if (!handle)
        return;
    const int result = sqlite3_db_cacheflush(handle);
    if (result != SQLITE_OK)
        throw connection.error(QSqlError(QStringLiteral("Unable to write"),
                                         QString::fromUtf8(sqlite3_errstr(result)),
                                         QSqlError::TransactionError, QString::number(result)));
}

// One check-in under way: what it asked for, and what it has done so far.
struct TUnit
{
    TDataModule1 &data;
    const std::vector<qint64> &gage_ids;
    QString user;
    QDateTime now;
    TCheckInResult result;
    std::vector<TLogNote> notes;
    bool commit_sent = false;
    qint64 server_process = 0; // of the transaction whose COMMIT was sent
    bool stored = false;       // the releases are committed
};

// Releases each gage in the caller's transaction, and notes the log row of
// each one released.
void release(TUnit &unit)
{
    unit.result.outcomes.clear();
    unit.notes.clear();
    TGageTable &gages = *unit.data.GageMasterTable;
    gages.LockForRelease(unit.gage_ids);
    for (const qint64 gage_id : unit.gage_ids) {
        const TGageTable::TReleased released = gages.Release(gage_id);
        unit.result.outcomes.push_back({{gage_id, released.serial}, released.result});
        if (released.result != TRelease::Released)
            continue;
        // A date cell that holds no date leaves the log's date empty.
        const QDateTime since = released.checked_out_date.typeId() == QMetaType::QByteArray
                                    ? QDateTime()
                                    : stored_date_time(released.checked_out_date);
        unit.notes.push_back({unit.result.id, int(unit.notes.size()), return_note, gage_id,
                              unit.now, unit.user, not_null(released.serial), released.holder,
                              since});
    }
}

// Both databases in one transaction of the gages connection: the releases,
// the log rows and their marks commit together.
void check_in_as_one(TUnit &unit, const TOutbox &outbox)
{
    TWriteTransaction transaction(*unit.data.GagesConnection);
    unit.server_process = transaction.ServerProcess();
    release(unit);
    outbox.Append(unit.notes, false);
    outbox.Prune(unit.now);
    try {
        transaction.commit(&unit.commit_sent);
    } catch (const EDatabaseError &error) {
        // SQLite reports a failure after the commit point too: when the
        // folder cannot be synced once the super-journal of two files is
        // deleted, both files hold the check-in. Its own id tells.
        transaction.rollback();
        if (error.fault() == TDatabaseFault::Unreachable || !outbox.Logged(unit.result.id))
            throw;
    }
    unit.stored = true;
}

// Gives the log the unit's rows after its releases are stored; a failure
// leaves them noted, and is told.
void give_log(TUnit &unit, const TOutbox &outbox)
{
    TDataModule1 &data = unit.data;
    try {
        TWriteTransaction log(*data.CheckOutTable->Writer());
        outbox.Append(unit.notes, true);
        log.commit();
    } catch (const EDatabaseError &error) {
        // A COMMIT may fail after its commit point; a connection that was
        // lost is asked nothing more (the next reader finishes the notes).
        bool logged = false;
        try {
            logged = error.fault() != TDatabaseFault::Unreachable && outbox.Logged(unit.result.id);
        } catch (const EDatabaseError &) {
        }
        if (!logged) {
            unit.result.log_pending = error.text();
            return;
        }
    }
    outbox.Forget(unit.result.id, unit.now);
}

// Two transactions: the releases commit with a note of their log rows in the
// gages database; the log is given the rows next, and the notes go last.
void check_in_in_two(TUnit &unit, const TOutbox &outbox)
{
    TDatabaseConnection &gages = *unit.data.GagesConnection;
    {
        TWriteTransaction transaction(gages);
        unit.server_process = transaction.ServerProcess();
        release(unit);
        outbox.Note(unit.notes);
        // A WAL is written only at its commit or when the cache spills:
        // written now, a full disk stops the check-in while it can still be
        // rolled back.
        write_ahead(gages);
        try {
            transaction.commit(&unit.commit_sent);
        } catch (const EDatabaseError &error) {
            transaction.rollback();
            if (error.fault() == TDatabaseFault::Unreachable || !outbox.Noted(unit.result.id))
                throw;
        }
    }
    unit.stored = true;
    if (!unit.notes.empty())
        give_log(unit, outbox);
}

enum class TAfterAll
{
    Stored,
    NotStored,
    Unknown,
};

// After a connection was lost past COMMIT: whether the check-in is stored,
// asked on fresh connections by its own id once the server process that
// was to commit it has ended (until then it may still commit).
TAfterAll stored_after_all(TUnit &unit)
{
    constexpr int wait_ms = 10000, step_ms = 50;
    try {
        unit.data.Reopen();
        const TDatabaseConnection &gages = *unit.data.GagesConnection;
        QSqlQuery running(gages.db());
        running.prepare(QStringLiteral("SELECT 1 FROM pg_stat_activity WHERE pid = ?"));
        for (int waited = 0;; waited += step_ms) {
            running.addBindValue(unit.server_process);
            if (!running.exec())
                return TAfterAll::Unknown;
            const bool ended = !running.next();
            running.finish();
            if (ended)
                break;
            if (waited >= wait_ms)
                return TAfterAll::Unknown;
            QThread::msleep(step_ms);
        }
        const TOutbox outbox(gages, *unit.data.CheckOutTable);
        if (!outbox.Noted(unit.result.id) && !outbox.Logged(unit.result.id))
            return TAfterAll::NotStored;
        unit.result.log_pending = outbox.FinishForReader();
        return TAfterAll::Stored;
    } catch (const EDatabaseError &) {
        return TAfterAll::Unknown;
    }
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

TCheckInResult check_in_gages(TDataModule1 &data, const std::vector<qint64> &gage_ids,
                              const QString &user)
{
    // One click is one moment: every gage of it gets the same check-in time,
    // and the clock and time zone are read once. The log keeps whole seconds.
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    TUnit unit{data, gage_ids, user, now, {}, {}};
    unit.result.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Connections closed by a failed refresh are opened first.
    if (!data.GagesConnection->Connected() || !data.CheckOutConnection->Connected())
        data.Reopen();
    // A list still being read has the gages connection to itself.
    data.GageMasterTable->TakeIn();
    for (bool retried = false;; retried = true) {
        unit.commit_sent = false;
        try {
            const TOutbox outbox(*data.GagesConnection, *data.CheckOutTable);
            outbox.Create();
            // What another check-in left unfinished goes first; what cannot
            // be finished now waits in its notes, and this check-in goes on.
            outbox.FinishForReader();
            if (data.OneUnitOfWork())
                check_in_as_one(unit, outbox);
            else
                check_in_in_two(unit, outbox);
            return unit.result;
        } catch (const EDatabaseError &error) {
            // A server that restarted since the last statement leaves a
            // connection that fails at once. Until a COMMIT went out the
            // server kept nothing of this check-in, so it is tried once more
            // on fresh connections; after it, its own id tells on them.
            if (error.fault() != TDatabaseFault::Unreachable || unit.stored)
                throw;
            if (unit.commit_sent) {
                switch (unit.server_process > 0 ? stored_after_all(unit) : TAfterAll::Unknown) {
                case TAfterAll::Stored:
                    return unit.result;
                case TAfterAll::NotStored:
                    throw;
                case TAfterAll::Unknown:
                    break;
                }
                throw data.GagesConnection->error(TDatabaseFault::OutcomeUnknown);
            }
            if (retried)
                throw;
        }
        data.Reopen();
    }
}
