// The real program at the counter: Quenby runs in a real X server (Xvfb)
// and gets real key events from xdotool, as from a barcode scanner that types
// the code and presses Enter. The shared data folder /srv/Orrintek/Tarnwell/
// is the test's own: /srv is replaced for the program in a mount namespace.
// The test itself is an X client of the same server, to see the program's
// window.

#include "Fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int window_timeout_ms = 60000;
constexpr int action_timeout_ms = 30000;

// Every process the test starts ends with it, whatever ends the test.
void die_with_the_test()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// Xvfb on a display it finds free itself, for the life of the test process.
class TXvfb
{
public:
    TXvfb()
    {
        int pipe_fds[2];
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            die_with_the_test();
            ::dup2(pipe_fds[1], 3); // -displayfd writes the display's number here
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
                     "1280x1024x24", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(pipe_fds[1]);
        QByteArray number;
        pollfd wait{pipe_fds[0], POLLIN, 0};
        char c = 0;
        while (m_pid > 0 && ::poll(&wait, 1, 30000) == 1 && ::read(pipe_fds[0], &c, 1) == 1 &&
               c != '\n')
            number += c;
        ::close(pipe_fds[0]);
        if (!number.isEmpty())
            m_display = ':' + number;
    }
    ~TXvfb()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    TXvfb(const TXvfb &) = delete;
    TXvfb &operator=(const TXvfb &) = delete;

    // Empty when the server did not start.
    QByteArray display() const { return m_display; }

private:
    pid_t m_pid = -1;
    QByteArray m_display;
};

QProcessEnvironment x_environment(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    return environment;
}

// Runs xdotool; false when it fails or finds nothing.
bool xdotool(const QStringList &arguments, QString *printed = nullptr)
{
    QProcess process;
    process.setChildProcessModifier(die_with_the_test);
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(action_timeout_ms)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (printed)
        *printed = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The visible windows whose title is exactly the name.
QList<quint64> windows_named(const QString &name)
{
    QString printed;
    QList<quint64> ids;
    if (!xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--name"), QLatin1Char('^') + name + QLatin1Char('$')},
                 &printed))
        return ids;
    for (const QString &line : printed.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        ids << line.toULongLong();
    return ids;
}

// Light pixels: text and marks on the black look.
int light_pixels(const QImage &image, const QRect &area)
{
    const QRect inside = area & image.rect();
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += qGray(image.pixel(x, y)) > 0x80;
    return count;
}

// Pixels of the selected rows' fill.
int selected_pixels(const QImage &image, const QRect &area)
{
    const QRect inside = area & image.rect();
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += (image.pixel(x, y) & 0xFFFFFF) == 0xFFDEAD;
    return count;
}

// Below the top band: the list's heading, the list and the status row.
QRect list_area(const QImage &window)
{
    return QRect(0, 150, window.width(), window.height() - 150);
}

// The status row's left half, where the check-in is confirmed.
QRect confirmation_area(const QImage &window)
{
    return QRect(0, window.height() - 40, window.width() / 2, 38);
}

// The crib's data folder, as /srv/Orrintek/Tarnwell/ shows it to the program.
struct TCrib
{
    TCrib()
    {
        fixture.create_databases();
        QDir(srv.path()).mkpath(QStringLiteral("Orrintek"));
        QFile::link(QDir(fixture.folder()).absolutePath(),
                    srv.path() + QStringLiteral("/Orrintek/Tarnwell"));
        QDir(home.path()).mkpath(QStringLiteral("."));
    }

    void write_settings(const QByteArray &text) const
    {
        QFile file(fixture.folder() + QStringLiteral("CheckIn.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QList<int> ids(const QString &path, const QString &sql) const
    {
        QList<int> result;
        for (const QVariant &value : TDataFolderFixture::exec(path, sql))
            result << value.toInt();
        return result;
    }
    QList<int> out_ids() const
    {
        return ids(fixture.gages_path(),
                   QStringLiteral("SELECT Gage_ID FROM GageMaster WHERE CheckedOut = 1 "
                                  "ORDER BY Gage_ID"));
    }
    QList<int> logged_ids(const QString &user) const
    {
        return ids(fixture.checked_path(),
                   QStringLiteral("SELECT GageID FROM Brenmoor WHERE GageUser = '%1' ORDER BY ID")
                       .arg(user));
    }

    TDataFolderFixture fixture;
    QTemporaryDir srv;
    QTemporaryDir home;
};

// The program on the crib's data folder, until the object goes.
class TQuenby
{
public:
    explicit TQuenby(const TCrib &crib)
    {
        m_process.setChildProcessModifier(die_with_the_test);
        m_process.setProcessEnvironment(x_environment(crib.home.path()));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("unshare"),
                        {QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
                         QStringLiteral("mount --bind \"$0\" /srv && exec \"$@\""), crib.srv.path(),
                         QStringLiteral(QUENBY_PROGRAM)});
    }
    ~TQuenby()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    TQuenby(const TQuenby &) = delete;
    TQuenby &operator=(const TQuenby &) = delete;

    // Waits for the main window, painted with the list, and gives it the
    // keyboard. False when it never comes.
    bool wait_for_window()
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < window_timeout_ms && m_process.state() != QProcess::NotRunning) {
            const QList<quint64> found = windows_named(QStringLiteral("Quenby"));
            m_window = found.value(0);
            if (m_window) {
                const QImage shot = image();
                if (light_pixels(shot, list_area(shot)) > 100)
                    break;
            }
            m_window = 0;
            QTest::qWait(200);
        }
        return m_window && xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                    QString::number(m_window)});
    }

    QString output() { return QString::fromLocal8Bit(m_process.readAll()); }

    // As a scanner or a person types: the characters, one by one.
    void type(const QString &text) const
    {
        QVERIFY(xdotool(
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text}));
    }
    void key(const QString &name) const { QVERIFY(xdotool({QStringLiteral("key"), name})); }
    // As a barcode scanner types: the whole code and Enter, 10 ms apart.
    void scan(const QString &code) const
    {
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"),
                         code + QLatin1Char('\r')}));
    }
    // Clicks the list's first row; false when the list shows none.
    bool click_first_row() const
    {
        const QImage shot = image();
        const QRect list = list_area(shot);
        // The list's header is the first band drawn in the header's grey
        // (its first columns, at least, are as wide as this).
        const auto header_row = [&shot](int y) {
            int grey = 0;
            for (int x = 20; x < 220; ++x)
                grey += (shot.pixel(x, y) & 0xFFFFFF) == 0x202020;
            return grey > 100;
        };
        int y = list.top();
        while (y < list.bottom() && !header_row(y))
            ++y;
        while (y < list.bottom() && header_row(y))
            ++y;
        if (y >= list.bottom())
            return false;
        return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"),
                        QString::number(m_window), QStringLiteral("60"), QString::number(y + 10),
                        QStringLiteral("click"), QStringLiteral("1")});
    }

    QImage image() const
    {
        return QGuiApplication::primaryScreen()->grabWindow(WId(m_window)).toImage();
    }
    int confirmation_pixels() const
    {
        const QImage shot = image();
        return light_pixels(shot, confirmation_area(shot));
    }

