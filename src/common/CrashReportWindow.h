#pragma once

#include "CrashReporter.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The window of the crash reporter: the error, the full report, and what to
// do next. Save and mail act at once and keep the window open.
class TCrashReportWindow : public QDialog
{
    Q_OBJECT

public:
    TCrashReportWindow(const QString &error_text, const QString &report_text,
                       QWidget *parent = nullptr);

    // Continue when the window was closed without a choice.
    TCrashChoice choice() const { return FChoice; }

private:
    void ContinueButtonClick();
    void RestartButtonClick();
    void CloseButtonClick();
    void SaveButtonClick();
    void MailButtonClick();

    QString FErrorText;
    QString FReportText;
    TCrashChoice FChoice = TCrashChoice::Continue;

    QLabel *HeadlineLabel;
    QLabel *ErrorLabel;
    QPlainTextEdit *ReportText;
    QLabel *StatusLabel;
    QPushButton *ContinueButton;
    QPushButton *RestartButton;
    QPushButton *CloseButton;
    QPushButton *SaveButton;
    QPushButton *MailButton;
};
