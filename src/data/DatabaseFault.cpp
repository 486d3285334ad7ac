/*
 * Turns database failures into EDatabaseError values. sql_fault sorts a QSqlError into a
 * TDatabaseFault: for files it goes by SQLite's result code, for a server URL by SQLSTATE and
 * libpq's text. database_error words each fault for the user, naming the role, the shown database
 * and, where that helps, the driver's own text, while EDatabaseError::title gives the caption for
 * the same kinds. A failure that fits no case becomes Other, which keeps the raw text under the
 * generic caption.
 */
#include "DatabaseFault.h"

#include "DatabaseConnection.h"
#include "ServerSetting.h"
#include "StoreDetection.h"
#include "common/MyAppData.h"

#include <QFileInfo>
#include <QSqlError>

namespace {

// Messages quote the same wait the connections use, so the seconds the user is told match the real
// timeout.
constexpr int busy_timeout_ms = TDatabaseConnection::lock_wait_ms;

// SQLite's primary result codes that tell a cause the user can act on.
constexpr int sqlite_perm = 3, sqlite_busy = 5, sqlite_locked = 6, sqlite_readonly = 8,
              sqlite_ioerr = 10, sqlite_corrupt = 11, sqlite_full = 13, sqlite_cantopen = 14,
              sqlite_notadb = 26;

TDatabaseFault sqlite_fault(int code, const QString &path)
{
    // Extended result codes keep the primary code in their low byte, so masking with 0xFF sends an
    // extended busy or I/O code to the same case as its primary code.
    switch (code & 0xFF) {
    case sqlite_busy:
    // Both codes are told as Busy, so the user gets the same "try again in a moment" advice.
    case sqlite_locked:
        return TDatabaseFault::Busy;
    case sqlite_perm:
    case sqlite_readonly:
        // A permission refusal and a read-only file both become ReadOnly, whose message asks for
        // write access.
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
        // Both the file and its folder must be writable. For example, a writable file in a
        // read-only folder gives ReadOnly, not IoError.
        if (!file.isWritable() || !QFileInfo(file.absolutePath()).isWritable())
            return TDatabaseFault::ReadOnly;
        return TDatabaseFault::IoError;
    }
    case sqlite_ioerr:
        // A write the disk had no room for is reported as an I/O error
        // where SQLite grows its shared-memory index.
        return no_room_left(path) ? TDatabaseFault::DiskFull : TDatabaseFault::IoError;
    default:
        // Any other code falls to Other, so error() keeps the driver's own text as the message.
        return TDatabaseFault::Other;
    }
}

// PostgreSQL's SQLSTATE classes and codes; a failed connection has no code,
// only libpq's text.
TDatabaseFault postgresql_fault(const QSqlError &error)
{
    // For the PostgreSQL driver, nativeErrorCode holds the SQLSTATE; it is empty for a failed
    // connection, which only the text matches below can recognise.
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
    // Every state of this class is taken as DiskFull; the message then says "out of space or
    // memory".
    if (state.startsWith(QLatin1String("53")))
        return TDatabaseFault::DiskFull;
    // These states are sorted as Schema, so the message points at the Settings window or at
    // mending the table.
    if (state == QLatin1String("42P01") || state == QLatin1String("42703"))
        return TDatabaseFault::Schema;
    // Login is tested before the missing database, so a text saying a role does not exist is taken
    // as LoginRefused before the "database ... does not exist" test is reached.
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
    // Anything unmatched is Other, so error() keeps the driver's text.
    return TDatabaseFault::Other;
}

} // namespace

