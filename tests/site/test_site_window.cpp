// The window when the site fails under it: a settings file it may not write,
// databases that were read-only, a data folder whose share went away.

#include "Fixtures.h"
#include "MountFixtures.h"
#include "ProgramFixture.h"
#include "common/CrashReporter.h"
#include "common/MymessageFMX.h"
#include "common/PlainMessage.h"
#include "data/CheckInOps.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Whether main() made the test a mount namespace of its own.
bool own_mounts = false;

// Each id becomes one gage whose serial is "SN-" followed by the id, so ids {1, 2} give "SN-1" and
// "SN-2", all under one user name.
void add_gages(const TDataFolderFixture &fixture, const QList<int> &ids)
{
    for (int id : ids)
        fixture.add_gage({id, QStringLiteral("SN-%1").arg(id), QStringLiteral("G. Lindqvist")});
}

// Checks in the first listed gage as "A. Operator"; the message box's answer is OK.
void check_in_first_row(const TProgramFixture &program)
{
    // The name is appended, and then count() - 1 selects the item just added, so the check-in is
    // made under that name whatever users the program listed already.
    program.main().UserComboBox->addItem(QStringLiteral("A. Operator"));
    program.main().UserComboBox->setCurrentIndex(program.main().UserComboBox->count() - 1);
    TProgramFixture::click_row(1);
    // The answer is queued before the click, because the message box that check-in shows takes the
    // next queued answer.
    TMy::setNextAnswer(mrOk);
    QTest::mouseClick(program.main().CheckInButton, Qt::LeftButton);
}

// A folder mounted over another while the object lives, as a share is.
class TBindMount
{
public:
    TBindMount(const QString &source, const QString &target) : m_target(QFile::encodeName(target))
    {
        // m_mounted is true only when mount() returned 0, so a failed bind leaves nothing for
        // unmount() to undo. The target's encoded path is kept because unmount needs it later.
        m_mounted = ::mount(QFile::encodeName(source).constData(), m_target.constData(), nullptr,
                            MS_BIND, nullptr) == 0;
    }
    // Unmounting on destruction keeps the bind from outliving the test that made it.
    ~TBindMount() { unmount(); }
    // Copying is refused, so that two objects cannot both unmount one target.
    TBindMount(const TBindMount &) = delete;
    TBindMount &operator=(const TBindMount &) = delete;

    bool mounted() const { return m_mounted; }
    void unmount()
    {
        // Lazily, as a share that drops away: open files keep answering.
        if (m_mounted)
            ::umount2(m_target.constData(), MNT_DETACH);
        // The flag is cleared after any attempt. A second unmount(), or the destructor after an
        // explicit unmount(), then does nothing.
        m_mounted = false;
    }

private:
    QByteArray m_target;
    bool m_mounted = false;
};

} // namespace

class TestSiteWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void refused_settings_write_keeps_the_window_open();
    void read_only_databases_are_written_once_writable();
    void read_only_folder_at_start_lists_once_writable();
    void share_gone_empties_the_list_until_it_is_back();
};

void TestSiteWindow::init()
{
    // Every test here mounts over folders, which only a namespace made in main() keeps out of
    // other processes.
    if (!own_mounts)
        QSKIP("no mount namespace of the test's own");
}

void TestSiteWindow::refused_settings_write_keeps_the_window_open()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // The users are stored before the program is built, so "B. Stored" is the list the window
    // starts from.
    save_users({QStringLiteral("B. Stored")});
    TProgramFixture program(fixture);
    TSettingsForm &settings = program.settings();
    settings.show();
    QVERIFY(QTest::qWaitForWindowExposed(&settings));
    const QString edited = QStringLiteral("B. Stored\nC. New");
    settings.UserMemo->setPlainText(edited);

    // The report is taken before the failing Save, so the later comparison shows that the refused
    // write raised no crash report.
    const QString report = crash_reporter::last_report();
    {
        // The read-only mount lives only inside this block. Leaving the block lifts it, so the
        // second Save meets a writable folder.
        const TReadOnlyMount read_only(fixture.folder());
        TMy::setNextAnswer(mrOk);
        QTest::mouseClick(settings.SaveButton, Qt::LeftButton);
    }
    const TMy::TShown shown = TMy::lastShown();
    QCOMPARE(shown.Title, QStringLiteral("Unable to write to ") + settings_file_path());
    QVERIFY2(shown.Body.contains(QStringLiteral("read-only for user")) &&
                 shown.Body.contains(QStringLiteral("sudo quenby-admin setup")),
             qPrintable(shown.Body));
    QCOMPARE(crash_reporter::last_report(), report);
    QVERIFY(settings.isVisible());
    QCOMPARE(settings.UserMemo->toPlainText(), edited);
    // The stored list is unchanged: the refused Save wrote nothing.
    QCOMPARE(load_users(), QStringList{QStringLiteral("B. Stored")});

    // Writable again: the same Save stores the edits and closes the window.
    QTest::mouseClick(settings.SaveButton, Qt::LeftButton);
    QVERIFY(!settings.isVisible());
    QCOMPARE(load_users(), (QStringList{QStringLiteral("B. Stored"), QStringLiteral("C. New")}));
}

