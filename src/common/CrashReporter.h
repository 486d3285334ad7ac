#pragma once

#include <QApplication>
#include <QString>

#include <functional>

// The program's application object: an exception escaping any event handler
// ends in the crash reporter instead of ending the program. While it lives,
// plain messages show in the toolkit's message dialog.
class TApplication : public QApplication
{
public:
    TApplication(int &argc, char **argv);
    ~TApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;
};

// The buttons of the report window. Save and Mail leave the window open;
// Continue, Restart and Close end the report.
enum class TCrashChoice
{
    Continue,
    Restart,
    Close,
    Save,
    Mail
};

namespace crash_reporter {

// Shows the report window for an error nothing else caught and acts on the
// user's choice.
void report(const QString &error_text);

// Runs one step; whatever it throws is reported and the caller goes on.
void guard(const std::function<void()> &step);

// Folder that receives bugreport.txt and screenshot.png; by default the
// program's local data folder.
QString report_folder();
void set_report_folder(const QString &folder);
QString bugreport_path();

// The full text of a report: error, stack trace and system details.
QString compose_report(const QString &error_text);

// Appends the report to bugreport.txt and writes screenshot.png beside it.
// Returns an empty string on success, otherwise why it failed.
QString save_report(const QString &report_text);

// Where mailed reports go.
QString support_address();

// Opens a mail to the support address with the report in the body.
bool mail_report(const QString &error_text, const QString &report_text);

// Re-reads the report folder and program identity into what the fatal-signal
// handler writes; called again once start-up has filled them.
void prepare_fatal_report();

// Test seam: answers queued here are taken in order instead of showing the
// window; the window shows again when the queue runs dry.
void set_next_answer(TCrashChoice choice);
QString last_report();

// Test seam: what Restart and Close do once chosen. The default starts the
// program again (Restart) and ends this process.
void set_exit_action(std::function<void(TCrashChoice)> action);

} // namespace crash_reporter
