/*
 * Turns an exception that escapes event handling or a guarded step into a bug report and asks what
 * to do next. TApplication routes events Qt dispatches through notify, which hands any caught
 * exception to report. report composes the text (stack trace, system, modules, processes), then
 * takes queued answers or shows TCrashReportWindow, whose buttons call save_report and
 * mail_report. The chosen folder, queued answers, last report, exit action and open flag are
 * file-wide state shared by these calls. Restart or Close ends the process through the exit action
 * or end_program; Continue returns to the caller.
 */
#include "CrashReporter.h"

#include "CrashReportWindow.h"
#include "CrashReporterPlatform.h"
#include "MyAppData.h"
#include "PlainMessage.h"
#include "PlainMessageBox.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QQueue>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <boost/stacktrace.hpp>

#include <cstdio>
#include <cstdlib>
#include <sstream>

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    // The report path and heading reach the platform layer before its fatal-signal handlers are
    // installed.
    crash_reporter::prepare_fatal_report();
    crash_platform::install_fatal_signal_handlers();
    // Names, version and data folder are set after the application object
    // exists; pick them up once the event loop runs.
    QTimer::singleShot(0, this, &crash_reporter::prepare_fatal_report);
    // Plain messages are shown as message boxes only while this object lives.
    set_plain_message_hook(show_plain_message_box);
}

TApplication::~TApplication()
{
    // The dialog needs the application object.
    set_plain_message_hook(nullptr);
}

// An exception from any event's handling is reported here instead of unwinding out of the event
// loop.
bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        crash_reporter::report(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        crash_reporter::report(QStringLiteral("Unknown exception"));
    }
    // The error has been dealt with; nothing else is to handle the event.
    return true;
}

namespace crash_reporter {

namespace {

QString chosen_report_folder;
QQueue<TCrashChoice> queued_answers;
QString last_report_text;
std::function<void(TCrashChoice)> exit_action;
bool report_open = false;

QString program_line()
{
    // Empty program fields fall back to the application's own name and version; trimmed drops the
    // space when the version is empty, giving just the name.
    const QString name = ProgramInfo.ProductName.isEmpty() ? QCoreApplication::applicationName()
                                                           : ProgramInfo.ProductName;
    const QString version = ProgramInfo.FileVersion.isEmpty()
                                ? QCoreApplication::applicationVersion()
                                : ProgramInfo.FileVersion;
    return (name + QLatin1Char(' ') + version).trimmed();
}

QString report_heading()
{
    return QStringLiteral("======== %1 bug report ========").arg(program_line());
}

QString indented(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += QStringLiteral("  ") + line + QLatin1Char('\n');
    return text;
}

void end_program(TCrashChoice choice)
{
    if (choice == TCrashChoice::Restart) {
        // The first argument is the program path; the rest are passed unchanged to the new
        // process, started detached so that it outlives this one.
        QStringList arguments = QCoreApplication::arguments();
        arguments.removeFirst();
        QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments);
    }
    // The program's state is not to be trusted after the error: end at once,
    // as the user asked, without running the event loop again.
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

// Top-level windows of the program painted at their places on one image.
QImage program_screenshot()
{
    QList<QWidget *> windows;
    QRect area;
    // The crash dialog itself is left out of the picture.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || qobject_cast<TCrashReportWindow *>(widget))
            continue;
        windows.append(widget);
        area = area.united(widget->frameGeometry());
    }
    if (windows.isEmpty())
        return {};
    // Windows with frames at (0,0) 800x600 and (900,100) 400x300 give a 1300x600 image; uncovered
    // parts stay black.
    QImage image(area.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    for (QWidget *widget : windows)
        painter.drawPixmap(widget->geometry().topLeft() - area.topLeft(), widget->grab());
    return image;
}

} // namespace

QString report_folder()
{
    if (!chosen_report_folder.isEmpty())
        return chosen_report_folder;
    // Without a chosen folder, the platform's per-user application data folder is used.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

void set_report_folder(const QString &folder)
{
    chosen_report_folder = folder;
    // Re-prepared so a fatal signal writes to the new folder too.
    prepare_fatal_report();
}

QString bugreport_path()
{
    return QDir(report_folder()).filePath(QStringLiteral("bugreport.txt"));
}

void prepare_fatal_report()
{
    crash_platform::prepare_fatal_report(bugreport_path(), report_heading());
}

// Starting after its own frame, the trace keeps at most 128 frames. mail_report cuts the body at
// the "loaded modules:" heading, so renaming that heading changes what mails carry.
QString compose_report(const QString &error_text)
{
    std::ostringstream trace;
    // Skip this routine's own frame.
    trace << boost::stacktrace::stacktrace(1, 128);

    QString text;
    QTextStream out(&text);
    out << report_heading() << '\n';
    out << "date/time        : "
        << QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss t")) << '\n';
    out << "error message    : " << error_text << '\n';
    out << "program          : " << program_line() << " ("
        << QCoreApplication::applicationFilePath() << ", process "
        << QCoreApplication::applicationPid() << ")\n";
    out << "operating system : " << QSysInfo::prettyProductName() << ", kernel "
        << QSysInfo::kernelVersion() << '\n';
    out << "processor        : " << crash_platform::cpu_description() << '\n';
    out << "memory           : " << crash_platform::memory_description() << '\n';
    out << "\nstack trace:\n" << QString::fromStdString(trace.str());
    out << "\nloaded modules:\n" << indented(crash_platform::loaded_modules());
    out << "\nrunning processes:\n" << indented(crash_platform::running_processes());
    out << '\n';
    out.flush();
    return text;
}

QString save_report(const QString &report_text)
{
    const QString folder = report_folder();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        return QStringLiteral("Cannot create the folder %1").arg(folder);
    QFile file(bugreport_path());
    // Append mode keeps earlier reports in the same file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString());
    const QByteArray bytes = report_text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush())
        return QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString());
    file.close();

