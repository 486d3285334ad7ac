/*
 * Fills the global ProgramInfo at start-up and decides which folder holds the program's data. The
 * folder comes from a set of look-ups held in one function-local static, built from
 * system_lookups() and replaceable through set_data_folder_lookups. data_folder_candidate asks the
 * shared documents folder first, then the stored user-files path; resolve_data_folder falls back
 * to the program's folder. init_program_info must set VersionPrefix before resolving, because both
 * look-ups are asked with it.
 */
#include "MyAppData.h"

#include "verinfo2.h"

#include <QCoreApplication>

TProgramInfo ProgramInfo;

QString default_web_address()
{
    return QStringLiteral(QUENBY_WEB_ADDRESS);
}

namespace {

TDataFolderLookups &current_lookups()
{
    // Built from system_lookups on the first call, including a first set_data_folder_lookups,
    // which then overwrites it.
    static TDataFolderLookups lookups = system_lookups();
    return lookups;
}

QString with_trailing_slash(QString folder)
{
    // "/srv" becomes "/srv/" and "/srv/" stays the same, so folders join and compare alike.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace

TDataFolderLookups lookups_for_folder(const QString &folder)
{
    // Both sources answer empty, so the candidate is empty and resolve_data_folder returns folder
    // with a trailing slash.
    TDataFolderLookups lookups;
    lookups.common_documents = [](const QString &) { return QString(); };
    lookups.user_files_path = [](const QString &, const QString &, const QString &) {
        return QString();
    };
    lookups.program_folder = [folder] { return folder; };
    lookups.program_folder_usable = [](const QString &) { return true; };
    lookups.directory_exists = [](const QString &) { return true; };
    return lookups;
}

const TDataFolderLookups &data_folder_lookups()
{
    return current_lookups();
}

void set_data_folder_lookups(const TDataFolderLookups &lookups)
{
    current_lookups() = lookups;
}

QString data_folder_candidate(const QString &company, const QString &family,
                              const QString &company_folder, const TDataFolderLookups &lookups)
{
    // company_folder C and family F give the tail "C/F/"; a documents folder "/srv" then yields
    // "/srv/C/F/".
    const QString tail = company_folder + QLatin1Char('/') + family + QLatin1Char('/');
    const QString documents = lookups.common_documents(ProgramInfo.VersionPrefix);
    // The shared documents folder takes precedence; the stored path is asked only when that answer
    // is empty.
    if (!documents.isEmpty())
        return with_trailing_slash(documents) + tail;
    const QString stored = lookups.user_files_path(company, family, ProgramInfo.VersionPrefix);
    return stored.isEmpty() ? QString() : with_trailing_slash(stored) + tail;
}

QString resolve_data_folder(const QString &company, const QString &family,
                            const QString &company_folder, const TDataFolderLookups &lookups)
{
    const QString candidate = data_folder_candidate(company, family, company_folder, lookups);
    // An existing candidate folder is used as it is.
    if (!candidate.isEmpty() && lookups.directory_exists(candidate))
        return candidate;
    const QString program_folder = with_trailing_slash(lookups.program_folder());
    // With no candidate, the program's folder is returned even when it is unusable. With a
    // candidate, an unusable program folder leaves the missing candidate as the answer.
    if (candidate.isEmpty() || lookups.program_folder_usable(program_folder))
        return program_folder;
    return candidate;
}

bool program_folder_refused(const QString &folder, const TDataFolderLookups &lookups)
{
    const QString program_folder = with_trailing_slash(lookups.program_folder());
    // Both sides get a trailing slash, so "/opt/app" and "/opt/app/" compare equal.
    return with_trailing_slash(folder) == program_folder &&
           !lookups.program_folder_usable(program_folder);
}

QString family_data_folder_candidate()
{
    return data_folder_candidate(QStringLiteral("Orrintek Software"), QStringLiteral("Tarnwell"),
                                 QStringLiteral("Orrintek"));
}

QString family_settings_key()
{
    // A VersionPrefix of "2.1" gives the key "2.1/UserFilesPath".
    return ProgramInfo.VersionPrefix + QStringLiteral("/UserFilesPath");
}

void init_program_info()
{
    {
        TEPInfoExe reader;
        // The full path: unlike Windows, Linux does not search the program's folder for a bare
        // name.
        reader.ExeName = QCoreApplication::applicationFilePath();
        reader.Execute();
        ProgramInfo.FileVersion = reader.FileVersion;
        // Empty fields in the version block fall back to fixed values.
        ProgramInfo.ProductName =
            reader.ProductName.isEmpty() ? QStringLiteral("Quenby") : reader.ProductName;
        ProgramInfo.WebAddress =
            reader.Comments.isEmpty() ? default_web_address() : reader.Comments;
    }
    // Takes the first three characters of the version, so "2.10.4" gives "2.1". It is set here
    // because resolve_data_folder's look-ups read it.
    ProgramInfo.VersionPrefix = ProgramInfo.FileVersion.left(3);
    ProgramInfo.DataFolder =
        resolve_data_folder(QStringLiteral("Orrintek Software"), QStringLiteral("Tarnwell"),
                            QStringLiteral("Orrintek"));
    // Runs once DataFolder is known; a group-shared data folder changes the umask for every file
    // this process creates afterwards.
    share_new_files_with_group(ProgramInfo.DataFolder);
}