private:
    QProcess m_process;
    quint64 m_window = 0;
};

void add_gage(const TCrib &crib, int id, const QString &serial, int checked_out = 1)
{
    crib.fixture.add_gage(
        {id, serial, checked_out ? QStringLiteral("K. Brennan") : QStringLiteral(""), checked_out});
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void scan_two_serials_and_check_in();
    void selection_survives_a_station_check_out();
    void clicked_row_is_not_checked_in_with_scans();
    void unknown_code_leaves_the_box_ready();
    void scan_over_a_message_box_is_kept();
    void scans_while_the_database_is_busy_are_kept();
};

void TestEndToEnd::initTestCase()
{
    QVERIFY2(QFileInfo(QStringLiteral("/srv")).isDir(),
             "the test stands a folder of its own in for /srv, which this machine lacks");
    QVERIFY2(xdotool({QStringLiteral("version")}),
             "xdotool is missing: scripts/install-deps.sh installs it");
}

void TestEndToEnd::scan_two_serials_and_check_in()
{
    TCrib crib;
    crib.write_settings("[Users]\r\nAnn Lee=\r\nBob Smith=\r\n");
    add_gage(crib, 18, QStringLiteral("CAL-000018"));
    add_gage(crib, 37, QStringLiteral("TPG-000037"));
    add_gage(crib, 61, QStringLiteral("IND-000061"));
    TQuenby quenby(crib);
    QVERIFY2(quenby.wait_for_window(), qPrintable(quenby.output()));

    // The operator box has the keyboard first: "B" picks Bob Smith; Tab goes
    // on to the scan box.
    quenby.type(QStringLiteral("B"));
    quenby.key(QStringLiteral("Tab"));
    quenby.type(QStringLiteral("cal-000018"));
    quenby.key(QStringLiteral("Return"));
    quenby.type(QStringLiteral("TPG-000037"));
    quenby.key(QStringLiteral("Return"));
    QCOMPARE(quenby.confirmation_pixels(), 0);
    // Enter on the empty box checks in.
    quenby.key(QStringLiteral("Return"));

    QTRY_COMPARE_WITH_TIMEOUT(crib.out_ids(), QList<int>{61}, action_timeout_ms);
    QCOMPARE(crib.logged_ids(QStringLiteral("Bob Smith")), (QList<int>{18, 37}));
    QTRY_VERIFY_WITH_TIMEOUT(quenby.confirmation_pixels() > 100, action_timeout_ms);
    // No message box came up.
    QCOMPARE(windows_named(QStringLiteral("Brenmoor")), QList<quint64>());
}

