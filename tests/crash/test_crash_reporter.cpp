/*
 * Qt Test suite that checks the crash reporter end to end. Failures come from click handlers,
 * `guard`, a worker thread or direct `report` calls. The tests then check the report text, the
 * appended `bugreport.txt`, the screenshot, the mailto URL and which choices reach the exit
 * action. Most tests queue the dialog answer with `set_next_answer` before the failure; one leaves
 * the real modal window up and answers it through a polling timer. Outcomes that end the process
 * run this same executable as a child (`--child`) and are judged from outside by exit status, exit
 * code, output and files.
 */
#include "../TestMain.h"

#include "common/CrashReporter.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <sys/resource.h>

namespace {

// A window with a button that fails and one that works.
struct TFixtureWindow
{
    // Declared before the buttons so it already exists when they are parented to it; as their
    // parent it also deletes them.
    QWidget window;
    QPushButton *fail_button = new QPushButton(QStringLiteral("fail"), &window);
    QPushButton *ok_button = new QPushButton(QStringLiteral("ok"), &window);
    // Counts clicks on the working button, which proves that events are still delivered after a
    // failure has been reported.
    int ok_clicks = 0;

    // `failure` runs on each click of the fail button, so whatever it throws escapes from a Qt
    // slot. The window is shown so that `qWaitForWindowExposed` can succeed.
    explicit TFixtureWindow(std::function<void()> failure)
    {
        window.setObjectName(QStringLiteral("FixtureWindow"));
        fail_button->setObjectName(QStringLiteral("FailButton"));
        ok_button->setObjectName(QStringLiteral("OkButton"));
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(fail_button);
        layout->addWidget(ok_button);
        QObject::connect(fail_button, &QPushButton::clicked, failure);
        QObject::connect(ok_button, &QPushButton::clicked, [this] { ++ok_clicks; });
        window.resize(200, 100);
        window.show();
    }
};

// Only the pointer is captured, so `text` must outlive the lambda; every caller passes a string
// literal.
std::function<void()> throwing(const char *text)
{
    return [text] { throw std::runtime_error(text); };
}

// `QString::count` returns a `qsizetype`; the cast lets the result compare directly with an `int`
// literal in `QCOMPARE`.
int count_of(const QString &text, const QString &part)
{
    return static_cast<int>(text.count(part));
}

// Returns an empty string when the file cannot be opened, so a missing report fails the later
// comparisons instead of throwing.
QString read_text(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Calls `answer` with the report window once it is the active modal widget.
void answer_report_window(std::function<void(QWidget *)> answer)
{
    // The report window is modal and runs its own event loop inside the failing click, so only a
    // timer can reach it. The timer has no parent and deletes itself once the window is found; if
    // the window never appears, it keeps polling every 10 ms.
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != QLatin1String("CrashReportWindow"))
            return;
        poll->stop();
        poll->deleteLater();
        answer(modal);
    });
    poll->start();
}

// Catches the mailto: URL the reporter opens instead of starting a mail program.
class TMailCatcher : public QObject
{
    Q_OBJECT

public:
    // Registers the `open` slot by name as the `mailto` handler. The destructor removes it so
    // later openings never reach a destroyed object.
    TMailCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "open"); }
    ~TMailCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("mailto")); }
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }
};

} // namespace

class TestCrashReporter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void errorFromClickHandlerIsReportedAndRunGoesOn_data();
    void errorFromClickHandlerIsReportedAndRunGoesOn();
    void reportCarriesSystemDetails();
    void guardReportsAndCallerGoesOn();
    void errorInWorkerThreadIsReported();
    void saveAppendsEachReportWithScreenshot();
    void realWindowSavesMailsAndContinues();
    void choiceReachesExitAction_data();
    void choiceReachesExitAction();
    void closeEndsTheProcess();
    void restartStartsTheProgramAgain();
    void fatalSignalLeavesReport_data();
    void fatalSignalLeavesReport();

private:
    // Recreated in `init` and deleted in `cleanup`, so each test writes its reports into a fresh,
    // empty folder.
    QTemporaryDir *m_folder = nullptr;
    // Choices handed to the exit action, in the order they arrived.
    QList<TCrashChoice> m_exits;
};

