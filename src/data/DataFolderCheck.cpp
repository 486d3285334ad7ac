/*
 * Decides, before any database is opened, whether the configured data folder can be used, and
 * words each refusal as one sentence ending in the administrator's setup command. The checks run
 * in a fixed order and the first failing one wins: a folder refused outright, a folder that is not
 * a directory, one this user cannot write, and only when databases are needed, a folder where
 * neither database was found.
 */
#include "DataFolderCheck.h"

#include "CheckInOps.h"
#include "DatabaseConnection.h"
#include "StoreDetection.h"
#include "common/MyAppData.h"

#include <QFileInfo>

namespace {

bool in_data_folder(const QString &path)
{
    // The folder is held with a trailing slash, so the slash is added before comparing:
    // "/a/b/g.db" matches a data folder held as "/a/b/".
    return QFileInfo(path).absolutePath() + QLatin1Char('/') == ProgramInfo.DataFolder;
}

} // namespace

QString setup_command()
{
    return QStringLiteral("sudo quenby-admin setup");
}

QString refresh_tries_again()
{
    return QStringLiteral("Once that is mended, Refresh tries again.");
}

QString data_folder_problem(bool databases_needed)
{
    const QString folder = ProgramInfo.DataFolder;
    if (program_folder_refused(folder))
        return QStringLiteral("Quenby has no data folder: this computer has no /srv, and %1 "
                              "names no shared folder. An administrator sets one up with: "
                              "%2 --folder DIR")
            .arg(family_settings_file(), setup_command());
    const QFileInfo info(folder);
    if (!info.isDir())
        return QStringLiteral("Quenby's data folder %1 does not exist. If it lies on a network "
                              "share: is the share mounted? Otherwise an administrator sets it "
                              "up with: %2")
            .arg(folder, setup_command());
    if (!info.isWritable())
        return QStringLiteral("Quenby's data folder %1 is not writable for user %2. An "
                              "administrator sets it up with: %3, and adds %2 to the group it "
                              "names.")
            .arg(folder, logon_name(), setup_command());
    if (!databases_needed)
        return {};
    const auto [gages_path, checked_path] = load_database_paths();
    for (const QString &path : {gages_path, checked_path}) {
        // Any path whose folder is not the data folder, or any database found there, passes the
        // whole check. The message below is reached only when both paths lie in the folder and
        // both are Missing.
        if (!in_data_folder(path) || detect_store(path) != TStoreKind::Missing)
            return {};
    }
    return QStringLiteral("Quenby's data folder %1 holds no databases. If it lies on a network "
                          "share: is the share mounted? Otherwise an administrator sets it up "
                          "with: %2")
        .arg(folder, setup_command());
}
