#include "DatabaseConnection.h"

#include "common/MyAppData.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <algorithm>
#include <filesystem>

#include <sqlite3.h>

namespace {

// SQLite waits this long for another station's write before it reports "database is locked".
constexpr int busy_timeout_ms = TDatabaseConnection::lock_wait_ms;

bool is_postgresql_url(const QString &database)
{
    return database.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           database.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

// libpq's connection keywords a setting may carry after "?". Host, port, dbname
// and user stand for the address's parts; the rest go to libpq as they are.
const char *const allowed_options[] = {
    "host",
    "hostaddr",
    "port",
    "dbname",
    "user",
    "service",
    "passfile",
    "connect_timeout",
    "application_name",
    "sslmode",
    "sslrootcert",
    "sslcert",
    "sslkey",
    "sslcrl",
    "sslcrldir",
    "sslsni",
    "sslcompression",
    "gssencmode",
    "krbsrvname",
    "channel_binding",
    "target_session_attrs",
    "keepalives",
    "keepalives_idle",
    "keepalives_interval",
    "keepalives_count",
    "tcp_user_timeout",
};

// Keywords that carry a secret.
const char *const secret_options[] = {"password", "sslpassword"};

constexpr int default_connect_timeout_s = 10;

QString password_refusal()
{
    return QStringLiteral("it holds a password, and CheckIn.ini is shared by every station and "
                          "readable as plain text. Remove the password from the setting and put "
                          "it in ~/.pgpass of each user who runs Quenby (or in the file that "
                          "PGPASSFILE names, or in a service file).");
}

// The setting taken apart, or why it cannot be used.
std::pair<TServerSetting, QString> split_server_setting(const QString &setting)
{
    TServerSetting server;
    const auto refuse = [&](const QString &why) { return std::pair{TServerSetting(), why}; };
    QString rest = setting.mid(setting.indexOf(QLatin1String("://")) + 3);
    QString query;
    if (const qsizetype mark = rest.indexOf(QLatin1Char('?')); mark >= 0) {
        query = rest.mid(mark + 1);
        rest.truncate(mark);
    }
    QString authority = rest;
    if (const qsizetype slash = rest.indexOf(QLatin1Char('/')); slash >= 0) {
        authority = rest.left(slash);
        server.database = QUrl::fromPercentEncoding(rest.mid(slash + 1).toUtf8());
    }
    if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0) {
        const QString user_info = authority.left(at);
        authority = authority.mid(at + 1);
        if (user_info.contains(QLatin1Char(':')))
            return refuse(password_refusal());
        server.user = QUrl::fromPercentEncoding(user_info.toUtf8());
    }
    if (authority.contains(QLatin1Char(',')))
        return refuse(QStringLiteral("it names several servers; name one."));
    QString port;
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (close < 0)
            return refuse(QStringLiteral("its IPv6 address lacks the closing \"]\"."));
        server.host = authority.mid(1, close - 1);
        const QString after = authority.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(QLatin1Char(':')))
            return refuse(QStringLiteral("\"%1\" follows its IPv6 address.").arg(after));
        port = after.mid(1);
    } else {
        const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
        server.host = QUrl::fromPercentEncoding(authority.left(colon).toUtf8());
        if (colon >= 0)
            port = authority.mid(colon + 1);
    }
    const auto take_port = [&](const QString &text) {
        bool ok = false;
        server.port = text.toInt(&ok);
        return ok && server.port > 0 && server.port < 65536;
    };
    if (!port.isEmpty() && !take_port(port))
        return refuse(QStringLiteral("its port \"%1\" is not a number from 1 to 65535.").arg(port));
    for (const QString &pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        const QString key = QUrl::fromPercentEncoding(pair.left(equals).toUtf8());
        const QString value =
            equals < 0 ? QString() : QUrl::fromPercentEncoding(pair.mid(equals + 1).toUtf8());
        if (std::any_of(std::begin(secret_options), std::end(secret_options),
                        [&](const char *secret) { return key == QLatin1String(secret); }))
            return refuse(password_refusal());
        if (std::none_of(std::begin(allowed_options), std::end(allowed_options),
                         [&](const char *allowed) { return key == QLatin1String(allowed); }))
            return refuse(QStringLiteral("Quenby does not know the option \"%1\".").arg(key));
        // Qt's driver turns every ";" of the options into a space.
        if (value.contains(QLatin1Char(';')))
            return refuse(QStringLiteral("the value of \"%1\" holds a \";\".").arg(key));
        if (key == QLatin1String("host"))
            server.host = value;
        else if (key == QLatin1String("port") && !take_port(value))
            return refuse(
                QStringLiteral("its port \"%1\" is not a number from 1 to 65535.").arg(value));
        else if (key == QLatin1String("dbname"))
            server.database = value;
        else if (key == QLatin1String("user"))
            server.user = value;
        else if (key != QLatin1String("port"))
            server.options.append({key, value});
    }
    return {server, QString()};
}

