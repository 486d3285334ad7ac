#include "DatabaseConnection.h"

#include "common/MyAppData.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QUrl>

#include <filesystem>

namespace {

// SQLite waits this long for another station's write before it reports "database is locked".
constexpr int busy_timeout_ms = 5000;

bool is_postgresql_url(const QString &database)
{
    return database.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive);
}

// SQLite's primary result codes that tell a cause the user can act on.
constexpr int sqlite_perm = 3, sqlite_busy = 5, sqlite_locked = 6, sqlite_readonly = 8,
              sqlite_ioerr = 10, sqlite_full = 13, sqlite_cantopen = 14, sqlite_notadb = 26;

TDatabaseFault sqlite_fault(int code, const QString &path)
{
    switch (code & 0xFF) {
    case sqlite_busy:
    case sqlite_locked:
        return TDatabaseFault::Busy;
    case sqlite_perm:
    case sqlite_readonly:
        return TDatabaseFault::ReadOnly;
    case sqlite_full:
        return TDatabaseFault::DiskFull;
    case sqlite_notadb:
        return TDatabaseFault::NotADatabase;
    case sqlite_cantopen: {
        // SQLite cannot create its journal beside a file in a folder we may not write.
        const QFileInfo file(path);
        if (!file.isWritable() || !QFileInfo(file.absolutePath()).isWritable())
            return TDatabaseFault::ReadOnly;
        return TDatabaseFault::IoError;
    }
    case sqlite_ioerr:
        return TDatabaseFault::IoError;
    default:
        return TDatabaseFault::Other;
    }
}

// PostgreSQL's SQLSTATE classes and codes, and libpq's texts for a failed connection.
TDatabaseFault postgresql_fault(const QSqlError &error)
{
    const QString state = error.nativeErrorCode();
    const QString text = error.databaseText();
    if (state == QLatin1String("55P03") || state == QLatin1String("40P01") ||
        state == QLatin1String("40001"))
        return TDatabaseFault::Busy;
    if (state == QLatin1String("25006") || state == QLatin1String("42501"))
        return TDatabaseFault::ReadOnly;
    if (state.startsWith(QLatin1String("53")))
        return TDatabaseFault::DiskFull;
    if (state.startsWith(QLatin1String("28")) ||
        text.contains(QLatin1String("password authentication failed")) ||
        text.contains(QLatin1String("no password supplied")) ||
        text.contains(QLatin1String("authentication failed")) ||
        (text.contains(QLatin1String("role")) && text.contains(QLatin1String("does not exist"))))
        return TDatabaseFault::LoginRefused;
    if (state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P")) ||
        text.contains(QLatin1String("could not connect")) ||
        text.contains(QLatin1String("connection to server")) ||
        text.contains(QLatin1String("server closed the connection")) ||
        text.contains(QLatin1String("no connection to the server")) ||
        text.contains(QLatin1String("could not translate host name")))
        return TDatabaseFault::Unreachable;
    if (state == QLatin1String("3D000"))
        return TDatabaseFault::Missing;
    return TDatabaseFault::Other;
}

// A setting as it may be shown: a server address loses any password.
QString shown_database(const QString &database)
{
    if (!is_postgresql_url(database))
        return database;
    return QUrl(database).toString(QUrl::RemovePassword);
}

} // namespace

QString EDatabaseError::title() const
{
    switch (m_fault) {
    case TDatabaseFault::Busy:
        return QStringLiteral("Database Busy");
    case TDatabaseFault::ReadOnly:
        return QStringLiteral("Database Read-Only");
    case TDatabaseFault::DiskFull:
        return QStringLiteral("Disk Full");
    case TDatabaseFault::Unreachable:
        return QStringLiteral("Database Server Not Reached");
    case TDatabaseFault::LoginRefused:
        return QStringLiteral("Database Login Refused");
    case TDatabaseFault::NotADatabase:
    case TDatabaseFault::NotAFile:
    case TDatabaseFault::Missing:
    case TDatabaseFault::Schema:
    case TDatabaseFault::NoDriver:
        return QStringLiteral("Database Not Usable");
    case TDatabaseFault::IoError:
    case TDatabaseFault::Other:
        break;
    }
    return QStringLiteral("Database Error");
}

