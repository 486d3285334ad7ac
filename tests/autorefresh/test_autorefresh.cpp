// The auto-refresh link between this program (station A, the test's network
// namespace) and a check-out station (quenby-admin in station B's namespace),
// sharing one data folder. Runs only through tests/messaging/in_netns.sh.

#include "Fixtures.h"
#include "NetworkFixtures.h"
#include "ProgramFixture.h"
#include "app/AboutUnit.h"
#include "app/CheckInOpsUI.h"
#include "app/GageGrid.h"
#include "app/LendUnit.h"
#include "app/MainUnit.h"
#include "app/Program.h"
#include "app/SettingsUnit.h"
#include "common/CrashReporter.h"
#include "common/PlainMessage.h"
#include "data/CheckInOps.h"
#include "data/DataUnit.h"
#include "data/GageTable.h"
#include "messaging/Mailslot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QToolButton>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Matches the terminal's Interval, which started_at_start_and_on_save_once checks as 2500.
constexpr int interval_ms = 2500;
// One polling interval, and room for a busy machine.
constexpr int heard_within_ms = interval_ms + 2500;

// Saved as the only user before start-up and chosen in the user box at every check-in.
const QString operator_name = QStringLiteral("H. Tanaka");

QString own_namespace()
{
    // Resolves the calling thread's network-namespace link and keeps the part after its last '/',
    // so it can be compared with the path the wrapper script exports.
    return QFileInfo(QStringLiteral("/proc/thread-self/ns/net")).symLinkTarget().section('/', -1);
}

bool in_test_namespace()
{
    // True only when QUENBY_TEST_NETNS is set and ends with this namespace's name. Code that
    // broadcasts checks this first.
    return !qEnvironmentVariableIsEmpty("QUENBY_TEST_NETNS") &&
           qEnvironmentVariable("QUENBY_TEST_NETNS").endsWith(own_namespace());
}

// A namespace path for nsenter --net. initTestCase requires it to be set.
const QString station_b = qEnvironmentVariable("QUENBY_PEER_NETNS");
const QString station_a = QStringLiteral("/proc/self/ns/net"); // nsenter's own, the test's

// quenby-admin in a station's network namespace, without the right to bind
// port 138 when port_138 is false.
QStringList admin_arguments(const TDataFolderFixture &fixture, const QStringList &command,
                            const QString &netns, bool port_138 = true)
{
    // Builds the argument order nsenter needs: the namespace, then an optional setpriv that drops
    // net_bind_service from the inherited and bounding sets (so port 138 cannot be bound), then
    // the admin tool with --data-folder and the fixture's folder, then the command.
    QStringList arguments{QStringLiteral("--net=") + netns};
    if (!port_138)
        arguments << QStringLiteral("setpriv") << QStringLiteral("--inh-caps=-net_bind_service")
                  << QStringLiteral("--bounding-set=-net_bind_service");
    return arguments +
           QStringList{QStringLiteral(QUENBY_ADMIN), QStringLiteral("--data-folder"),
                       fixture.folder()} +
           command;
}

// Result of one admin-tool run. status stays -1 when the run did not finish within 30 seconds or
// did not exit normally.
struct TStationRun
{
    int status = -1;
    QString out;
    QString err;
};

