#pragma once

#include "DatabaseFault.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>

#include <initializer_list>
#include <utility>

class QSqlError;
struct sqlite3;

// One named database connection; the store is chosen when it connects.
class TDatabaseConnection : public QObject
{
    Q_OBJECT

public:
    // role names the database in messages: "gages database", "checked-out database".
    TDatabaseConnection(const QString &connection_name, const QString &role,
                        QObject *owner = nullptr);
    ~TDatabaseConnection() override;

    QString Database;

    // Opens the store named by Database; throws EDatabaseError.
    void Open();
    void Close();
    bool Connected() const;
    QSqlDatabase db() const;
    // SQLite's own handle (sqlite3 *) of an open SQLite connection; null for other stores.
    sqlite3 *sqlite_handle() const;
    // How long a statement waits for another station's lock before it fails
    // as Busy; lock_wait_ms unless told otherwise. Nothing for Access files,
    // nor on a connection that has broken: its next statement tells that.
    void SetLockWait(int ms);
    static constexpr int lock_wait_ms = 5000;
    QString Role() const { return m_role; }
    // The columns of a table as the program's SQL names it (unquoted, so a
    // server folds the name to lower case); empty when there is no such table.
    QSqlRecord Columns(const QString &table) const;

    // The error a failed statement on this connection raises: foreseen faults
    // get the program's words, naming this database.
    EDatabaseError error(const QSqlError &error) const;
    // The same for a fault the caller found itself.
    EDatabaseError error(TDatabaseFault fault, const QString &detail = {}) const;

    // Whether the database (or the attached schema) has the table; a failed
    // look raises its cause (a damaged file, a full disk, no write access for
    // SQLite's shared-memory file).
    bool HasTable(const QString &table, const QString &schema = {}) const;
    // HasTable of the connection's own database, asked once: a table seen
    // is remembered until the connection is opened again or a statement on
    // it fails (the program drops no table; someone else may).
    bool TableSeen(const QString &table) const;

    // The columns a table holds; a Schema error when the table or one of the
    // required columns is missing.
    QSqlRecord require_columns(const QString &table,
                               std::initializer_list<const char *> required) const;

private:
    QString m_connection_name;
    QString m_role;
    mutable QSet<QString> m_tables_seen;
};
