/*
 * Carries out the system requests of setup on Linux. It uses POSIX calls to look up ids, read a
 * file's owner, group and mode, change group and mode, and test for a read-only mount. Groups are
 * added and removed by running groupadd and groupdel. Failures come back as text, empty on
 * success, apart from remove_group, which reports nothing.
 */
#include "SetupSystem.h"

#include <QFile>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace site_system {

namespace {

QString system_text(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// groupadd and groupdel also keep /etc/gshadow and the name service in step.
QString run(const QString &program, const QStringList &arguments)
{
    // Waits up to 60000 ms. A start failure or a timeout gives "did not run"; a crash or a
    // non-zero exit gives the program's standard error.
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return QStringLiteral("%1 did not run: %2").arg(program, process.errorString());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("%1 failed: %2")
            .arg(program, QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    return {};
}

} // namespace

bool running_as_root()
{
    return ::geteuid() == 0;
}

std::optional<unsigned> group_id(const QString &name)
{
    if (const group *entry = ::getgrnam(name.toLocal8Bit().constData()))
        return entry->gr_gid;
    return std::nullopt;
}

QString add_group(const QString &name)
{
    return run(QStringLiteral("groupadd"), {QStringLiteral("--system"), name});
}

void remove_group(const QString &name)
{
    // The result is not used.
    run(QStringLiteral("groupdel"), {name});
}

TFileState file_state(const QString &path)
{
    struct stat status
    {
    };
    TFileState state;
    // lstat describes a symbolic link itself, not its target. On failure the state has exists
    // false and zero fields.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return state;
    state.exists = true;
    state.directory = S_ISDIR(status.st_mode);
    state.owner = status.st_uid;
    state.group = status.st_gid;
    // The mask 07777 keeps the permission bits with set-user-ID, set-group-ID and sticky, and
    // drops the file type.
    state.mode = status.st_mode & 07777;
    return state;
}

QString set_group_and_mode(const QString &path, unsigned group, unsigned mode)
{
    const QByteArray name = QFile::encodeName(path);
    // uid_t(-1) leaves the owner unchanged. chmod runs only after chown succeeds, and errno comes
    // from whichever call failed.
    if (::chown(name.constData(), uid_t(-1), gid_t(group)) != 0 ||
        ::chmod(name.constData(), mode_t(mode)) != 0)
        return QStringLiteral("%1: %2").arg(path, system_text(errno));
    return {};
}

bool read_only_file_system(const QString &path)
{
    struct statvfs status
    {
    };
    // A path statvfs cannot examine counts as not read-only.
    return ::statvfs(QFile::encodeName(path).constData(), &status) == 0 &&
           (status.f_flag & ST_RDONLY) != 0;
}

} // namespace site_system