TStationRun run_admin(const TDataFolderFixture &fixture, const QStringList &command,
                      const QString &netns, bool port_138 = true)
{
    QProcess process;
    process.start(QStringLiteral("nsenter"), admin_arguments(fixture, command, netns, port_138));
    TStationRun run;
    // On timeout the texts stay empty and status stays -1; tests show err in their failure
    // message.
    if (!process.waitForFinished(30000))
        return run;
    // A crash gives -1 rather than an exit code, so "status == 0" checks cannot pass by chance.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// quenby-admin station ... in a station's network namespace.
TStationRun run_station(const TDataFolderFixture &fixture, const QStringList &command,
                        const QString &netns = station_b, bool port_138 = true)
{
    return run_admin(fixture, QStringList{QStringLiteral("station")} + command, netns, port_138);
}

// One frame as printed by `station listen`: the sender id, the sender's message number and the
// payload text.
struct TFrame
{
    quint32 sender;
    int number;
    QString payload;
};

// `station listen` running in a station (B unless told) for the life of the object.
class TListeningStation
{
public:
    explicit TListeningStation(const TDataFolderFixture &fixture, const QString &netns = station_b,
                               bool port_138 = true)
    {
        // Listens for 120 seconds at most. The destructor ends it earlier.
        m_process.start(QStringLiteral("nsenter"),
                        admin_arguments(fixture,
                                        {QStringLiteral("station"), QStringLiteral("listen"),
                                         QStringLiteral("--seconds"), QStringLiteral("120")},
                                        netns, port_138));
    }
    ~TListeningStation()
    {
        // Killed because the listener would otherwise run until its 120 seconds are up.
        m_process.kill();
        m_process.waitForFinished();
    }
    TListeningStation(const TListeningStation &) = delete;
    TListeningStation &operator=(const TListeningStation &) = delete;

    QString output()
    {
        // Output is appended because each readAllStandardOutput drains what was read. Callers
        // always see everything printed so far.
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output;
    }
    // Tests wait on this line before sending, so that no frame arrives before the listener has
    // bound "CheckOut".
    bool listening() { return output().contains(QLatin1String("listening on CheckOut")); }
    QString errors()
    {
        m_errors += QString::fromUtf8(m_process.readAllStandardError());
        return m_errors;
    }
    QList<TFrame> frames()
    {
        // MultilineOption lets ^ and $ match at each line. The sender is eight hex digits and the
        // number may be negative. The payload is kept as printed, so a zero byte appears as the
        // two characters backslash and 0, as in "refreshout\\0".
        static const QRegularExpression line(
            QStringLiteral("^sender=([0-9a-f]{8}) number=(-?\\d+) payload=\"(.*)\"$"),
            QRegularExpression::MultilineOption);
        QList<TFrame> result;
        // Parses the whole output on every call, so the list only grows: its size counts all
        // frames heard so far.
        for (auto match = line.globalMatch(output()); match.hasNext();) {
            const auto m = match.next();
            result.append(
                {m.captured(1).toUInt(nullptr, 16), m.captured(2).toInt(), m.captured(3)});
        }
        return result;
    }

private:
    QProcess m_process;
    QString m_output;
    QString m_errors;
};

// The operator and the auto-refresh choice in the settings file before start-up.
struct TStoredSettings
{
    // Writes the settings the program reads at start-up: one user, and the auto-refresh choice.
    explicit TStoredSettings(bool auto_refresh)
    {
        save_users({operator_name});
        save_auto_refresh(auto_refresh);
    }
};

// The program's long-lived objects over the fixture's folder.
struct TProgram : private TStoredSettings, TProgramFixture
{
    // Base classes are built in the order they are listed, so the settings are written before
    // TProgramFixture starts the program.
    TProgram(const TDataFolderFixture &fixture, bool auto_refresh)
        : TStoredSettings(auto_refresh), TProgramFixture(fixture)
    {
    }

    // Reads data rows 1 to RecordCount; row 0 of the grid is skipped. Each gage id comes from its
    // Gage_ID cell.
    static QList<int> listed()
    {
        QList<int> ids;
        for (int row = 1; row <= DataModule1->GageMasterTable->RecordCount(); ++row)
            ids << MainForm->TMSFMXGrid1->Cells(TGageTable::colGage_ID, row).toInt();
        return ids;
    }

    // Selects the gage's row, picks the operator and clicks the check-in button.
    static void check_in(int gage_id)
    {
        // indexOf gives -1 for a gage that is not listed, which makes row 0 and fails the check
        // below. Gage 3 in list {1, 2, 3} gives row 3.
        const int row = int(listed().indexOf(gage_id)) + 1;
        QVERIFY(row >= 1);
        click_row(row);
        // The check-in acts on the selection, so exactly this row must be selected.
        QCOMPARE(MainForm->TMSFMXGrid1->SelectedRows(), QList<int>{row});
        MainForm->UserComboBox->setCurrentText(operator_name);
        MainForm->CheckInButton->click();
    }

    static void save_settings(bool auto_refresh)
    {
        // The settings window is built on demand; its check box does not exist before this call.
        SettingsForm->ensure_built();
        SettingsForm->RefreshCheckBox->setChecked(auto_refresh);
        // SaveButtonClick returns whether the save went through; a refused save would leave the
        // link unchanged.
        QVERIFY(SettingsForm->SaveButtonClick());
    }

    static QString link_text() { return MainForm->LinkStatusLabel->text(); }

    // (sender, number) of every frame the link takes, passed on to the main window.
    static QList<std::pair<quint32, qint32>> &count_frames()
    {
        // Static so the handler below can append to it without a capture. It is cleared on each
        // call, and the reference returned lets callers watch frames arriving later.
        static QList<std::pair<quint32, qint32>> heard;
        heard.clear();
        // Replaces the current terminal's handler: the sender id and OtherSender().NumMsg are
        // recorded first, then the frame is passed to the main window so the list still refreshes.
        // A terminal created later does not have this handler.
        RefreshTerminal->SetOnNewMessage([](QObject *sender, quint32 id, quint16 size) {
            heard.append({id, RefreshTerminal->OtherSender().NumMsg});
            MainForm->MailslotTerminal1NewMessage(sender, id, size);
        });
        return heard;
    }
};

// %1 takes the reason the link reaches only this computer, such as the port-138 error.
const QString this_computer_only = QStringLiteral("Auto refresh: on for this computer only (%1)");

void add_gages(const TDataFolderFixture &fixture, const QList<int> &ids, int checked_out = 1)
{
    // Each gage gets serial "SN-<id>". A checked_out of 1 puts it in the program's list, 0 leaves
    // it in the crib.
    for (int id : ids)
        fixture.add_gage(
            {id, QStringLiteral("SN-%1").arg(id), QStringLiteral("G. Lindqvist"), checked_out});
}

// A frame of our own broadcast to "CheckOut" from station A.
void broadcast_frame(quint32 sender, const QByteArray &payload)
{
    // The frame starts with a zeroed sender header that write_sender fills with the given id and
    // number 1. The payload follows it unchanged.
    QByteArray frame(qsizetype(sender_header_size), '\0');
    write_sender({sender, 1},
                 std::span<std::uint8_t, sender_header_size>(
                     reinterpret_cast<std::uint8_t *>(frame.data()), sender_header_size));
    frame += payload;
    TMailslotClient client;
    client.SetMailslotName(QStringLiteral("CheckOut"));
    // Passes only if the whole frame, header and payload, was written.
    QCOMPARE(client.WriteMessage(frame.constData(), quint32(frame.size())), quint32(frame.size()));
}

// The second copy of the program on this machine, started by the test: prints
// what the crash reporter was given and whether the link still sends.
int run_second_copy(int argc, char *argv[], const QString &folder)
{
    // Run as a child by second_copy_hears_through_the_first. It must not broadcast outside the
    // test namespace, so it exits with 3 there.
    TApplication app(argc, argv);
    if (!in_test_namespace())
        return 3; // it broadcasts
    set_data_folder_lookups(lookups_for_folder(folder));
    ProgramInfo.DataFolder = folder;
    // Preset so that a crash window, if one came up, would answer itself instead of waiting for a
    // click.
    crash_reporter::set_next_answer(TCrashChoice::Continue);
    create_program_objects();
    QTextStream out(stdout);
    // Prints the first four lines of the last crash report. "report: " followed straight by a
    // newline means there was no report.
    out << "report: " << crash_reporter::last_report().section(QLatin1Char('\n'), 0, 3) << Qt::endl;
    out << "terminal: " << (RefreshTerminal ? "set" : "nil") << Qt::endl;
    // The send runs under the crash reporter's guard, so a throw would become a report rather than
    // end the process.
    crash_reporter::guard([] { RefreshLink->send_refresh(); });
    // Prints the own sender's message number after the send, or 0 without a terminal; the test
    // expects 1.
    out << "sent: " << (RefreshTerminal ? RefreshTerminal->SelfSender().NumMsg : 0) << Qt::endl;
    out << "status: " << MainForm->LinkStatusLabel->text() << Qt::endl;
    destroy_program_objects();
    return 0;
}

// A counter of its own, started by the test in a station's namespace. It
// prints "status: TEXT" as its link's state changes, "listed: IDS" after each
// read of its list and "heard: SENDER own|other" after each frame its link
// took (after the window acted on it), and takes "checkin GAGE_ID" lines on
// stdin, checking the gage in as the operator does.
int run_counter(int argc, char *argv[], const QString &folder)
{
    TApplication app(argc, argv);
    // It broadcasts: only in station A's or station B's namespace.
    struct stat peer
    {
    }, self{};
    // Both namespace files are stat'ed: equal inode and device mean this process already runs in
    // station B's namespace.
    const bool in_peer = ::stat(station_b.toLocal8Bit().constData(), &peer) == 0 &&
                         ::stat("/proc/self/ns/net", &self) == 0 && peer.st_ino == self.st_ino &&
                         peer.st_dev == self.st_dev;
    // Exits with 3 unless in station A's or station B's namespace.
    if (!in_test_namespace() && !in_peer)
        return 3;
    set_data_folder_lookups(lookups_for_folder(folder));
    ProgramInfo.DataFolder = folder;
    crash_reporter::set_next_answer(TCrashChoice::Continue);
    QTextStream out(stdout);
    const auto print = [&out](const QString &line) { out << line << Qt::endl; };
    create_program_objects();
    // Exits with 5 when the window is never shown, and with 4 below when auto refresh gave no
    // terminal.
    if (!QTest::qWaitForWindowExposed(MainForm))
        return 5;
    if (!crash_reporter::last_report().isEmpty())
        print(QStringLiteral("report: ") + crash_reporter::last_report().section('\n', 0, 0));
    if (!RefreshTerminal)
        return 4;
    const auto show_list = [&print] {
        QStringList ids;
        for (int id : TProgram::listed())
            ids << QString::number(id);
        print(QStringLiteral("listed: ") + ids.join(QLatin1Char(',')));
    };
    show_list(); // as read at start-up
    // Every reset of the gage table's model prints a "listed" line, so counting those lines counts
    // the reads of the list.
    QObject::connect(DataModule1->GageMasterTable, &QAbstractItemModel::modelReset, show_list);
    const auto show_status = [&print] {
        print(QStringLiteral("status: ") + MainForm->LinkStatusLabel->text());
    };
    QObject::connect(RefreshTerminal, &TMailslotTerminal::LinkStatusChanged, show_status);
    show_status();
    // FromSelf is read before the window handles the frame; the "heard" line is printed
    // afterwards, so it marks the end of that handling.
    RefreshTerminal->SetOnNewMessage([&print](QObject *sender, quint32 id, quint16 size) {
        const bool own = RefreshTerminal->FromSelf();
        MainForm->MailslotTerminal1NewMessage(sender, id, size);
        print(QStringLiteral("heard: %1 %2").arg(id).arg(own ? "own" : "other"));
    });
    print(QStringLiteral("id: %1").arg(RefreshTerminal->UniqueId()));
    // Watches descriptor 0, and the QFile below reads lines from that same descriptor.
    QSocketNotifier input(0, QSocketNotifier::Read);
    QFile in;
    in.open(0, QIODevice::ReadOnly);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        const QByteArray line = in.readLine().trimmed();
        // When stdin is closed (TCounter::quit) readLine returns nothing, and a blank line trims
        // to nothing too. Either one ends the event loop.
        if (line.isEmpty()) {
            QCoreApplication::quit();
            return;
        }
        // "checkin 5" gives mid(8) == "5"; any other line is ignored.
        if (line.startsWith("checkin "))
            TProgram::check_in(line.mid(8).toInt());
    });
    QCoreApplication::exec();
    destroy_program_objects();
    return 0;
}

