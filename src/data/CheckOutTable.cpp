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

TCheckOutTable::~TCheckOutTable() = default;

void TCheckOutTable::Close()
{
    m_insert.reset();
    m_stamp = {};
    m_active = false;
}

void TCheckOutTable::Open()
{
    if (m_connection->db().record(TableName).isEmpty())
        throw EDatabaseError(
            QStringLiteral("Table %1 not found in %2").arg(TableName, m_connection->Database));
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
    if (!m_insert) {
        const QSqlDatabase db = m_connection->db();
        auto query = std::make_unique<QSqlQuery>(db);
        if (!query->prepare(QStringLiteral("INSERT INTO ") + TableName +
                            QStringLiteral(" (GageID, CheckInTime, GageUser, SerialNumber)"
                                           " VALUES (?, ?, ?, ?)")))
            throw EDatabaseError(query->lastError().text());
        m_insert = std::move(query);
        m_driver_name = db.driverName();
    }
    // A click stamps all its gages with one time: it is converted once.
    if (!m_stamp.isValid() || check_in_time != m_stamp_time) {
        m_stamp_time = check_in_time;
        m_stamp = stored_time(check_in_time, m_driver_name);
    }
    m_insert->bindValue(0, gage_id);
    m_insert->bindValue(1, m_stamp);
    m_insert->bindValue(2, user);
    m_insert->bindValue(3, serial);
    if (!m_insert->exec())
        throw EDatabaseError(m_insert->lastError().text());
}
