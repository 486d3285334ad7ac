// Mailslots on Linux: abstract Unix datagram sockets for the names on this
// machine, NetBIOS datagrams on UDP port 138 between machines. A broadcast
// goes both ways, so that this machine hears it without port 138 too.

#include "MailslotCodec.h"
#include "MailslotTransport.h"
#include "MailslotTypes.h"
#include "common/MyAppData.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const QString smb_conf_path = QStringLiteral("/etc/samba/smb.conf");

QString system_text(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

struct TSlotPath
{
    QString host; // "." this machine, "*" the primary domain, else a domain or computer
    QString name;
};

// "\\HOST\mailslot\NAME"; an empty host is kept so that the caller can refuse it.
std::optional<TSlotPath> parse_path(const QString &path)
{
    static const QRegularExpression form(QStringLiteral(R"(^\\\\([^\\]*)\\mailslot\\(.+)$)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto match = form.match(path);
    if (!match.hasMatch())
        return std::nullopt;
    return TSlotPath{match.captured(1), match.captured(2)};
}

class TFd
{
public:
    explicit TFd(int fd = -1) : m_fd(fd) {}
    ~TFd() { reset(); }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// Names are compared without regard to case, so the socket name is folded.
// The owner of a mailslot also listens on its relay name, where the other
// processes of this computer that want its messages connect.
socklen_t abstract_address(const QString &name, sockaddr_un &address, bool relay = false)
{
    const QByteArray key =
        (relay ? "mailslot-relay\\" : "mailslot\\") + name.toCaseFolded().toUtf8();
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(key.size()) + 1 > sizeof address.sun_path)
        return 0;
    std::memcpy(address.sun_path + 1, key.constData(), static_cast<std::size_t>(key.size()));
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + key.size());
}

// Samba's [global] "workgroup =", else the Windows default.
QString read_workgroup()
{
    QFile file(smb_conf_path);
    QString section;
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&file);
        static const QRegularExpression key(QStringLiteral(R"(^\s*workgroup\s*=\s*(.*?)\s*$)"),
                                            QRegularExpression::CaseInsensitiveOption);
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
                section = line.mid(1, line.size() - 2).trimmed().toLower();
                continue;
            }
            const auto match = key.match(line);
            if (section == QLatin1String("global") && match.hasMatch() &&
                !match.captured(1).isEmpty())
                return match.captured(1).toUpper().left(15);
        }
    }
    return QStringLiteral("WORKGROUP");
}

QString netbios_computer_name()
{
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        return QStringLiteral("LOCALHOST");
    return QString::fromLocal8Bit(host).section(QLatin1Char('.'), 0, 0).toUpper().left(15);
}

std::uint16_t next_datagram_id()
{
    static std::atomic<std::uint16_t> id{static_cast<std::uint16_t>(::getpid())};
    return id++;
}

// A write to the primary domain, or to our own workgroup by name, is a broadcast.
bool is_group_host(const QString &host, const QString &workgroup)
{
    return host == QLatin1String("*") || host.compare(workgroup, Qt::CaseInsensitive) == 0;
}

// The network namespace of the calling thread, which the sockets it makes belong to.
struct TNetworkNamespace
{
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const TNetworkNamespace &) const = default;
};

TNetworkNamespace current_network_namespace()
{
    struct stat info
    {
    };
    if (::stat("/proc/thread-self/ns/net", &info) != 0)
        return {};
    return {info.st_dev, info.st_ino};
}

// The sockets of this process that hold UDP port 138, so that datagrams can
// leave from that port as Windows sends them.
struct TPortHolder
{
    int fd;
    TNetworkNamespace space;
};

std::mutex port_holders_lock;
std::vector<TPortHolder> port_holders;

void add_port_holder(int fd, const TNetworkNamespace &space)
{
    const std::lock_guard lock(port_holders_lock);
    port_holders.push_back({fd, space});
}

void remove_port_holder(int fd)
{
    const std::lock_guard lock(port_holders_lock);
    std::erase_if(port_holders, [fd](const TPortHolder &holder) { return holder.fd == fd; });
}

