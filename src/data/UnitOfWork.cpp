#include "UnitOfWork.h"

#include "CheckOutTable.h"
#include "DataUnit.h"
#include "DatabaseConnection.h"
#include "GageTable.h"
#include "WriteTransaction.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <sqlite3.h>

namespace {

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

// One unit under way: what it asked for, and what it has done so far.
struct TUnit
{
    TDataModule1 &data;
    const QString &id;
    const QDateTime &now;
    const TUnitWork &work;
    std::vector<TLogNote> notes;
    QString log_pending;
    bool commit_sent = false;
    qint64 server_process = 0; // of the transaction whose COMMIT was sent
    bool stored = false;       // the writes are committed
};

// Both databases in one transaction of the gages connection: the writes,
// the log rows and their marks commit together.
void store_as_one(TUnit &unit, const TOutbox &outbox)
{
    TWriteTransaction transaction(*unit.data.GagesConnection);
    unit.server_process = transaction.ServerProcess();
    unit.notes = unit.work();
    outbox.Append(unit.notes, false);
    outbox.Prune(unit.now);
    try {
        transaction.commit(&unit.commit_sent);
    } catch (const EDatabaseError &error) {
        // SQLite reports a failure after the commit point too: when the
        // folder cannot be synced once the super-journal of two files is
        // deleted, both files hold the unit. Its own id tells.
        transaction.rollback();
        if (error.fault() == TDatabaseFault::Unreachable || !outbox.Logged(unit.id))
            throw;
    }
    unit.stored = true;
}

// Gives the log the unit's rows after its writes are stored; a failure
// leaves them noted, and is told.
void give_log(TUnit &unit, const TOutbox &outbox)
{
    try {
        TWriteTransaction log(*unit.data.CheckOutTable->Writer());
        outbox.Append(unit.notes, true);
        log.commit();
    } catch (const EDatabaseError &error) {
        // A COMMIT may fail after its commit point; a connection that was
        // lost is asked nothing more (the next reader finishes the notes).
        bool logged = false;
        try {
            logged = error.fault() != TDatabaseFault::Unreachable && outbox.Logged(unit.id);
        } catch (const EDatabaseError &) {
        }
        if (!logged) {
            unit.log_pending = error.text();
            return;
        }
    }
    outbox.Forget(unit.id, unit.now);
}

// Two transactions: the writes commit with a note of their log rows in the
// gages database; the log is given the rows next, and the notes go last.
void store_in_two(TUnit &unit, const TOutbox &outbox)
{
    TDatabaseConnection &gages = *unit.data.GagesConnection;
    {
        TWriteTransaction transaction(gages);
        unit.server_process = transaction.ServerProcess();
        unit.notes = unit.work();
        outbox.Note(unit.notes);
        // A WAL is written only at its commit or when the cache spills:
        // written now, a full disk stops the unit while it can still be
        // rolled back.
        write_ahead(gages);
        try {
            transaction.commit(&unit.commit_sent);
        } catch (const EDatabaseError &error) {
            transaction.rollback();
            if (error.fault() == TDatabaseFault::Unreachable || !outbox.Noted(unit.id))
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

// After a connection was lost past COMMIT: whether the unit is stored, asked
// on fresh connections by its own id once the server process that was to
// commit it has ended (until then it may still commit).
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
        if (!outbox.Noted(unit.id) && !outbox.Logged(unit.id))
            return TAfterAll::NotStored;
        unit.log_pending = outbox.FinishForReader();
        return TAfterAll::Stored;
    } catch (const EDatabaseError &) {
        return TAfterAll::Unknown;
    }
}

} // namespace

QDateTime unit_time()
{
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return now;
}

QString new_unit_id()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString store_unit_of_work(TDataModule1 &data, const QString &unit_id, const QDateTime &now,
                           const TUnitWork &work)
{
    TUnit unit{data, unit_id, now, work, {}, {}};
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
            // What another unit left unfinished goes first; what cannot be
            // finished now waits in its notes, and this unit goes on.
            outbox.FinishForReader();
            if (data.OneUnitOfWork())
                store_as_one(unit, outbox);
            else
                store_in_two(unit, outbox);
            return unit.log_pending;
        } catch (const EDatabaseError &error) {
            // A server that restarted since the last statement leaves a
            // connection that fails at once. Until a COMMIT went out the
            // server kept nothing of this unit, so it is tried once more on
            // fresh connections; after it, its own id tells on them.
            if (error.fault() != TDatabaseFault::Unreachable || unit.stored)
                throw;
            if (unit.commit_sent) {
                switch (unit.server_process > 0 ? stored_after_all(unit) : TAfterAll::Unknown) {
                case TAfterAll::Stored:
                    return unit.log_pending;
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