// A counter process in a station's namespace for the life of the object.
class TCounter
{
public:
    TCounter(const TDataFolderFixture &fixture, const QString &netns)
    {
        // Starts this same test binary with --counter and the folder. main sends it to
        // run_counter.
        m_process.start(QStringLiteral("nsenter"),
                        {QStringLiteral("--net=") + netns, QCoreApplication::applicationFilePath(),
                         QStringLiteral("--counter"), fixture.folder()});
    }
    ~TCounter() { quit(); }
    // Ends the counter as its window closes, at the end of its input.
    void quit()
    {
        // Closing stdin is how the counter is asked to quit. Only if it has not ended after 10
        // seconds is it killed.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished();
    }
    TCounter(const TCounter &) = delete;
    TCounter &operator=(const TCounter &) = delete;

    // Output is accumulated as in TListeningStation and split into non-empty lines.
    QStringList lines()
    {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The last line that starts with the key, without the key; empty when none.
    QString last(const QString &key)
    {
        const QStringList all = lines();
        for (auto line = all.rbegin(); line != all.rend(); ++line)
            if (line->startsWith(key + QStringLiteral(": ")))
                return line->mid(key.size() + 2);
        return QString();
    }
    // Counts lines with the "key: " prefix. Tests use it to check how many times the list was
    // read.
    qsizetype count(const QString &key)
    {
        const QStringList all = lines();
        return std::count_if(all.begin(), all.end(), [&key](const QString &line) {
            return line.startsWith(key + QStringLiteral(": "));
        });
    }
    qint64 pid() { return m_process.processId(); }
    void check_in(int gage_id)
    {
        // One command per line, as run_counter expects on its stdin.
        m_process.write(QByteArray("checkin ") + QByteArray::number(gage_id) + '\n');
    }

private:
    QProcess m_process;
    QString m_output;
};

// {2, 5, 6} gives "2,5,6", and an empty list gives "". This matches the counters' "listed" lines.
QString listed_text(const QList<int> &ids)
{
    QStringList texts;
    for (int id : ids)
        texts << QString::number(id);
    return texts.join(QLatin1Char(','));
}

} // namespace

class TestAutoRefresh : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void switched_off_sends_nothing_and_hears_nothing();
    void started_at_start_and_on_save_once();
    void payload_decides_refresh_data();
    void payload_decides_refresh();
    void two_stations_follow_each_other();
    void failed_broadcast_leaves_the_check_in_complete();
    void station_beside_the_program_still_sends();
    void one_computer_without_port_138();
    void stations_on_one_computer_without_port_138();
    void computer_without_broadcast_interface();
    void admin_checkin_notifies_the_stations();
    void a_lend_reaches_counters_and_check_out_stations();
    void second_copy_hears_through_the_first();
    void three_counters_follow_each_other();
};

void TestAutoRefresh::initTestCase()
{
    // Broadcasts must never leave a namespace made for the test.
    QVERIFY2(in_test_namespace(), "run through tests/messaging/in_netns.sh");
    // The second station's namespace and the admin tool built by the project must both be present
    // before any test runs.
    QVERIFY(!qEnvironmentVariableIsEmpty("QUENBY_PEER_NETNS"));
    QVERIFY(QFileInfo::exists(QStringLiteral(QUENBY_ADMIN)));
}

