#include "GageCheckIn.h"

#include "CheckOutTable.h"
#include "DataUnit.h"
#include "DatabaseConnection.h"
#include "GageTable.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// A gage whose log row has been written, and how far it got after that.
struct TWritten
{
    id_rec gage;
    QDateTime time;
    bool released = false;
    bool complete = false;
};

void begin_write(const QSqlDatabase &db)
{
    if (db.driverName() == QLatin1String("QSQLITE")) {
        // Take the write lock up front: a plain BEGIN would read first, and
        // SQLite does not wait for a busy lock when a reader wants to write.
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
            throw EDatabaseError(query.lastError().text());
        return;
    }
    QSqlDatabase handle = db;
    if (!handle.transaction())
        throw EDatabaseError(handle.lastError().text());
}

void commit(const QSqlDatabase &db)
{
    QSqlDatabase handle = db;
    if (!handle.commit())
        throw EDatabaseError(handle.lastError().text());
}

void rollback(const QSqlDatabase &db)
{
    QSqlDatabase handle = db;
    handle.rollback();
}

// A null text would be stored as NULL; the log's text columns take '' instead.
QString not_null(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// Logs, locates and releases one gage, keeping account of each write done.
void write_one(TDataModule1 &data, const id_rec &gage, const QString &user, const QDateTime &now,
               std::vector<TWritten> &written)
{
    data.CheckOutTable->Append(gage.gage_id, now, user, not_null(gage.serial));
    written.push_back({gage, now});
    written.back().released = data.GageMasterTable->Release(gage.gage_id);
    written.back().complete = true;
}

// Writes again, in fresh transactions, what a failed transaction had done
// before its error, so that those rows stay as if each had been posted alone.
void rewrite(TDataModule1 &data, const std::vector<TWritten> &written, const QString &user,
             bool log_committed)
{
    const QSqlDatabase log_db = data.CheckOutConnection->db();
    const QSqlDatabase gages_db = data.GagesConnection->db();
    if (!log_committed) {
        begin_write(log_db);
        try {
            for (const TWritten &w : written)
                data.CheckOutTable->Append(w.gage.gage_id, w.time, user, not_null(w.gage.serial));
            commit(log_db);
        } catch (...) {
            rollback(log_db);
            throw;
        }
    }
    begin_write(gages_db);
    try {
        for (const TWritten &w : written) {
            if (w.released)
                data.GageMasterTable->Release(w.gage.gage_id);
        }
        commit(gages_db);
    } catch (...) {
        rollback(gages_db);
        throw;
    }
}

void report_complete(const std::vector<TWritten> &written, const TCheckInReport &report)
{
    for (const TWritten &w : written) {
        if (w.complete)
            report(w.gage, w.released);
    }
}

void check_in_several(TDataModule1 &data, const std::vector<id_rec> &gages, const QString &user,
                      const QDateTime &now, const TCheckInReport &report)
{
    const QSqlDatabase log_db = data.CheckOutConnection->db();
    const QSqlDatabase gages_db = data.GagesConnection->db();
    std::vector<TWritten> written;
    written.reserve(gages.size());
    bool log_committed = false;

    begin_write(log_db);
    try {
        begin_write(gages_db);
    } catch (...) {
        rollback(log_db);
        throw;
    }
    try {
        for (const id_rec &gage : gages)
            write_one(data, gage, user, now, written);
        // Log rows first, as when each statement stands alone: a failure between
        // the two leaves log rows for gages still marked out, never the reverse.
        commit(log_db);
        log_committed = true;
        commit(gages_db);
    } catch (...) {
        if (!log_committed)
            rollback(log_db);
        rollback(gages_db);
        // Some errors end the whole transaction, so it is written again rather
        // than committed as it stands.
        try {
            rewrite(data, written, user, log_committed);
        } catch (...) {
            // The first error is the one worth reporting.
        }
        report_complete(written, report);
        throw;
    }
    report_complete(written, report);
}

} // namespace

qint32 gage_id_of(const QString &text)
{
    bool ok = false;
    const qint32 value = text.toInt(&ok, 10);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

QString gage_serial(TDataModule1 &data, qint32 gage_id)
{
    QSqlQuery query(data.GagesConnection->db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT GageSN FROM ") + data.GageMasterTable->TableName +
                  QStringLiteral(" WHERE Gage_ID = ?"));
    query.addBindValue(gage_id);
    if (!query.exec())
        throw EDatabaseError(query.lastError().text());
    return query.next() ? query.value(0).toString() : QString();
}

void check_in_gages(TDataModule1 &data, const std::vector<id_rec> &gages, const QString &user,
                    const TCheckInReport &report)
{
    // One click is one moment: every gage of it gets the same check-in time,
    // and the clock and time zone are read once.
    const QDateTime now = QDateTime::currentDateTime();
    if (gages.size() > 1) {
        check_in_several(data, gages, user, now, report);
        return;
    }
    // One gage: each statement commits on its own, which saves the round trips
    // that opening and committing transactions would add.
    std::vector<TWritten> written;
    for (const id_rec &gage : gages)
        write_one(data, gage, user, now, written);
    report_complete(written, report);
}
