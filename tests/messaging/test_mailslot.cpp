// Mailslot server, client and terminal over real sockets. Runs only inside the
// network namespaces that in_netns.sh makes (station A here, station B beside it).

#include "NetworkFixtures.h"
#include "common/PlainMessage.h"
#include "messaging/Mailslot.h"

#include <QtTest>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

namespace {

QString own_namespace()
{
    return QFileInfo(QStringLiteral("/proc/thread-self/ns/net")).symLinkTarget().section('/', -1);
}

// Runs code on the main thread as if it were station B: sockets made meanwhile
// stay in B's network namespace.
class TPeerStation
{
public:
    TPeerStation()
        : m_home(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)),
          m_peer(::open(qgetenv("QUENBY_PEER_NETNS").constData(), O_RDONLY | O_CLOEXEC))
    {
    }
    ~TPeerStation()
    {
        ::close(m_home);
        ::close(m_peer);
    }
    bool valid() const { return m_home >= 0 && m_peer >= 0; }
    void run(const std::function<void()> &code)
    {
        QVERIFY(::setns(m_peer, CLONE_NEWNET) == 0);
        try {
            code();
        } catch (...) {
            ::setns(m_home, CLONE_NEWNET);
            throw;
        }
        QVERIFY(::setns(m_home, CLONE_NEWNET) == 0);
    }

private:
    int m_home;
    int m_peer;
};

struct TReceived
{
    QObject *sender;
    quint32 id;
    quint16 size;
    QByteArray payload;
};

// Collects a terminal's events with the payload read as the main window does.
void record_events(TMailslotTerminal &terminal, QList<TReceived> &events)
{
    terminal.SetOnNewMessage([&terminal, &events](QObject *sender, quint32 id, quint16 size) {
        QVERIFY(QThread::currentThread() == QCoreApplication::instance()->thread());
        QCOMPARE(terminal.Message().pos(), 8);
        events.append({sender, id, size, terminal.Message().read(size)});
    });
}

void write_local(const QString &slot, const QByteArray &message)
{
    TMailslotClient client;
    client.SetReceiver(rcLocalComputer);
    client.SetMailslotName(slot);
    QCOMPARE(client.WriteMessage(message.constData(), static_cast<quint32>(message.size())),
             static_cast<quint32>(message.size()));
}

QByteArray frame(quint32 id, qint32 number, const QByteArray &payload)
{
    QByteArray out(8, '\0');
    write_sender({id, number},
                 std::span<std::uint8_t, 8>(reinterpret_cast<std::uint8_t *>(out.data()), 8));
    return out + payload;
}

const QByteArray refreshout("refreshout", 11); // with its zero byte

// Counts a server's polling rounds: each hands DoNewMessage to the main
// thread as a queued call, seen here before it runs.
class TPollRounds : public QObject
{
public:
    explicit TPollRounds(TMailslotServer &server) { server.Thread()->installEventFilter(this); }
    // Returns once `more` rounds have begun, so that all but the last have run.
    void wait_for_more(int more)
    {
        const int until = m_rounds + more;
        QTRY_VERIFY_WITH_TIMEOUT(m_rounds >= until, 10000);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++m_rounds;
        return false;
    }

private:
    int m_rounds = 0;
};

// A plain UDP socket on port 138 beside the mailslot servers, as nmbd would hold it.
int port_138_watcher()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(138);
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return -1;
    return fd;
}

// The UDP source port of the next datagram the watcher gets; -1 when none comes.
int next_source_port(int watcher)
{
    pollfd wanted{watcher, POLLIN, 0};
    if (::poll(&wanted, 1, 5000) != 1)
        return -1;
    char buffer[1024];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    if (::recvfrom(watcher, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from),
                   &length) < 0)
        return -1;
    return ntohs(from.sin_port);
}

} // namespace

class TestMailslot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exclusive_ownership();
    void count_size_and_reads();
    void no_handler_leaves_messages_waiting();
    void events_on_main_thread_per_new_count();
    void reopens_on_name_change();
    void empty_receiver_name_rejected();
    void local_slot_works_without_port_138();
    void terminals_hear_each_other_and_themselves();
    void one_computer_hears_each_frame_once_data();
    void one_computer_hears_each_frame_once();
    void second_terminal_takes_over_when_the_owner_ends();
    void datagrams_leave_from_port_138_when_held();
    void no_broadcast_interface_reaches_this_computer_only();
    void repeated_frame_raises_one_event();
    void restarted_sender_counted_again();
    void unsound_frames_dropped();
    void unicast_to_named_computer();
    void unknown_computer_reported_by_kind();