void TestAutoRefresh::switched_off_sends_nothing_and_hears_nothing()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {1, 2});
    add_gages(fixture, {7}, 0);
    TProgram program(fixture, false);
    // With auto refresh off at start-up, no terminal is created.
    QCOMPARE(RefreshTerminal, nullptr);

    TListeningStation station(fixture);
    // Frames sent before the listener has bound would be lost, and the frame count below would
    // then prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(station.listening(), 10000);
    TProgram::check_in(1);
    QCOMPARE(TProgram::listed(), QList<int>{2});
    // A frame sent after the check-in arrives after anything the check-in sent.
    broadcast_frame(0x5eed, "marker");
    QTRY_VERIFY_WITH_TIMEOUT(station.output().contains(QLatin1String("marker")), 10000);
    const QList<TFrame> frames = station.frames();
    // Only the marker arrives: the check-in sent nothing while auto refresh was off.
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames.first().sender, 0x5eedu);

    // A listener on this computer shows the request arrives here, where the
    // program has no terminal to hear it.
    TListeningStation here(fixture, station_a);
    QTRY_VERIFY_WITH_TIMEOUT(here.listening(), 10000);
    const TStationRun checkout =
        run_station(fixture, {QStringLiteral("checkout"), QStringLiteral("--user"),
                              QStringLiteral("K. Osei"), QStringLiteral("7")});
    QVERIFY2(checkout.status == 0, qPrintable(checkout.err));
    QTRY_VERIFY_WITH_TIMEOUT(here.output().contains(QLatin1String("refreshin")), 10000);
    // Lets any pending event run before the checks, so "nothing heard" is tested after the request
    // had its chance.
    QCoreApplication::processEvents();
    QCOMPARE(RefreshTerminal, nullptr);
    QCOMPARE(TProgram::listed(), QList<int>{2});
    MainForm->RefreshButtonClick(); // the check-out was made, only not heard
    QCOMPARE(TProgram::listed(), (QList<int>{2, 7}));
}

void TestAutoRefresh::started_at_start_and_on_save_once()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    {
        TProgram program(fixture, false);
        QCOMPARE(RefreshTerminal, nullptr);
        QCOMPARE(TProgram::link_text(), QStringLiteral("Auto refresh: off"));
        // Saving with auto refresh on starts the terminal without a restart.
        TProgram::save_settings(true);
        QPointer<TMailslotTerminal> started = RefreshTerminal;
        QVERIFY(started);
        QCOMPARE(TProgram::link_text(), QStringLiteral("Auto refresh: on"));
        // A second save with the same choice keeps the same terminal, not a new one.
        TProgram::save_settings(true);
        QCOMPARE(RefreshTerminal, started.data());
        TProgram::save_settings(false);
        QCOMPARE(RefreshTerminal, nullptr);
        QVERIFY(!started); // destroyed, not only forgotten
        QCOMPARE(TProgram::link_text(), QStringLiteral("Auto refresh: off"));
    }
    {
        TProgram program(fixture, true);
        QPointer<TMailslotTerminal> started = RefreshTerminal;
        QVERIFY(started);
        QCOMPARE(started->parent(), MainForm);
        // The terminal's parent is the main window, its mailslot is "CheckOut", and it polls every
        // 2500 ms.
        QCOMPARE(started->MailslotName(), QStringLiteral("CheckOut"));
        QCOMPARE(started->Interval(), 2500u);
        // The server's socket is open and bound with no network error, so the link reaches other
        // computers.
        QVERIFY(started->MsServer()->Handle() >= 0);
        QVERIFY(started->MsServer()->NetworkError().isEmpty());
        QCOMPARE(TProgram::link_text(), QStringLiteral("Auto refresh: on"));
        // In the row under the list, at its right end.
        const QLabel *label = MainForm->LinkStatusLabel;
        QVERIFY(label->isVisible());
        // The label sits below the grid and reaches into the window's right quarter.
        QVERIFY(label->geometry().top() >= MainForm->TMSFMXGrid1->geometry().bottom());
        QVERIFY(label->geometry().right() > MainForm->width() * 3 / 4);
        TProgram::save_settings(true);
        QCOMPARE(RefreshTerminal, started.data());
        delete MainForm; // the main window's destruction stops the link
        MainForm = nullptr;
        // The other windows' pointers are cleared too, since they were deleted with the main
        // window and the fixture must not use them again.
        SettingsForm = nullptr; // the dialogs went with their parent
        AboutBox = nullptr;
        QCOMPARE(RefreshTerminal, nullptr);
        QVERIFY(!started);
    }
}

void TestAutoRefresh::payload_decides_refresh_data()
{
    // The rows show that a refresh follows a lowercase "refreshin" or "refreshout" anywhere in the
    // payload, with or without the zero byte, from any sender but this terminal's own id. Capitals
    // and empty payloads do not trigger one.
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("own");
    QTest::addColumn<bool>("refreshes");
    QTest::newRow("request with its zero byte") << QByteArray("refreshin", 10) << false << true;
    QTest::newRow("in capitals") << QByteArray("REFRESHIN", 10) << false << false;
    QTest::newRow("capital first letter") << QByteArray("Refreshin") << false << false;
    QTest::newRow("inside a longer text")
        << QByteArray("station 3: refreshin now") << false << true;
    QTest::newRow("after an 8-bit byte") << QByteArray("\xA7refreshin") << false << true;
    QTest::newRow("another counter's check-in") << QByteArray("refreshout", 11) << false << true;
    QTest::newRow("check-in in capitals") << QByteArray("REFRESHOUT", 11) << false << false;
    QTest::newRow("our own broadcast") << QByteArray("refreshout", 11) << true << false;
    QTest::newRow("our own id, a request") << QByteArray("refreshin", 10) << true << false;
    QTest::newRow("empty") << QByteArray() << false << false;
}

