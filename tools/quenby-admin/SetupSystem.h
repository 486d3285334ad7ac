#pragma once

#include <QString>

#include <optional>

// What `quenby-admin setup` asks of the system: users, groups, owners and modes.
namespace site_system {

bool running_as_root();
// The group's id; nothing when there is no such group.
std::optional<unsigned> group_id(const QString &name);
// Adds a system group; the error in words, empty on success.
QString add_group(const QString &name);
void remove_group(const QString &name);

struct TFileState
{
    bool exists = false;
    bool directory = false;
    unsigned owner = 0;
    unsigned group = 0;
    unsigned mode = 0; // permission bits with set-group-ID, without the file type
};
TFileState file_state(const QString &path);
// Gives the file the group (its owner stays) and the mode; the error in words.
QString set_group_and_mode(const QString &path, unsigned group, unsigned mode);
// The file system that holds path is mounted read-only.
bool read_only_file_system(const QString &path);

} // namespace site_system