// A value for libpq's "key=value" list, quoted so that it stays one value.
QString conninfo_value(QString value)
{
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

// SQLite's primary result codes that tell a cause the user can act on.
constexpr int sqlite_perm = 3, sqlite_busy = 5, sqlite_locked = 6, sqlite_readonly = 8,
              sqlite_ioerr = 10, sqlite_corrupt = 11, sqlite_full = 13, sqlite_cantopen = 14,
              sqlite_notadb = 26;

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
    case sqlite_corrupt:
        return TDatabaseFault::Damaged;
    case sqlite_cantopen: {
        // SQLite cannot create its journal beside a file in a folder we may not write.
        const QFileInfo file(path);
        if (!file.isWritable() || !QFileInfo(file.absolutePath()).isWritable())
            return TDatabaseFault::ReadOnly;
        return TDatabaseFault::IoError;
    }
    case sqlite_ioerr:
        // A write the disk had no room for is reported as an I/O error
        // where SQLite grows its shared-memory index.
        return no_room_left(path) ? TDatabaseFault::DiskFull : TDatabaseFault::IoError;
    default:
        return TDatabaseFault::Other;
    }
}

// PostgreSQL's SQLSTATE classes and codes; a failed connection has no code,
// only libpq's text.
TDatabaseFault postgresql_fault(const QSqlError &error)
{
    const QString state = error.nativeErrorCode();
    const QString text = error.databaseText();
    const auto says = [&](const char *words) { return text.contains(QLatin1String(words)); };
    // Lock timeout, deadlock, serialization failure: another station holds the rows.
    if (state == QLatin1String("55P03") || state == QLatin1String("40P01") ||
        state == QLatin1String("40001"))
        return TDatabaseFault::Busy;
    // A read-only transaction (a standby server), or no privilege on a table.
    if (state == QLatin1String("25006") || state == QLatin1String("42501"))
        return TDatabaseFault::ReadOnly;
    if (state.startsWith(QLatin1String("53")))
        return TDatabaseFault::DiskFull;
    if (state == QLatin1String("42P01") || state == QLatin1String("42703"))
        return TDatabaseFault::Schema;
    if (state.startsWith(QLatin1String("28")) || says("password authentication failed") ||
        says("no password supplied") || says("authentication failed") ||
        says("no pg_hba.conf entry") || says("pg_hba.conf rejects") ||
        (says("role \"") && says("does not exist")))
        return TDatabaseFault::LoginRefused;
    if (state == QLatin1String("3D000") || (says("database \"") && says("does not exist")))
        return TDatabaseFault::Missing;
    // 57P01 to 57P03: the server shuts down or restarts.
    if (state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P")) ||
        says("could not connect") || says("connection to server") ||
        says("server closed the connection") || says("no connection to the server") ||
        says("could not send data to server") || says("could not receive data from server") ||
        says("could not translate host name"))
        return TDatabaseFault::Unreachable;
    return TDatabaseFault::Other;
}