// -1 when no socket of this process holds the port in that namespace.
int port_holder_in(const TNetworkNamespace &space)
{
    const std::lock_guard lock(port_holders_lock);
    const auto found = std::find_if(port_holders.begin(), port_holders.end(),
                                    [&space](const TPortHolder &h) { return h.space == space; });
    return found == port_holders.end() ? -1 : found->fd;
}

struct TTarget
{
    in_addr_t source;      // network order
    in_addr_t destination; // network order
};

// Every IPv4 interface that is up and can broadcast (loopback excluded), read
// through the socket, so they are the interfaces of its network namespace.
// Empty with errno set when the system cannot list them.
std::optional<std::vector<TTarget>> broadcast_targets(int fd)
{
    std::vector<ifreq> requests(64);
    ifconf conf{};
    conf.ifc_len = static_cast<int>(requests.size() * sizeof(ifreq));
    conf.ifc_req = requests.data();
    if (::ioctl(fd, SIOCGIFCONF, &conf) != 0)
        return std::nullopt;
    std::vector<TTarget> targets;
    for (std::size_t i = 0; i < static_cast<std::size_t>(conf.ifc_len) / sizeof(ifreq); ++i) {
        ifreq request = requests[i];
        const in_addr_t source =
            reinterpret_cast<const sockaddr_in *>(&requests[i].ifr_addr)->sin_addr.s_addr;
        if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0)
            continue;
        const auto flags = request.ifr_flags;
        if (!(flags & IFF_UP) || !(flags & IFF_BROADCAST) || (flags & IFF_LOOPBACK))
            continue;
        request = requests[i];
        if (::ioctl(fd, SIOCGIFBRDADDR, &request) != 0)
            continue;
        targets.push_back(
            {source,
             reinterpret_cast<const sockaddr_in *>(&request.ifr_broadaddr)->sin_addr.s_addr});
    }
    return targets;
}

// What the owner hands on: the sender's computer name in a field of this
// size, zero-padded, then the frame.
constexpr std::size_t relay_origin_size = 16;
// Messages the owner keeps until its server reads them, as a mailslot's
// buffer is finite too; later ones are dropped.
constexpr std::size_t max_waiting_messages = 4096;

// One whole datagram or packet without blocking; empty when none waits. On a
// connection (closed given) nothing is read once it has ended, which sets closed.
std::optional<QByteArray> receive(int fd, bool *closed = nullptr)
{
    const ssize_t size = ::recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (size < 0 || (size == 0 && closed)) {
        if (closed && (size == 0 || (errno != EAGAIN && errno != EINTR)))
            *closed = true;
        return std::nullopt;
    }
    QByteArray message(static_cast<qsizetype>(size), Qt::Uninitialized);
    const ssize_t got = ::recv(fd, message.data(), message.size(), MSG_DONTWAIT);
    if (got < 0)
        return std::nullopt;
    message.truncate(static_cast<qsizetype>(got));
    return message;
}

// The owner's end. A thread of its own takes every message as it arrives,
// as the system's mailslot buffer does on Windows, keeps it for the server,
// and hands it on at once to the processes connected to the relay name.
class TLinuxReceiverPort final : public TMailslotReceiverPort
{
public:
    explicit TLinuxReceiverPort(const QString &name)
        : m_name(name.toLatin1().toStdString()), m_here(station_identity().computer_name)
    {
        const QString path = QStringLiteral("\\\\.\\mailslot\\") + name;
        sockaddr_un address;
        const socklen_t length = abstract_address(name, address);
        if (length == 0)
            throw EMailslotServerError(QStringLiteral("Cannot create mailslot %1: %2")
                                           .arg(path, system_text(ENAMETOOLONG)));
        m_local.reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (m_local.get() < 0)
            throw EMailslotServerError(
                QStringLiteral("Cannot create mailslot %1: %2").arg(path, system_text(errno)));
        if (::bind(m_local.get(), reinterpret_cast<const sockaddr *>(&address), length) != 0) {
            const int error = errno;
            throw EMailslotServerError(
                error == EADDRINUSE ? QStringLiteral("Mailslot %1 is owned by another process: %2")
                                          .arg(path, system_text(error))
                                    : QStringLiteral("Cannot create mailslot %1: %2")
                                          .arg(path, system_text(error)));
        }
        open_relay(name);
        m_wake.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        if (m_wake.get() < 0)
            throw EMailslotServerError(
                QStringLiteral("Cannot create mailslot %1: %2").arg(path, system_text(errno)));
        open_network(path);
        m_forwarder = std::thread([this] { forward(); });
    }

