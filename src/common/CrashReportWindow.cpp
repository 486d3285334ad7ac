/*
 * Builds the crash dialog: a bold headline, the selectable error text, the read-only report, and
 * two button rows. Save and mail call into crash_reporter and show their outcome in the status
 * label, leaving the dialog open. Continue, restart and close each store a choice and accept, and
 * the caller reads the choice after exec returns.
 */
#include "CrashReportWindow.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The two texts are kept in fields as well as shown, so save and mail always use the composed
// report rather than anything shown on screen.
TCrashReportWindow::TCrashReportWindow(const QString &error_text, const QString &report_text,
                                       QWidget *parent)
    : QDialog(parent), FErrorText(error_text), FReportText(report_text)
{
    setObjectName(QStringLiteral("CrashReportWindow"));
    setWindowTitle(QCoreApplication::applicationName());
    // Modal, so the rest of the program takes no input while the user decides.
    setModal(true);
    resize(760, 520);

    HeadlineLabel = new QLabel(QStringLiteral("An error occurred in the application."), this);
    HeadlineLabel->setObjectName(QStringLiteral("HeadlineLabel"));
    QFont headline_font = HeadlineLabel->font();
    headline_font.setBold(true);
    HeadlineLabel->setFont(headline_font);

    ErrorLabel = new QLabel(error_text, this);
    ErrorLabel->setObjectName(QStringLiteral("ErrorLabel"));
    ErrorLabel->setWordWrap(true);
    ErrorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    ReportText = new QPlainTextEdit(report_text, this);
    ReportText->setObjectName(QStringLiteral("ReportText"));
    ReportText->setReadOnly(true);
    // No wrapping keeps stack frames and module lines one per row; long lines scroll sideways.
    ReportText->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A fixed-width font keeps the report's aligned "name : value" columns lined up.
    ReportText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->setWordWrap(true);

    ContinueButton = new QPushButton(QStringLiteral("continue application"), this);
    ContinueButton->setObjectName(QStringLiteral("ContinueButton"));
    // The default button answers Enter, so pressing Enter continues the program.
    ContinueButton->setDefault(true);
    RestartButton = new QPushButton(QStringLiteral("restart application"), this);
    RestartButton->setObjectName(QStringLiteral("RestartButton"));
    CloseButton = new QPushButton(QStringLiteral("close application"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    SaveButton = new QPushButton(QStringLiteral("save bug report"), this);
    SaveButton->setObjectName(QStringLiteral("SaveButton"));
    MailButton = new QPushButton(QStringLiteral("send bug report"), this);
    MailButton->setObjectName(QStringLiteral("MailButton"));

    auto *report_buttons = new QHBoxLayout;
    report_buttons->addWidget(SaveButton);
    report_buttons->addWidget(MailButton);
    // The stretch pushes the report buttons to the left and, in the row below, the choice buttons
    // to the right.
    report_buttons->addStretch();
    auto *choice_buttons = new QHBoxLayout;
    choice_buttons->addStretch();
    choice_buttons->addWidget(ContinueButton);
    choice_buttons->addWidget(RestartButton);
    choice_buttons->addWidget(CloseButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(HeadlineLabel);
    layout->addWidget(ErrorLabel);
    // Stretch factor 1 gives the report all the height gained when the dialog is resized.
    layout->addWidget(ReportText, 1);
    layout->addLayout(report_buttons);
    // The status label starts empty; only save and mail fill it.
    layout->addWidget(StatusLabel);
    layout->addLayout(choice_buttons);

    connect(ContinueButton, &QPushButton::clicked, this, &TCrashReportWindow::ContinueButtonClick);
    connect(RestartButton, &QPushButton::clicked, this, &TCrashReportWindow::RestartButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &TCrashReportWindow::CloseButtonClick);
    connect(SaveButton, &QPushButton::clicked, this, &TCrashReportWindow::SaveButtonClick);
    connect(MailButton, &QPushButton::clicked, this, &TCrashReportWindow::MailButtonClick);
}

// Accepting ends exec, and the caller then acts on the stored choice.
void TCrashReportWindow::ContinueButtonClick()
{
    FChoice = TCrashChoice::Continue;
    accept();
}

void TCrashReportWindow::RestartButtonClick()
{
    FChoice = TCrashChoice::Restart;
    accept();
}

void TCrashReportWindow::CloseButtonClick()
{
    FChoice = TCrashChoice::Close;
    accept();
}

// save_report returns an empty string on success, which selects the confirmation naming the file
// the report was appended to; any other value is its error message, shown as is.
void TCrashReportWindow::SaveButtonClick()
{
    const QString failure = crash_reporter::save_report(FReportText);
    StatusLabel->setText(
        failure.isEmpty()
            ? QStringLiteral("The report was appended to %1.").arg(crash_reporter::bugreport_path())
            : failure);
}

// openUrl's result picks the message; on failure the user is told to save and send the file by
// hand to the support address.
void TCrashReportWindow::MailButtonClick()
{
    StatusLabel->setText(crash_reporter::mail_report(FErrorText, FReportText)
                             ? QStringLiteral("A mail to the support address was opened.")
                             : QStringLiteral("No mail program could be started. Save the report "
                                              "and send bugreport.txt to %1.")
                                   .arg(crash_reporter::support_address()));
}