void TestEndToEnd::selection_survives_a_station_check_out()
{
    TCrib crib;
    crib.write_settings("[CheckIn]\r\nAutoRefresh=1\r\n[Users]\r\nBob Smith=\r\n");
    add_gage(crib, 18, QStringLiteral("CAL-000018"));
    add_gage(crib, 37, QStringLiteral("TPG-000037"));
    add_gage(crib, 61, QStringLiteral("IND-000061"));
    add_gage(crib, 99, QStringLiteral("MIC-000099"), 0);
    TQuenby quenby(crib);
    QVERIFY2(quenby.wait_for_window(), qPrintable(quenby.output()));
    quenby.type(QStringLiteral("B"));
    quenby.key(QStringLiteral("Tab"));
    quenby.type(QStringLiteral("CAL-000018"));
    quenby.key(QStringLiteral("Return"));
    quenby.type(QStringLiteral("IND-000061"));
    quenby.key(QStringLiteral("Return"));
    QTest::qWait(500);
    const QImage before = quenby.image();

    // A station on this computer lends gage 99 and asks for a refresh.
    QProcess station;
    station.setChildProcessModifier(die_with_the_test);
    station.setProcessChannelMode(QProcess::MergedChannels);
    station.start(QStringLiteral(QUENBY_ADMIN),
                  {QStringLiteral("--data-folder"), crib.fixture.folder(),
                   QStringLiteral("station"), QStringLiteral("checkout"), QStringLiteral("--user"),
                   QStringLiteral("J. Alvarez"), QStringLiteral("99")});
    QVERIFY(station.waitForFinished(action_timeout_ms));
    QVERIFY2(station.exitCode() == 0, station.readAll().constData());
    QCOMPARE(crib.out_ids(), (QList<int>{18, 37, 61, 99}));

    // The list is read again (its heading counts one more gage, a row comes in).
    const QRect list = list_area(before);
    QTRY_VERIFY_WITH_TIMEOUT(quenby.image().copy(list) != before.copy(list), action_timeout_ms);
    QTest::qWait(500);

    // Enter on the empty scan box checks in what is still selected.
    quenby.key(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(crib.out_ids(), (QList<int>{37, 99}), action_timeout_ms);
    QCOMPARE(crib.logged_ids(QStringLiteral("Bob Smith")), (QList<int>{18, 61}));
}

void TestEndToEnd::clicked_row_is_not_checked_in_with_scans()
{
    TCrib crib;
    crib.write_settings("[Users]\r\nBob Smith=\r\n");
    for (int id : {11, 12, 13, 14, 15})
        add_gage(crib, id, QStringLiteral("SN-%1").arg(id));
    TQuenby quenby(crib);
    QVERIFY2(quenby.wait_for_window(), qPrintable(quenby.output()));
    quenby.type(QStringLiteral("B"));

    // A row clicked earlier (gage 11), then three gages scanned.
    QVERIFY(quenby.click_first_row());
    QTRY_VERIFY_WITH_TIMEOUT(selected_pixels(quenby.image(), list_area(quenby.image())) > 100,
                             action_timeout_ms);
    quenby.key(QStringLiteral("shift+Tab")); // back to the scan box
    for (int id : {12, 13, 14})
        quenby.scan(QStringLiteral("SN-%1").arg(id));
    quenby.scan(QString()); // Enter on the empty box

    QTRY_COMPARE_WITH_TIMEOUT(crib.out_ids(), (QList<int>{11, 15}), action_timeout_ms);
    QCOMPARE(crib.logged_ids(QStringLiteral("Bob Smith")), (QList<int>{12, 13, 14}));
}

void TestEndToEnd::unknown_code_leaves_the_box_ready()
{
    TCrib crib;
    crib.write_settings("[Users]\r\nBob Smith=\r\n");
    add_gage(crib, 21, QStringLiteral("SN-21"));
    add_gage(crib, 22, QStringLiteral("SN-22"));
    add_gage(crib, 23, QStringLiteral("SN-23"), 0); // in the crib
    TQuenby quenby(crib);
    QVERIFY2(quenby.wait_for_window(), qPrintable(quenby.output()));
    quenby.type(QStringLiteral("B"));
    quenby.key(QStringLiteral("Tab"));

    quenby.scan(QStringLiteral("NO-SUCH-GAGE"));
    quenby.scan(QStringLiteral("SN-23"));
    quenby.scan(QStringLiteral("SN-22"));
    quenby.scan(QString());

    QTRY_COMPARE_WITH_TIMEOUT(crib.out_ids(), QList<int>{21}, action_timeout_ms);
    QCOMPARE(crib.logged_ids(QStringLiteral("Bob Smith")), QList<int>{22});
    QCOMPARE(windows_named(QStringLiteral("Brenmoor")), QList<quint64>());
}

void TestEndToEnd::scan_over_a_message_box_is_kept()
{
    TCrib crib;
    crib.write_settings("[Users]\r\nBob Smith=\r\n");
    for (int id : {31, 32, 33})
        add_gage(crib, id, QStringLiteral("SN-%1").arg(id));
    TQuenby quenby(crib);
    QVERIFY2(quenby.wait_for_window(), qPrintable(quenby.output()));
    quenby.key(QStringLiteral("Tab")); // no operator picked

    quenby.scan(QStringLiteral("SN-31"));
    quenby.scan(QString());
    QTRY_COMPARE_WITH_TIMEOUT(windows_named(QStringLiteral("Brenmoor")).size(), 1,
                              action_timeout_ms); // "Need User Name"
    // The scanner goes on: its Enter ends the scan, not the box.
    quenby.scan(QStringLiteral("SN-32"));
    quenby.key(QStringLiteral("Return")); // the operator answers the box
    QTRY_COMPARE_WITH_TIMEOUT(windows_named(QStringLiteral("Brenmoor")).size(), 0,
                              action_timeout_ms);

    // With an operator, Enter checks in both scans. Had the scanner's Enter
    // answered the box, the operator's would have raised it again, and the
    // keys below would have gone to it.
    quenby.key(QStringLiteral("shift+Tab"));
    quenby.type(QStringLiteral("B"));
    quenby.key(QStringLiteral("Tab"));
    quenby.scan(QString());
    QTRY_COMPARE_WITH_TIMEOUT(crib.out_ids(), QList<int>{33}, action_timeout_ms);
    QCOMPARE(crib.logged_ids(QStringLiteral("Bob Smith")), (QList<int>{31, 32}));
    QCOMPARE(windows_named(QStringLiteral("Brenmoor")), QList<quint64>());
}

void TestEndToEnd::scans_while_the_database_is_busy_are_kept()
{
    TCrib crib;
    crib.write_settings("[Users]\r\nBob Smith=\r\n");
    for (int id : {41, 42, 43, 44})
        add_gage(crib, id, QStringLiteral("SN-%1").arg(id));
    TQuenby quenby(crib);
    QVERIFY2(quenby.wait_for_window(), qPrintable(quenby.output()));
    quenby.type(QStringLiteral("B"));
    quenby.key(QStringLiteral("Tab"));
    quenby.scan(QStringLiteral("SN-41"));

    // Another station holds the gages database's write lock.
    {
        QSqlDatabase lock =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("OtherStation"));
        lock.setDatabaseName(crib.fixture.gages_path());
        QVERIFY(lock.open());
        QSqlQuery hold(lock);
        QVERIFY(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
        quenby.scan(QString()); // checks in gage 41: it waits
        quenby.scan(QStringLiteral("SN-42"));
        quenby.scan(QStringLiteral("SN-43"));
        QCOMPARE(crib.logged_ids(QStringLiteral("Bob Smith")), QList<int>());
        QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
        hold = QSqlQuery();
        lock.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("OtherStation"));
    QTRY_COMPARE_WITH_TIMEOUT(crib.logged_ids(QStringLiteral("Bob Smith")), QList<int>{41},
                              action_timeout_ms);
    QCOMPARE(windows_named(QStringLiteral("Brenmoor")), QList<quint64>());

    // The scans made meanwhile are still selected: Enter checks them in.
    QTest::qWait(500);
    quenby.scan(QString());
    QTRY_COMPARE_WITH_TIMEOUT(crib.out_ids(), QList<int>{44}, action_timeout_ms);
    QCOMPARE(crib.logged_ids(QStringLiteral("Bob Smith")), (QList<int>{41, 42, 43}));
}

int main(int argc, char *argv[])
{
    const TXvfb xvfb;
    if (xvfb.display().isEmpty()) {
        std::fprintf(stderr, "Xvfb did not start: scripts/install-deps.sh installs it\n");
        return 1;
    }
    qputenv("DISPLAY", xvfb.display());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    TestEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_end_to_end.moc"