TStoreKind detect_store(const QString &database)
{
    if (is_postgresql_url(database))
        return TStoreKind::PostgreSQL;
    std::error_code error;
    const auto status = std::filesystem::status(database.toStdString(), error);
    if (!std::filesystem::exists(status))
        return TStoreKind::Missing;
    // Opening a pipe or a device to read its head would block or do worse.
    if (!std::filesystem::is_regular_file(status))
        return TStoreKind::NotAFile;
    QFile file(database);
    if (!file.open(QIODevice::ReadOnly))
        return TStoreKind::Unknown;
    const QByteArray head = file.read(32);
    if (head.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return TStoreKind::SQLite;
    // Jet (.mdb) and ACE (.accdb) files name their engine at offset 4.
    const QByteArray engine = head.mid(4, 15);
    if (engine == "Standard Jet DB" || engine == "Standard ACE DB")
        return TStoreKind::Access;
    return TStoreKind::Unknown;
}

bool access_driver_available()
{
    return QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC"));
}

bool same_store(const QString &a, const QString &b)
{
    if (is_postgresql_url(a) || is_postgresql_url(b)) {
        const QUrl left(a), right(b);
        return is_postgresql_url(a) && is_postgresql_url(b) &&
               left.host().compare(right.host(), Qt::CaseInsensitive) == 0 &&
               left.port(5432) == right.port(5432) && left.path() == right.path() &&
               left.userName() == right.userName();
    }
    const QString left = QFileInfo(a).canonicalFilePath();
    return !left.isEmpty() && left == QFileInfo(b).canonicalFilePath();
}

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
    if (QSqlDatabase::contains(m_connection_name)) {
        QSqlDatabase::database(m_connection_name, false).close();
        QSqlDatabase::removeDatabase(m_connection_name);
    }
}

EDatabaseError database_error(TDatabaseFault fault, const QString &role, const QString &database,
                              const QString &detail)
{
    const QString path = shown_database(database);
    switch (fault) {
    case TDatabaseFault::Busy:
        return EDatabaseError(QStringLiteral("The %1 %2 is in use at another station and did not "
                                             "become free within %3 seconds. Try again in a "
                                             "moment.")
                                  .arg(role, path)
                                  .arg(busy_timeout_ms / 1000),
                              fault);
    case TDatabaseFault::ReadOnly:
        return EDatabaseError(QStringLiteral("The %1 %2 is read-only for user %3. Ask the "
                                             "administrator for write access to the file and "
                                             "its folder.")
                                  .arg(role, path, logon_name()),
                              fault);
    case TDatabaseFault::DiskFull:
        return EDatabaseError(QStringLiteral("The disk that holds the %1 %2 is full. Free some "
                                             "space on it, then try again.")
                                  .arg(role, path),
                              fault);
    case TDatabaseFault::NotADatabase:
        return EDatabaseError(QStringLiteral("%1 is not a database. Choose the %2 in the "
                                             "Settings window.")
                                  .arg(path, role),
                              fault);
    case TDatabaseFault::NotAFile:
        return EDatabaseError(QStringLiteral("%1 is a folder, a device or a pipe, not a "
                                             "database file. Choose the %2 in the Settings "
                                             "window.")
                                  .arg(path, role),
                              fault);
    case TDatabaseFault::Missing:
        return EDatabaseError(
            QStringLiteral("Cannot find the %1 %2. Check the Settings window.").arg(role, path),
            fault);
    case TDatabaseFault::Schema:
        return EDatabaseError(QStringLiteral("%1 in the %2 %3. Choose the right file in the "
                                             "Settings window, or ask the administrator to "
                                             "mend the table.")
                                  .arg(detail, role, path),
                              fault);
    case TDatabaseFault::NoDriver:
        return EDatabaseError(
            QStringLiteral("The %1 \r\n%2\r\nis a Microsoft Access file, and this computer has no "
                           "Access database driver.\r\nExport its tables to an SQLite file (for "
                           "example with mdb-export and sqlite3) and choose that file in the "
                           "Settings Window on System Menu")
                .arg(role, path),
            fault);
    case TDatabaseFault::Unreachable:
        return EDatabaseError(QStringLiteral("The server of the %1 %2 cannot be reached (%3). "
                                             "Check the network and that the server runs, then "
                                             "try again.")
                                  .arg(role, path, detail.trimmed()),
                              fault);
    case TDatabaseFault::LoginRefused:
        return EDatabaseError(QStringLiteral("The server of the %1 %2 refused the login (%3). "
                                             "Check the user name in the Settings window and "
                                             "the password in ~/.pgpass.")
                                  .arg(role, path, detail.trimmed()),
                              fault);
    case TDatabaseFault::IoError:
        return EDatabaseError(QStringLiteral("Reading or writing the %1 %2 failed (%3). Check "
                                             "that its disk or network share is reachable, then "
                                             "try again.")
                                  .arg(role, path, detail.trimmed()),
                              fault);
    case TDatabaseFault::Other:
        break;
    }
    return EDatabaseError(detail + QStringLiteral(": ") + path);
}