void TestCrashReporter::init()
{
    m_folder = new QTemporaryDir;
    QVERIFY(m_folder->isValid());
    crash_reporter::set_report_folder(m_folder->filePath(QStringLiteral("reports")));
    m_exits.clear();
    // The exit action only records the choice, so `Restart` and `Close` never end or restart the
    // test process itself.
    crash_reporter::set_exit_action([this](TCrashChoice choice) { m_exits.append(choice); });
}

void TestCrashReporter::cleanup()
{
    // The action is reset before the folder is deleted because the lambda captures `this`.
    crash_reporter::set_exit_action(nullptr);
    delete m_folder;
    m_folder = nullptr;
}

void TestCrashReporter::errorFromClickHandlerIsReportedAndRunGoesOn_data()
{
    // One row throws `std::runtime_error` with a known text. The other throws an `int`, which the
    // reporter describes as `Unknown exception`.
    QTest::addColumn<std::function<void()>>("failure");
    QTest::addColumn<QString>("error_text");
    QTest::newRow("runtime_error") << throwing("Computer Info") << QStringLiteral("Computer Info");
    QTest::newRow("not a std::exception")
        << std::function<void()>([] { throw 42; }) << QStringLiteral("Unknown exception");
}

void TestCrashReporter::errorFromClickHandlerIsReportedAndRunGoesOn()
{
    QFETCH(std::function<void()>, failure);
    QFETCH(QString, error_text);
    TFixtureWindow fixture(failure);
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));

    // The answer is queued before the click, and `mouseClick` returns only after the report is
    // done, so `last_report` can be read right away.
    crash_reporter::set_next_answer(TCrashChoice::Continue);
    QTest::mouseClick(fixture.fail_button, Qt::LeftButton);
    const QString report = crash_reporter::last_report();
    QVERIFY2(
        report.contains(QStringLiteral("error message    : ") + error_text + QLatin1Char('\n')),
        qPrintable(report.left(400)));
    // `Continue` never reaches the exit action.
    QVERIFY(m_exits.isEmpty());

    // Still responsive: the other button, the failing one again, a timer.
    QTest::mouseClick(fixture.ok_button, Qt::LeftButton);
    QCOMPARE(fixture.ok_clicks, 1);
    crash_reporter::set_next_answer(TCrashChoice::Continue);
    QTest::mouseClick(fixture.fail_button, Qt::LeftButton);
    // This passes only if `last_report` changed, which shows a new report was made for the
    // repeated failure.
    QVERIFY(crash_reporter::last_report() != report);
    bool fired = false;
    // A firing timer shows that the main event loop still runs after two reported failures.
    QTimer::singleShot(10, [&fired] { fired = true; });
    QTRY_VERIFY(fired);
}

void TestCrashReporter::reportCarriesSystemDetails()
{
    // `compose_report` builds the text without showing a window or invoking the exit action.
    const QString report = crash_reporter::compose_report(QStringLiteral("Computer Info"));
    QVERIFY(report.startsWith(QStringLiteral("======== ")));
    // This process's own entry should appear in the process list as a new line, two spaces, then
    // the PID and a space.
    const QString own_process =
        QString::number(QCoreApplication::applicationPid()) + QLatin1Char(' ');
    for (const QString &part :
         {QStringLiteral("\nstack trace:\n 0# "),
          QStringLiteral("reportCarriesSystemDetails() at "), QStringLiteral("\nloaded modules:\n"),
          QStringLiteral("libQt6Core.so"), QStringLiteral("\nrunning processes:\n"),
          QStringLiteral("\n  ") + own_process, QStringLiteral("\nprocessor        : "),
          QStringLiteral(" MB available of "), QStringLiteral("\noperating system : ")})
        QVERIFY2(report.contains(part), qPrintable(part));
}

void TestCrashReporter::guardReportsAndCallerGoesOn()
{
    bool ran = false;
    crash_reporter::guard([&ran] { ran = true; });
    QVERIFY(ran);
    // Checked first so that the later `contains` proves the throwing `guard` call made a new
    // report.
    QVERIFY(!crash_reporter::last_report().contains(QStringLiteral("Cannot create the window")));

    crash_reporter::set_next_answer(TCrashChoice::Continue);
    crash_reporter::guard([] { throw std::runtime_error("Cannot create the window"); });
    QVERIFY(crash_reporter::last_report().contains(
        QStringLiteral("error message    : Cannot create the window\n")));
}

