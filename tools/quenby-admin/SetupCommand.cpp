/*
 * Makes a data folder ready for a group of operators. refusal checks that setup runs as root, the
 * group name, a writable file system and the folder's owner before anything is made. The command
 * then creates the group if needed and creates the folder with set-group-ID and group write. It
 * creates or only checks the two databases, creates the settings file when absent, and gives
 * existing files to the group. Last, it names the shared folder in the family settings file. Each
 * step compares the current state first and acts only when it differs, so a second run can print
 * "nothing to change". What the steps create is recorded in a TMade, so fail removes it.
 */
#include "SetupCommand.h"

#include "SetupSystem.h"
#include "common/MyAppData.h"
#include "data/CheckInOps.h"
#include "data/DataFolderCheck.h"
#include "data/DataUnit.h"
#include "data/DatabaseConnection.h"
#include "data/GageSchema.h"
#include "data/IniFile.h"
#include "data/StoreDetection.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Appended to the shared folder to make the data folder, and recognised at the end of --folder.
const QString family_tail = QStringLiteral("Orrintek/Tarnwell");
// Set-group-ID and group write: what anyone of the group creates in the
// folder belongs to the group and stays writable for the others.
constexpr unsigned folder_mode = 02775;
// OR'd into each file's mode for group read and write; for example, 0644 becomes 0664.
constexpr unsigned group_read_write = 0060;

struct TSetupArguments
{
    QString folder; // the data folder itself, ending with '/'
    QString shared; // the folder the administrator's file names; empty to leave the file alone
    QString group = QStringLiteral("quenby");
};

// What setup made, so that a failure takes it back.
struct TMade
{
    QString group;
    QStringList folders; // outermost first
    QStringList files;

    // Files are removed first, then folders from the innermost outward, because rmdir removes only
    // empty folders. The group is removed last.
    void undo() const
    {
        for (const QString &file : files)
            QFile::remove(file);
        for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
            QDir().rmdir(*folder);
        if (!group.isEmpty())
            site_system::remove_group(group);
    }
};

QString with_slash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// --folder names the shared folder, as the administrator's file does; a
// folder that already ends in Orrintek/Tarnwell is taken as the data folder.
void take_folder(TSetupArguments &arguments, const QString &given)
{
    // cleanPath drops a trailing slash. "/srv/share" gives the data folder
    // "/srv/share/Orrintek/Tarnwell/" and shared "/srv/share". "/srv/share/Orrintek/Tarnwell"
    // gives the same two, chopping the tail and its slash.
    const QString path = QDir::cleanPath(QDir(given).absolutePath());
    if (path.endsWith(QLatin1Char('/') + family_tail)) {
        arguments.folder = with_slash(path);
        arguments.shared = path.chopped(family_tail.size() + 1);
    } else {
        arguments.shared = path;
        arguments.folder = with_slash(path + QLatin1Char('/') + family_tail);
    }
}

// The nearest folder of path that exists.
QString existing_ancestor(QString path)
{
    // Stops at "/", so the loop ends even when nothing above the path exists.
    while (!QFileInfo::exists(path) && path != QLatin1String("/"))
        path = QFileInfo(QDir::cleanPath(path)).path();
    return path;
}

// The folders mkpath would create for folder, outermost first.
QStringList missing_folders(const QString &folder)
{
    QStringList missing;
    // Walks up until a path exists and prepends each missing one. For example, /srv/a/b with only
    // /srv present gives ["/srv/a", "/srv/a/b"].
    for (QString path = QDir::cleanPath(folder); !QFileInfo::exists(path);
         path = QFileInfo(path).path())
        missing.prepend(path);
    return missing;
}

