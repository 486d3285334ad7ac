// Which file system holds a database file: statfs's type number.

#include "StoreDetection.h"

#include <QFileInfo>

#include <sys/statvfs.h>
#include <sys/vfs.h>

namespace {

// Network file systems, by the numbers the kernel gives them (linux/magic.h).
struct TNetworkFileSystem
{
    unsigned long type;
    const char *name;
};
const TNetworkFileSystem network_file_systems[] = {
    {0x6969, "NFS"},      {0x517B, "SMB/CIFS"}, {0xFF534D42, "SMB/CIFS"}, {0xFE534D42, "SMB/CIFS"},
    {0x5346414F, "AFS"},  {0x6B414653, "AFS"},  {0x00C36400, "Ceph"},     {0x01021997, "9P"},
    {0x73757245, "Coda"}, {0x564C, "NCP"},
};

} // namespace

namespace {

// A file still to be created lies where its folder does.
QFileInfo existing(const QString &path)
{
    QFileInfo file(path);
    while (!file.exists() && !file.isRoot() && file.absolutePath() != file.absoluteFilePath())
        file = QFileInfo(file.absolutePath());
    return file;
}

} // namespace

bool no_room_left(const QString &path)
{
    // SQLite's pages and its shared-memory index take 4 KB and more.
    constexpr unsigned long long page = 64 * 1024;
    struct statvfs about
    {
    };
    if (statvfs(QFile::encodeName(existing(path).absoluteFilePath()).constData(), &about) != 0)
        return false;
    return static_cast<unsigned long long>(about.f_bavail) * about.f_frsize < page;
}

QString network_file_system(const QString &path)
{
    const QFileInfo file = existing(path);
    struct statfs about
    {
    };
    if (statfs(QFile::encodeName(file.absoluteFilePath()).constData(), &about) != 0)
        return {};
    for (const TNetworkFileSystem &known : network_file_systems) {
        if (static_cast<unsigned long>(about.f_type) == known.type)
            return QLatin1String(known.name);
    }
    return {};
}
