#pragma once

// Read-only files and folders for tests. The tests run as root of a user
// namespace of their own, where permission bits do not stop writes; a
// read-only bind mount does, as it would for any user.

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <sched.h>
#include <sys/mount.h>

// Gives the process a mount namespace of its own, whose mounts nobody else
// sees. Must run while the process has one thread (a mount namespace belongs
// to a thread): from a static initializer, before main.
inline bool enter_mount_namespace()
{
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Makes a file or folder read-only while it lives.
class TReadOnlyMount
{
public:
    explicit TReadOnlyMount(const QString &path) : m_path(QFile::encodeName(path))
    {
        if (::mount(m_path.constData(), m_path.constData(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, m_path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                    nullptr) != 0)
            qFatal("cannot make %s read-only (was the mount namespace entered?)",
                   m_path.constData());
    }
    ~TReadOnlyMount() { ::umount2(m_path.constData(), MNT_DETACH); }
    TReadOnlyMount(const TReadOnlyMount &) = delete;
    TReadOnlyMount &operator=(const TReadOnlyMount &) = delete;

private:
    QByteArray m_path;
};