// Why setup cannot go on, before anything is made; empty when it can.
QString refusal(const TSetupArguments &arguments)
{
    // The checks run in order and the first failing one is returned, so root is required before
    // anything else is looked at.
    if (!site_system::running_as_root())
        return QStringLiteral("setup needs root: run %1").arg(setup_command());
    // One to 32 characters, starting with a lower-case letter or '_'.
    static const QRegularExpression group_name(QStringLiteral("^[a-z_][a-z0-9_-]{0,31}$"));
    if (!group_name.match(arguments.group).hasMatch())
        return QStringLiteral("'%1' cannot be a group name (lower-case letters, digits, '_' "
                              "and '-', starting with a letter or '_')")
            .arg(arguments.group);
    // The nearest existing ancestor is tested, because the data folder itself may not exist yet.
    const QString ancestor = existing_ancestor(arguments.folder);
    if (site_system::read_only_file_system(ancestor))
        return QStringLiteral("%1 lies on a read-only file system; mount it writable, or choose "
                              "another folder with --folder DIR")
            .arg(ancestor);
    const site_system::TFileState folder = site_system::file_state(arguments.folder);
    if (folder.exists && !folder.directory)
        return QStringLiteral("%1 is not a folder").arg(arguments.folder);
    // An existing folder must belong to root (user id 0).
    if (folder.exists && folder.owner != 0)
        return QStringLiteral("the folder %1 belongs to someone else (user id %2); setup leaves "
                              "it alone. Give it to root (chown root %1) or choose another "
                              "folder with --folder DIR")
            .arg(arguments.folder)
            .arg(folder.owner);
    return {};
}

// A PostgreSQL store counts as present even though no file exists at its path.
bool is_server(const QString &path)
{
    return detect_store(path) == TStoreKind::PostgreSQL;
}

} // namespace

