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
    m_writer = nullptr;
    m_schema.clear();
    m_active = false;
}

void TCheckOutTable::Open()
{
    const QSqlRecord record = m_connection->Columns(TableName);
    if (record.isEmpty())
        throw m_connection->error(TDatabaseFault::Schema,
                                  QStringLiteral("There is no table %1").arg(TableName));
    for (const char *column : {"GageID", "CheckInTime", "GageUser", "SerialNumber"}) {
        if (!record.contains(QLatin1String(column)))
            throw m_connection->error(
                TDatabaseFault::Schema,
                QStringLiteral("Table %1 lacks column %2").arg(TableName, QLatin1String(column)));
    }
    m_active = true;
}

void TCheckOutTable::WriteThrough(TDatabaseConnection *writer, const QString &schema)
{
    m_insert.reset();
    m_writer = writer;
    m_schema = schema;
}

TDatabaseConnection *TCheckOutTable::Writer() const
{
    return m_writer ? m_writer : m_connection;
}

QString TCheckOutTable::WrittenTable() const
{
    return m_schema.isEmpty() ? TableName : m_schema + QLatin1Char('.') + TableName;
}

QVariant TCheckOutTable::stored_time(const QDateTime &time, const QString &driver_name)
{
    if (driver_name == QLatin1String("QSQLITE"))
        return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return time;
}

void TCheckOutTable::Append(qint64 gage_id, const QDateTime &check_in_time, const QString &user,
                            const QString &serial)
{
    if (!m_active)
        throw EDatabaseError(QStringLiteral("Table %1 is not open").arg(TableName));
    if (!m_insert) {
        const QSqlDatabase db = Writer()->db();
        auto query = std::make_unique<QSqlQuery>(db);
        if (!query->prepare(QStringLiteral("INSERT INTO ") + WrittenTable() +
                            QStringLiteral(" (GageID, CheckInTime, GageUser, SerialNumber)"
                                           " VALUES (?, ?, ?, ?)")))
            throw m_connection->error(query->lastError());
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
        throw m_connection->error(m_insert->lastError());
}
