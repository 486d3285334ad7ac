/*
 * Wraps one named Qt SQL connection whose driver is chosen from what Database points at: an SQLite
 * file, an Access file through ODBC, or a PostgreSQL server URL. Open always closes first and then
 * registers the name again, so calling it again reconnects; Close unregisters the name. Failed
 * statements hand their QSqlError to error(), which sorts it into a TDatabaseFault and words it
 * with this connection's role and database. A per-connection set remembers which tables were
 * found, and Close and every error() call empty it.
 */
#include "DatabaseConnection.h"

#include "ServerSetting.h"
#include "StoreDetection.h"
#include "common/MyAppData.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

namespace {

// SQLite waits this long for another station's write before it reports "database is locked".
constexpr int busy_timeout_ms = TDatabaseConnection::lock_wait_ms;

} // namespace

TDatabaseConnection::TDatabaseConnection(const QString &connection_name, const QString &role,
                                         QObject *owner)
    : QObject(owner), m_connection_name(connection_name), m_role(role)
{
    setObjectName(connection_name);
}

TDatabaseConnection::~TDatabaseConnection()
{
    Close();
}

void TDatabaseConnection::Close()
{
    // Forgetting the seen tables here means a reopened database is looked at afresh.
    m_tables_seen.clear();
    if (QSqlDatabase::contains(m_connection_name)) {
        // The temporary handle is destroyed at the end of this statement, so no copy of the
        // connection is still alive when the next line removes the name.
        QSqlDatabase::database(m_connection_name, false).close();
        QSqlDatabase::removeDatabase(m_connection_name);
    }
}

EDatabaseError TDatabaseConnection::error(TDatabaseFault fault, const QString &detail) const
{
    // Even an error that is only built and never thrown empties the cache of seen tables.
    m_tables_seen.clear();
    return database_error(fault, m_role, Database, detail);
}

EDatabaseError TDatabaseConnection::error(const QSqlError &sql_error) const
{
    m_tables_seen.clear();
    // The store is judged by the Database text, not by the driver that raised the error.
    const TDatabaseFault fault = sql_fault(sql_error, Database);
    // Once the driver has seen a server connection fail, statements fail
    // without a word of their own.
    if (fault == TDatabaseFault::Other && is_postgresql_url(Database) && !Connected())
        return error(TDatabaseFault::Unreachable,
                     QStringLiteral("the connection to the server was lost"));
    // Unsorted faults keep the driver's full text and no fault kind. Sorted ones get the program's
    // wording, with only the database's own text as detail.
    if (fault == TDatabaseFault::Other)
        return EDatabaseError(sql_error.text());
    return error(fault, sql_error.databaseText());
}

void TDatabaseConnection::Open()
{
    // Closing first makes Open usable on an already open connection to reconnect, and it also
    // empties the seen-table cache.
    Close();
    QSqlDatabase db;
    switch (detect_store(Database)) {
    case TStoreKind::SQLite:
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection_name);
        db.setDatabaseName(Database);
        // Makes a statement wait up to lock_wait_ms for another writer before SQLite reports the
        // file as locked, which error() then tells as Busy.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busy_timeout_ms));
        break;
    case TStoreKind::Access:
        if (!access_driver_available())
            throw error(TDatabaseFault::NoDriver);
        db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_connection_name);
        // The ODBC connection string names the Access driver and passes the file path as DBQ.
        db.setDatabaseName(QStringLiteral("DRIVER={Microsoft Access Driver (*.mdb)};DBQ=") +
                           Database);
        break;
    case TStoreKind::PostgreSQL: {
        // The password comes from libpq's own places (~/.pgpass, PGPASSFILE, a
        // service file), never from the shared settings file.
        if (const QString refusal = refused_setting(Database); !refusal.isEmpty())
            throw error(TDatabaseFault::BadSetting, refusal);
        const TServerSetting server = parse_server_setting(Database);
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection_name);
        db.setHostName(server.host);
        db.setPort(server.port);
        db.setDatabaseName(server.database);
        db.setUserName(server.user);
        db.setConnectOptions(connect_options(server));
        break;
    }
    case TStoreKind::Missing:
        throw error(TDatabaseFault::Missing);
    case TStoreKind::NotAFile:
        throw error(TDatabaseFault::NotAFile);
    case TStoreKind::Unknown:
        // A file of unknown kind is told apart: if this user cannot read it, the result is IoError
        // naming the logon; otherwise it was readable but is not a database.
        if (!QFileInfo(Database).isReadable())
            throw error(TDatabaseFault::IoError,
                        QStringLiteral("no read access for user %1").arg(logon_name()));
        throw error(TDatabaseFault::NotADatabase);
    }
    if (!db.open()) {
        const QSqlError failure = db.lastError();
        // The error is copied out first because it lives on the connection. The local handle is
        // dropped before removeDatabase so that nothing still refers to the name being removed.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection_name);
        EDatabaseError raised = error(failure);
        // An ODBC plug-in without an Access driver fails only here.
        if (!raised.foreseen() && detect_store(Database) == TStoreKind::Access)
            throw error(TDatabaseFault::NoDriver);
        if (!raised.foreseen())
            throw EDatabaseError(failure.text() + QStringLiteral(": ") + shown_database(Database));
        throw raised;
    }
    if (db.driverName() == QLatin1String("QPSQL")) {
        // Row locks of another station's check-in are waited for as long as
        // SQLite waits for its write lock.
        QSqlQuery wait(db);
        // The error is built before Close because error() asks Connected() to recognise a lost
        // server. The query is then cleared so that no statement holds the connection while it is
        // removed.
        if (!wait.exec(QStringLiteral("SET lock_timeout = %1").arg(busy_timeout_ms))) {
            const EDatabaseError raised = error(wait.lastError());
            wait = QSqlQuery();
            Close();
            throw raised;
        }
    }
}