QString EDatabaseError::title() const
{
    // Faults share captions by kind. IoError and Other break out to the generic "Database Error"
    // caption.
    switch (m_fault) {
    case TDatabaseFault::Busy:
        return QStringLiteral("Database Busy");
    case TDatabaseFault::ReadOnly:
        return QStringLiteral("Database Read-Only");
    case TDatabaseFault::DiskFull:
        return QStringLiteral("Disk Full");
    case TDatabaseFault::Unreachable:
    // A check-in whose outcome was lost is captioned like an unreachable server, though its
    // message differs.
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

EDatabaseError database_error(TDatabaseFault fault, const QString &role, const QString &database,
                              const QString &detail)
{
    // shown_database gives the form of the path or URL that goes into messages. server picks the
    // server wording for the faults where files and servers differ.
    const QString path = shown_database(database);
    const bool server = is_postgresql_url(database);
    switch (fault) {
    case TDatabaseFault::Busy:
        // The wait is shown in whole seconds: a lock_wait_ms of 5000 is told as 5 seconds, while a
        // wait under 1000 ms would be told as 0.
        return EDatabaseError(QStringLiteral("The %1 %2 is in use at another station and did not "
                                             "become free within %3 seconds. Try again in a "
                                             "moment.")
                                  .arg(role, path, QString::number(busy_timeout_ms / 1000)),
                              fault);
    case TDatabaseFault::ReadOnly:
        // Server faults carry the driver's detail trimmed of surrounding whitespace, so it fits
        // inside the parentheses.
        if (server)
            return EDatabaseError(QStringLiteral("The server of the %1 %2 does not let this "
                                                 "login write (%3). Ask the administrator of the "
                                                 "database server for write access.")
                                      .arg(role, path, detail.trimmed()),
                                  fault);
        // For a file, the message names the logon user and asks for access to the folder too,
        // matching sqlite_fault, which tests both.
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
        // The file wording drops the detail; a server's wording quotes it, because space or memory
        // may be what ran out.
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
        // For a server, Missing means the server has no database of that name; for a file, it
        // means the path was not found.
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
        // The detail comes first as a whole clause. For example, require_columns' "Table X lacks
        // column Y" becomes "Table X lacks column Y in the gages database ...".
        return EDatabaseError(QStringLiteral("%1 in the %2 %3. Choose the right file in the "
                                             "Settings window, or ask the administrator to "
                                             "mend the table.")
                                  .arg(detail, role, path),
                              fault);
    case TDatabaseFault::NoDriver:
        // The lines are broken with CR LF, as in the other Access-file message.
        return EDatabaseError(
            QStringLiteral("The %1 \r\n%2\r\nis a Microsoft Access file, and this computer has no "
                           "Access database driver.\r\nExport its tables to an SQLite file (for "
                           "example with mdb-export and sqlite3) and choose that file in the "
                           "Settings Window on System Menu")
                .arg(role, path),
            fault);
    case TDatabaseFault::Unreachable:
        // The detail is the driver's text, or the words error() supplies once the connection is
        // known to be lost.
        return EDatabaseError(QStringLiteral("The server of the %1 %2 cannot be reached (%3). "
                                             "Check the network and that the server runs, then "
                                             "try again.")
                                  .arg(role, path, detail.trimmed()),
                              fault);
    case TDatabaseFault::LoginRefused:
        // The advice points at ~/.pgpass because the password is never taken from the settings.
        return EDatabaseError(QStringLiteral("The server of the %1 %2 refused the login (%3). "
                                             "Check the user name in the Settings window and "
                                             "the password in ~/.pgpass.")
                                  .arg(role, path, detail.trimmed()),
                              fault);
    case TDatabaseFault::OutcomeUnknown:
        // The message tells the user how to learn the outcome: a gage still listed after a refresh
        // was not checked in.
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
        // NotSetUp takes its whole sentence from the caller, such as data_folder_problem's text;
        // role and database are not used.
        return EDatabaseError(detail, fault);
    case TDatabaseFault::FolderGone:
        // Here database is a folder, as Revive passes it, so path is the shown form of that
        // folder.
        return EDatabaseError(QStringLiteral("The data folder %1 can no longer be reached: is the "
                                             "network share mounted?")
                                  .arg(path),
                              fault);
    case TDatabaseFault::IoError:
        // The detail is the driver's text or the caller's reason, such as "no read access for user
        // ..." from Open.
        return EDatabaseError(QStringLiteral("Reading or writing the %1 %2 failed (%3). Check "
                                             "that its disk or network share is reachable, then "
                                             "try again.")
                                  .arg(role, path, detail.trimmed()),
                              fault);
    case TDatabaseFault::Other:
        break;
    }
    // Other keeps detail then path and is built without a fault kind.
    return EDatabaseError(detail + QStringLiteral(": ") + path);
}

TDatabaseFault sql_fault(const QSqlError &error, const QString &database)
{
    // The store is judged by the database setting, not by the driver that raised the error.
    if (is_postgresql_url(database))
        return postgresql_fault(error);
    bool numeric = false;
    // The driver reports SQLite's code as text; a code that does not parse as a number gives
    // Other.
    const int code = error.nativeErrorCode().toInt(&numeric);
    return numeric ? sqlite_fault(code, database) : TDatabaseFault::Other;
}
