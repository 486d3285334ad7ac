/*
 * Drives the check-in program's settings window through Qt Test. Each slot builds a data-folder
 * fixture, may seed CheckIn.ini and starts the program through TProgram. It then edits the
 * window's controls and clicks its buttons. Afterwards it checks the stored file, the main
 * window's operator box and grid, and what the message, file-pick and crash-report stubs recorded.
 * Modal openings go through exec_settings, which polls until the window is the active modal
 * widget, so the test's actions run inside the window's own event loop. Each data-driven row gets
 * its own fixture and program.
 */
#include "Fixtures.h"
#include "ProgramFixture.h"
#include "TestMain.h"
#include "WidgetChecks.h"
#include "app/CheckInOpsUI.h"
#include "app/GageGrid.h"
#include "app/MainUnit.h"
#include "app/SettingsUnit.h"
#include "app/Style.h"
#include "common/CrashReporter.h"
#include "common/MyFileOpsFMX.h"
#include "common/MymessageFMX.h"
#include "common/PlainMessage.h"
#include "data/CheckInOps.h"
#include "data/DataUnit.h"
#include "data/DatabaseConnection.h"
#include "data/GageSchema.h"
#include "data/GageTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

// Returns the whole file, or an empty array when it cannot be opened, so a missing file and an
// empty file compare alike.
QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Overwrites the file with the given bytes. QVERIFY returns only from this helper, so a failed
// open marks the test failed but the caller goes on.
void write_file(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Lists the box's texts in display order, so comparisons check order as well as content.
QStringList combo_items(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items.append(box->itemText(i));
    return items;
}

// Real databases in the folder, and a database that cannot be opened
// reported here, not in a dialog; both before the program starts.
struct TQuietDatabases
{
    // Databases are created only when the gages file is absent, so a test that made them itself,
    // perhaps with rows added, keeps them.
    explicit TQuietDatabases(const TDataFolderFixture &fixture)
    {
        if (!QFile::exists(fixture.gages_path()))
            fixture.create_databases();
    }
    // Lives in the first base of TProgram, so capture is in place before TProgramFixture starts
    // the program and catches messages sent during startup.
    TPlainMessageCapture messages;
};

// Base classes are built in declaration order, so TQuietDatabases creates the databases and starts
// capturing before TProgramFixture starts the program.
class TProgram : private TQuietDatabases, public TProgramFixture
{
public:
    explicit TProgram(const TDataFolderFixture &fixture)
        : TQuietDatabases(fixture), TProgramFixture(fixture)
    {
    }

    // Plain messages since the program started.
    const QStringList &plain_messages() const { return messages.texts(); }

    // Opens the settings window modally; `act` runs once it is the active
    // modal window. Returns the window's result.
    int exec_settings(const std::function<void(TSettingsForm &)> &act) const
    {
        bool acted = false;
        // Polled every 10 ms from the heap: exec() below blocks in the window's own event loop, so
        // the action can only run from an event delivered inside it.
        auto *timer = new QTimer;
        timer->setInterval(10);
        // acted is captured by reference and stays valid because the timer is deleted after exec()
        // returns; act itself is copied into the lambda.
        QObject::connect(timer, &QTimer::timeout, timer, [&acted, act, timer] {
            // Ticks that come before the window is the active modal widget, or while another modal
            // dialog sits on top of it, are skipped.
            if (QApplication::activeModalWidget() != SettingsForm)
                return;
            // Stopped before acting, so a nested modal loop started by act, such as a message box,
            // cannot run the action a second time.
            timer->stop();
            acted = true;
            act(*SettingsForm);
        });
        timer->start();
        const int result = SettingsForm->exec();
        // Deleted once exec() has returned, so a window closed before the action ran leaves no
        // timer firing into later tests.
        delete timer;
        // QVERIFY must return from a void function, hence the immediately called lambda. It marks
        // the test failed when the window closed without the action, yet the result is still
        // returned.
        [&] { QVERIFY(acted); }();
        return result;
    }
};

} // namespace

// Qt Test runs each slot once per row that its matching _data slot adds; slots without a _data
// partner run once.
class TestSettingsWindow : public QObject
{
    Q_OBJECT

private slots:
    void controls();
    void form_create_fills_from_the_file_data();
    void form_create_fills_from_the_file();
    void save_writes_and_refills_the_operator_box();
    void save_with_new_paths_opens_them_at_once();
    void cancel_changes_nothing();
    void browse_saves_both_paths_at_once_data();
    void browse_saves_both_paths_at_once();
    void browse_then_cancel_keeps_the_new_path();
    void invalid_name_refused_data();
    void invalid_name_refused();
    void text_beyond_the_code_page_refused_data();
    void text_beyond_the_code_page_refused();
    void label1_ctrl_left_click_reaches_the_crash_reporter();
    void closing_the_main_window_saves_data();
    void closing_the_main_window_saves();
    void close_with_a_refused_write_still_closes_data();
    void close_with_a_refused_write_still_closes();
    void column_states_restored_at_creation_and_refresh();
    void unreadable_column_states_keep_the_design_layout_data();
    void unreadable_column_states_keep_the_design_layout();
    void each_opening_shows_the_file();
    void save_keeps_names_another_station_added();
    void cancelled_switch_not_saved_at_close_data();
    void cancelled_switch_not_saved_at_close();
    void settings_reach_the_counter_before_the_window_opens_data();
    void settings_reach_the_counter_before_the_window_opens();
    void browse_starts_in_the_database_folder_data();
    void browse_starts_in_the_database_folder();
};