private:
    TPeerStation m_peer;
};

void TestMailslot::initTestCase()
{
    // Broadcasts must never leave a namespace made for the test.
    QVERIFY2(!qEnvironmentVariableIsEmpty("QUENBY_TEST_NETNS") &&
                 qEnvironmentVariable("QUENBY_TEST_NETNS").endsWith(own_namespace()),
             "run through tests/messaging/in_netns.sh");
    QVERIFY(m_peer.valid());
}

void TestMailslot::exclusive_ownership()
{
    TMailslotServer owner;
    owner.SetMailslotName(QStringLiteral("CheckOut"));
    QVERIFY(owner.Handle() >= 0);

    // Another owner of the same name, spelt in another case: from the constructor...
    {
        TMailslotServer holder_of_mailbox;
        try {
            TMailslotServer second;
            QFAIL("a second owner of \"mailbox\" was created");
        } catch (const EMailslotServerError &error) {
            QVERIFY2(error.text().contains(QLatin1String("Address already in use")),
                     qPrintable(error.text()));
        }
    }
    // ...and from the name setter, which leaves the server closed.
    TMailslotServer third;
    third.SetMailslotName(QStringLiteral("free"));
    try {
        third.SetMailslotName(QStringLiteral("CHECKOUT"));
        QFAIL("a second owner of CheckOut was allowed");
    } catch (const EMailslotServerError &error) {
        QVERIFY2(error.text().contains(QLatin1String("Address already in use")),
                 qPrintable(error.text()));
    }
    QCOMPARE(third.Handle(), -1);
    QCOMPARE(third.NumberMessages(), 0u);
    char buffer[4];
    QCOMPARE(third.ReadMessage(buffer, sizeof buffer), 0u);
}

void TestMailslot::count_size_and_reads()
{
    TMailslotServer server;
    server.SetMailslotName(QStringLiteral("Sizes"));
    QCOMPARE(server.NumberMessages(), 0u);
    QCOMPARE(server.MessageSize(), 0u);
    write_local(QStringLiteral("sizes"), "12345");
    write_local(QStringLiteral("SIZES"), QByteArray());
    write_local(QStringLiteral("Sizes"), QByteArray(300, 'x'));
    QCOMPARE(server.NumberMessages(), 3u);
    QCOMPARE(server.MessageSize(), 5u);

    char small[4];
    QVERIFY_THROWS_EXCEPTION(EMailslotServerError, server.ReadMessage(small, sizeof small));
    QCOMPARE(server.NumberMessages(), 3u); // kept for a larger buffer

    char buffer[512];
    QCOMPARE(server.ReadMessage(buffer, sizeof buffer), 5u);
    QCOMPARE(QByteArray(buffer, 5), QByteArray("12345"));
    QCOMPARE(server.MessageSize(), 0u);
    QCOMPARE(server.ReadMessage(buffer, sizeof buffer), 0u);
    QCOMPARE(server.MessageSize(), 300u);
    QCOMPARE(server.ReadMessage(buffer, sizeof buffer), 300u);
    QCOMPARE(server.NumberMessages(), 0u);

    // A read of an empty mailslot does not wait: the main thread would freeze.
    try {
        server.ReadMessage(buffer, sizeof buffer);
        QFAIL("read of an empty mailslot returned");
    } catch (const EMailslotServerError &error) {
        QVERIFY2(error.text().contains(QLatin1String("timed out")), qPrintable(error.text()));
    }
}

void TestMailslot::no_handler_leaves_messages_waiting()
{
    // Left at its own interval (1000 ms), the thread polls from the start, handler or not.
    TMailslotServer server;
    server.SetMailslotName(QStringLiteral("Waiting"));
    write_local(QStringLiteral("Waiting"), "one");
    write_local(QStringLiteral("Waiting"), "two");
    // With no handler the thread still counts what waits and raises nothing.
    QTRY_COMPARE_WITH_TIMEOUT(server.Thread()->NumMsg(), 2, 5000);
    QCOMPARE(server.NumberMessages(), 2u);

    int events = 0;
    server.SetOnNewMessage([&events](QObject *) { ++events; });
    TPollRounds rounds(server);
    rounds.wait_for_more(2);
    QCOMPARE(events, 0);
    QCOMPARE(server.NumberMessages(), 2u);

    write_local(QStringLiteral("Waiting"), "three");
    QTRY_COMPARE_WITH_TIMEOUT(events, 1, 5000);
    rounds.wait_for_more(2);
    QCOMPARE(events, 1); // the count stands still again
}

