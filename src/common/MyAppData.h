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
    std::function<QString()> common_documents;
    // Administrator-set folder for this product family and version; empty when unset.
    std::function<QString(const QString &company, const QString &family,
                          const QString &version_prefix)>
        user_files_path;
    // Folder of the running program, ending with '/'.
    std::function<QString()> program_folder;
    std::function<bool(const QString &path)> directory_exists;
};

TDataFolderLookups system_lookups();

// Look-ups under which the data folder resolves to the given folder.
TDataFolderLookups lookups_for_folder(const QString &folder);

// The look-ups init_program_info uses; tests point them at folders of their own.
const TDataFolderLookups &data_folder_lookups();
void set_data_folder_lookups(const TDataFolderLookups &lookups);

QString resolve_data_folder(const QString &company, const QString &family,
                            const QString &company_folder,
                            const TDataFolderLookups &lookups = data_folder_lookups());

// The name the user logged in with.
QString logon_name();

// Reads the version block of the running program and resolves the data folder.
void init_program_info();