// Checks the fixed layout: title, a fixed 640 by 480 size, only a close box, the program's style,
// label texts, named controls, button tags and texts.
void TestSettingsWindow::controls()
{
    TDataFolderFixture fixture;
    TProgram program(fixture);
    TSettingsForm &form = program.settings();

    QCOMPARE(form.windowTitle(), QStringLiteral("Checked In Settings"));
    QCOMPARE(form.minimumSize(), QSize(640, 480));
    QCOMPARE(form.maximumSize(), QSize(640, 480));
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                       Qt::WindowContextHelpButtonHint)));
    QVERIFY(qobject_cast<TQuenbyStyle *>(form.style()));

    compare_label_texts(form, {{"Label1", "Gages Database File:"},
                               {"Label2", "Checked Out Gage Database File:"},
                               {"Label3", "User Names:"},
                               {"Label4", "(list here, one per line)"}});
    // Stops before the control checks once the label comparison has marked the test failed.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(form.Label1->alignment() & Qt::AlignRight);
    QVERIFY(form.findChild<QLineEdit *>(QStringLiteral("GagesDatabaseEdit")));
    QVERIFY(form.findChild<QLineEdit *>(QStringLiteral("CheckedDatabaseEdit")));
    QVERIFY(form.findChild<QPlainTextEdit *>(QStringLiteral("UserMemo")));
    QCOMPARE(form.findChild<QToolButton *>(QStringLiteral("SpeedButton1"))->property("tag"), 1);
    QCOMPARE(form.findChild<QToolButton *>(QStringLiteral("SpeedButton2"))->property("tag"), 2);
    QVERIFY(!form.SpeedButton1->icon().isNull());
    QCOMPARE(form.findChild<QCheckBox *>(QStringLiteral("RefreshCheckBox"))->text(),
             QStringLiteral("Auto Refresh"));
    QCOMPARE(form.findChild<QPushButton *>(QStringLiteral("SaveButton"))->text(),
             QStringLiteral("Save"));
    QCOMPARE(form.findChild<QPushButton *>(QStringLiteral("Button2"))->text(),
             QStringLiteral("Cancel"));
    // Every direct child of the form must carry an object name; the failure message gives the
    // class of the one that does not.
    for (QWidget *child : form.findChildren<QWidget *>())
        QVERIFY2(!child->objectName().isEmpty() || child->parent() != &form,
                 child->metaObject()->className());

    // Shown, the client area keeps its size.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.size(), QSize(640, 480));
    form.hide();
}

// Rows give the ini bytes, where a null array writes no file, and what the window should show.
// Without a file the defaults are two database names in the data folder, no users and refresh off.
void TestSettingsWindow::form_create_fills_from_the_file_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("gages"); // relative to the data folder when not absolute
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("refresh");

    QTest::newRow("no file") << QByteArray() << "gages.mdb"
                             << "checkedout.mdb" << QStringList() << false;
    QTest::newRow("stored values")
        << QByteArray("[CheckIn]\r\nGagesDatabase=shop.mdb\r\nCheckedDatabase=/srv/crib/out.mdb\r\n"
                      "AutoRefresh=1\r\n[Users]\r\nK. Okafor=\r\nA. Novak=\r\nB. Schmidt=\r\n")
        << "shop.mdb"
        << "/srv/crib/out.mdb"
        << QStringList{QStringLiteral("K. Okafor"), QStringLiteral("A. Novak"),
                       QStringLiteral("B. Schmidt")}
        << true;
}

void TestSettingsWindow::form_create_fills_from_the_file()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, gages);
    QFETCH(QString, checked);
    QFETCH(QStringList, names);
    QFETCH(bool, refresh);
    TDataFolderFixture fixture;
    // The no-file row passes a null array, which leaves CheckIn.ini absent.
    if (!ini.isNull())
        write_file(fixture.folder() + QStringLiteral("CheckIn.ini"), ini);
    TProgram program(fixture);
    TSettingsForm &form = program.settings();

    // Relative paths are expected with the data folder prefixed; e.g. shop.mdb becomes folder() +
    // "shop.mdb", while /srv/crib/out.mdb stays as is. The concatenation relies on folder() ending
    // in a separator.
    const auto absolute = [&](const QString &path) {
        return path.startsWith(QLatin1Char('/')) ? path : fixture.folder() + path;
    };
    QCOMPARE(form.GagesDatabaseEdit->text(), absolute(gages));
    QCOMPARE(form.CheckedDatabaseEdit->text(), absolute(checked));
    QCOMPARE(combo_items(program.main().UserComboBox), names);
    // No operator is chosen for the user.
    QCOMPARE(program.main().get_user(), QString());
    // The memo lists the same names one per line, joined with plain newlines and no trailing one.
    QCOMPARE(form.UserMemo->toPlainText(), names.join(QLatin1Char('\n')));
    QCOMPARE(form.RefreshCheckBox->isChecked(), refresh);
}

