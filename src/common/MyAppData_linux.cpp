// Where the data folder's inputs come from on Linux.

#include "MyAppData.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString company = QStringLiteral("Orrintek Software");
const QString family = QStringLiteral("Tarnwell");

// /etc/xdg/<company>/<family>.conf, key <version prefix>/UserFilesPath: the
// native format is the INI syntax under the ".conf" name.
QString stored_folder(const QString &company_name, const QString &family_name,
                      const QString &version_prefix)
{
    const QSettings settings(QSettings::NativeFormat, QSettings::SystemScope, company_name,
                             family_name);
    return settings.value(version_prefix + QStringLiteral("/UserFilesPath")).toString();
}

// Where programs are installed: the package's folder and the system's.
bool installed_program_folder(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
    const QString installed = QFileInfo(QStringLiteral(QUENBY_INSTALL_BINDIR)).canonicalFilePath();
    return (!installed.isEmpty() && canonical == installed + QLatin1Char('/')) ||
           canonical.startsWith(QLatin1String("/usr/")) ||
           canonical.startsWith(QLatin1String("/bin/")) ||
           canonical.startsWith(QLatin1String("/sbin/"));
}

} // namespace

TDataFolderLookups system_lookups()
{
    TDataFolderLookups lookups;
    // The documents folder shared by all users is the folder the
    // administrator's file names, else /srv: the file's entry also holds on a
    // system that has /srv, as every Debian system has.
    lookups.common_documents = [](const QString &version_prefix) {
        if (const QString named = stored_folder(company, family, version_prefix); !named.isEmpty())
            return named;
        return QFileInfo(QStringLiteral("/srv")).isDir() ? QStringLiteral("/srv") : QString();
    };
    lookups.user_files_path = stored_folder;
    lookups.program_folder = [] {
        return QCoreApplication::applicationDirPath() + QLatin1Char('/');
    };
    lookups.program_folder_usable = [](const QString &folder) {
        return ::access(QFile::encodeName(folder).constData(), W_OK) == 0 &&
               !installed_program_folder(folder);
    };
    lookups.directory_exists = [](const QString &path) { return QFileInfo(path).isDir(); };
    return lookups;
}

QString family_settings_file()
{
    return QSettings(QSettings::NativeFormat, QSettings::SystemScope, company, family).fileName();
}

void share_new_files_with_group(const QString &folder)
{
    // A folder set up for a group of operators (set-group-ID, group may
    // write): what this process creates there (a new settings file, a
    // database's journal) stays writable for the others of the group.
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(folder).constData(), &status) != 0 ||
        (status.st_mode & (S_ISGID | S_IWGRP)) != (S_ISGID | S_IWGRP))
        return;
    const mode_t mask = ::umask(0);
    ::umask(mask & ~S_IWGRP);
}

QString logon_name()
{
    if (const passwd *pw = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::getuid());
}
