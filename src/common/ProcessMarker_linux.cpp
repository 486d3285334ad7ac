// The marker is an abstract Unix socket: its name is visible system-wide
// (ss -x shows "@QuenbyMutex") and the kernel drops it with the process.

#include "ProcessMarker.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

TProcessMarker::TProcessMarker(const QString &name)
{
    const QByteArray bytes = name.toUtf8();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::min(size_t(bytes.size()), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, bytes.constData(), length);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address),
               socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length)) != 0) {
        ::close(fd);
        return;
    }
    m_handle = fd;
}

TProcessMarker::~TProcessMarker()
{
    if (m_handle >= 0)
        ::close(m_handle);
}