// Save must check the memo, store both paths, the names and the switch, close the window with mrOk
// and refill the operator box.
void TestSettingsWindow::save_writes_and_refills_the_operator_box()
{
    TDataFolderFixture fixture;
    const QString ini = fixture.folder() + QStringLiteral("CheckIn.ini");
    write_file(ini, "[Users]\r\nGone Operator=\r\n");
    TProgram program(fixture);
    TMainForm &main = program.main();
    QCOMPARE(combo_items(main.UserComboBox), QStringList{QStringLiteral("Gone Operator")});

    const int result = program.exec_settings([](TSettingsForm &form) {
        form.GagesDatabaseEdit->setText(QStringLiteral("crib.mdb"));
        form.CheckedDatabaseEdit->setText(QStringLiteral("/srv/crib/log.mdb"));
        // Padding, a blank line and a name that differs only in letter case. The stored list below
        // expects trimming, the blank dropped and the case-insensitive duplicate dropped, keeping
        // the first spelling.
        form.UserMemo->setPlainText(QStringLiteral("  L. Fontaine \n\nM. Haddad\nl. fontaine\n"));
        form.RefreshCheckBox->setChecked(true);
        // New paths are opened at once; these name no files.
        TMy::setNextAnswer(mrOk);
        QTest::mouseClick(form.SaveButton, Qt::LeftButton);
    });
    QCOMPARE(result, int(mrOk));
    // The message names the relative path resolved against the data folder.
    QVERIFY2(TMy::lastShown().Body.contains(fixture.folder() + QStringLiteral("crib.mdb")),
             qPrintable(TMy::lastShown().Body));
    QVERIFY(!program.settings().isVisible());

    const QStringList stored{QStringLiteral("L. Fontaine"), QStringLiteral("M. Haddad")};
    const QByteArray text = read_file(ini);
    // The file keeps the relative name as typed, not the resolved one shown in the message.
    QVERIFY(text.contains("GagesDatabase=crib.mdb\r\n"));
    QVERIFY(text.contains("CheckedDatabase=/srv/crib/log.mdb\r\n"));
    QVERIFY(text.contains("AutoRefresh=1\r\n"));
    QCOMPARE(load_users(), stored);
    // The box shows what the next start will show, at once.
    QCOMPARE(combo_items(main.UserComboBox), stored);
    // Refilling the box leaves no operator selected.
    QCOMPARE(main.get_user(), QString());

    // Switched off again.
    program.exec_settings([](TSettingsForm &form) {
        form.RefreshCheckBox->setChecked(false);
        QTest::mouseClick(form.SaveButton, Qt::LeftButton);
    });
    QCOMPARE(load_auto_refresh(), false);
}

void TestSettingsWindow::save_with_new_paths_opens_them_at_once()
{
    TDataFolderFixture fixture;
    TProgram program(fixture);
    // The fixture's databases have no gage out, so the grid starts empty.
    QCOMPARE(program.main().TMSFMXGrid1->model()->rowCount(), 0);
    // A second pair of databases, with gages out, in a folder of its own.
    const QTemporaryDir other;
    const QString gages = other.filePath(QStringLiteral("g2.mdb"));
    const QString checked = other.filePath(QStringLiteral("c2.mdb"));
    create_gage_databases(gages, checked);
    // One gage, checked out and active, in the new gages database; it should become the grid's
    // only row once Save switches to these files.
    TDataFolderFixture::exec(
        gages, QStringLiteral("INSERT INTO GageMaster (Gage_ID, GageSN, GageUser,"
                              " CheckedOut, Active) VALUES (31, 'PIN-31', 'A', 1, 1)"));

    program.exec_settings([&](TSettingsForm &form) {
        form.GagesDatabaseEdit->setText(gages);
        form.CheckedDatabaseEdit->setText(checked);
        QTest::mouseClick(form.SaveButton, Qt::LeftButton);
    });
    QCOMPARE(program.main().TMSFMXGrid1->model()->rowCount(), 1);
    // The grid's only data row is addressed as row 1 by Cells, with the gage ID in column 5.
    QCOMPARE(program.main().TMSFMXGrid1->Cells(5, 1).toString(), QStringLiteral("31"));
    // The check-out connection now points at the new checked-out file, not just the grid's source.
    QCOMPARE(DataModule1->CheckOutConnection->Database, checked);
}

