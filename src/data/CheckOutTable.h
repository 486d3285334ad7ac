#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class TDatabaseConnection;
class TStoreStatement;

// The check-in log table. The program only ever appends to it.
class TCheckOutTable : public QObject
{
    Q_OBJECT

public:
    explicit TCheckOutTable(TDatabaseConnection *connection, QObject *owner = nullptr);
    ~TCheckOutTable() override;

    QString TableName = QStringLiteral("Brenmoor");

    // Checks that the table and the columns written are there, and which of
    // the optional ones it has; its rows are never read.
    void Open();
    void Close();
    bool Active() const { return m_active; }

    // Log rows go through writer, to the table in the given schema (empty: the
    // writer's own database): the connection that releases the gages, so that
    // a release and its row share one transaction. Without it, the table's own
    // connection writes.
    void WriteThrough(TDatabaseConnection *writer, const QString &schema);
    TDatabaseConnection *Writer() const;
    // The checked-out database's own connection, which names it in messages.
    TDatabaseConnection *Connection() const { return m_connection; }
    // The table as the writer names it.
    QString WrittenTable() const { return InLogDatabase(TableName); }
    // Another table of the checked-out database, as the writer names it.
    QString InLogDatabase(const QString &table) const;
    // The checked-out database's schema on the writer; empty: its own database.
    QString Schema() const { return m_schema; }

    // The optional columns that say who had the gage (HeldBy) and since when
    // (CheckedOutDate); a table without them is written as before.
    bool HasHeldBy() const { return m_has_held_by; }
    bool HasCheckedOutDate() const { return m_has_checked_out_date; }

    // Appends and posts one log row; ID is filled by the database. holder and
    // checked_out_date are the gage's GageUser and CheckedOutDate as they were
    // before its release, stored where the table has their columns.
    void Append(qint64 gage_id, const QDateTime &check_in_time, const QString &user,
                const QString &serial, const QVariant &holder = {},
                const QVariant &checked_out_date = {});

    // How CheckInTime is stored: local time as "yyyy-MM-dd HH:mm:ss" text in SQLite,
    // a native date-time elsewhere.
    static QVariant stored_time(const QDateTime &time, const QString &driver_name);
    // A date read from another table, stored the same way; anything that is
    // no date (empty, text, bytes) is stored as null.
    static QVariant stored_date(const QVariant &date, const QString &driver_name);

private:
    TDatabaseConnection *m_connection;
    TDatabaseConnection *m_writer = nullptr;
    QString m_schema;
    bool m_active = false;
    bool m_has_held_by = false;
    bool m_has_checked_out_date = false;
    std::unique_ptr<TStoreStatement> m_insert; // prepared once, used for every row
    QString m_driver_name;                     // of the connection m_insert runs on
    QDateTime m_stamp_time;                    // the last check-in time and its stored form
    QVariant m_stamp;
};