EDatabaseError TDatabaseConnection::error(TDatabaseFault fault, const QString &detail) const
{
    return database_error(fault, m_role, Database, detail);
}

EDatabaseError TDatabaseConnection::error(const QSqlError &sql_error) const
{
    const QString text = sql_error.text();
    TDatabaseFault fault = TDatabaseFault::Other;
    if (is_postgresql_url(Database)) {
        fault = postgresql_fault(sql_error);
    } else {
        bool numeric = false;
        const int code = sql_error.nativeErrorCode().toInt(&numeric);
        if (numeric)
            fault = sqlite_fault(code, Database);
    }
    if (fault == TDatabaseFault::Other)
        return EDatabaseError(text);
    return error(fault, sql_error.databaseText());
}

void TDatabaseConnection::Open()
{
    Close();
    QSqlDatabase db;
    switch (detect_store(Database)) {
    case TStoreKind::SQLite:
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection_name);
        db.setDatabaseName(Database);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busy_timeout_ms));
        break;
    case TStoreKind::Access:
        if (!access_driver_available())
            throw error(TDatabaseFault::NoDriver);
        db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_connection_name);
        db.setDatabaseName(QStringLiteral("DRIVER={Microsoft Access Driver (*.mdb)};DBQ=") +
                           Database);
        break;
    case TStoreKind::PostgreSQL: {
        // The password comes from the user's ~/.pgpass, never from the shared settings file.
        const QUrl url(Database);
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection_name);
        db.setHostName(url.host());
        if (url.port() > 0)
            db.setPort(url.port());
        db.setDatabaseName(url.path().mid(1));
        db.setUserName(url.userName());
        break;
    }
    case TStoreKind::Missing:
        throw error(TDatabaseFault::Missing);
    case TStoreKind::NotAFile:
        throw error(TDatabaseFault::NotAFile);
    case TStoreKind::Unknown:
        if (!QFileInfo(Database).isReadable())
            throw error(TDatabaseFault::IoError,
                        QStringLiteral("no read access for user %1").arg(logon_name()));
        throw error(TDatabaseFault::NotADatabase);
    }
    if (!db.open()) {
        const QSqlError failure = db.lastError();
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
}

bool TDatabaseConnection::Connected() const
{
    return QSqlDatabase::contains(m_connection_name) &&
           QSqlDatabase::database(m_connection_name, false).isOpen();
}

QSqlDatabase TDatabaseConnection::db() const
{
    return QSqlDatabase::database(m_connection_name, false);
}

QSqlRecord TDatabaseConnection::require_columns(const QString &table,
                                                std::initializer_list<const char *> required) const
{
    const QSqlRecord record = db().record(table);
    if (record.isEmpty())
        throw error(TDatabaseFault::Schema, QStringLiteral("There is no table %1").arg(table));
    for (const char *column : required) {
        if (!record.contains(QLatin1String(column)))
            throw error(
                TDatabaseFault::Schema,
                QStringLiteral("Table %1 lacks column %2").arg(table, QLatin1String(column)));
    }
    return record;
}

void *TDatabaseConnection::sqlite_handle() const
{
    const QSqlDatabase database = db();
    const QVariant handle = database.driver() ? database.driver()->handle() : QVariant();
    if (database.driverName() != QLatin1String("QSQLITE") ||
        qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<void *const *>(handle.constData());
}