void TestSettingsWindow::cancel_changes_nothing()
{
    TDataFolderFixture fixture;
    const QString ini = fixture.folder() + QStringLiteral("CheckIn.ini");
    const QByteArray before("[CheckIn]\r\nGagesDatabase=g.mdb\r\nAutoRefresh=0\r\n"
                            "[Users]\r\nN. Petrov=\r\n");
    write_file(ini, before);
    TProgram program(fixture);

    const std::function<void(TSettingsForm &)> edit = [](TSettingsForm &form) {
        form.GagesDatabaseEdit->setText(QStringLiteral("/elsewhere/g.mdb"));
        form.UserMemo->setPlainText(QStringLiteral("O. Silva"));
        form.RefreshCheckBox->setChecked(true);
    };
    // The three ways the window can be dismissed without saving; each must give mrCancel.
    const struct
    {
        const char *how;
        std::function<void(TSettingsForm &)> close;
    } ways[] = {
        {"Cancel button", [](TSettingsForm &form) { form.Button2->click(); }},
        {"close box", [](TSettingsForm &form) { form.close(); }},
        {"Escape", [](TSettingsForm &form) { QTest::keyClick(&form, Qt::Key_Escape); }},
    };
    // The same program serves every pass, so each pass also shows that the previous cancel left
    // the form refilled from the file.
    for (const auto &way : ways) {
        const int result = program.exec_settings([&](TSettingsForm &form) {
            edit(form);
            way.close(form);
        });
        QVERIFY2(result == mrCancel, way.how);
        QVERIFY2(read_file(ini) == before, way.how);
        QCOMPARE(combo_items(program.main().UserComboBox),
                 QStringList{QStringLiteral("N. Petrov")});
        // The edits are forgotten.
        QCOMPARE(program.settings().UserMemo->toPlainText(), QStringLiteral("N. Petrov"));
        QVERIFY(!program.settings().RefreshCheckBox->isChecked());
    }
}

void TestSettingsWindow::browse_saves_both_paths_at_once_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("picked"); // empty: the dialog was cancelled
    // Rows pick a browse button, the path the dialog returns and the texts both fields must then
    // show.
    QTest::addColumn<QString>("gages");  // expected texts; "*" the field's starting text
    QTest::addColumn<QString>("checked");

    QTest::newRow("gages") << "SpeedButton1"
                           << "/srv/new/gages.db"
                           << "/srv/new/gages.db"
                           << "*";
    QTest::newRow("checked out") << "SpeedButton2"
                                 << "/srv/new/out.db"
                                 << "*"
                                 << "/srv/new/out.db";
    // With the dialog cancelled the expected texts go unused; the test only checks that nothing
    // changed.
    QTest::newRow("cancelled") << "SpeedButton1" << QString() << QString() << QString();
}

// Picking a file with either browse button fills its field and writes both paths at once, without
// Save, leaving the user list untouched.
void TestSettingsWindow::browse_saves_both_paths_at_once()
{
    QFETCH(QString, button);
    QFETCH(QString, picked);
    QFETCH(QString, gages);
    QFETCH(QString, checked);
    TDataFolderFixture fixture;
    const QString ini = fixture.folder() + QStringLiteral("CheckIn.ini");
    write_file(ini, "[Users]\r\nP. Ivanova=\r\n");
    TProgram program(fixture);
    TSettingsForm &form = program.settings();
    const QString gages_before = form.GagesDatabaseEdit->text();
    const QString checked_before = form.CheckedDatabaseEdit->text();

    // Queues what the file-pick stub returns; an empty string acts as a cancelled dialog.
    pick_file_set_next(picked);
    QTest::mouseClick(form.findChild<QToolButton *>(button), Qt::LeftButton);

    const TPickFileCall call = pick_file_last_call();
    QCOMPARE(call.title, QStringLiteral("Database"));
    QCOMPARE(call.type_name, QStringLiteral("Database"));
    QCOMPARE(call.extension, QStringLiteral("*"));
    // The fields start with paths in the data folder, so that is where the dialog opens.
    QCOMPARE(call.initial_folder, QDir(fixture.folder()).absolutePath());

    if (picked.isEmpty()) {
        QCOMPARE(form.GagesDatabaseEdit->text(), gages_before);
        QCOMPARE(form.CheckedDatabaseEdit->text(), checked_before);
        QCOMPARE(read_file(ini), QByteArray("[Users]\r\nP. Ivanova=\r\n"));
        return;
    }
    // "*" resolves to the text captured before the click; e.g. in the gages row the checked-out
    // field must still show its starting path.
    const QString gages_now = gages == QLatin1String("*") ? gages_before : gages;
    const QString checked_now = checked == QLatin1String("*") ? checked_before : checked;
    QCOMPARE(form.GagesDatabaseEdit->text(), gages_now);
    QCOMPARE(form.CheckedDatabaseEdit->text(), checked_now);
    // Both paths land in the file, including the one whose field was not browsed.
    QCOMPARE(load_database_paths(), std::make_pair(gages_now, checked_now));
    QCOMPARE(load_users(), QStringList{QStringLiteral("P. Ivanova")});
}

// Browsing stores the path immediately, so a later Cancel does not take it back out of the file.
void TestSettingsWindow::browse_then_cancel_keeps_the_new_path()
{
    TDataFolderFixture fixture;
    TProgram program(fixture);
    const QString picked = fixture.folder() + QStringLiteral("other/checked.db");

    const int result = program.exec_settings([&](TSettingsForm &form) {
        pick_file_set_next(picked);
        QTest::mouseClick(form.SpeedButton2, Qt::LeftButton);
        QTest::mouseClick(form.Button2, Qt::LeftButton);
    });
    QCOMPARE(result, int(mrCancel));
    // The next start uses it.
    QCOMPARE(load_database_paths().second, picked);
    // The untouched path is written too, as the fixture's gages path.
    QCOMPARE(load_database_paths().first, fixture.gages_path());
}

