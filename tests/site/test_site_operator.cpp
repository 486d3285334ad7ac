// An operator's start on an installed site. scripts/package-test.sh runs it as
// an ordinary user, on the data folder that the installed chain names (the
// packaged conffile, else /srv), once before the folder is set up and once
// after, as a member of the operators' group; it names the test function for
// each. The program's objects are made as the program makes them. A report is
// printed through the installed print module, which the test finds from its
// own folder as the program does.
// QUENBY_SITE_FOLDER names the folder the chain must find; without it there is
// no site to check and the tests skip.

#include "TestMain.h"
#include "app/GageGrid.h"
#include "app/MainUnit.h"
#include "app/Program.h"
#include "app/ReportPrinting.h"
#include "app/SettingsUnit.h"
#include "app/SystemMenu.h"
#include "common/CrashReporter.h"
#include "common/MyAppData.h"
#include "common/MymessageFMX.h"
#include "common/PlainMessage.h"
#include "data/CheckInOps.h"
#include "data/DataFolderCheck.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString said()
{
    return TMy::lastShown().Title + QStringLiteral(": ") + TMy::lastShown().Body;
}

} // namespace

class TestSiteOperator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void start_without_data_folder_names_setup();
    void operator_saves_names_in_the_settings_window();
    void operator_prints_a_report_into_a_pdf();

private:
    QString m_site;
    QString m_report;
};

void TestSiteOperator::initTestCase()
{
    m_site = qEnvironmentVariable("QUENBY_SITE_FOLDER");
    TApplication::setApplicationName(QStringLiteral("Quenby"));
    TApplication::setOrganizationName(QStringLiteral("Orrintek Software"));
}

void TestSiteOperator::init()
{
    if (m_site.isEmpty())
        QSKIP("QUENBY_SITE_FOLDER names no installed site");
    // Whatever goes wrong is answered from the seams' queues, so that the
    // test goes on to tell what was said.
    m_report = crash_reporter::last_report();
    crash_reporter::set_next_answer(TCrashChoice::Continue);
    TMy::setNextAnswer(mrOk);
}

void TestSiteOperator::cleanup()
{
    destroy_program_objects();
    QCOMPARE(crash_reporter::last_report(), m_report);
}

void TestSiteOperator::start_without_data_folder_names_setup()
{
    TPlainMessageCapture messages;
    create_program_objects();
    QCOMPARE(ProgramInfo.DataFolder, m_site);
    QCOMPARE(messages.texts().size(), 1);
    const QString text = messages.texts().first();
    QVERIFY2(text.contains(m_site) && text.contains(setup_command()) &&
                 !text.contains(QStringLiteral("/usr")),
             qPrintable(text));
    QCOMPARE(MainForm->ConfirmationLabel->text(), text);
    QCOMPARE(MainForm->TMSFMXGrid1->model()->rowCount(), 0);
    QVERIFY(!QFileInfo::exists(m_site));
}

void TestSiteOperator::operator_saves_names_in_the_settings_window()
{
    // A set-up site starts without a word to the user.
    TPlainMessageCapture messages;
    create_program_objects();
    QCOMPARE(ProgramInfo.DataFolder, m_site);
    QCOMPARE(messages.texts(), QStringList());
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));

    const QStringList before = load_users();
    const QStringList added{QStringLiteral("B. Operator"), QStringLiteral("C. Operator")};
    TSettingsForm &settings = *SettingsForm;
    settings.show();
    QVERIFY(QTest::qWaitForWindowExposed(&settings));
    settings.UserMemo->moveCursor(QTextCursor::End);
    for (const QString &name : added) {
        if (!settings.UserMemo->toPlainText().isEmpty())
            QTest::keyClick(settings.UserMemo, Qt::Key_Return);
        QTest::keyClicks(settings.UserMemo, name);
    }
    const TMy::TShown last = TMy::lastShown();
    QTest::mouseClick(settings.SaveButton, Qt::LeftButton);
    QVERIFY2(!settings.isVisible(), qPrintable(said()));
    QCOMPARE(load_users(), before + added);
    QFile file(settings_file_path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    for (const QString &name : added)
        QVERIFY2(text.contains(name.toUtf8() + '='), text.constData());

    // Closing stores the column layout and the switch in the same file.
    MainForm->close();
    QVERIFY2(TMy::lastShown().Title == last.Title && TMy::lastShown().Body == last.Body,
             qPrintable(said()));
}

void TestSiteOperator::operator_prints_a_report_into_a_pdf()
{
    create_program_objects();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString pdf = folder.filePath(QStringLiteral("who.pdf"));
    const TMy::TShown last = TMy::lastShown();
    print_report_set_next_pdf(pdf);
    system_menu_command(system_menu_who_has_what);
    QVERIFY2(TMy::lastShown().Title == last.Title && TMy::lastShown().Body == last.Body,
             qPrintable(said()));
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.read(5), QByteArray("%PDF-"));
}

QUENBY_TEST_MAIN(TestSiteOperator)

#include "test_site_operator.moc"