void TestAutoRefresh::payload_decides_refresh()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, own);
    QFETCH(bool, refreshes);
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {1});
    TProgram program(fixture, true);
    QVERIFY(RefreshTerminal);
    RefreshTerminal->SetInterval(50); // the path is the same, the wait shorter
    add_gages(fixture, {2});          // behind the list's back

    // The static id goes up by one for every row, so each row's frame comes from a sender not yet
    // in ListSenders. The first row uses 0xA001.
    static quint32 sender = 0xA000;
    ++sender;
    // Own rows send with this terminal's id, which the terminal must ignore.
    if (own)
        sender = RefreshTerminal->UniqueId();
    broadcast_frame(sender, payload);
    // The frame counts as handled once its sender shows up in ListSenders. Only then is the list
    // compared: gage 2 is listed only if the frame caused a re-read.
    const auto heard = [] {
        return std::any_of(RefreshTerminal->ListSenders().begin(),
                           RefreshTerminal->ListSenders().end(),
                           [](const TSender &s) { return s.Id == sender; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(heard(), 10000);
    QCOMPARE(TProgram::listed(), (refreshes ? QList<int>{1, 2} : QList<int>{1}));
}

void TestAutoRefresh::two_stations_follow_each_other()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {1, 2, 3});
    add_gages(fixture, {5}, 0);
    TProgram program(fixture, true);
    QVERIFY(RefreshTerminal);

    // A check-out at station B appears here within one interval.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const TStationRun checkout =
        run_station(fixture, {QStringLiteral("checkout"), QStringLiteral("--user"),
                              QStringLiteral("K. Osei"), QStringLiteral("5")});
    QVERIFY2(checkout.status == 0, qPrintable(checkout.err));
    QVERIFY(checkout.out.contains(QLatin1String("sent refreshin to CheckOut")));
    QTRY_COMPARE_WITH_TIMEOUT(TProgram::listed(), (QList<int>{1, 2, 3, 5}), heard_within_ms);
    const int row = int(TProgram::listed().indexOf(5)) + 1;
    // The checked-out gage's row shows the user given to the station's checkout.
    QCOMPARE(MainForm->TMSFMXGrid1->Cells(TGageTable::colGageUser, row).toString(),
             QStringLiteral("K. Osei"));
    const QString stored =
        TDataFolderFixture::exec(
            fixture.gages_path(),
            QStringLiteral("SELECT CheckedOutDate FROM GageMaster WHERE Gage_ID = 5"))
            .value(0)
            .toString();
    // The stored date must parse in this format and fall between the start of the run and now.
    const QDateTime date = QDateTime::fromString(stored, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY2(date.isValid() && date >= before && date <= QDateTime::currentDateTime(),
             qPrintable(stored));

    // Two quick check-ins here reach station B as two consecutive requests.
    TListeningStation station(fixture);
    QTRY_VERIFY_WITH_TIMEOUT(station.listening(), 10000);
    TProgram::check_in(1);
    TProgram::check_in(3);
    QCOMPARE(TProgram::listed(), (QList<int>{2, 5}));
    QTRY_COMPARE_WITH_TIMEOUT(station.frames().size(), 2, 10000);
    const QList<TFrame> frames = station.frames();
    // Each check-in sends "refreshout" followed by a zero byte, printed by the listener as
    // backslash 0.
    QCOMPARE(frames[0].payload, QStringLiteral("refreshout\\0"));
    QCOMPARE(frames[1].payload, QStringLiteral("refreshout\\0"));
    QCOMPARE(frames[0].sender, RefreshTerminal->UniqueId());
    QCOMPARE(frames[1].sender, frames[0].sender);
    // Both come from this terminal, with consecutive message numbers.
    QCOMPARE(frames[1].number, frames[0].number + 1);
}

void TestAutoRefresh::failed_broadcast_leaves_the_check_in_complete()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {1, 2});
    TProgram program(fixture, true);
    QVERIFY(RefreshTerminal);
    // A receiver that cannot be found makes the write fail.
    RefreshTerminal->SetReceiver(rcDomainOrComputer);
    RefreshTerminal->SetReceiverName(QStringLiteral("no-such-station.invalid"));
    TPlainMessageCapture messages;
    TProgram::check_in(1);
    // The failed write is reported once, in a message box, and the check-in is not undone.
    QCOMPARE(messages.texts(),
             QStringList{QStringLiteral("Quenby program not found\nto send refresh message "
                                        "to.\nMay need to turn off auto refresh in settings")});
    QCOMPARE(TProgram::listed(), QList<int>{2});
    // The check-in row is in the checked-in table even though the broadcast failed.
    QCOMPARE(TDataFolderFixture::exec(fixture.checked_path(),
                                      QStringLiteral("SELECT GageID FROM Brenmoor")),
             QVariantList{1});
    const QString error = TProgram::link_text();
    // The status keeps the write error until a later send succeeds.
    QVERIFY2(error.startsWith(QLatin1String("Auto refresh: error (Cannot write to ")) &&
                 error.contains(QLatin1String("not found")),
             qPrintable(error));

    // The next check-in that goes out puts the status right again.
    RefreshTerminal->SetReceiver(rcPrimaryDomain);
    messages.clear();
    TProgram::check_in(2);
    QVERIFY(messages.texts().isEmpty());
    QCOMPARE(TProgram::link_text(), QStringLiteral("Auto refresh: on"));
}

void TestAutoRefresh::station_beside_the_program_still_sends()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {1});
    add_gages(fixture, {6}, 0);
    TProgram program(fixture, true);
    QVERIFY(RefreshTerminal);

    // The program owns "CheckOut" here; the station cannot, and sends anyway.
    const TStationRun checkout = run_station(fixture,
                                             {QStringLiteral("checkout"), QStringLiteral("--user"),
                                              QStringLiteral("K. Osei"), QStringLiteral("6")},
                                             station_a);
    QVERIFY2(checkout.status == 0, qPrintable(checkout.err));
    // The station could not take "CheckOut" but still sent, and this program picked the request up
    // within an interval.
    QTRY_COMPARE_WITH_TIMEOUT(TProgram::listed(), (QList<int>{1, 6}), heard_within_ms);
}