// Each memo holds one line the user list cannot store as a name, and that line as the refusal must
// name it. In the section-header row the leading blanks are trimmed from the name shown.
void TestSettingsWindow::invalid_name_refused_data()
{
    QTest::addColumn<QString>("memo");
    QTest::addColumn<QString>("refused");

    QTest::newRow("equals sign") << "Q. Adams\nR=S\nT. Berg"
                                 << "R=S";
    QTest::newRow("section header") << "Q. Adams\n  [Night shift]"
                                    << "[Night shift]";
    QTest::newRow("comment") << ";old list\nQ. Adams"
                             << ";old list";
    QTest::newRow("control character") << "Q. Adams\nR\x07S"
                                       << "R\x07S";
}

// A refused name blocks the whole save: the file stays byte for byte, the operator box keeps its
// names and the window stays open.
void TestSettingsWindow::invalid_name_refused()
{
    QFETCH(QString, memo);
    QFETCH(QString, refused);
    TDataFolderFixture fixture;
    const QString ini = fixture.folder() + QStringLiteral("CheckIn.ini");
    const QByteArray before("[CheckIn]\r\nAutoRefresh=0\r\n[Users]\r\nU. Costa=\r\n");
    write_file(ini, before);
    TProgram program(fixture);
    TSettingsForm &form = program.settings();
    // Shown without exec, so the click returns and the test can inspect the still-open window
    // directly.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    form.GagesDatabaseEdit->setText(QStringLiteral("changed.mdb"));
    form.RefreshCheckBox->setChecked(true);
    form.UserMemo->setPlainText(memo);
    // Queues the answer for the refusal message so it does not wait for input.
    TMy::setNextAnswer(mrOk);
    QTest::mouseClick(form.SaveButton, Qt::LeftButton);

    const TMy::TShown shown = TMy::lastShown();
    QVERIFY2(shown.Title.contains(refused), qPrintable(shown.Title));
    // The refusal uses message type 0 and the program's usual caption.
    QCOMPARE(shown.MessageType, 0);
    QCOMPARE(shown.Caption, QStringLiteral("Brenmoor"));
    QCOMPARE(read_file(ini), before);
    QCOMPARE(combo_items(program.main().UserComboBox), QStringList{QStringLiteral("U. Costa")});
    // The window stays open for a correction.
    QVERIFY(form.isVisible());
    form.hide();
}

// Each row puts the same kind of unstorable character in a user name, a typed path or a browsed
// path.
void TestSettingsWindow::text_beyond_the_code_page_refused_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("browse");

    QTest::newRow("user name") << "UserMemo"
                               << "Łukasz" << false;
    QTest::newRow("gages path") << "GagesDatabaseEdit"
                                << "/srv/Łódź/gages.db" << false;
    QTest::newRow("checked-out path") << "CheckedDatabaseEdit"
                                      << "/srv/Łódź/out.db" << false;
    QTest::newRow("browsed path") << "GagesDatabaseEdit"
                                  << "/srv/Łódź/gages.db" << true;
}

void TestSettingsWindow::text_beyond_the_code_page_refused()
{
    // A Windows station wrote the file in Windows-1252, which has no "Ł".
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, browse);
    TDataFolderFixture fixture;
    const QString ini = fixture.folder() + QStringLiteral("CheckIn.ini");
    // The stored name is a single non-ASCII byte that must read back as the name checked below.
    const QByteArray before("[CheckIn]\r\nAutoRefresh=0\r\n[Users]\r\nM\xFCller=\r\n");
    write_file(ini, before);
    TProgram program(fixture);
    TSettingsForm &form = program.settings();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.UserMemo->toPlainText(), QStringLiteral("Müller"));

    form.RefreshCheckBox->setChecked(true);
    TMy::setNextAnswer(mrOk);
    // A browsed path is saved at once, so it meets the same refusal without Save being pressed.
    if (browse) {
        pick_file_set_next(text);
        QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
    } else {
        if (field == QLatin1String("UserMemo"))
            form.UserMemo->setPlainText(QStringLiteral("Müller\n") + text);
        else
            form.findChild<QLineEdit *>(field)->setText(text);
        QTest::mouseClick(form.SaveButton, Qt::LeftButton);
    }

    const TMy::TShown shown = TMy::lastShown();
    QVERIFY2(shown.Title.contains(text), qPrintable(shown.Title));
    // The refusal states that nothing was saved, and the file below confirms it byte for byte.
    QVERIFY(shown.Body.contains(QStringLiteral("Nothing was saved")));
    QCOMPARE(read_file(ini), before);
    QCOMPARE(combo_items(program.main().UserComboBox), QStringList{QStringLiteral("Müller")});
    QVERIFY(form.isVisible());
    form.hide();
}