    ~TLinuxReceiverPort() override
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wake.get(), &one, sizeof one);
        m_forwarder.join();
        if (m_network.get() >= 0)
            remove_port_holder(m_network.get());
    }

    qintptr handle() const override { return m_local.get(); }

    void drain(std::deque<TMailslotMessage> &queue) override
    {
        const std::lock_guard lock(m_lock);
        take_waiting();
        for (TMailslotMessage &message : m_arrived)
            queue.push_back(std::move(message));
        m_arrived.clear();
    }

    QString network_error() const override { return m_network_error; }
    QString network_reason() const override { return m_network_reason; }
    qint64 owner_process() const override { return 0; }
    bool lost() const override { return false; }

private:
    void open_relay(const QString &name)
    {
        sockaddr_un address;
        const socklen_t length = abstract_address(name, address, true);
        m_relay.reset(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        // A relay name left taken (by a program of another kind) only costs the
        // other processes their hearing; this one owns the mailslot all the same.
        if (length == 0 || m_relay.get() < 0 ||
            ::bind(m_relay.get(), reinterpret_cast<const sockaddr *>(&address), length) != 0 ||
            ::listen(m_relay.get(), SOMAXCONN) != 0)
            m_relay.reset();
    }

    void open_network(const QString &path)
    {
        m_network.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        const int on = 1;
        // nmbd holds the port with SO_REUSEADDR; with it we still hear broadcasts.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(netbios_datagram_port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        // Our own clients send from this socket too, so it may broadcast.
        if (m_network.get() >= 0 &&
            ::setsockopt(m_network.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
            ::setsockopt(m_network.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0 &&
            ::bind(m_network.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) ==
                0) {
            add_port_holder(m_network.get(), current_network_namespace());
            return;
        }
        const int error = errno;
        m_network.reset();
        m_network_reason = QStringLiteral("cannot bind UDP port 138: %1").arg(system_text(error));
        m_network_error =
            QStringLiteral("Mailslot %1 hears no other computers: %2.").arg(path, m_network_reason);
        if (error == EACCES || error == EPERM)
            m_network_error += QStringLiteral(
                " Grant the program the right to bind it (setcap cap_net_bind_service=+ep on the "
                "executable) or run it as root.");
    }

    // The forwarding thread: it wakes when a message or a connection waits.
    void forward()
    {
        std::vector<pollfd> fds;
        for (;;) {
            fds = {{m_wake.get(), POLLIN, 0},
                   {m_local.get(), POLLIN, 0},
                   {m_network.get(), POLLIN, 0},
                   {m_relay.get(), POLLIN, 0}};
            {
                const std::lock_guard lock(m_lock);
                for (const TFd &listener : m_listeners)
                    fds.push_back({listener.get(), 0, 0}); // a hang-up is always reported
            }
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[0].revents != 0)
                return;
            const std::lock_guard lock(m_lock);
            for (std::size_t i = 4; i < fds.size(); ++i)
                if (fds[i].revents & (POLLHUP | POLLERR))
                    m_listeners.remove_if(
                        [fd = fds[i].fd](const TFd &listener) { return listener.get() == fd; });
            if (fds[3].revents & POLLIN) {
                int fd;
                while ((fd = ::accept4(m_relay.get(), nullptr, nullptr,
                                       SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0)
                    m_listeners.emplace_back(fd);
            }
            take_waiting();
        }
    }

    // Reads what waits on the sockets, hands it on and keeps it for the
    // server; the forwarding thread and the server's reads both come here,
    // under m_lock, so the order stays the order of arrival.
    void take_waiting()
    {
        std::vector<TMailslotMessage> arrived;
        while (auto message = receive(m_local.get()))
            arrived.push_back({*message, m_here});
        while (m_network.get() >= 0) {
            const auto datagram = receive(m_network.get());
            if (!datagram)
                break;
            const auto bytes =
                std::span(reinterpret_cast<const std::uint8_t *>(datagram->constData()),
                          static_cast<std::size_t>(datagram->size()));
            if (auto write = mailslot_write_for(bytes, m_name))
                arrived.push_back({QByteArray(reinterpret_cast<const char *>(write->data.data()),
                                              static_cast<qsizetype>(write->data.size())),
                                   QString::fromLatin1(write->source_name.c_str())});
        }
        if (arrived.empty())
            return;
        for (TMailslotMessage &message : arrived) {
            hand_on(message, m_listeners);
            if (m_arrived.size() < max_waiting_messages)
                m_arrived.push_back(std::move(message));
        }
    }

    // Like a broadcast, unreliable: a process that does not keep up misses
    // the message, and one that has gone is let go.
    static void hand_on(const TMailslotMessage &message, std::list<TFd> &listeners)
    {
        QByteArray packet = message.origin.toLatin1().left(relay_origin_size - 1);
        packet.append(static_cast<qsizetype>(relay_origin_size) - packet.size(), '\0');
        packet += message.data;
        for (auto listener = listeners.begin(); listener != listeners.end();) {
            if (::send(listener->get(), packet.constData(), static_cast<std::size_t>(packet.size()),
                       MSG_DONTWAIT | MSG_NOSIGNAL) < 0 &&
                errno != EAGAIN)
                listener = listeners.erase(listener);
            else
                ++listener;
        }
    }

    std::string m_name;
    QString m_here;
    TFd m_local;
    TFd m_network;
    TFd m_relay;
    TFd m_wake;
    QString m_network_error;
    QString m_network_reason;
    std::mutex m_lock;
    std::deque<TMailslotMessage> m_arrived;
    std::list<TFd> m_listeners;
    std::thread m_forwarder;
};

// The end of a process that hears a mailslot through its owner.
class TRelayReceiverPort final : public TMailslotReceiverPort
{
public:
    explicit TRelayReceiverPort(const QString &name)
    {
        const QString path = QStringLiteral("\\\\.\\mailslot\\") + name;
        sockaddr_un address;
        const socklen_t length = abstract_address(name, address, true);
        int error = ENAMETOOLONG;
        m_fd.reset(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        // An owner that has only just bound the mailslot opens its relay a moment later.
        for (int attempt = 0; length != 0 && m_fd.get() >= 0 && attempt < 10; ++attempt) {
            if (::connect(m_fd.get(), reinterpret_cast<const sockaddr *>(&address), length) == 0) {
                ucred peer{};
                socklen_t size = sizeof peer;
                if (::getsockopt(m_fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0)
                    m_owner = peer.pid;
                return;
            }
            error = errno;
            if (error != ECONNREFUSED && error != EAGAIN)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        throw EMailslotServerError(QStringLiteral("Cannot hear mailslot %1 through its owner: %2")
                                       .arg(path, system_text(error)));
    }

    qintptr handle() const override { return m_fd.get(); }

    void drain(std::deque<TMailslotMessage> &queue) override
    {
        while (!m_lost) {
            const auto packet = receive(m_fd.get(), &m_lost);
            if (!packet)
                break;
            if (packet->size() < static_cast<qsizetype>(relay_origin_size))
                continue;
            queue.push_back(
                {packet->mid(relay_origin_size), QString::fromLatin1(packet->constData())});
        }
    }

    QString network_error() const override { return QString(); }
    QString network_reason() const override { return QString(); }
    qint64 owner_process() const override { return m_owner; }
    bool lost() const override { return m_lost; }

private:
    TFd m_fd;
    qint64 m_owner = 0;
    bool m_lost = false;
};

class TLocalSenderPort final : public TMailslotSenderPort
{
public:
    explicit TLocalSenderPort(const QString &path, const QString &name) : m_path(path)
    {
        sockaddr_un address;
        const socklen_t length = abstract_address(name, address);
        int error = ENAMETOOLONG;
        if (length != 0) {
            m_fd.reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            if (m_fd.get() >= 0 &&
                ::connect(m_fd.get(), reinterpret_cast<const sockaddr *>(&address), length) == 0)
                return;
            error = errno;
        }
        throw EMailslotClientError(
            QStringLiteral("Cannot open %1: %2").arg(m_path, system_text(error)));
    }

    qintptr handle() const override { return m_fd.get(); }

    quint32 send(const QByteArray &message) override
    {
        ssize_t sent;
        do
            sent = ::send(m_fd.get(), message.constData(), static_cast<std::size_t>(message.size()),
                          MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        if (sent < 0)
            throw EMailslotClientError(
                QStringLiteral("Cannot write to %1: %2").arg(m_path, system_text(errno)));
        return static_cast<quint32>(sent);
    }

private:
    QString m_path;
    TFd m_fd;
};

class TNetworkSenderPort final : public TMailslotSenderPort
{
public:
    // group: DIRECT_GROUP to the broadcast address of every interface and the
    // frame itself to this computer's mailslot `name`; else DIRECT_UNIQUE to
    // the computer named by `destination`.
    TNetworkSenderPort(const QString &path, const QString &name, const QString &destination,
                       bool group)
        : m_path(path), m_name(name), m_destination(destination.toUpper().left(15)), m_group(group),
          m_space(current_network_namespace())
    {
        const TStationIdentity self = station_identity();
        m_datagram.source_name = self.computer_name.toLatin1().toStdString();
        m_datagram.destination_name = m_destination.toLatin1().toStdString();
        m_datagram.mailslot = smb_mailslot_name(name.toLatin1().toStdString());
        m_datagram.type = group ? TDatagramType::DirectGroup : TDatagramType::DirectUnique;
        m_fd.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        const int on = 1;
        if (m_fd.get() < 0 ||
            ::setsockopt(m_fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
            throw EMailslotClientError(
                QStringLiteral("Cannot open %1: %2").arg(m_path, system_text(errno)));
        if (group) {
            m_local.reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            if (m_local.get() < 0)
                throw EMailslotClientError(
                    QStringLiteral("Cannot open %1: %2").arg(m_path, system_text(errno)));
        }
    }

    qintptr handle() const override { return m_fd.get(); }

    quint32 send(const QByteArray &message) override
    {
        m_datagram.data.assign(message.begin(), message.end());
        try {
            encode_mailslot_datagram(m_datagram); // what does not fit goes nowhere
        } catch (const std::length_error &) {
            fail(EMSGSIZE);
        }
        std::vector<TTarget> targets;
        if (m_group) {
            deliver_here(message);
            auto found = broadcast_targets(m_fd.get());
            if (!found)
                fail(errno);
            targets = std::move(*found);
            // Nobody else to reach: like a Windows broadcast that nobody hears, not a failure.
            if (targets.empty())
                return static_cast<quint32>(message.size());
        } else {
            targets = computer_target();
        }
        // Windows sends from port 138; so do we while a server of this process holds it.
        const int holder = port_holder_in(m_space);
        const int fd = holder >= 0 ? holder : m_fd.get();
        int error = 0;
        bool delivered = false;
        for (const TTarget &target : targets) {
            m_datagram.id = next_datagram_id();
            m_datagram.source_ip = ntohl(target.source);
            const std::vector<std::uint8_t> bytes = encode_mailslot_datagram(m_datagram);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(netbios_datagram_port);
            to.sin_addr.s_addr = target.destination;
            if (::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr *>(&to), sizeof to) >= 0)
                delivered = true;
            else
                error = errno;
        }
        if (!delivered)
            fail(error);
        return static_cast<quint32>(message.size());
    }

private:
    [[noreturn]] void fail(int error) const
    {
        throw EMailslotClientError(
            QStringLiteral("Cannot write to %1: %2").arg(m_path, system_text(error)));
    }

    // The frame as a local client writes it. A broadcast is unreliable: when
    // nobody here owns the name, or its owner's queue is full, the copy is
    // dropped, and the write never waits for it.
    void deliver_here(const QByteArray &message) const
    {
        sockaddr_un address;
        const socklen_t length = abstract_address(m_name, address);
        if (length != 0)
            ::sendto(m_local.get(), message.constData(), static_cast<std::size_t>(message.size()),
                     MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&address),
                     length);
    }

    std::vector<TTarget> computer_target() const
    {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo *found = nullptr;
        const QByteArray host = m_destination.toLocal8Bit();
        const int result = ::getaddrinfo(host.constData(), nullptr, &hints, &found);
        if (result != 0)
            throw EMailslotClientError(
                QStringLiteral("Cannot write to %1: computer %2 not found (%3)")
                    .arg(m_path, m_destination, QString::fromLocal8Bit(::gai_strerror(result))),
                TMailslotErrorKind::ReceiverNotFound);
        const in_addr_t destination =
            reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr;
        ::freeaddrinfo(found);
        // The source address the kernel will pick for this destination.
        in_addr_t source = htonl(INADDR_ANY);
        TFd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(netbios_datagram_port);
        to.sin_addr.s_addr = destination;
        sockaddr_in local{};
        socklen_t local_length = sizeof local;
        if (probe.get() >= 0 &&
            ::connect(probe.get(), reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0 &&
            ::getsockname(probe.get(), reinterpret_cast<sockaddr *>(&local), &local_length) == 0)
            source = local.sin_addr.s_addr;
        return {{source, destination}};
    }

    QString m_path;
    QString m_name;
    QString m_destination;
    bool m_group;
    TNetworkNamespace m_space;
    TMailslotDatagram m_datagram;
    TFd m_fd;
    TFd m_local;
};

} // namespace

std::unique_ptr<TMailslotReceiverPort> open_mailslot_receiver(const QString &path)
{
    const auto slot = parse_path(path);
    if (!slot || slot->host != QLatin1String("."))
        throw EMailslotServerError(
            QStringLiteral("Cannot create mailslot %1: %2").arg(path, system_text(EINVAL)));
    return std::make_unique<TLinuxReceiverPort>(slot->name);
}

std::unique_ptr<TMailslotReceiverPort> open_mailslot_relay(const QString &path)
{
    const auto slot = parse_path(path);
    if (!slot || slot->host != QLatin1String("."))
        throw EMailslotServerError(
            QStringLiteral("Cannot hear mailslot %1: %2").arg(path, system_text(EINVAL)));
    return std::make_unique<TRelayReceiverPort>(slot->name);
}

std::unique_ptr<TMailslotSenderPort> open_mailslot_sender(const QString &path)
{
    const auto slot = parse_path(path);
    if (!slot || slot->host.isEmpty())
        throw EMailslotClientError(
            QStringLiteral("Cannot open %1: %2").arg(path, system_text(EINVAL)));
    if (slot->host == QLatin1String("."))
        return std::make_unique<TLocalSenderPort>(path, slot->name);
    const QString workgroup = read_workgroup();
    if (slot->host == QLatin1String("*"))
        return std::make_unique<TNetworkSenderPort>(path, slot->name, workgroup, true);
    return std::make_unique<TNetworkSenderPort>(path, slot->name, slot->host,
                                                is_group_host(slot->host, workgroup));
}

QString mailslot_sender_reach(const QString &path)
{
    const auto slot = parse_path(path);
    if (!slot || !is_group_host(slot->host, read_workgroup()))
        return QString();
    const TFd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const auto targets = probe.get() >= 0 ? broadcast_targets(probe.get()) : std::nullopt;
    if (!targets)
        return QStringLiteral("cannot list the network interfaces: %1").arg(system_text(errno));
    return targets->empty() ? QStringLiteral("no IPv4 interface with a broadcast address is up")
                            : QString();
}

TStationIdentity station_identity()
{
    return {static_cast<quint32>(::getpid()), logon_name(), netbios_computer_name(),
            read_workgroup()};
}

QString fault_text(TMailslotFault fault)
{
    return system_text(fault == TMailslotFault::TimedOut ? ETIMEDOUT : EMSGSIZE);
}
