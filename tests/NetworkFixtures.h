#pragma once

// Network conditions of a station, made for the life of an object on the
// calling thread: no right to bind port 138, or no interface to broadcast on.

#include "messaging/MailslotLinkStatus.h"

#include <QTest>

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

// Clears or restores CAP_NET_BIND_SERVICE in this thread's effective set.
inline bool set_bind_service_capability(bool on)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    const unsigned bit = 1u << CAP_NET_BIND_SERVICE;
    data[0].effective = on ? data[0].effective | bit : data[0].effective & ~bit;
    return ::syscall(SYS_capset, &header, data) == 0;
}

// As a program run by a user who may not bind port 138: sockets made meanwhile
// cannot hold it.
class TWithoutPort138
{
public:
    TWithoutPort138() : m_active(set_bind_service_capability(false)) {}
    ~TWithoutPort138() { set_bind_service_capability(true); }
    TWithoutPort138(const TWithoutPort138 &) = delete;
    TWithoutPort138 &operator=(const TWithoutPort138 &) = delete;
    bool active() const { return m_active; }

private:
    bool m_active;
};

// A computer whose only interface is the loopback: this thread moves into a
// new network namespace, and back when the object goes. Sockets made
// meanwhile stay in the new one.
class TBareNamespace
{
public:
    TBareNamespace()
        : m_home(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)),
          m_active(m_home >= 0 && ::unshare(CLONE_NEWNET) == 0)
    {
    }
    ~TBareNamespace()
    {
        if (m_active)
            ::setns(m_home, CLONE_NEWNET);
        if (m_home >= 0)
            ::close(m_home);
    }
    TBareNamespace(const TBareNamespace &) = delete;
    TBareNamespace &operator=(const TBareNamespace &) = delete;
    bool active() const { return m_active; }

private:
    int m_home;
    bool m_active;
};

// Found by QCOMPARE through the type's namespace.
inline char *toString(const TLinkStatus &status)
{
    static const char *const names[] = {"off", "on", "this computer only", "error"};
    return QTest::toString(QStringLiteral("%1 (%2)").arg(
        QLatin1String(names[static_cast<int>(status.State)]), status.Reason));
}