bool TDatabaseConnection::Connected() const
{
    // contains is asked first, so an unregistered name answers false without being looked up.
    return QSqlDatabase::contains(m_connection_name) &&
           QSqlDatabase::database(m_connection_name, false).isOpen();
}

QSqlDatabase TDatabaseConnection::db() const
{
    return QSqlDatabase::database(m_connection_name, false);
}

QSqlRecord TDatabaseConnection::Columns(const QString &table) const
{
    const QSqlDatabase connection = db();
    // A server folds unquoted names to lower case, so record() is asked for the lowered name
    // there; SQLite and ODBC get the name as written.
    return connection.record(connection.driverName() == QLatin1String("QPSQL") ? table.toLower()
                                                                               : table);
}

QSqlRecord TDatabaseConnection::require_columns(const QString &table,
                                                std::initializer_list<const char *> required) const
{
    const QSqlRecord record = Columns(table);
    // The driver gives no columns for a file it cannot read either: the
    // look for the table tells which it is.
    if (record.isEmpty() && !HasTable(table))
        throw error(TDatabaseFault::Schema, QStringLiteral("There is no table %1").arg(table));
    if (record.isEmpty())
        throw error(TDatabaseFault::Schema,
                    QStringLiteral("The columns of table %1 cannot be read").arg(table));
    // The first required column missing from the record raises a Schema error that names it; the
    // record is returned only when all of them are present.
    for (const char *column : required) {
        if (!record.contains(QLatin1String(column)))
            throw error(
                TDatabaseFault::Schema,
                QStringLiteral("Table %1 lacks column %2").arg(table, QLatin1String(column)));
    }
    return record;
}

void TDatabaseConnection::SetLockWait(int ms)
{
    if (!Connected())
        return;
    // On SQLite the timeout is set directly on the native handle, which changes it without
    // reopening.
    if (sqlite3 *handle = sqlite_handle()) {
        sqlite3_busy_timeout(handle, ms);
        return;
    }
    const QSqlDatabase database = db();
    if (database.driverName() == QLatin1String("QPSQL")) {
        // A connection that broke tells so, in its own words, at the next
        // statement, which opens it afresh (with the full wait).
        QSqlQuery wait(database);
        wait.exec(QStringLiteral("SET lock_timeout = %1").arg(ms));
    }
}

bool TDatabaseConnection::HasTable(const QString &table, const QString &schema) const
{
    const QSqlDatabase connection = db();
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    bool prepared = false;
    if (connection.driverName() == QLatin1String("QSQLITE")) {
        // The schema is put into the SQL text, while the table name is bound. Reading the named
        // schema's sqlite_master lets an attached database be asked too, and names are compared
        // case-insensitively.
        prepared = query.prepare(QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE type = "
                                                "'table' AND lower(name) = lower(?)")
                                     .arg(schema.isEmpty() ? QStringLiteral("main") : schema));
        query.addBindValue(table);
    } else if (connection.driverName() == QLatin1String("QPSQL")) {
        // On a server only the current schema is searched, with the name lowered as an unquoted
        // name would be; the schema argument is not used here.
        prepared = query.prepare(QStringLiteral("SELECT 1 FROM information_schema.tables WHERE "
                                                "table_schema = current_schema() AND table_name "
                                                "= ?"));
        query.addBindValue(table.toLower());
    } else {
        // Other drivers get no query: a table whose columns cannot be read counts as absent.
        return !Columns(table).isEmpty();
    }
    // A file that cannot be read fails already here.
    if (!prepared || !query.exec())
        throw error(query.lastError());
    // A single row back means the table exists.
    return query.next();
}

bool TDatabaseConnection::TableSeen(const QString &table) const
{
    // Keys are lowered, so "Gages" and "gages" share one cache entry.
    const QString key = table.toLower();
    if (m_tables_seen.contains(key))
        return true;
    // An absent table is not remembered, so a table created later is found the next time it is
    // asked for.
    if (!HasTable(table))
        return false;
    m_tables_seen.insert(key);
    return true;
}

sqlite3 *TDatabaseConnection::sqlite_handle() const
{
    const QSqlDatabase database = db();
    // The driver exposes its native handle as a QVariant. Its type name is checked before the
    // cast, so another driver's handle is never read as sqlite3*.
    const QVariant handle = database.driver() ? database.driver()->handle() : QVariant();
    if (database.driverName() != QLatin1String("QSQLITE") ||
        qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    // constData points at the stored sqlite3 pointer, so one dereference yields the handle.
    return *static_cast<sqlite3 *const *>(handle.constData());
}