void TestAutoRefresh::one_computer_without_port_138()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {1, 2});
    add_gages(fixture, {8}, 0);
    // Optional, so the program can be started inside the scope where port 138 is withheld and
    // still outlive that scope.
    std::optional<TProgram> program;
    {
        // Port 138 is withheld only while this object lives, so it affects the terminal's start-up
        // bind.
        const TWithoutPort138 without_port;
        QVERIFY(without_port.active());
        program.emplace(fixture, true);
    }
    QVERIFY(RefreshTerminal);
    QCOMPARE(TProgram::link_text(),
             this_computer_only.arg(QLatin1String("cannot bind UDP port 138: Permission denied")));
    RefreshTerminal->SetInterval(50); // the path is the same, the wait shorter
    // From here on, every frame the terminal takes is recorded in order.
    const auto &heard = TProgram::count_frames();

    // A check-out station and a scripted check-in on this computer, neither
    // with the port either: each frame is heard, once.
    const TStationRun checkout = run_station(fixture,
                                             {QStringLiteral("checkout"), QStringLiteral("--user"),
                                              QStringLiteral("K. Osei"), QStringLiteral("8")},
                                             station_a, false);
    QVERIFY2(checkout.status == 0, qPrintable(checkout.err));
    // The station reports the missing port on stderr but still exits with 0 and sends.
    QVERIFY2(checkout.err.contains(QLatin1String("Permission denied")), qPrintable(checkout.err));
    QTRY_COMPARE_WITH_TIMEOUT(TProgram::listed(), (QList<int>{1, 2, 8}), heard_within_ms);
    const TStationRun checkin = run_admin(
        fixture,
        {QStringLiteral("checkin"), QStringLiteral("--user"), operator_name, QStringLiteral("2")},
        station_a, false);
    QVERIFY2(checkin.status == 0, qPrintable(checkin.err));
    // The admin check-in prints what it did, then the broadcast it sent.
    QCOMPARE(checkin.out, QStringLiteral("2 checked in\nsent refreshout to CheckOut\n"));
    TProgram::check_in(1); // and this program hears its own broadcast
    QCOMPARE(TProgram::listed(), QList<int>{8});
    // Three frames: the station's request, the admin tool's broadcast and this program's own. Each
    // is heard exactly once.
    QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 3, heard_within_ms);
    // A frame sent after them arrives after any copy of theirs.
    broadcast_frame(0x5eed, "marker");
    QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 4, heard_within_ms);
    QCOMPARE(heard[3].first, 0x5eedu);
    QCOMPARE(heard[2].first, RefreshTerminal->UniqueId());
    // Each of the three came from a different sender.
    QVERIFY(heard[0].first != heard[1].first && heard[1].first != heard[2].first);
    // Every sender's first message has number 1, so a second copy of any frame would show up as a
    // fourth entry.
    for (const auto &frame : heard)
        QCOMPARE(frame.second, 1);
}

void TestAutoRefresh::stations_on_one_computer_without_port_138()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {1});
    add_gages(fixture, {9}, 0);
    // The station reads the auto-refresh choice from the settings, so it is saved before it
    // starts.
    save_auto_refresh(true);
    TListeningStation station(fixture, station_a, false);
    QTRY_VERIFY_WITH_TIMEOUT(station.listening(), 10000);
    // The listener warns on stderr that, without the port, only stations on this computer are
    // heard.
    QTRY_VERIFY2(station.errors().contains(QLatin1String(
                     "only stations on this computer are heard: Mailslot \\\\.\\mailslot\\CheckOut "
                     "hears no other computers: cannot bind UDP port 138: Permission denied")),
                 qPrintable(station.errors()));

    const TStationRun checkout = run_station(fixture,
                                             {QStringLiteral("checkout"), QStringLiteral("--user"),
                                              QStringLiteral("K. Osei"), QStringLiteral("9")},
                                             station_a, false);
    QVERIFY2(checkout.status == 0, qPrintable(checkout.err));
    const TStationRun checkin = run_admin(
        fixture,
        {QStringLiteral("checkin"), QStringLiteral("--user"), operator_name, QStringLiteral("1")},
        station_a, false);
    QVERIFY2(checkin.status == 0, qPrintable(checkin.err));
    // A frame sent after them arrives after any copy of theirs.
    broadcast_frame(0x5eed, "marker");
    QTRY_VERIFY_WITH_TIMEOUT(station.output().contains(QLatin1String("marker")), 10000);
    const QList<TFrame> frames = station.frames();
    // Exactly the two admin frames and the marker arrive: no frame is doubled.
    QCOMPARE(frames.size(), 3);
    QCOMPARE(frames[2].sender, 0x5eedu);
    QCOMPARE(frames[0].payload, QStringLiteral("refreshin\\0"));
    QCOMPARE(frames[1].payload, QStringLiteral("refreshout\\0"));
    QVERIFY(frames[0].sender != frames[1].sender);
}

void TestAutoRefresh::computer_without_broadcast_interface()
{
    const TBareNamespace bare; // only a loopback, and that is down
    // The test needs the bare namespace to be active; without it the status below would differ.
    QVERIFY(bare.active());
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {1, 2});
    TProgram program(fixture, true);
    QVERIFY(RefreshTerminal);
    const QString status =
        this_computer_only.arg(QLatin1String("no IPv4 interface with a broadcast address is up"));
    QCOMPARE(TProgram::link_text(), status);
    RefreshTerminal->SetInterval(50);
    const auto &heard = TProgram::count_frames();

    // Check-ins go on without a box each time; the broadcast reaches this computer.
    TPlainMessageCapture messages;
    TProgram::check_in(1);
    TProgram::check_in(2);
    // Messages are joined into the failure text, so an unexpected box shows what it said.
    QVERIFY2(messages.texts().isEmpty(), qPrintable(messages.texts().join(QLatin1Char('|'))));
    QCOMPARE(TProgram::listed(), QList<int>{});
    QCOMPARE(TDataFolderFixture::exec(fixture.checked_path(),
                                      QStringLiteral("SELECT GageID FROM Brenmoor ORDER BY ID")),
             (QVariantList{1, 2}));
    QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 2, heard_within_ms);
    // Both are this terminal's own frames, numbered 1 then 2 in the order of the check-ins.
    QCOMPARE(heard[0], std::make_pair(RefreshTerminal->UniqueId(), 1));
    QCOMPARE(heard[1], std::make_pair(RefreshTerminal->UniqueId(), 2));
    // The status keeps the reason it reaches only this computer, even after sends that worked.
    QCOMPARE(TProgram::link_text(), status);
}

