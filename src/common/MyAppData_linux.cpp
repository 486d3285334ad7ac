// Where the data folder's inputs come from on Linux.

#include "MyAppData.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

#include <pwd.h>
#include <unistd.h>

TDataFolderLookups system_lookups()
{
    TDataFolderLookups lookups;
    // /srv stands in for the documents folder shared by all users.
    lookups.common_documents = [] {
        return QFileInfo(QStringLiteral("/srv")).isDir() ? QStringLiteral("/srv") : QString();
    };
    // /etc/xdg/<company>/<family>.conf, key <version prefix>/UserFilesPath: the
    // native format is the INI syntax under the ".conf" name.
    lookups.user_files_path = [](const QString &company, const QString &family,
                                 const QString &version_prefix) {
        const QSettings settings(QSettings::NativeFormat, QSettings::SystemScope, company, family);
        return settings.value(version_prefix + QStringLiteral("/UserFilesPath")).toString();
    };
    lookups.program_folder = [] {
        return QCoreApplication::applicationDirPath() + QLatin1Char('/');
    };
    lookups.directory_exists = [](const QString &path) { return QFileInfo(path).isDir(); };
    return lookups;
}

QString logon_name()
{
    if (const passwd *pw = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::getuid());
}
