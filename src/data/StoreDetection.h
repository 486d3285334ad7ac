#pragma once

#include <QString>
#include <QStringList>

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

// The name of the network file system that holds path (or the folder it would
// be created in), such as "NFS" or "SMB/CIFS"; empty on a local one.
QString network_file_system(const QString &path);
// Whether the file system that holds path (or the folder it would be
// created in) has no room left for another page.
bool no_room_left(const QString &path);
// One line for the program's status text and quenby-admin's stderr when SQLite
// files lie on a network file system; empty when none does.
QString network_share_warning(const QStringList &paths);