void TestCrashReporter::errorInWorkerThreadIsReported()
{
    // An object moved to the worker makes the `singleShot` lambda run, and throw, in that thread.
    // `QTRY_VERIFY` waits because the report arrives asynchronously.
    QThread worker;
    worker.start();
    auto *context = new QObject;
    context->moveToThread(&worker);
    crash_reporter::set_next_answer(TCrashChoice::Continue);
    QTimer::singleShot(0, context, [] { throw std::runtime_error("worker failure"); });
    QTRY_VERIFY(crash_reporter::last_report().contains(
        QStringLiteral("error message    : worker failure\n")));
    // `deleteLater` is posted to the worker's loop before `quit`, so the object is deleted there
    // before `wait` returns.
    context->deleteLater();
    worker.quit();
    QVERIFY(worker.wait(10000));
}

void TestCrashReporter::saveAppendsEachReportWithScreenshot()
{
    TFixtureWindow fixture(throwing("first failure"));
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
    const QString bugreport = m_folder->filePath(QStringLiteral("reports/bugreport.txt"));

    // `Save` does not close the dialog, so a `Continue` is queued behind it to end the report.
    crash_reporter::set_next_answer(TCrashChoice::Save);
    crash_reporter::set_next_answer(TCrashChoice::Continue);
    QTest::mouseClick(fixture.fail_button, Qt::LeftButton);
    const QString first = read_text(bugreport);
    QCOMPARE(first, crash_reporter::last_report());

    // Removes every connection from the fail button, including the first throwing lambda, so the
    // next click throws only the new text.
    QObject::disconnect(fixture.fail_button, nullptr, nullptr, nullptr);
    QObject::connect(fixture.fail_button, &QPushButton::clicked, throwing("second failure"));
    crash_reporter::set_next_answer(TCrashChoice::Save);
    crash_reporter::set_next_answer(TCrashChoice::Continue);
    QTest::mouseClick(fixture.fail_button, Qt::LeftButton);
    const QString both = read_text(bugreport);
    // The second save appends rather than overwrites: the first report stays at the start, and the
    // file holds two `======== ` headers.
    QVERIFY(both.startsWith(first));
    QCOMPARE(count_of(both, QStringLiteral("======== ")), 2);
    QVERIFY(both.contains(QStringLiteral("error message    : second failure\n")));

    // The screenshot must be at least as large as the fixture window.
    const QImage screenshot(m_folder->filePath(QStringLiteral("reports/screenshot.png")));
    QVERIFY(!screenshot.isNull());
    QVERIFY(screenshot.width() >= fixture.window.width());
    QVERIFY(screenshot.height() >= fixture.window.height());
}

void TestCrashReporter::realWindowSavesMailsAndContinues()
{
    TFixtureWindow fixture(throwing("Computer Info"));
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
    // Catches the mailto URL that the Mail button opens, instead of starting a mail program.
    TMailCatcher mail;
    QString headline, error, status_after_save;
    // This must be registered before the click at the end, because it runs inside the modal loop
    // that the click enters. Results are copied into locals for checking after the dialog closes.
    answer_report_window([&](QWidget *window) {
        headline = window->findChild<QLabel *>(QStringLiteral("HeadlineLabel"))->text();
        error = window->findChild<QLabel *>(QStringLiteral("ErrorLabel"))->text();
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("SaveButton")),
                          Qt::LeftButton);
        // Read after Save, so the status must name the file just written.
        status_after_save = window->findChild<QLabel *>(QStringLiteral("StatusLabel"))->text();
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("MailButton")),
                          Qt::LeftButton);
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("ContinueButton")),
                          Qt::LeftButton);
    });
    QTest::mouseClick(fixture.fail_button, Qt::LeftButton);

    QCOMPARE(headline, QStringLiteral("An error occurred in the application."));
    QCOMPARE(error, QStringLiteral("Computer Info"));
    QVERIFY2(status_after_save.contains(QStringLiteral("bugreport.txt")),
             qPrintable(status_after_save));
    QCOMPARE(read_text(crash_reporter::bugreport_path()), crash_reporter::last_report());
    QCOMPARE(mail.urls.size(), 1);
    const QUrl url = mail.urls.first();
    QCOMPARE(url.scheme(), QStringLiteral("mailto"));
    // In a mailto URL the path part is the recipient address.
    QCOMPARE(url.path(), crash_reporter::support_address());
    const QUrlQuery query(url);
    QVERIFY(
        query.queryItemValue(QStringLiteral("subject")).contains(QStringLiteral("Computer Info")));
    // `FullyDecoded` returns the body without percent-encoding, so plain report text can be
    // matched.
    const QString body = query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
    QVERIFY(body.contains(QStringLiteral("error message    : Computer Info")));
    QVERIFY(body.contains(QStringLiteral("stack trace:")));
    // Save, Mail and Continue all leave the exit action untouched.
    QVERIFY(m_exits.isEmpty());

    QTest::mouseClick(fixture.ok_button, Qt::LeftButton);
    QCOMPARE(fixture.ok_clicks, 1);
}