// Only Ctrl with the left button on Label1 sends the report. The three clicks before it vary the
// button, the modifier or the label and must send none.
void TestSettingsWindow::label1_ctrl_left_click_reaches_the_crash_reporter()
{
    TDataFolderFixture fixture;
    TProgram program(fixture);
    TSettingsForm &form = program.settings();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // One answer queued: a wrong report below takes it and shows here.
    crash_reporter::set_next_answer(TCrashChoice::Continue);
    QTest::mouseClick(form.Label1, Qt::LeftButton);
    QTest::mouseClick(form.Label1, Qt::RightButton, Qt::ControlModifier);
    QTest::mouseClick(form.Label2, Qt::LeftButton, Qt::ControlModifier);
    // Had any earlier click reported, it would have used the queued answer and its text would
    // already be here.
    QVERIFY(!crash_reporter::last_report().contains(QStringLiteral("Computer Info")));

    QTest::mouseClick(form.Label1, Qt::LeftButton, Qt::ControlModifier);
    const QString report = crash_reporter::last_report();
    QVERIFY(report.contains(QStringLiteral("error message    : Computer Info")));
    for (const char *detail : {"processor", "memory", "loaded modules:", "running processes:"})
        QVERIFY2(report.contains(QLatin1String(detail)), detail);

    // The window goes on working.
    QVERIFY(form.isVisible());
    // Browsing still saves after the report, so the window and its handlers survived it.
    pick_file_set_next(QStringLiteral("/srv/after/report.db"));
    QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
    QCOMPARE(load_database_paths().first, QStringLiteral("/srv/after/report.db"));
    form.hide();
}

void TestSettingsWindow::closing_the_main_window_saves_data()
{
    QTest::addColumn<bool>("refresh");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("off") << false << QByteArray("AutoRefresh=0\r\n");
    QTest::newRow("on") << true << QByteArray("AutoRefresh=1\r\n");
}

// Closing the main window writes the switch and the grid's column layout, even though no file
// existed and Save was never pressed.
void TestSettingsWindow::closing_the_main_window_saves()
{
    QFETCH(bool, refresh);
    QFETCH(QByteArray, stored);
    TDataFolderFixture fixture;
    const QString ini = fixture.folder() + QStringLiteral("CheckIn.ini");
    TProgram program(fixture);
    QVERIFY(!QFile::exists(ini));
    program.settings().RefreshCheckBox->setChecked(refresh);
    program.main().TMSFMXGrid1->setColumnWidth(2, 211);
    // Taken after the width change, so the stored layout must include the new width.
    const QString layout = program.main().TMSFMXGrid1->ColumnStates();

    // close() returns true only when the main window accepted closing.
    QVERIFY(program.main().close());
    const QByteArray text = read_file(ini);
    QVERIFY2(text.contains(stored), text.constData());
    QCOMPARE(read_column_states(), layout);
}

// A folder in place of the file makes the write fail with a message. A file holding a NUL byte is
// left untouched, with no message at close.
void TestSettingsWindow::close_with_a_refused_write_still_closes_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("told");
    QTest::newRow("settings file is a folder") << "folder" << true;
    QTest::newRow("settings file is not text") << "not text" << false;
}

void TestSettingsWindow::close_with_a_refused_write_still_closes()
{
    QFETCH(QString, settings);
    QFETCH(bool, told);
    TDataFolderFixture fixture;
    const QString ini = fixture.folder() + QStringLiteral("CheckIn.ini");
    // Valid settings text followed by a NUL byte.
    const QByteArray not_text = QByteArray("[CheckIn]\r\nAutoRefresh=0\r\n") + '\0';
    if (settings == QLatin1String("folder"))
        QVERIFY(QDir(fixture.folder()).mkdir(QStringLiteral("CheckIn.ini")));
    else
        write_file(ini, not_text);
    TProgram program(fixture);
    program.settings().RefreshCheckBox->setChecked(true);
    program.main().TMSFMXGrid1->setColumnWidth(2, 211);

    // The last message before closing, so the test can tell whether closing showed a new one.
    const TMy::TShown before = TMy::lastShown();
    // Queues an answer for a possible write-error message; in the not-text case it stays unused,
    // which the later show_msg call proves by receiving it.
    TMy::setNextAnswer(mrOk);
    QVERIFY(program.main().close());
    QVERIFY(!program.main().isVisible());
    const TMy::TShown shown = TMy::lastShown();
    if (told) {
        QCOMPARE(shown.Title, QStringLiteral("Unable to write to ") + ini);
        QVERIFY(!shown.Body.isEmpty());
        QCOMPARE(shown.Caption, QStringLiteral("Brenmoor"));
        // The folder is still there, so the failed write replaced nothing.
        QVERIFY(QFileInfo(ini).isDir());
    } else {
        // Nothing written, nothing said beyond the notice at start.
        QCOMPARE(shown.Title, before.Title);
        QCOMPARE(show_msg(QStringLiteral("unused answer"), QString(), 0), int(mrOk));
        QCOMPARE(read_file(ini), not_text);
        // The only plain message is the one given at startup about the file, and it names the
        // file's path.
        QCOMPARE(program.plain_messages().size(), 1);
        QVERIFY(program.plain_messages().front().contains(ini));
    }
}