void TestMailslot::events_on_main_thread_per_new_count()
{
    TMailslotServer server;
    server.SetMailslotName(QStringLiteral("Events"));
    server.SetInterval(20);
    QList<QByteArray> read;
    server.SetOnNewMessage([&server, &read](QObject *sender) {
        QCOMPARE(sender, &server);
        QVERIFY(QThread::currentThread() == QCoreApplication::instance()->thread());
        char buffer[64];
        while (server.NumberMessages() > 0)
            read.append(QByteArray(
                buffer, static_cast<qsizetype>(server.ReadMessage(buffer, sizeof buffer))));
    });
    write_local(QStringLiteral("Events"), "a");
    write_local(QStringLiteral("Events"), "b");
    QTRY_COMPARE(read, (QList<QByteArray>{"a", "b"}));
    QCOMPARE(server.Thread()->NumMsg(), 0);
}

void TestMailslot::reopens_on_name_change()
{
    TMailslotServer server;
    server.SetMailslotName(QStringLiteral("First"));
    write_local(QStringLiteral("First"), "lost with the old name");
    server.SetMailslotName(QStringLiteral("Second"));
    QVERIFY(server.Handle() >= 0);
    QCOMPARE(server.NumberMessages(), 0u);
    write_local(QStringLiteral("Second"), "hello");
    QCOMPARE(server.NumberMessages(), 1u);

    // The old name is free again, and writing to it finds no owner.
    TMailslotClient client;
    client.SetReceiver(rcLocalComputer);
    client.SetMailslotName(QStringLiteral("First"));
    QVERIFY_THROWS_EXCEPTION(EMailslotClientError, client.WriteMessage("x", 1));
    TMailslotServer other;
    other.SetMailslotName(QStringLiteral("First"));
    QVERIFY(other.Handle() >= 0);
    QCOMPARE(client.WriteMessage("x", 1), 1u);

    // The same name again changes nothing.
    const qintptr handle = server.Handle();
    server.SetMailslotName(QStringLiteral("Second"));
    QCOMPARE(server.Handle(), handle);
    QCOMPARE(server.NumberMessages(), 1u);
    QVERIFY(::fcntl(static_cast<int>(handle), F_GETFD) & FD_CLOEXEC); // no child inherits it
}

void TestMailslot::empty_receiver_name_rejected()
{
    TMailslotClient client;
    client.SetMailslotName(QStringLiteral("CheckOut"));
    client.SetReceiver(rcDomainOrComputer);
    QCOMPARE(client.Path(), QStringLiteral("\\\\\\mailslot\\CheckOut"));
    try {
        client.WriteMessage("x", 1);
        QFAIL("a path without a computer was accepted");
    } catch (const EMailslotClientError &error) {
        QVERIFY2(error.text().contains(QLatin1String("Invalid argument")),
                 qPrintable(error.text()));
    }
    QCOMPARE(client.Handle(), -1);
}