void TestAutoRefresh::admin_checkin_notifies_the_stations()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {1, 2, 3});
    TListeningStation station(fixture);
    QTRY_VERIFY_WITH_TIMEOUT(station.listening(), 10000);

    const QString user = QStringLiteral("--user");
    const QString no_notify = QStringLiteral("--no-notify");
    // One admin check-in per row. A row sends a frame only when auto refresh is on and --no-notify
    // is absent, wherever that flag stands among the arguments.
    const struct
    {
        bool auto_refresh;
        QStringList arguments;
        bool sends;
    } runs[] = {
        {true, {user, operator_name, QStringLiteral("1")}, true},
        {true, {user, operator_name, QStringLiteral("2"), no_notify}, false},
        {true, {no_notify, user, operator_name, QStringLiteral("99")}, false},
        {false, {user, operator_name, QStringLiteral("3")}, false},
    };
    for (const auto &run : runs) {
        // The admin tool reads the auto-refresh choice from the settings file on each run.
        save_auto_refresh(run.auto_refresh);
        const TStationRun checkin =
            run_admin(fixture, QStringList{QStringLiteral("checkin")} + run.arguments, station_a);
        // Only a finished run is required, not exit code 0, because gage 99 does not exist.
        QVERIFY2(checkin.status >= 0, qPrintable(run.arguments.join(QLatin1Char(' '))));
        QCOMPARE(checkin.out.contains(QLatin1String("sent refreshout to CheckOut")), run.sends);
    }
    QCOMPARE(TDataFolderFixture::exec(fixture.checked_path(),
                                      QStringLiteral("SELECT GageID FROM Brenmoor ORDER BY ID")),
             (QVariantList{1, 2, 3})); // gage 99 does not exist: no row
    // A frame sent after the check-ins arrives after anything they sent.
    broadcast_frame(0x5eed, "marker");
    QTRY_VERIFY_WITH_TIMEOUT(station.output().contains(QLatin1String("marker")), 10000);
    const QList<TFrame> frames = station.frames();
    // Only the first run sent, so there is one check-in frame, numbered 1 in that run's process,
    // followed by the marker.
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames[0].payload, QStringLiteral("refreshout\\0"));
    QCOMPARE(frames[0].number, 1);
    QCOMPARE(frames[1].sender, 0x5eedu);
}

void TestAutoRefresh::a_lend_reaches_counters_and_check_out_stations()
{
    // Counter A and station B share the databases; gages 1 and 2 are in the
    // crib. B lends gage 1, A lends gage 2 in its Lend window, B takes gage 2
    // back: each list follows, the lend log and the log hold one row each.
    TDataFolderFixture fixture;
    fixture.create_databases();
    // Both gages start in the crib, not checked out.
    add_gages(fixture, {1, 2}, 0);
    TProgram program(fixture, true);
    QVERIFY(RefreshTerminal);
    TListeningStation station(fixture);
    QTRY_VERIFY_WITH_TIMEOUT(station.listening(), 10000);

    const TStationRun at_b = run_admin(fixture,
                                       {QStringLiteral("checkout"), QStringLiteral("--worker"),
                                        QStringLiteral("K. Osei"), QStringLiteral("--user"),
                                        QStringLiteral("B. Nguyen"), QStringLiteral("1")},
                                       station_b);
    QVERIFY2(at_b.status == 0, qPrintable(at_b.err));
    // A lend by the station sends both kinds of request, refreshin first.
    QCOMPARE(at_b.out, QStringLiteral("1 SN-1 lent to K. Osei\nsent refreshin to CheckOut\n"
                                      "sent refreshout to CheckOut\n"));
    QTRY_COMPARE_WITH_TIMEOUT(TProgram::listed(), QList<int>{1}, heard_within_ms);

    show_lend();
    QVERIFY(LendForm && LendForm->isVisible());
    // The crib shows only gage 2, since gage 1 is lent.
    QCOMPARE(LendForm->CribTable->rowCount(), 1);
    LendForm->WorkerEdit->setText(QStringLiteral("J. Alvarez"));
    MainForm->UserComboBox->setCurrentText(operator_name);
    // The gage is chosen by its serial, as a scanner would enter it.
    LendForm->ScanCode(QStringLiteral("SN-2"));
    LendForm->OutButtonClick();
    QVERIFY2(LendForm->ConfirmationLabel->text().startsWith(QStringLiteral("Lent 1 gage to J. "
                                                                           "Alvarez")),
             qPrintable(LendForm->ConfirmationLabel->text()));
    // The lend shows in this program's list and leaves the crib table empty, without waiting for a
    // frame.
    QCOMPARE(TProgram::listed(), (QList<int>{1, 2}));
    QCOMPARE(LendForm->CribTable->rowCount(), 0);
    // Station B hears the counters' word, then the check-out stations'.
    QTRY_COMPARE_WITH_TIMEOUT(station.frames().size(), 4, 10000);
    const QList<TFrame> frames = station.frames();
    QCOMPARE(frames[2].payload, QStringLiteral("refreshin\\0"));
    QCOMPARE(frames[3].payload, QStringLiteral("refreshout\\0"));
    // Frames 0 and 1 are the station's own lend. Frames 2 and 3 come from this program's terminal.
    QCOMPARE(frames[2].sender, RefreshTerminal->UniqueId());
    QCOMPARE(frames[3].sender, frames[2].sender);

    const TStationRun back = run_admin(fixture,
                                       {QStringLiteral("checkin"), QStringLiteral("--user"),
                                        QStringLiteral("B. Nguyen"), QStringLiteral("2")},
                                       station_b);
    QVERIFY2(back.status == 0, qPrintable(back.err));
    QTRY_COMPARE_WITH_TIMEOUT(TProgram::listed(), QList<int>{1}, heard_within_ms);
    // The crib table is re-read on the frame too, not only the main list.
    QTRY_COMPARE_WITH_TIMEOUT(LendForm->CribTable->rowCount(), 1, heard_within_ms);
    QCOMPARE(TDataFolderFixture::exec(
                 fixture.checked_path(),
                 QStringLiteral("SELECT GageID || '|' || Worker || '|' || Operator FROM "
                                "QuenbyLends ORDER BY ID")),
             (QVariantList{QStringLiteral("1|K. Osei|B. Nguyen"),
                           QStringLiteral("2|J. Alvarez|") + operator_name}));
    // The lent gage checked back in carries the checking user and the worker who held it.
    QCOMPARE(TDataFolderFixture::exec(
                 fixture.checked_path(),
                 QStringLiteral("SELECT GageID || '|' || GageUser || '|' || HeldBy FROM Brenmoor")),
             QVariantList{QStringLiteral("2|B. Nguyen|J. Alvarez")});
}