// One run stores a layout; a second run must apply it at creation and again on every refresh.
void TestSettingsWindow::column_states_restored_at_creation_and_refresh()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // One gage, so the grid has a row after refresh.
    fixture.add_gage({7, QStringLiteral("SN-7"), QStringLiteral("V. Lindgren")});
    {
        TProgram first(fixture);
        first.main().TMSFMXGrid1->setColumnWidth(1, 173);
        // Moves the section at visual position 4 to position 0, so logical column 4 is shown
        // first.
        first.main().TMSFMXGrid1->horizontalHeader()->moveSection(4, 0);
        // Closing writes the layout; the scope then ends this program before the second one
        // starts.
        first.main().close();
    }

    TProgram second(fixture);
    TGageGrid &grid = *second.main().TMSFMXGrid1;
    QCOMPARE(grid.columnWidth(1), 173);
    QCOMPARE(grid.horizontalHeader()->logicalIndex(0), 4);

    // Changes during the run fall back to the stored layout at each refresh.
    grid.setColumnWidth(1, 40);
    grid.horizontalHeader()->moveSection(0, 5);
    QTest::mouseClick(second.main().RefreshButton, Qt::LeftButton);
    QCOMPARE(grid.columnWidth(1), 173);
    QCOMPARE(grid.horizontalHeader()->logicalIndex(0), 4);
    QCOMPARE(grid.model()->rowCount(), 1);

    // A layout stored by another station meanwhile is the one applied.
    {
        // A second grid on the same model, set to the design layout with one width changed,
        // produces the layout written to the file.
        TGageGrid other;
        other.setModel(grid.model());
        other.SetDesignLayout();
        other.setColumnWidth(3, 222);
        write_column_states(other.ColumnStates());
    }
    second.main().refresh_list();
    QCOMPARE(grid.columnWidth(3), 222);
    // That layout moves no section, so logical column 0 is first again.
    QCOMPARE(grid.horizontalHeader()->logicalIndex(0), 0);
}

// Rows hold layout values that cannot be applied: not base64, base64 of arbitrary bytes, a short
// base64 value and nothing at all.
void TestSettingsWindow::unreadable_column_states_keep_the_design_layout_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("not base64") << QByteArray("ColumnStates=<not a layout!>");
    QTest::newRow("random bytes") << QByteArray("ColumnStates=") +
                                         QByteArray("\x13\x37\xC0\xDE garbage", 13).toBase64();
    QTest::newRow("cut off") << QByteArray("ColumnStates=AAAA/w");
    QTest::newRow("empty") << QByteArray("ColumnStates=");
}

void TestSettingsWindow::unreadable_column_states_keep_the_design_layout()
{
    QFETCH(QByteArray, stored);
    TDataFolderFixture fixture;
    fixture.create_databases();
    // Widths from a run with no stored layout, taken as the design widths.
    QList<int> design;
    {
        TProgram plain(fixture);
        for (int col = 0; col < plain.main().TMSFMXGrid1->model()->columnCount(); ++col)
            design.append(plain.main().TMSFMXGrid1->columnWidth(col));
    }
    write_file(fixture.folder() + QStringLiteral("CheckIn.ini"),
               QByteArray("[CheckIn]\r\n") + stored + "\r\n");

    // Creation and refresh apply it directly: an error would end the test.
    TProgram program(fixture);
    program.main().refresh_list();
    QList<int> widths;
    for (int col = 0; col < program.main().TMSFMXGrid1->model()->columnCount(); ++col)
        widths.append(program.main().TMSFMXGrid1->columnWidth(col));
    QCOMPARE(widths, design);
    // Also confirms the loops covered every table column.
    QCOMPARE(design.size(), TGageTable::ColumnCount);
}

// The form reloads from the file at each opening, dropping cancelled typing and picking up another
// station's changes.
void TestSettingsWindow::each_opening_shows_the_file()
{
    TDataFolderFixture fixture;
    const QString ini = fixture.folder() + QStringLiteral("CheckIn.ini");
    write_file(ini, "[Users]\r\nN. Petrov=\r\n");
    TProgram program(fixture);

    program.exec_settings([](TSettingsForm &form) {
        form.UserMemo->setPlainText(QStringLiteral("typed, then cancelled"));
        form.Button2->click();
    });
    // Another station changes the file meanwhile.
    write_file(ini, "[CheckIn]\r\nGagesDatabase=/srv/crib/g.mdb\r\nAutoRefresh=1\r\n"
                    "[Users]\r\nN. Petrov=\r\nS. Yilmaz=\r\n");
    QString memo, gages;
    bool refresh = false;
    program.exec_settings([&](TSettingsForm &form) {
        memo = form.UserMemo->toPlainText();
        gages = form.GagesDatabaseEdit->text();
        refresh = form.RefreshCheckBox->isChecked();
        // Escape closes the window as a cancel, so nothing is written.
        QTest::keyClick(&form, Qt::Key_Escape);
    });
    QCOMPARE(memo, QStringLiteral("N. Petrov\nS. Yilmaz"));
    QCOMPARE(gages, QStringLiteral("/srv/crib/g.mdb"));
    QVERIFY(refresh);
    // The operator box changes only with Save.
    QCOMPARE(combo_items(program.main().UserComboBox), QStringList{QStringLiteral("N. Petrov")});
}

// Save merges the memo against the list loaded at opening and the file as it stands now.
void TestSettingsWindow::save_keeps_names_another_station_added()
{
    TDataFolderFixture fixture;
    write_file(fixture.folder() + QStringLiteral("CheckIn.ini"),
               "[Users]\r\nA. Novak=\r\nB. Schmidt=\r\nC. Okafor=\r\n");
    TProgram program(fixture);

    program.exec_settings([](TSettingsForm &form) {
        // Meanwhile another station adds a name and takes one out.
        save_users({QStringLiteral("A. Novak"), QStringLiteral("B. Schmidt"),
                    QStringLiteral("D. Haddad")});
        form.UserMemo->setPlainText(QStringLiteral("B. Schmidt\nC. Okafor\nE. Rossi"));
        QTest::mouseClick(form.SaveButton, Qt::LeftButton);
    });
    // The name the other station removed stays out even though the memo still lists it. The name
    // the memo dropped is gone, and the name the other station added comes after the memo's names.
    const QStringList merged{QStringLiteral("B. Schmidt"), QStringLiteral("E. Rossi"),
                             QStringLiteral("D. Haddad")};
    QCOMPARE(load_users(), merged);
    QCOMPARE(combo_items(program.main().UserComboBox), merged);
}