int command_setup(TAdminContext &context)
{
    TSetupArguments arguments;
    const QStringList &given = context.arguments;
    // An option given without a value, or any other word, ends the command with the usage. A later
    // --folder or --group replaces an earlier one.
    for (qsizetype i = 0; i < given.size(); ++i) {
        const bool has_value = i + 1 < given.size();
        if (given[i] == QLatin1String("--folder") && has_value) {
            take_folder(arguments, given[++i]);
        } else if (given[i] == QLatin1String("--group") && has_value) {
            arguments.group = given[++i];
        } else {
            context.err << "quenby-admin: usage: setup [--folder DIR] [--group NAME]" << Qt::endl;
            return StatusBadArguments;
        }
    }
    // Without --folder, shared stays empty, so the family settings file is left alone.
    if (arguments.folder.isEmpty()) {
        arguments.folder = family_data_folder_candidate();
        if (arguments.folder.isEmpty()) {
            context.err << "quenby-admin: this computer has no /srv and " << family_settings_file()
                        << " names no shared folder: name one with setup --folder DIR" << Qt::endl;
            return StatusFailed;
        }
    }
    if (const QString why = refusal(arguments); !why.isEmpty()) {
        context.err << "quenby-admin: " << why << Qt::endl;
        return StatusFailed;
    }

    TMade made;
    const auto fail = [&](const QString &why) {
        made.undo();
        context.err << "quenby-admin: " << why << "; nothing was changed" << Qt::endl;
        return StatusFailed;
    };
    QStringList done;
    QString checked;

    // The group is looked up again after it is added, to learn its id. made.group is set straight
    // after the add, so any later failure removes the group.
    std::optional<unsigned> group = site_system::group_id(arguments.group);
    if (!group) {
        if (const QString error = site_system::add_group(arguments.group); !error.isEmpty())
            return fail(error);
        made.group = arguments.group;
        group = site_system::group_id(arguments.group);
        if (!group)
            return fail(QStringLiteral("the new group %1 cannot be found").arg(arguments.group));
        done << QStringLiteral("created the group %1").arg(arguments.group);
    }

    // The missing folders are listed before mkpath, so undo removes only the folders this run
    // creates. The list is empty when the folder already existed.
    made.folders = missing_folders(arguments.folder);
    if (!QDir().mkpath(arguments.folder))
        return fail(QStringLiteral("cannot create the folder %1").arg(arguments.folder));
    if (!made.folders.isEmpty())
        done << QStringLiteral("created the folder %1").arg(arguments.folder);
    const site_system::TFileState folder_before = site_system::file_state(arguments.folder);
    // The folder's mode is compared exactly with 02775, so any other bits cause it to be set
    // again.
    if (folder_before.group != *group || folder_before.mode != folder_mode) {
        if (const QString error =
                site_system::set_group_and_mode(arguments.folder, *group, folder_mode);
            !error.isEmpty())
            return fail(error);
        done << QStringLiteral("gave the folder to the group %1 with mode %2 (set-group-ID, "
                               "group write)")
                    .arg(arguments.group, QString::number(folder_mode, 8));
    }

    // Set before the database paths are loaded and the databases are opened or created.
    ProgramInfo.DataFolder = arguments.folder;
    share_new_files_with_group(arguments.folder);
    const auto [gages_path, checked_path] = load_database_paths();
    const bool gages_there = is_server(gages_path) || QFileInfo::exists(gages_path);
    const bool checked_there = is_server(checked_path) || QFileInfo::exists(checked_path);
    // When either database is present, both are only opened with Open(false). When neither is,
    // both are created.
    if (gages_there || checked_there) {
        // Databases the settings name, or that are there already, are only checked.
        TDataModule1 data;
        try {
            data.Open(false);
        } catch (const EDatabaseError &error) {
            return fail(error.text());
        }
        checked = QStringLiteral("checked the databases %1 and %2").arg(gages_path, checked_path);
    } else {
        try {
            create_gage_databases(gages_path, checked_path);
        } catch (const EDatabaseError &error) {
            // Both paths are recorded even on failure, so a partly created database is removed by
            // undo.
            made.files << gages_path << checked_path;
            return fail(error.text());
        }
        made.files << gages_path << checked_path;
        done << QStringLiteral("created the databases %1 and %2").arg(gages_path, checked_path);
    }
    if (!QFileInfo::exists(settings_file_path())) {
        try {
            // Writing this value creates the settings file, which is recorded for undo only after
            // the write succeeds.
            save_auto_refresh(false);
        } catch (const EIniWriteError &error) {
            return fail(QString::fromStdString(error.what()) + QStringLiteral(": ") +
                        error.cause());
        }
        made.files << settings_file_path();
        done << QStringLiteral("created %1").arg(settings_file_path());
    }

    // Files made before (by root, say) become the group's as well.
    const QFileInfoList files =
        QDir(arguments.folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    // Only regular files are handled, hidden ones included and symbolic links left out. A file
    // already in the group with group read and write is skipped, and its other mode bits are kept.
    for (const QFileInfo &file : files) {
        const site_system::TFileState state = site_system::file_state(file.filePath());
        const unsigned mode = state.mode | group_read_write;
        if (state.group == *group && state.mode == mode)
            continue;
        if (const QString error = site_system::set_group_and_mode(file.filePath(), *group, mode);
            !error.isEmpty())
            return fail(error);
        done << QStringLiteral("made %1 writable for the group").arg(file.filePath());
    }

    if (!arguments.shared.isEmpty()) {
        TIniFile conf(family_settings_file());
        const QString section = ProgramInfo.VersionPrefix;
        // The settings file is written only when UserFilesPath differs from the shared folder.
        if (conf.value(section, u"UserFilesPath") != arguments.shared) {
            try {
                conf.setValue(section, u"UserFilesPath", arguments.shared);
                // The folder holding the family settings file is created before saving, in case it
                // is missing.
                QDir().mkpath(QFileInfo(family_settings_file()).absolutePath());
                conf.save();
            } catch (const EIniWriteError &error) {
                return fail(QString::fromStdString(error.what()) + QStringLiteral(": ") +
                            error.cause());
            }
            done << QStringLiteral("named %1 in %2").arg(arguments.shared, family_settings_file());
        }
    }

    if (!checked.isEmpty())
        context.out << checked << Qt::endl;
    if (done.isEmpty())
        context.out << "nothing to change: " << arguments.folder << " is set up for the group "
                    << arguments.group << Qt::endl;
    for (const QString &line : done)
        context.out << line << Qt::endl;
    context.out << "data folder: " << arguments.folder << Qt::endl
                << "Add each operator to the group (they log in again to be in it):" << Qt::endl
                << "  sudo usermod -aG " << arguments.group << " USER" << Qt::endl
                << "  (or: sudo adduser USER " << arguments.group << ")" << Qt::endl;
    return StatusOk;
}
