// Which file system holds a database file: statfs's type number.

#include "DatabaseConnection.h"

#include <QFileInfo>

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

QString network_file_system(const QString &path)
{
    // A file still to be created lies where its folder does.
    QFileInfo file(path);
    while (!file.exists() && !file.isRoot() && file.absolutePath() != file.absoluteFilePath())
        file = QFileInfo(file.absolutePath());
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