void TestMailslot::local_slot_works_without_port_138()
{
    // Someone holds port 138 without sharing it.
    const int blocker = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(138);
    QCOMPARE(::bind(blocker, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);

    TMailslotServer server;
    server.SetMailslotName(QStringLiteral("LocalOnly"));
    ::close(blocker);
    QVERIFY(server.Handle() >= 0);
    QVERIFY2(server.NetworkError().contains(QLatin1String("port 138")) &&
                 server.NetworkError().contains(QLatin1String("Address already in use")),
             qPrintable(server.NetworkError()));
    write_local(QStringLiteral("LocalOnly"), "still here");
    QCOMPARE(server.NumberMessages(), 1u);

    // Without the right to bind the port, the text says how to grant it.
    std::unique_ptr<TMailslotServer> unprivileged;
    {
        const TWithoutPort138 without_port;
        QVERIFY(without_port.active());
        unprivileged = std::make_unique<TMailslotServer>();
    }
    QVERIFY(unprivileged->Handle() >= 0);
    const QString text = unprivileged->NetworkError();
    QVERIFY2(text.contains(QLatin1String("Permission denied")) &&
                 text.contains(QLatin1String("setcap cap_net_bind_service=+ep")) &&
                 text.contains(QLatin1String("root")),
             qPrintable(text));
    QCOMPARE(unprivileged->NetworkReason(),
             QStringLiteral("cannot bind UDP port 138: Permission denied"));
}

void TestMailslot::terminals_hear_each_other_and_themselves()
{
    TMailslotTerminal a;
    a.SetMailslotName(QStringLiteral("CheckOut"));
    a.SetInterval(30);
    QVERIFY(a.MsServer()->NetworkError().isEmpty());
    std::unique_ptr<TMailslotTerminal> b;
    m_peer.run([&] {
        b = std::make_unique<TMailslotTerminal>();
        b->SetMailslotName(QStringLiteral("CheckOut"));
        b->SetInterval(30);
    });
    QVERIFY(a.UniqueId() != b->UniqueId());
    QList<TReceived> at_a, at_b;
    record_events(a, at_a);
    record_events(*b, at_b);

    QCOMPARE(a.WriteMessage(refreshout.constData(), 11), 19u);
    QCOMPARE(a.MessageSent().size(), 19);
    QCOMPARE(a.SelfSender().NumMsg, 1);
    QTRY_COMPARE(at_a.size(), 1);
    QTRY_COMPARE(at_b.size(), 1);
    for (const auto &event : {at_a[0], at_b[0]}) {
        QCOMPARE(event.id, a.UniqueId());
        QCOMPARE(event.size, 11);
        QCOMPARE(event.payload, refreshout);
    }
    QCOMPARE(at_a[0].sender, &a);
    QCOMPARE(b->Message().size(), 19);

    const QByteArray refreshin("refreshin", 10);
    m_peer.run([&] { QCOMPARE(b->WriteMessage(refreshin.constData(), 10), 18u); });
    QTRY_COMPARE(at_a.size(), 2);
    QTRY_COMPARE(at_b.size(), 2);
    QCOMPARE(at_a[1].id, b->UniqueId());
    QCOMPARE(at_a[1].payload, refreshin);
    QCOMPARE(at_b[1].id, b->UniqueId());
    // Most recently new sender first.
    QCOMPARE(a.ListSenders().size(), 2);
    QCOMPARE(a.ListSenders()[0].Id, b->UniqueId());
    QCOMPARE(a.ListSenders()[1].Id, a.UniqueId());

    m_peer.run([&] { b.reset(); });
}

void TestMailslot::one_computer_hears_each_frame_once_data()
{
    QTest::addColumn<bool>("port_138");
    QTest::newRow("port 138 held") << true;
    QTest::newRow("without the right to bind port 138") << false;
}

void TestMailslot::one_computer_hears_each_frame_once()
{
    QFETCH(bool, port_138);
    std::optional<TWithoutPort138> without_port;
    if (!port_138) {
        without_port.emplace();
        QVERIFY(without_port->active());
    }

    // A broadcast reaches this computer's own mailslot, and over UDP as well
    // while the port is held.
    TMailslotServer server;
    server.SetMailslotName(QStringLiteral("Both"));
    TMailslotClient client;
    client.SetMailslotName(QStringLiteral("BOTH"));
    const int copies = port_138 ? 2 : 1;
    QCOMPARE(client.WriteMessage("x", 1), 1u);
    // Each way keeps its order: once every copy of "y" is in, so is every copy of "x".
    QCOMPARE(client.WriteMessage("y", 1), 1u);
    QList<QByteArray> heard;
    const auto copies_of_y = [&server, &heard] {
        char buffer[8];
        while (server.NumberMessages() > 0)
            heard.append(QByteArray(
                buffer, static_cast<qsizetype>(server.ReadMessage(buffer, sizeof buffer))));
        return heard.count("y");
    };
    QTRY_COMPARE(copies_of_y(), copies);
    QCOMPARE(heard.count("x"), copies);
    QCOMPARE(heard.size(), 2 * copies);

    TMailslotTerminal owner;
    owner.SetMailslotName(QStringLiteral("CheckOut"));
    owner.SetInterval(20);
    const TLinkStatus status =
        port_138 ? TLinkStatus{TLinkState::On, QString()}
                 : TLinkStatus{TLinkState::ThisComputerOnly,
                               QStringLiteral("cannot bind UDP port 138: Permission denied")};
    QCOMPARE(owner.LinkStatus(), status);
    // A second terminal on this computer cannot own the name: it hears
    // through the owner (here this very process), and writes as before.
    TMailslotTerminal other;
    other.SetMailslotName(QStringLiteral("CheckOut"));
    other.SetInterval(20);
    QCOMPARE(other.LinkStatus(), (TLinkStatus{TLinkState::ThroughOwner, QString(),
                                              QCoreApplication::applicationPid()}));

    QList<TReceived> events, other_events;
    record_events(owner, events);
    record_events(other, other_events);
    QCOMPARE(other.WriteMessage("one", 3), 11u);
    QCOMPARE(other.WriteMessage("two", 3), 11u);
    QCOMPARE(owner.WriteMessage(refreshout.constData(), 11), 19u);
    // The last frame comes behind every copy of the ones before it.
    QCOMPARE(owner.WriteMessage("last", 4), 12u);
    const auto heard_last = [](const QList<TReceived> &heard) {
        return !heard.isEmpty() && heard.last().payload == "last";
    };
    QTRY_VERIFY(heard_last(events));
    QTRY_VERIFY(heard_last(other_events));
    QCOMPARE(owner.MsServer()->NumberMessages(), 0u);
    const QList<std::pair<quint32, QByteArray>> expected{{other.UniqueId(), "one"},
                                                         {other.UniqueId(), "two"},
                                                         {owner.UniqueId(), refreshout},
                                                         {owner.UniqueId(), "last"}};
    for (const QList<TReceived> *heard : {&events, &other_events}) {
        QCOMPARE(heard->size(), expected.size());
        for (qsizetype i = 0; i < heard->size(); ++i) {
            QCOMPARE(heard->at(i).id, expected[i].first);
            QCOMPARE(heard->at(i).payload, expected[i].second);
        }
    }
}

void TestMailslot::second_terminal_takes_over_when_the_owner_ends()
{
    auto owner = std::make_unique<TMailslotTerminal>();
    owner->SetMailslotName(QStringLiteral("Shared"));
    TMailslotTerminal second, third;
    for (TMailslotTerminal *terminal : {&second, &third}) {
        terminal->SetMailslotName(QStringLiteral("Shared"));
        terminal->SetInterval(20);
        QCOMPARE(terminal->LinkStatus().State, TLinkState::ThroughOwner);
    }
    QList<TReceived> at_second, at_third;
    record_events(second, at_second);
    record_events(third, at_third);

    // The first of them to notice owns the name; the other hears through it.
    owner.reset();
    QTRY_VERIFY(second.LinkStatus().State != TLinkState::ThroughOwner ||
                third.LinkStatus().State != TLinkState::ThroughOwner);
    QTRY_VERIFY(second.LinkStatus().State != TLinkState::ThroughOwner
                    ? third.LinkStatus().State == TLinkState::ThroughOwner
                    : second.LinkStatus().State == TLinkState::ThroughOwner);
    for (TMailslotTerminal *terminal : {&second, &third})
        QVERIFY2(terminal->LinkStatus().State != TLinkState::Error,
                 qPrintable(terminal->LinkStatus().Reason));
    // The one still hearing through the first may notice at its next poll
    // only: messages sent meanwhile are lost, as while nobody owns a name.
    // Both hear what is sent once it has.
    QTRY_VERIFY([&] {
        return third.WriteMessage("after", 5) == 13u && !at_second.isEmpty() && !at_third.isEmpty();
    }());
    QCOMPARE(at_second.first().payload, QByteArray("after"));
    QCOMPARE(at_third.first().id, third.UniqueId());
}

void TestMailslot::datagrams_leave_from_port_138_when_held()
{
    int watcher = -1;
    m_peer.run([&] { watcher = port_138_watcher(); });
    QVERIFY(watcher >= 0);
    TMailslotClient client;
    client.SetMailslotName(QStringLiteral("Probe"));

    // Nobody here holds the port: an ephemeral one.
    QCOMPARE(client.WriteMessage("a", 1), 1u);
    int port = next_source_port(watcher);
    QVERIFY2(port > 0 && port != 138, qPrintable(QString::number(port)));
    // A server of this process in another network namespace does not count.
    std::unique_ptr<TMailslotServer> elsewhere;
    m_peer.run([&] { elsewhere = std::make_unique<TMailslotServer>(); });
    QCOMPARE(client.WriteMessage("b", 1), 1u);
    port = next_source_port(watcher);
    QVERIFY2(port > 0 && port != 138, qPrintable(QString::number(port)));

    // While a server of this process holds it here, datagrams leave from it, as from Windows.
    auto holder = std::make_unique<TMailslotServer>();
    QCOMPARE(client.WriteMessage("c", 1), 1u);
    QCOMPARE(next_source_port(watcher), 138);
    holder.reset();
    QCOMPARE(client.WriteMessage("d", 1), 1u);
    port = next_source_port(watcher);
    QVERIFY2(port > 0 && port != 138, qPrintable(QString::number(port)));

    ::close(watcher);
    m_peer.run([&] { elsewhere.reset(); });
}

void TestMailslot::no_broadcast_interface_reaches_this_computer_only()
{
    const TBareNamespace bare;
    QVERIFY(bare.active());
    TPlainMessageCapture capture;
    TMailslotTerminal terminal;
    terminal.SetMailslotName(QStringLiteral("CheckOut"));
    terminal.SetInterval(20);
    QVERIFY(terminal.MsServer()->NetworkError().isEmpty()); // the port is held here
    const TLinkStatus only_here{TLinkState::ThisComputerOnly,
                                QStringLiteral("no IPv4 interface with a broadcast address is up")};
    QCOMPARE(terminal.LinkStatus(), only_here);

    QList<TReceived> events;
    record_events(terminal, events);
    QCOMPARE(terminal.WriteMessage(refreshout.constData(), 11), 19u);
    QTRY_COMPARE(events.size(), 1);
    QCOMPARE(events[0].id, terminal.UniqueId());
    QVERIFY(capture.texts().isEmpty());
    QCOMPARE(terminal.LinkStatus(), only_here);
}

void TestMailslot::repeated_frame_raises_one_event()
{
    TMailslotTerminal terminal;
    terminal.SetMailslotName(QStringLiteral("Repeats"));
    terminal.SetInterval(20);
    QList<TReceived> events;
    record_events(terminal, events);
    // The same frame twice, e.g. once per interface, within one poll and across two.
    write_local(QStringLiteral("Repeats"), frame(7, 1, "x"));
    write_local(QStringLiteral("Repeats"), frame(7, 1, "x"));
    QTRY_COMPARE(events.size(), 1);
    write_local(QStringLiteral("Repeats"), frame(7, 1, "x"));
    write_local(QStringLiteral("Repeats"), frame(7, 0, "older"));
    // Behind the repeats on the same way: a repeat let through would come before it.
    write_local(QStringLiteral("Repeats"), frame(7, 2, "next"));
    QTRY_COMPARE(events.size(), 2);
    QCOMPARE(events[1].payload, QByteArray("next"));
    QCOMPARE(terminal.ListSenders().size(), 1);
    QCOMPARE(terminal.ListSenders()[0].NumMsg, 2);
    QCOMPARE(terminal.OtherSender().Id, 7u);
}

void TestMailslot::restarted_sender_counted_again()
{
    TMailslotTerminal listener;
    listener.SetMailslotName(QStringLiteral("CheckOut"));
    listener.SetInterval(20);
    QList<TReceived> events;
    record_events(listener, events);

    quint32 ids[2];
    for (quint32 &id : ids) {
        m_peer.run([&] {
            TMailslotTerminal sender;
            sender.SetMailslotName(QStringLiteral("CheckOut"));
            id = sender.UniqueId();
            QCOMPARE(sender.WriteMessage("hi", 2), 10u);
        });
        QTRY_COMPARE(events.size(), &id == ids ? 1 : 2);
    }
    QVERIFY(ids[0] != ids[1]);
    QCOMPARE(events[1].id, ids[1]);
    QCOMPARE(listener.ListSenders().size(), 2);
    QCOMPARE(listener.ListSenders()[0].NumMsg, 1);
}

void TestMailslot::unsound_frames_dropped()
{
    TMailslotTerminal terminal;
    terminal.SetMailslotName(QStringLiteral("Unsound"));
    terminal.SetInterval(20);
    QList<TReceived> events;
    record_events(terminal, events);
    write_local(QStringLiteral("Unsound"), "short");
    write_local(QStringLiteral("Unsound"), frame(9, 1, QByteArray(65536, 'p')));
    write_local(QStringLiteral("Unsound"), frame(9, 2, QByteArray(65535, 'q')));
    QTRY_COMPARE(events.size(), 1);
    QCOMPARE(events[0].size, 65535);
    QCOMPARE(terminal.MsServer()->NumberMessages(), 0u);
}

void TestMailslot::unicast_to_named_computer()
{
    TMailslotTerminal a;
    a.SetMailslotName(QStringLiteral("CheckOut"));
    a.SetInterval(20);
    QList<TReceived> at_a, at_b;
    record_events(a, at_a);
    std::unique_ptr<TMailslotTerminal> b;
    m_peer.run([&] {
        b = std::make_unique<TMailslotTerminal>();
        b->SetMailslotName(QStringLiteral("CheckOut"));
        b->SetInterval(20);
        b->SetReceiver(rcDomainOrComputer);
        b->SetReceiverName(QStringLiteral("192.0.2.1"));
        QCOMPARE(b->WriteMessage("direct", 6), 14u);
    });
    record_events(*b, at_b);
    QTRY_COMPARE(at_a.size(), 1);
    QCOMPARE(at_a[0].payload, QByteArray("direct"));
    // Not a broadcast: B does not hear itself. What B then writes to its own
    // address comes back over UDP, behind anything of the first write.
    m_peer.run([&] {
        b->SetReceiverName(QStringLiteral("192.0.2.2"));
        QCOMPARE(b->WriteMessage("to B", 4), 12u);
    });
    QTRY_COMPARE(at_b.size(), 1);
    QCOMPARE(at_b[0].payload, QByteArray("to B"));
    m_peer.run([&] { b.reset(); });
}

void TestMailslot::unknown_computer_reported_by_kind()
{
    TPlainMessageCapture capture;
    TMailslotTerminal terminal;
    terminal.SetMailslotName(QStringLiteral("CheckOut"));
    terminal.SetInterval(20);
    QList<TLinkStatus> changes;
    connect(&terminal, &TMailslotTerminal::LinkStatusChanged, this,
            [&changes](const TLinkStatus &status) { changes.append(status); });
    terminal.SetReceiver(rcDomainOrComputer);
    terminal.SetReceiverName(QStringLiteral("no-such-station.invalid"));
    QCOMPARE(terminal.WriteMessage(refreshout.constData(), 11), 0u);
    QVERIFY(terminal.WriteFailure());
    QCOMPARE(terminal.WriteFailure()->Kind, TMailslotErrorKind::ReceiverNotFound);
    QVERIFY(capture.texts().isEmpty()); // the words are the caller's
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes[0].State, TLinkState::Error);
    QVERIFY2(changes[0].Reason.contains(QLatin1String("computer NO-SUCH-STATION not found")),
             qPrintable(changes[0].Reason));
    QCOMPARE(terminal.WriteFailure()->Text, changes[0].Reason);
    // Other failures are of the system's kind and also give 0; nothing of them
    // reaches this computer.
    QList<TReceived> events;
    record_events(terminal, events);
    terminal.SetReceiver(rcPrimaryDomain);
    const QByteArray too_long(65535, 'l'); // more than one datagram carries
    QCOMPARE(terminal.WriteMessage(too_long.constData(), 65535), 0u);
    QCOMPARE(terminal.WriteFailure()->Kind, TMailslotErrorKind::System);
    QCOMPARE(terminal.SelfSender().NumMsg, 2);
    QCOMPARE(changes.size(), 2);
    QVERIFY2(changes[1].Reason.contains(QLatin1String("Message too long")),
             qPrintable(changes[1].Reason));
    // The next write that goes out puts the link right again.
    QCOMPARE(terminal.WriteMessage(refreshout.constData(), 11), 19u);
    QCOMPARE(changes.size(), 3);
    QCOMPARE(changes[2], (TLinkStatus{TLinkState::On, QString()}));
    QVERIFY(!terminal.WriteFailure());
    QVERIFY(capture.texts().isEmpty());
    QTRY_COMPARE(events.size(), 1);
    QCOMPARE(events[0].size, 11);
}

QTEST_GUILESS_MAIN(TestMailslot)
#include "test_mailslot.moc"