void TestSettingsWindow::cancelled_switch_not_saved_at_close_data()
{
    QTest::addColumn<bool>("stored");
    QTest::newRow("stored off") << false;
    QTest::newRow("stored on") << true;
}

// Cancelling puts the check box back to the stored value, and closing the main window then saves
// that value, not the cancelled one.
void TestSettingsWindow::cancelled_switch_not_saved_at_close()
{
    QFETCH(bool, stored);
    TDataFolderFixture fixture;
    save_auto_refresh(stored);
    TProgram program(fixture);
    // The box is switched to the opposite of the stored value, then the change is cancelled.
    program.exec_settings([stored](TSettingsForm &form) {
        form.RefreshCheckBox->setChecked(!stored);
        form.Button2->click();
    });
    QCOMPARE(program.settings().RefreshCheckBox->isChecked(), stored);
    QVERIFY(program.main().close());
    QCOMPARE(load_auto_refresh(), stored);
}

void TestSettingsWindow::settings_reach_the_counter_before_the_window_opens_data()
{
    QTest::addColumn<bool>("stored");
    QTest::newRow("switch stored off") << false;
    QTest::newRow("switch stored on") << true;
}

// The operator box and the refresh link are set from the file at start, before the settings window
// has built any controls.
void TestSettingsWindow::settings_reach_the_counter_before_the_window_opens()
{
    QFETCH(bool, stored);
    TDataFolderFixture fixture;
    save_users({QStringLiteral("K. Okafor"), QStringLiteral("A. Novak")});
    save_auto_refresh(stored);
    TProgram program(fixture);
    // The window has not made its controls: what follows cannot come from them.
    QVERIFY(!SettingsForm->findChild<QWidget *>());

    QCOMPARE(combo_items(program.main().UserComboBox),
             (QStringList{QStringLiteral("K. Okafor"), QStringLiteral("A. Novak")}));
    QCOMPARE(RefreshLink->Switch(), stored);
    // A refresh terminal exists only while the switch is on.
    QCOMPARE(RefreshTerminal != nullptr, stored);
    QVERIFY(program.main().close());
    QCOMPARE(load_auto_refresh(), stored);
    // Closing saved the switch without making the window build its controls either.
    QVERIFY(!SettingsForm->findChild<QWidget *>());
}

void TestSettingsWindow::browse_starts_in_the_database_folder_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("path");   // in the field; "~/" the data folder's subfolder
    // Rows give a field text and the folder the dialog must open in, with ~ for the data folder.
    QTest::addColumn<QString>("folder"); // where the dialog starts; "~" the data folder

    QTest::newRow("gages, in a folder of its own") << "SpeedButton1"
                                                   << "~/crib/gages.mdb"
                                                   << "~/crib";
    QTest::newRow("checked out, in a folder of its own") << "SpeedButton2"
                                                         << "~/crib/out.mdb"
                                                         << "~/crib";
    QTest::newRow("a bare name") << "SpeedButton1"
                                 << "gages.mdb"
                                 << "~";
    QTest::newRow("a folder that is not there") << "SpeedButton1"
                                                << "/nonexistent/quenby/gages.mdb"
                                                << "~";
    QTest::newRow("empty") << "SpeedButton2"
                           << ""
                           << "~";
}

// The browse dialog opens in the folder of the field's path when that folder exists, otherwise in
// the data folder.
void TestSettingsWindow::browse_starts_in_the_database_folder()
{
    QFETCH(QString, button);
    QFETCH(QString, path);
    QFETCH(QString, folder);
    TDataFolderFixture fixture;
    const QString data = QDir(fixture.folder()).absolutePath();
    QVERIFY(QDir(data).mkpath(QStringLiteral("crib")));
    // ~ expands to the absolute data folder; e.g. ~/crib/gages.mdb becomes that folder followed by
    // /crib/gages.mdb.
    path.replace(QLatin1Char('~'), data);
    folder.replace(QLatin1Char('~'), data);
    TProgram program(fixture);
    TSettingsForm &form = program.settings();
    (button == QLatin1String("SpeedButton1") ? form.GagesDatabaseEdit : form.CheckedDatabaseEdit)
        ->setText(path);

    // An empty pick cancels, so nothing is saved and only the starting folder matters.
    pick_file_set_next(QString());
    QTest::mouseClick(form.findChild<QToolButton *>(button), Qt::LeftButton);
    QCOMPARE(pick_file_last_call().initial_folder, folder);
}

// The moc include after this is needed because the Q_OBJECT class is declared in this source file
// rather than in a header.
QUENBY_TEST_MAIN(TestSettingsWindow)
#include "test_settings_window.moc"