    // The screenshot overwrites the previous one; with no visible window none is written and the
    // save still succeeds.
    const QImage screenshot = program_screenshot();
    const QString screenshot_path = QDir(folder).filePath(QStringLiteral("screenshot.png"));
    if (!screenshot.isNull() && !screenshot.save(screenshot_path, "PNG"))
        return QStringLiteral("Cannot write %1").arg(screenshot_path);
    return {};
}

QString support_address()
{
    return QStringLiteral(QUENBY_SUPPORT_ADDRESS);
}

bool mail_report(const QString &error_text, const QString &report_text)
{
    // Mail programs take only short mailto: bodies; the modules and processes
    // stay in the saved report.
    constexpr qsizetype body_limit = 1800;
    // indexOf gives -1 when the heading is absent, and left(-1) returns the whole text.
    QString body = report_text.left(report_text.indexOf(QStringLiteral("\nloaded modules:")));
    // A 2000-character body becomes its first 1800 characters followed by "\n...".
    if (body.size() > body_limit)
        body = body.left(body_limit) + QStringLiteral("\n...");
    body +=
        QStringLiteral("\n(The full report is appended to %1 when saved.)\n").arg(bugreport_path());

    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(support_address());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"),
                       QStringLiteral("Bug report: %1: %2").arg(program_line(), error_text));
    query.addQueryItem(QStringLiteral("body"), body);
    url.setQuery(query);
    // Returns false when no program handles mailto: links.
    return QDesktopServices::openUrl(url);
}

void report(const QString &error_text)
{
    // A failing thread blocks until the main thread has finished the whole report, including any
    // exit.
    if (QThread::currentThread() != qApp->thread()) {
        // Windows live on the main thread; the failing thread waits for the answer.
        QMetaObject::invokeMethod(
            qApp, [error_text] { report(error_text); }, Qt::BlockingQueuedConnection);
        return;
    }
    if (report_open) {
        // One window at a time: a timer that keeps failing must not stack them up.
        qCritical("Further error while a report is open: %s", qPrintable(error_text));
        return;
    }
    // Set before the dialog opens, so errors raised from inside its event loop are only logged.
    report_open = true;
    const QString report_text = compose_report(error_text);
    last_report_text = report_text;

    TCrashChoice choice = TCrashChoice::Continue;
    bool decided = false;
    // Save and Mail act and let the loop go on; any other answer decides. With [Save, Close]
    // queued, the report is saved and then the program ends; with only [Save], the dialog still
    // opens.
    while (!queued_answers.isEmpty() && !decided) {
        choice = queued_answers.dequeue();
        if (choice == TCrashChoice::Save)
            save_report(report_text);
        else if (choice == TCrashChoice::Mail)
            mail_report(error_text, report_text);
        else
            decided = true;
    }
    if (!decided) {
        TCrashReportWindow window(error_text, report_text);
        window.exec();
        choice = window.choice();
    }
    report_open = false;

    // For Continue, control goes back to the caller, and notify then treats the event as handled.
    if (choice == TCrashChoice::Restart || choice == TCrashChoice::Close) {
        if (exit_action)
            exit_action(choice);
        else
            end_program(choice);
    }
}

// Runs a step outside event dispatch with the same reporting as notify; after Continue the caller
// carries on past the failed step.
void guard(const std::function<void()> &step)
{
    try {
        step();
    } catch (const std::exception &error) {
        report(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        report(QStringLiteral("Unknown exception"));
    }
}

// Answers are used first in, first out, and any left over wait for the next report.
void set_next_answer(TCrashChoice choice)
{
    queued_answers.enqueue(choice);
}

QString last_report()
{
    // Empty until the first report is composed.
    return last_report_text;
}

void set_exit_action(std::function<void(TCrashChoice)> action)
{
    // Replaces end_program for Restart and Close; an empty function restores it.
    exit_action = std::move(action);
}

} // namespace crash_reporter
