#include "StoreDetection.h"

#include "ServerSetting.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>

#include <filesystem>
#include <memory>

#include <sqlite3.h>

namespace {

struct TCloseSqlite
{
    void operator()(sqlite3 *handle) const { sqlite3_close(handle); }
};

// The first bytes of a file, read through SQLite's own file layer. A
// descriptor of our own would, when closed, drop every POSIX lock this
// process holds on the file, SQLite's included: another station could then
// write, or delete the write-ahead log, under a connection still open here.
// SQLite keeps its descriptor open until its connections' locks are gone.
QByteArray file_head(const QString &path)
{
    constexpr int head_size = 32;
    sqlite3 *opened = nullptr;
    const int result = sqlite3_open_v2(QFile::encodeName(path).constData(), &opened,
                                       SQLITE_OPEN_READONLY, nullptr);
    const std::unique_ptr<sqlite3, TCloseSqlite> handle(opened);
    sqlite3_file *file = nullptr;
    if (result != SQLITE_OK ||
        sqlite3_file_control(opened, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        !file || !file->pMethods)
        return {};
    QByteArray head(head_size, '\0');
    // A file shorter than the head reads as zeros past its end.
    const int read = file->pMethods->xRead(file, head.data(), head_size, 0);
    if (read != SQLITE_OK && read != SQLITE_IOERR_SHORT_READ)
        return {};
    return head;
}

} // namespace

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
    const QByteArray head = file_head(database);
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