void TestAutoRefresh::second_copy_hears_through_the_first()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {1});
    add_gages(fixture, {4}, 0);
    TProgram program(fixture, true);
    QPointer<TMailslotTerminal> first = RefreshTerminal;
    QVERIFY(first);

    QProcess second;
    second.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--second-copy"), fixture.folder()});
    // The second copy starts its own program objects, so it is given a longer wait.
    QVERIFY(second.waitForFinished(60000));
    const QString out = QString::fromUtf8(second.readAllStandardOutput());
    QCOMPARE(second.exitCode(), 0);
    // No crash window: the second copy hears through the first and says so.
    QVERIFY2(out.contains(QLatin1String("report: \n")), qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("terminal: set")), qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("sent: 1")), qPrintable(out));
    // The process named is this test process, which holds the first copy's terminal.
    QVERIFY2(
        out.contains(QStringLiteral("status: Auto refresh: on through the counter of process %1")
                         .arg(QCoreApplication::applicationPid())),
        qPrintable(out));

    // The first copy still owns the mailslot and acts on requests.
    QCOMPARE(RefreshTerminal, first.data());
    const TStationRun checkout =
        run_station(fixture, {QStringLiteral("checkout"), QStringLiteral("--user"),
                              QStringLiteral("K. Osei"), QStringLiteral("4")});
    QVERIFY2(checkout.status == 0, qPrintable(checkout.err));
    // A request from station B still reaches the first copy, which re-reads its list.
    QTRY_COMPARE_WITH_TIMEOUT(TProgram::listed(), (QList<int>{1, 4}), heard_within_ms);
}

void TestAutoRefresh::three_counters_follow_each_other()
{
    // A third namespace is needed for the admin tool on computer C.
    const QString station_c = qEnvironmentVariable("QUENBY_THIRD_NETNS");
    QVERIFY2(!station_c.isEmpty(), "run through in_netns.sh --third-station");
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {1, 2, 3, 4, 5, 6});
    save_users({operator_name});
    save_auto_refresh(true);

    // Two counters on computer A, the second hearing through the first; one on B.
    TCounter a1(fixture, station_a);
    // a1 must be on before a2 starts, so that a2 finds the mailslot taken and goes through a1.
    QTRY_COMPARE_WITH_TIMEOUT(a1.last(QStringLiteral("status")), QStringLiteral("Auto refresh: on"),
                              20000);
    TCounter a2(fixture, station_a);
    TCounter b(fixture, station_b);
    const QString through = QStringLiteral("Auto refresh: on through the counter of process %1");
    // a1 runs under nsenter, which execs the counter: the same process.
    QTRY_COMPARE_WITH_TIMEOUT(a2.last(QStringLiteral("status")), through.arg(a1.pid()), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(b.last(QStringLiteral("status")), QStringLiteral("Auto refresh: on"),
                              20000);
    TCounter *counters[] = {&a1, &a2, &b};
    for (TCounter *counter : counters) {
        // No counter produced a crash report, and each counter read all six gages at start-up.
        QCOMPARE(counter->count(QStringLiteral("report")), 0); // no crash window
        QTRY_COMPARE(counter->last(QStringLiteral("listed")), QStringLiteral("1,2,3,4,5,6"));
    }

    // Each counter checks a gage in; the others follow within an interval, and
    // it does not read its list again for its own request coming back.
    QList<int> listed{1, 2, 3, 4, 5, 6};
    int gage = 0;
    for (TCounter *counter : counters) {
        const qsizetype reads = counter->count(QStringLiteral("listed"));
        // The counters check in gages 1, 2 and 3 in turn: a1 gage 1, a2 gage 2, b gage 3.
        listed.removeOne(++gage);
        counter->check_in(gage);
        for (TCounter *other : counters) {
            QTRY_COMPARE_WITH_TIMEOUT(other->last(QStringLiteral("listed")), listed_text(listed),
                                      heard_within_ms);
        }
        // Its own request arrived (the marker), and the check-in's own read is the only one.
        QTRY_VERIFY_WITH_TIMEOUT(
            counter->last(QStringLiteral("heard")).endsWith(QLatin1String(" own")),
            heard_within_ms);
        // Exactly one more read: the check-in's own. Its request coming back did not cause
        // another.
        QCOMPARE(counter->count(QStringLiteral("listed")), reads + 1);
    }

    // quenby-admin checkin on computer C reaches all three.
    const TStationRun checkin = run_admin(
        fixture,
        {QStringLiteral("checkin"), QStringLiteral("--user"), operator_name, QStringLiteral("4")},
        station_c);
    QVERIFY2(checkin.status == 0, qPrintable(checkin.err));
    // The admin tool's output names the check-in and its broadcast.
    QCOMPARE(checkin.out, QStringLiteral("4 checked in\nsent refreshout to CheckOut\n"));
    listed.removeOne(4);
    for (TCounter *counter : counters)
        QTRY_COMPARE_WITH_TIMEOUT(counter->last(QStringLiteral("listed")), listed_text(listed),
                                  heard_within_ms);

    // The first counter ends: the second takes the mailslot over within an
    // interval, reads its list once for what it may have missed, and hears
    // station B from then on.
    const qsizetype reads = a2.count(QStringLiteral("listed"));
    a1.quit();
    QTRY_COMPARE_WITH_TIMEOUT(a2.last(QStringLiteral("status")), QStringLiteral("Auto refresh: on"),
                              heard_within_ms);
    // After taking over, a2 reads its list once, for anything it may have missed.
    QTRY_COMPARE(a2.count(QStringLiteral("listed")), reads + 1);
    // A check-in at station B now reaches a2 directly.
    b.check_in(5);
    listed.removeOne(5);
    QTRY_COMPARE_WITH_TIMEOUT(a2.last(QStringLiteral("listed")), listed_text(listed),
                              heard_within_ms);
}

int main(int argc, char *argv[])
{
    // Runs without a display unless the environment chooses a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Child modes use three arguments. They are given argc 1 so their application sees no test
    // options.
    if (argc == 3 && qstrcmp(argv[1], "--second-copy") == 0)
        return run_second_copy(1, argv, QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], "--counter") == 0)
        return run_counter(1, argv, QString::fromLocal8Bit(argv[2]));
    // The application exists before qExec runs the slots; the tests build windows and processes on
    // it.
    TApplication app(argc, argv);
    TestAutoRefresh test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_autorefresh.moc"