void TestCrashReporter::choiceReachesExitAction_data()
{
    QTest::addColumn<TCrashChoice>("choice");
    QTest::addColumn<QList<TCrashChoice>>("exits");
    // Only `Restart` and `Close` are passed to the exit action; `Continue` leaves the list empty.
    QTest::newRow("continue") << TCrashChoice::Continue << QList<TCrashChoice>{};
    QTest::newRow("restart") << TCrashChoice::Restart << QList<TCrashChoice>{TCrashChoice::Restart};
    QTest::newRow("close") << TCrashChoice::Close << QList<TCrashChoice>{TCrashChoice::Close};
}

void TestCrashReporter::choiceReachesExitAction()
{
    QFETCH(TCrashChoice, choice);
    QFETCH(QList<TCrashChoice>, exits);
    crash_reporter::set_next_answer(choice);
    // `report` takes the error text directly, with no exception involved.
    crash_reporter::report(QStringLiteral("Computer Info"));
    QCOMPARE(m_exits, exits);
}

namespace {

QString self()
{
    return QCoreApplication::applicationFilePath();
}

// Child runs of this executable; see child_main below.
QProcess *start_child(const QStringList &arguments)
{
    // The caller owns the returned process; the tests hold it in a `unique_ptr`.
    auto *child = new QProcess;
    // Under AddressSanitizer its own handler would take the segmentation fault
    // before ours; the child is there to show ours.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Appends to any existing options rather than replacing them.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) +
                           QStringLiteral(":handle_segv=0"));
    child->setProcessEnvironment(environment);
    child->start(self(), arguments);
    return child;
}

} // namespace

void TestCrashReporter::closeEndsTheProcess()
{
    std::unique_ptr<QProcess> child(
        start_child({QStringLiteral("--child"), QStringLiteral("close"), m_folder->path()}));
    QVERIFY(child->waitForFinished(30000));
    QCOMPARE(child->exitStatus(), QProcess::NormalExit);
    // `Close` ends the child normally with `EXIT_FAILURE`. The missing output line shows it ended
    // during the failure, before `exec` returned.
    QCOMPARE(child->exitCode(), EXIT_FAILURE);
    QVERIFY(!child->readAllStandardOutput().contains("event loop ended"));
}

void TestCrashReporter::restartStartsTheProgramAgain()
{
    const QString marker = m_folder->filePath(QStringLiteral("restarted"));
    // The second run inherits the first one's output; a pipe would close under it.
    QProcess child;
    // Both streams go to one file.
    child.setStandardOutputFile(m_folder->filePath(QStringLiteral("output.txt")));
    child.setStandardErrorFile(m_folder->filePath(QStringLiteral("output.txt")));
    child.start(self(), {QStringLiteral("--child"), QStringLiteral("restart"), m_folder->path()});
    QVERIFY(child.waitForFinished(30000));
    // The first run exits with `EXIT_FAILURE` after launching the second.
    QCOMPARE(child.exitCode(), EXIT_FAILURE);
    // The second run is detached from us; it writes down the arguments it got.
    QTRY_COMPARE_WITH_TIMEOUT(read_text(marker),
                              QStringLiteral("--child restart ") + m_folder->path(), 30000);
}

void TestCrashReporter::fatalSignalLeavesReport_data()
{
    QTest::addColumn<int>("signal_number");
    QTest::addColumn<QString>("name");
    // Each row pairs a signal with the name expected in `fatal signal N (NAME)`.
    QTest::newRow("segmentation fault") << SIGSEGV << QStringLiteral("SIGSEGV");
    QTest::newRow("abort") << SIGABRT << QStringLiteral("SIGABRT");
    QTest::newRow("bus error") << SIGBUS << QStringLiteral("SIGBUS");
    QTest::newRow("arithmetic") << SIGFPE << QStringLiteral("SIGFPE");
    QTest::newRow("illegal instruction") << SIGILL << QStringLiteral("SIGILL");
}

