/*
 * Appends rows to the check-in log table. Open checks the required columns and records which
 * optional ones exist, and Append must come after it or it throws. WriteThrough can send rows
 * through another connection and schema. Append builds its INSERT on first use from the columns
 * found and reuses it; WriteThrough and Close drop it so it is rebuilt.
 */
#include "CheckOutTable.h"

#include "DatabaseConnection.h"
#include "DateText.h"
#include "StoreStatement.h"

#include <QSqlRecord>

TCheckOutTable::TCheckOutTable(TDatabaseConnection *connection, QObject *owner)
    : QObject(owner), m_connection(connection)
{
    setObjectName(QStringLiteral("CheckOutTable"));
}

TCheckOutTable::~TCheckOutTable() = default;

void TCheckOutTable::Close()
{
    // Dropping the statement here means the next Open and Append rebuild the insert against the
    // columns found then.
    m_insert.reset();
    m_stamp = {};
    m_writer = nullptr;
    m_schema.clear();
    m_active = false;
}

void TCheckOutTable::Open()
{
    const QSqlRecord record = m_connection->require_columns(
        TableName, {"GageID", "CheckInTime", "GageUser", "SerialNumber"});
    // These flags fix the insert's column list at its first Append; a column added later is only
    // written after Close or WriteThrough.
    m_has_held_by = record.contains(QStringLiteral("HeldBy"));
    m_has_checked_out_date = record.contains(QStringLiteral("CheckedOutDate"));
    m_active = true;
}

void TCheckOutTable::WriteThrough(TDatabaseConnection *writer, const QString &schema)
{
    // The prepared insert belongs to the old writer and schema, so it is dropped and rebuilt on
    // the next Append.
    m_insert.reset();
    m_writer = writer;
    m_schema = schema;
}

TDatabaseConnection *TCheckOutTable::Writer() const
{
    return m_writer ? m_writer : m_connection;
}

QString TCheckOutTable::InLogDatabase(const QString &table) const
{
    return m_schema.isEmpty() ? table : m_schema + QLatin1Char('.') + table;
}

QVariant TCheckOutTable::stored_time(const QDateTime &time, const QString &driver_name)
{
    if (driver_name == QLatin1String("QSQLITE"))
        return file_date(time);
    return time;
}

QVariant TCheckOutTable::stored_date(const QVariant &date, const QString &driver_name)
{
    // A date-time is kept with its offset (a recovering station may have
    // another); bytes are no date, whatever text they may spell.
    QDateTime when;
    // A QByteArray leaves when invalid, so bytes reach the null branch below even if they spell a
    // date.
    if (date.typeId() == QMetaType::QDateTime)
        when = date.toDateTime();
    else if (date.typeId() != QMetaType::QByteArray)
        when = stored_date_time(date);
    if (when.isValid())
        return stored_time(when, driver_name);
    return QVariant(QMetaType::fromType<QString>());
}

void TCheckOutTable::Append(qint64 gage_id, const QDateTime &check_in_time, const QString &user,
                            const QString &serial, const QVariant &holder,
                            const QVariant &checked_out_date)
{
    if (!m_active)
        throw EDatabaseError(QStringLiteral("Table %1 is not open").arg(TableName));
    // Example: a table with HeldBy but no CheckedOutDate gets five columns and five placeholders.
    if (!m_insert) {
        QString columns = QStringLiteral("GageID, CheckInTime, GageUser, SerialNumber");
        QString values = QStringLiteral("?, ?, ?, ?");
        if (m_has_held_by) {
            columns += QStringLiteral(", HeldBy");
            values += QStringLiteral(", ?");
        }
        if (m_has_checked_out_date) {
            columns += QStringLiteral(", CheckedOutDate");
            values += QStringLiteral(", ?");
        }
        m_insert = std::make_unique<TStoreStatement>(
            *Writer(),
            QStringLiteral("INSERT INTO ") + WrittenTable() + QStringLiteral(" (") + columns +
                QStringLiteral(") VALUES (") + values + QLatin1Char(')'),
            m_connection);
        m_driver_name = Writer()->db().driverName();
    }
    // A click stamps all its gages with one time: it is converted once.
    if (!m_stamp.isValid() || check_in_time != m_stamp_time) {
        // The stored form is kept for later rows with the same time, so a batch stamped alike
        // converts once.
        m_stamp_time = check_in_time;
        m_stamp = stored_time(check_in_time, m_driver_name);
    }
    m_insert->bind(0, gage_id);
    m_insert->bind(1, m_stamp);
    m_insert->bind(2, user);
    m_insert->bind(3, serial);
    // next follows the optional placeholders: without HeldBy, CheckedOutDate binds at index 4.
    int next = 4;
    if (m_has_held_by)
        m_insert->bind(next++, holder.isNull() ? QVariant(QMetaType::fromType<QString>())
                                               : QVariant(holder.toString()));
    if (m_has_checked_out_date)
        m_insert->bind(next, stored_date(checked_out_date, m_driver_name));
    m_insert->run();
}