void TestSiteWindow::read_only_databases_are_written_once_writable()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {1, 2});
    // Each database file is made read-only by its own mount. Holding each mount in a unique_ptr
    // lets the test lift it partway through with reset().
    auto gages = std::make_unique<TReadOnlyMount>(fixture.gages_path());
    auto checked = std::make_unique<TReadOnlyMount>(fixture.checked_path());
    TPlainMessageCapture messages;
    TProgramFixture program(fixture);
    // Read-only databases raise no word at start; the failure shows only when a write is tried.
    QCOMPARE(messages.texts(), QStringList());
    QCOMPARE(program.main().TMSFMXGrid1->model()->rowCount(), 2);

    check_in_first_row(program);
    QCOMPARE(TMy::lastShown().Title, QStringLiteral("Database Read-Only"));
    QVERIFY2(TMy::lastShown().Body.endsWith(QStringLiteral("Refresh tries again.")),
             qPrintable(TMy::lastShown().Body));
    // The line under the list tells the failure, not an earlier success.
    QVERIFY2(program.main().ConfirmationLabel->text().startsWith(
                 QStringLiteral("Nothing was checked in.")),
             qPrintable(program.main().ConfirmationLabel->text()));
    // No id was logged, so the failed check-in left no partial record.
    QCOMPARE(logged_ids(fixture), QList<int>());

    // The administrator mends the rights: the next IN works, without a restart.
    gages.reset();
    checked.reset();
    // The same program object tries again after both mounts are lifted; no restart is needed.
    check_in_first_row(program);
    QCOMPARE(logged_ids(fixture), QList<int>{1});
    // The checked-in gage leaves the list: 2 rows before the check-in, 1 after.
    QCOMPARE(program.main().TMSFMXGrid1->model()->rowCount(), 1);
    QVERIFY2(
        program.main().ConfirmationLabel->text().startsWith(QStringLiteral("Checked in 1 gage")),
        qPrintable(program.main().ConfirmationLabel->text()));
}

void TestSiteWindow::read_only_folder_at_start_lists_once_writable()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {1, 2, 3});
    // The whole folder is read-only before the program starts, so the start-up message and the
    // empty list come from the unwritable folder.
    auto read_only = std::make_unique<TReadOnlyMount>(fixture.folder());
    TPlainMessageCapture messages;
    TProgramFixture program(fixture);
    QCOMPARE(messages.texts().size(), 1);
    QVERIFY2(messages.texts().first().contains(QStringLiteral("is not writable for user")),
             qPrintable(messages.texts().first()));
    QCOMPARE(program.main().ConfirmationLabel->text(), messages.texts().first());
    QCOMPARE(program.main().TMSFMXGrid1->model()->rowCount(), 0);

    // With the mount lifted, Refresh alone lists all 3 gages and clears the label.
    read_only.reset();
    QTest::mouseClick(program.main().RefreshButton, Qt::LeftButton);
    QCOMPARE(program.main().TMSFMXGrid1->model()->rowCount(), 3);
    QCOMPARE(program.main().ConfirmationLabel->text(), QString());
    check_in_first_row(program);
    QCOMPARE(logged_ids(fixture), QList<int>{1});
}

void TestSiteWindow::share_gone_empties_the_list_until_it_is_back()
{
    TDataFolderFixture share;
    share.create_databases();
    add_gages(share, {1, 2});
    TDataFolderFixture fixture; // the data folder, where the share is mounted
    // The share's folder is bound over the fixture's folder, so the program reads the share's two
    // gages through the fixture's path.
    TBindMount mount(share.folder(), fixture.folder());
    // Without this check, the test would go on against an empty folder.
    QVERIFY(mount.mounted());
    TProgramFixture program(fixture);
    QCOMPARE(program.main().TMSFMXGrid1->model()->rowCount(), 2);

    // The detached unmount drops the share as a network share would. The answer is then queued for
    // the message that Refresh shows.
    mount.unmount();
    TMy::setNextAnswer(mrOk);
    QTest::mouseClick(program.main().RefreshButton, Qt::LeftButton);
    const QString gone = QStringLiteral("The data folder %1 can no longer be reached: is the "
                                        "network share mounted?")
                             .arg(fixture.folder());
    QCOMPARE(TMy::lastShown().Title, QStringLiteral("Data Folder Not Reached"));
    QCOMPARE(TMy::lastShown().Body,
             gone + QStringLiteral("\nOnce that is mended, Refresh tries again."));
    QCOMPARE(program.main().TMSFMXGrid1->model()->rowCount(), 0);
    // The label holds only the first sentence; the message body adds the line about Refresh.
    QCOMPARE(program.main().ConfirmationLabel->text(), gone);

    // Still gone: said again, not taken for a folder never set up.
    TMy::setNextAnswer(mrOk);
    QTest::mouseClick(program.main().RefreshButton, Qt::LeftButton);
    QCOMPARE(TMy::lastShown().Title, QStringLiteral("Data Folder Not Reached"));

    // A new object binds again, because the first one has cleared its flag; at scope end its
    // destructor does nothing.
    TBindMount again(share.folder(), fixture.folder());
    QVERIFY(again.mounted());
    QTest::mouseClick(program.main().RefreshButton, Qt::LeftButton);
    QCOMPARE(program.main().TMSFMXGrid1->model()->rowCount(), 2);
    QCOMPARE(program.main().ConfirmationLabel->text(), QString());
    check_in_first_row(program);
    // The id is logged in the share's own folder, which shows the write went through the mount.
    QCOMPARE(logged_ids(share), QList<int>{1});
}

int main(int argc, char *argv[])
{
    // Made while the process has one thread; its mounts reach no other process.
    own_mounts = enter_mount_namespace();
    // Offscreen is used only when no platform is set, so a platform named in the environment still
    // wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication application(argc, argv);
    TestSiteWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_site_window.moc"
