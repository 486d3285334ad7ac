#include "CheckOutTable.h"

#include "DatabaseConnection.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

TCheckOutTable::TCheckOutTable(TDatabaseConnection *connection, QObject *owner)
    : QObject(owner), m_connection(connection)
{
    setObjectName(QStringLiteral("CheckOutTable"));
}

void TCheckOutTable::Open()
{
    if (m_connection->db().record(TableName).isEmpty())
        throw EDatabaseError(QStringLiteral("Table %1 not found in %2")
                                 .arg(TableName, m_connection->Database));
    m_active = true;
}

QVariant TCheckOutTable::stored_time(const QDateTime &time, const QString &driver_name)
{
    if (driver_name == QLatin1String("QSQLITE"))
        return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return time;
}

void TCheckOutTable::Append(int gage_id, const QDateTime &check_in_time, const QString &user,
                            const QString &serial)
{
    if (!m_active)
        throw EDatabaseError(QStringLiteral("Table %1 is not open").arg(TableName));
    const QSqlDatabase db = m_connection->db();
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO ") + TableName +
                  QStringLiteral(" (GageID, CheckInTime, GageUser, SerialNumber) VALUES (?, ?, ?, ?)"));
    query.addBindValue(gage_id);
    query.addBindValue(stored_time(check_in_time, db.driverName()));
    query.addBindValue(user);
    query.addBindValue(serial);
    if (!query.exec())
        throw EDatabaseError(query.lastError().text());
}
