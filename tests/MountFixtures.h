#pragma once

// Mounts for tests: read-only files and folders, small file systems. The
// tests run as root of a user namespace of their own, where permission bits
// do not stop writes; a read-only mount does, as it would for any user.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// Gives the process a mount namespace of its own, whose mounts nobody else
// sees. Must run while the process has one thread (a mount namespace belongs
// to a thread): from main before Qt starts any, or from a static initializer.
inline bool enter_mount_namespace()
{
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A file system mounted while the object lives (a small tmpfs, say).
class TMount
{
public:
    TMount(const char *source, const QString &target, const char *type, const QByteArray &options)
        : m_target(QFile::encodeName(target))
    {
        m_mounted = ::mount(source, m_target.constData(), type, 0,
                            options.isEmpty() ? nullptr : options.constData()) == 0;
    }
    ~TMount()
    {
        if (m_mounted)
            ::umount2(m_target.constData(), MNT_DETACH);
    }
    TMount(const TMount &) = delete;
    TMount &operator=(const TMount &) = delete;

    bool mounted() const { return m_mounted; }
    // Gives the file system new options (a tmpfs a new size).
    bool remount(const QByteArray &options) const
    {
        return ::mount(nullptr, m_target.constData(), nullptr, MS_REMOUNT, options.constData()) ==
               0;
    }

private:
    QByteArray m_target;
    bool m_mounted = false;
};

// Makes a file or folder read-only while it lives. The copy of the mount is
// made read-only before it is put in place, so that nobody can open a file
// through it for writing in between (a process that did would keep the mount
// from turning read-only). Files already open for writing stay writable.
class TReadOnlyMount
{
public:
    explicit TReadOnlyMount(const QString &path) : m_path(QFile::encodeName(path))
    {
        const int tree = ::open_tree(AT_FDCWD, m_path.constData(), OPEN_TREE_CLONE);
        mount_attr read_only{};
        read_only.attr_set = MOUNT_ATTR_RDONLY;
        if (tree < 0 ||
            ::mount_setattr(tree, "", AT_EMPTY_PATH, &read_only, sizeof read_only) != 0 ||
            ::move_mount(tree, "", AT_FDCWD, m_path.constData(), MOVE_MOUNT_F_EMPTY_PATH) != 0)
            qFatal("cannot make %s read-only (was the mount namespace entered?)",
                   m_path.constData());
        ::close(tree);
    }
    ~TReadOnlyMount() { ::umount2(m_path.constData(), MNT_DETACH); }
    TReadOnlyMount(const TReadOnlyMount &) = delete;
    TReadOnlyMount &operator=(const TReadOnlyMount &) = delete;

private:
    QByteArray m_path;
};
