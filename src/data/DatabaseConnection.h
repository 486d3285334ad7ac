#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>

#include <initializer_list>
#include <stdexcept>
#include <utility>

class QSqlError;
struct sqlite3;

// What went wrong with a database, as far as the user can do something about it.
enum class TDatabaseFault
{
    Other, // nobody foresaw it: the crash reporter shows it
    Busy,
    ReadOnly,
    DiskFull,
    NotADatabase,
    Damaged, // a database file whose content is broken (truncated, overwritten)
    NotAFile,
    Missing,
    Schema,
    NoDriver,
    Unreachable,
    LoginRefused,
    IoError,
    BadSetting, // a setting the program refuses to use: a password in it, an unknown option
    // The connection was lost after COMMIT went out: whether the server
    // stored the transaction is not known.
    OutcomeUnknown,
    NotSetUp,   // the data folder is missing, not writable or holds no databases
    FolderGone, // the folder of open databases went away (a share unmounted)
};

// A database error. what() is the text to show: for a foreseen fault the cause
// and what to do, in the program's own words; otherwise the driver's own text.
class EDatabaseError : public std::runtime_error
{
public:
    explicit EDatabaseError(const QString &text, TDatabaseFault fault = TDatabaseFault::Other)
        : std::runtime_error(text.toStdString()), m_fault(fault)
    {
    }
    TDatabaseFault fault() const { return m_fault; }
    bool foreseen() const { return m_fault != TDatabaseFault::Other; }
    QString text() const { return QString::fromStdString(what()); }
    // A short title for the message box.
    QString title() const;

private:
    TDatabaseFault m_fault;
};

// The error for a fault with a database, in the program's words; role names
// it ("gages database"), detail adds the driver's text where there is one.
EDatabaseError database_error(TDatabaseFault fault, const QString &role, const QString &database,
                              const QString &detail = {});

// What a database setting points at, told by the file's content.
enum class TStoreKind
{
    Missing,
    NotAFile, // a folder, a device, a pipe: refused without opening it
    SQLite,
    Access,
    PostgreSQL,
    Unknown,
};

TStoreKind detect_store(const QString &database);
bool access_driver_available();

// The same store named twice (one file under two names, or one server database).
bool same_store(const QString &a, const QString &b);

// A server setting taken apart: postgresql://[user@][host][:port][/dbname][?key=value&...].
// The host is a name, an address ([...] for IPv6), or a socket folder written
// with %2F for each slash; empty, libpq's defaults apply (PGHOST, the local socket).
struct TServerSetting
{
    QString host;
    int port = -1;
    QString database;
    QString user;
    // libpq connection keywords from the query part, such as sslmode.
    QList<std::pair<QString, QString>> options;
};

// Why a database setting is refused (a password in it, an unknown option, a
// malformed address), in words for the user; empty when it may be used.
// Passwords belong in libpq's own places, never in the shared settings file.
QString refused_setting(const QString &setting);
TServerSetting parse_server_setting(const QString &setting);

// The name of the network file system that holds path (or the folder it would
// be created in), such as "NFS" or "SMB/CIFS"; empty on a local one.
QString network_file_system(const QString &path);
// Whether the file system that holds path (or the folder it would be
// created in) has no room left for another page.
bool no_room_left(const QString &path);
// One line for the program's status text and quenby-admin's stderr when SQLite
// files lie on a network file system; empty when none does.
QString network_share_warning(const QStringList &paths);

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