// A setting as it may be shown: a server address loses any password.
QString shown_database(const QString &database)
{
    if (!is_postgresql_url(database))
        return database;
    static const QRegularExpression user_password(QStringLiteral("(://[^/@?]*?):[^/@?]*@"));
    static const QRegularExpression option_password(QStringLiteral("((?:ssl)?password=)[^&]*"));
    QString shown = database;
    shown.replace(user_password, QStringLiteral("\\1@"));
    shown.replace(option_password, QStringLiteral("\\1..."));
    return shown;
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
    case TDatabaseFault::OutcomeUnknown:
        return QStringLiteral("Database Server Not Reached");
    case TDatabaseFault::LoginRefused:
        return QStringLiteral("Database Login Refused");
    case TDatabaseFault::NotSetUp:
        return QStringLiteral("Data Folder Not Set Up");
    case TDatabaseFault::FolderGone:
        return QStringLiteral("Data Folder Not Reached");
    case TDatabaseFault::Damaged:
        return QStringLiteral("Database Damaged");
    case TDatabaseFault::NotADatabase:
    case TDatabaseFault::NotAFile:
    case TDatabaseFault::Missing:
    case TDatabaseFault::Schema:
    case TDatabaseFault::NoDriver:
    case TDatabaseFault::BadSetting:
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
        if (!is_postgresql_url(a) || !is_postgresql_url(b) || !refused_setting(a).isEmpty() ||
            !refused_setting(b).isEmpty())
            return false;
        const TServerSetting left = parse_server_setting(a), right = parse_server_setting(b);
        // libpq's defaults: port 5432, the database named after the user.
        const auto port = [](const TServerSetting &s) { return s.port > 0 ? s.port : 5432; };
        const auto database = [](const TServerSetting &s) {
            return s.database.isEmpty() ? s.user : s.database;
        };
        return left.host.compare(right.host, Qt::CaseInsensitive) == 0 &&
               port(left) == port(right) && database(left) == database(right) &&
               left.user == right.user;
    }
    const QString left = QFileInfo(a).canonicalFilePath();
    return !left.isEmpty() && left == QFileInfo(b).canonicalFilePath();
}

QString refused_setting(const QString &setting)
{
    if (!is_postgresql_url(setting))
        return {};
    return split_server_setting(setting).second;
}

TServerSetting parse_server_setting(const QString &setting)
{
    return split_server_setting(setting).first;
}

QString network_share_warning(const QStringList &paths)
{
    QStringList shared;
    QString file_system;
    for (const QString &path : paths) {
        if (is_postgresql_url(path) || shared.contains(path))
            continue;
        if (const QString name = network_file_system(path); !name.isEmpty()) {
            shared << path;
            file_system = name;
        }
    }
    if (shared.isEmpty())
        return {};
    return QStringLiteral("%1 %2 on a network file system (%3), where SQLite's locks are not "
                          "reliable: for several stations, use a PostgreSQL server "
                          "(postgresql://user@host/dbname).")
        .arg(shared.join(QLatin1String(" and ")),
             shared.size() > 1 ? QStringLiteral("are") : QStringLiteral("is"), file_system);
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
    m_tables_seen.clear();
    if (QSqlDatabase::contains(m_connection_name)) {
        QSqlDatabase::database(m_connection_name, false).close();
        QSqlDatabase::removeDatabase(m_connection_name);
    }
}