void TestCrashReporter::fatalSignalLeavesReport()
{
    QFETCH(int, signal_number);
    QFETCH(QString, name);
    // A folder that does not exist yet: the handler makes it.
    const QString folder = m_folder->filePath(QStringLiteral("fatal"));
    std::unique_ptr<QProcess> child(start_child({QStringLiteral("--child"), QStringLiteral("fatal"),
                                                 folder, QString::number(signal_number)}));
    QVERIFY(child->waitForFinished(30000));
    // On Unix, a `CrashExit` status reports the killing signal as the exit code. So the child must
    // die from the same signal after the handler has written its report.
    QCOMPARE(child->exitStatus(), QProcess::CrashExit);
    QCOMPARE(child->exitCode(), signal_number);

    const QString report = read_text(folder + QStringLiteral("/bugreport.txt"));
    QVERIFY2(report.startsWith(QStringLiteral("======== test_crash_reporter")),
             qPrintable(report.left(200)));
    QVERIFY2(report.contains(QStringLiteral("error message    : fatal signal %1 (%2)\n")
                                 .arg(signal_number)
                                 .arg(name)),
             qPrintable(report));
    // The fatal path writes `stack trace (` rather than the `stack trace:` line used by
    // `compose_report`.
    QVERIFY(report.contains(QStringLiteral("\nstack trace (")));
    QVERIFY2(report.contains(QStringLiteral("test_crash_reporter(")), qPrintable(report));
}

namespace {

// Both levels are `volatile`, so the null store in `fail_with` must really be performed and cannot
// be optimised away.
volatile int *volatile nowhere = nullptr;

// A real fault, not one the undefined-behaviour checker stops first.
__attribute__((no_sanitize("undefined"))) void fail_with(int signal_number)
{
    // `SIGSEGV` comes from a null write, `SIGABRT` from `abort` and `SIGILL` from a trap
    // instruction. `SIGBUS` and `SIGFPE` are raised directly.
    switch (signal_number) {
    case SIGSEGV:
        *nowhere = 1;
        break;
    case SIGABRT:
        std::abort();
    case SIGILL:
        __builtin_trap();
    default:
        std::raise(signal_number);
    }
}

// Runs of this executable that end the way a test needs to watch from outside.
int child_main(int argc, char *argv[])
{
    // Set before the application is created, so the child needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString mode = arguments.value(2);
    const QString folder = arguments.value(3);
    // Every mode reports into the folder given as the third argument.
    crash_reporter::set_report_folder(folder);

    if (mode == QLatin1String("fatal")) {
        // No core file for the crashes we make on purpose.
        const rlimit no_core{0, 0};
        // A core size limit of zero keeps the deliberate crashes from leaving core files.
        setrlimit(RLIMIT_CORE, &no_core);
        fail_with(arguments.value(4).toInt());
        // Reached only if the signal failed to kill the child; the normal exit then fails the
        // `CrashExit` check.
        return 0;
    }
    // The first run sets this variable before the reporter restarts the program, so only the
    // second run sees it. It writes the marker and exits with 2 if the marker cannot be opened.
    if (mode == QLatin1String("restart") && qEnvironmentVariableIsSet("QUENBY_TEST_RESTARTED")) {
        QFile marker(QDir(folder).filePath(QStringLiteral("restarted")));
        if (!marker.open(QIODevice::WriteOnly))
            return 2;
        marker.write(arguments.mid(1).join(QLatin1Char(' ')).toUtf8());
        return 0;
    }
    if (mode == QLatin1String("restart")) {
        qputenv("QUENBY_TEST_RESTARTED", "1");
        crash_reporter::set_next_answer(TCrashChoice::Restart);
    } else {
        crash_reporter::set_next_answer(TCrashChoice::Close);
    }
    // Both timers use 0 ms and the throw is queued first. The queued answer therefore ends or
    // restarts the process before `quit` runs, and `event loop ended` would print only if `exec`
    // returned.
    QTimer::singleShot(0, [] { throw std::runtime_error("Computer Info"); });
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    app.exec();
    std::puts("event loop ended");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Child runs are dispatched before the suite starts, so a child never runs the tests itself.
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return child_main(argc, argv);
    return quenby_test_main<TestCrashReporter>(argc, argv);
}

#include "test_crash_reporter.moc"
