#pragma once

#include <QString>

#include <functional>

// Identity strings and the shared data folder, filled once at start-up.
struct TProgramInfo
{
    QString DataFolder; // always ends with '/'
    QString FileVersion;
    QString VersionPrefix;
    QString ProductName;
    QString WebAddress;
};

extern TProgramInfo ProgramInfo;

// The maker's web address, used when the version block carries none.
QString default_web_address();

// The places the data folder is looked for, in the order they are asked.
// The system's own answers come from system_lookups(); tests give their own.
struct TDataFolderLookups
{
    // Folder of documents shared by all users; empty when the system has none.
    // Asked with the version prefix, as a system may let its administrator
    // name the folder per version.
    std::function<QString(const QString &version_prefix)> common_documents;
    // Administrator-set folder for this product family and version; empty when unset.
    std::function<QString(const QString &company, const QString &family,
                          const QString &version_prefix)>
        user_files_path;
    // Folder of the running program, ending with '/'.
    std::function<QString()> program_folder;
    // Whether the program's folder may hold the data: writable by this user
    // and not where an installed program lives (a build tree, a portable copy).
    std::function<bool(const QString &folder)> program_folder_usable;
    std::function<bool(const QString &path)> directory_exists;
};

TDataFolderLookups system_lookups();

// Look-ups under which the data folder resolves to the given folder.
TDataFolderLookups lookups_for_folder(const QString &folder);

// The look-ups init_program_info uses; tests point them at folders of their own.
const TDataFolderLookups &data_folder_lookups();
void set_data_folder_lookups(const TDataFolderLookups &lookups);

// The shared folder the chain names for the family (ending with '/'), before
// the program's folder stands in for a missing one; empty when the system
// names none.
QString data_folder_candidate(const QString &company, const QString &family,
                              const QString &company_folder,
                              const TDataFolderLookups &lookups = data_folder_lookups());
// The candidate when it is a folder, else the program's folder where that may
// hold data, else the candidate all the same: an installed program never
// keeps data beside itself, and the missing folder is then told to the user.
// Without a candidate the program's folder is the answer, which
// program_folder_refused() then tells apart.
QString resolve_data_folder(const QString &company, const QString &family,
                            const QString &company_folder,
                            const TDataFolderLookups &lookups = data_folder_lookups());
// True when folder is the program's own folder and that may not hold data.
bool program_folder_refused(const QString &folder,
                            const TDataFolderLookups &lookups = data_folder_lookups());
// The chain's candidate for this program's family (see init_program_info).
QString family_data_folder_candidate();
// The administrator's file that names the shared folder per version, and the
// key in it (/etc/xdg/Orrintek Software/Tarnwell.conf, "<prefix>/UserFilesPath").
QString family_settings_file();
QString family_settings_key();

// When folder is set up for a group of operators (set-group-ID, group
// write), files this process creates from now on are group-writable.
void share_new_files_with_group(const QString &folder);

// The name the user logged in with.
QString logon_name();

// Reads the version block of the running program and resolves the data folder.
void init_program_info();