EDatabaseError database_error(TDatabaseFault fault, const QString &role, const QString &database,
                              const QString &detail)
{
    const QString path = shown_database(database);
    const bool server = is_postgresql_url(database);
    switch (fault) {
    case TDatabaseFault::Busy:
        return EDatabaseError(QStringLiteral("The %1 %2 is in use at another station and did not "
                                             "become free within %3 seconds. Try again in a "
                                             "moment.")
                                  .arg(role, path, QString::number(busy_timeout_ms / 1000)),
                              fault);
    case TDatabaseFault::ReadOnly:
        if (server)
            return EDatabaseError(QStringLiteral("The server of the %1 %2 does not let this "
                                                 "login write (%3). Ask the administrator of the "
                                                 "database server for write access.")
                                      .arg(role, path, detail.trimmed()),
                                  fault);
        return EDatabaseError(QStringLiteral("The %1 %2 is read-only for user %3. Ask the "
                                             "administrator for write access to the file and "
                                             "its folder.")
                                  .arg(role, path, logon_name()),
                              fault);
    case TDatabaseFault::DiskFull:
        if (server)
            return EDatabaseError(QStringLiteral("The server of the %1 %2 is out of space or "
                                                 "memory (%3). Ask the administrator of the "
                                                 "database server, then try again.")
                                      .arg(role, path, detail.trimmed()),
                                  fault);
        return EDatabaseError(QStringLiteral("The disk that holds the %1 %2 is full. Free some "
                                             "space on it, then try again.")
                                  .arg(role, path),
                              fault);
    case TDatabaseFault::NotADatabase:
        return EDatabaseError(QStringLiteral("%1 is not a database. Choose the %2 in the "
                                             "Settings window.")
                                  .arg(path, role),
                              fault);
    case TDatabaseFault::Damaged:
        return EDatabaseError(QStringLiteral("The %1 %2 is damaged: SQLite cannot read part of "
                                             "it. Let no station write to it, and ask the "
                                             "administrator to restore it from a backup.")
                                  .arg(role, path),
                              fault);
    case TDatabaseFault::NotAFile:
        return EDatabaseError(QStringLiteral("%1 is a folder, a device or a pipe, not a "
                                             "database file. Choose the %2 in the Settings "
                                             "window.")
                                  .arg(path, role),
                              fault);
    case TDatabaseFault::Missing:
        if (server)
            return EDatabaseError(QStringLiteral("The server of the %1 %2 has no such database. "
                                                 "Check the Settings window, or ask the "
                                                 "administrator of the database server to "
                                                 "create it.")
                                      .arg(role, path),
                                  fault);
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
    case TDatabaseFault::OutcomeUnknown:
        return EDatabaseError(QStringLiteral("The connection to the server of the %1 %2 was lost "
                                             "while the check-in was being stored, so it is not "
                                             "known whether it was stored. Refresh the list: a "
                                             "gage that is still listed was not checked in.")
                                  .arg(role, path),
                              fault);
    case TDatabaseFault::BadSetting:
        return EDatabaseError(
            QStringLiteral("The setting of the %1 (%2) cannot be used: %3").arg(role, path, detail),
            fault);
    case TDatabaseFault::NotSetUp:
        return EDatabaseError(detail, fault);
    case TDatabaseFault::FolderGone:
        return EDatabaseError(QStringLiteral("The data folder %1 can no longer be reached: is the "
                                             "network share mounted?")
                                  .arg(path),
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
    m_tables_seen.clear();
    return database_error(fault, m_role, Database, detail);
}

EDatabaseError TDatabaseConnection::error(const QSqlError &sql_error) const
{
    m_tables_seen.clear();
    const QString text = sql_error.text();
    TDatabaseFault fault = TDatabaseFault::Other;
    if (is_postgresql_url(Database)) {
        fault = postgresql_fault(sql_error);
        // Once the driver has seen the connection fail, statements fail
        // without a word of their own.
        if (fault == TDatabaseFault::Other && !Connected())
            return error(TDatabaseFault::Unreachable,
                         QStringLiteral("the connection to the server was lost"));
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
        // libpq waits for an unanswered server without end unless told.
        QStringList options{QStringLiteral("connect_timeout=%1").arg(default_connect_timeout_s)};
        for (const auto &[key, value] : server.options)
            options << key + QLatin1Char('=') + conninfo_value(value);
        db.setConnectOptions(options.join(QLatin1Char(' ')));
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
    if (db.driverName() == QLatin1String("QPSQL")) {
        // Row locks of another station's check-in are waited for as long as
        // SQLite waits for its write lock.
        QSqlQuery wait(db);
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
        prepared = query.prepare(QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE type = "
                                                "'table' AND lower(name) = lower(?)")
                                     .arg(schema.isEmpty() ? QStringLiteral("main") : schema));
        query.addBindValue(table);
    } else if (connection.driverName() == QLatin1String("QPSQL")) {
        prepared = query.prepare(QStringLiteral("SELECT 1 FROM information_schema.tables WHERE "
                                                "table_schema = current_schema() AND table_name "
                                                "= ?"));
        query.addBindValue(table.toLower());
    } else {
        return !Columns(table).isEmpty();
    }
    // A file that cannot be read fails already here.
    if (!prepared || !query.exec())
        throw error(query.lastError());
    return query.next();
}

bool TDatabaseConnection::TableSeen(const QString &table) const
{
    const QString key = table.toLower();
    if (m_tables_seen.contains(key))
        return true;
    if (!HasTable(table))
        return false;
    m_tables_seen.insert(key);
    return true;
}

sqlite3 *TDatabaseConnection::sqlite_handle() const
{
    const QSqlDatabase database = db();
    const QVariant handle = database.driver() ? database.driver()->handle() : QVariant();
    if (database.driverName() != QLatin1String("QSQLITE") ||
        qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}
