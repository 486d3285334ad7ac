/*
 * Checks gage check-in end to end, both through the main window, driven by simulated clicks and
 * keys, and through the separate admin command-line tool. Each test builds a fresh data folder
 * with TDataFolderFixture and seeds checked-out gages. It then acts and reads the gages and log
 * databases back over separate connections, comparing the gage IDs against expected lists. Most
 * tests come in pairs: a _data slot defines named rows, and the matching slot fetches them with
 * QFETCH and runs once per row. Answers for message boxes and crash reports are queued before the
 * click that shows them, and the shown box is inspected afterwards. The mount-namespace flag is
 * computed during static initialisation, so the read-only and tmpfs mounts later in the file have
 * a namespace of their own.
 */
#include "Fixtures.h"
#include "MountFixtures.h"
#include "ProgramFixture.h"
#include "TestMain.h"
#include "WriteLockHolder.h"
#include "app/GageGrid.h"
#include "app/MainUnit.h"
#include "common/CrashReporter.h"
#include "common/MymessageFMX.h"
#include "data/CheckInOps.h"
#include "data/DataUnit.h"
#include "data/GageTable.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <latch>
#include <limits>
#include <optional>
#include <thread>

namespace {

// Before main, while the process has one thread.
const bool in_mount_namespace = enter_mount_namespace();

// Used as the user both in the window and in the tool's --user. The expected log strings in
// admin_tool_data spell this same name out literally, so changing it means changing those rows
// too.
const QString operator_name = QStringLiteral("R. Okafor");

// The program over a data folder of the test's own, with the operator's moves.
struct TProgram : TProgramFixture
{
    using TProgramFixture::TProgramFixture;

    // Appends the name as a new combo item and selects it. An empty name returns early and leaves
    // the combo as it was, which the "no operator" refusal rows rely on.
    void set_user(const QString &name) const
    {
        if (name.isEmpty())
            return;
        main().UserComboBox->addItem(name);
        // addItem appends, so the new name is always at the last index.
        main().UserComboBox->setCurrentIndex(main().UserComboBox->count() - 1);
    }

    // Selects the given grid rows, in the order given, and leaves the focused
    // cell on focus_row (0: no focused cell) whether that row is selected or not.
    void select(const QList<int> &rows, int focus_row) const
    {
        // Each row gets a Ctrl-click so earlier rows stay selected. The click order is exactly the
        // order in rows, which lets a test check that the log order does not follow the click
        // order.
        for (int row : rows)
            click_row(row, Qt::ControlModifier);
        if (focus_row > 0) {
            // Two Ctrl-clicks on the same row toggle its selection twice, leaving it as it was
            // while moving the focused cell there. For example, select({1}, 3) leaves only row 1
            // selected, with focus on row 3.
            click_row(focus_row, Qt::ControlModifier);
            click_row(focus_row, Qt::ControlModifier);
        }
    }

    // The click is delivered synchronously, so any box it opens must already have an answer
    // queued.
    void click_check_in() const { QTest::mouseClick(main().CheckInButton, Qt::LeftButton); }

    // Reads the Gage_ID column of the model the window shows, so after a reread it lists only what
    // the program still considers out.
    QList<int> listed_ids() const
    {
        QList<int> ids;
        const TGageTable &table = *module().GageMasterTable;
        for (int r = 0; r < table.rowCount(); ++r)
            ids << table.index(r, TGageTable::colGage_ID).data().toInt();
        return ids;
    }
};

// Each gage gets the serial "SN-<id>", which selected_rows_are_checked_in later expects to find in
// the log.
void add_gages(const TDataFolderFixture &fixture, const QList<int> &ids)
{
    for (int id : ids)
        fixture.add_gage({id, QStringLiteral("SN-%1").arg(id), QStringLiteral("G. Lindqvist")});
}

// Read back through connections of their own.
QList<int> out_ids(const TDataFolderFixture &fixture)
{
    // Ordered by Gage_ID, so a test compares against an ascending list no matter what order the
    // writes happened in.
    return ints(TDataFolderFixture::exec(
        fixture.gages_path(),
        QStringLiteral("SELECT Gage_ID FROM GageMaster WHERE CheckedOut = 1 ORDER BY Gage_ID")));
}
// A gage counts as released only when both CheckedOut is 0 and GageUser is empty, so a
// half-written release shows up in neither this list nor out_ids.
QList<int> released_ids(const TDataFolderFixture &fixture)
{
    return ints(TDataFolderFixture::exec(
        fixture.gages_path(),
        QStringLiteral("SELECT Gage_ID FROM GageMaster"
                       " WHERE CheckedOut = 0 AND GageUser = '' ORDER BY Gage_ID")));
}

// A run of quenby-admin on the fixture's data folder: its exit status, its
// standard output and its standard error.
struct TAdminRun
{
    // The process exit code, as QProcess::exitCode reports it.
    int status;
    QString out;
    QString err;
};

// Puts --data-folder and the fixture's folder before the given arguments, so callers pass the
// subcommand first. Both streams are decoded as UTF-8.
TAdminRun run_admin(const TDataFolderFixture &fixture, const QStringList &arguments)
{
    QProcess tool;
    // QUENBY_ADMIN is the tool's path, provided as a build-time macro.
    tool.start(QStringLiteral(QUENBY_ADMIN),
               QStringList{"--data-folder", fixture.folder()} + arguments);
    tool.waitForFinished(30000);
    return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()),
            QString::fromUtf8(tool.readAllStandardError())};
}

} // namespace

class TestCheckIn : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs each slot in declaration order. A slot with a matching _data slot runs once for
    // each row that slot adds.
    void refusals_write_nothing_data();
    void refusals_write_nothing();
    void selected_rows_are_checked_in_data();
    void selected_rows_are_checked_in();
    void gage_not_released_gets_its_box_data();
    void gage_not_released_gets_its_box();
    void id_cell_not_an_integer_writes_nothing_data();
    void id_cell_not_an_integer_writes_nothing();
    void busy_database_is_waited_for_data();
    void busy_database_is_waited_for();
    void database_error_writes_nothing_data();
    void database_error_writes_nothing();
    void lock_held_past_the_wait_writes_nothing_data();
    void lock_held_past_the_wait_writes_nothing();
    void read_only_database_writes_nothing_data();
    void read_only_database_writes_nothing();
    void sixty_four_bit_ids_through_the_window();
    void admin_tool_data();
    void admin_tool();
    void admin_tool_sixty_four_bit_ids_and_list();
    void admin_tool_readers_finish_what_waits_data();
    void admin_tool_readers_finish_what_waits();
    void admin_tool_odd_cells_data();
    void admin_tool_odd_cells();
    void admin_tool_names_the_cause_data();
    void admin_tool_names_the_cause();
    void admin_tool_creates_a_missing_data_folder_data();
    void admin_tool_creates_a_missing_data_folder();
};

// Five refusals, each with its expected box title. Focus 0 with no selection means no focused cell
// at all.
void TestCheckIn::refusals_write_nothing_data()
{
    QTest::addColumn<QList<int>>("gages");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("focus");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("title");

    // A null string, so set_user skips it and no operator is chosen.
    const QString none;
    QTest::newRow("no focused cell")
        << QList<int>{1, 2} << QList<int>{} << 0 << operator_name << "No Record Selected";
    // With neither a focused cell nor an operator, the title is still "No Record Selected". The
    // focused-cell check is therefore made before the user check.
    QTest::newRow("no focused cell, no operator")
        << QList<int>{1, 2} << QList<int>{} << 0 << none << "No Record Selected";
    QTest::newRow("empty list") << QList<int>{} << QList<int>{} << 0 << operator_name
                                << "No Record Selected";
    QTest::newRow("no operator") << QList<int>{1, 2} << QList<int>{1} << 1 << none
                                 << "Need User Name";
    // A focused cell with no selected row is a separate refusal from having no focused cell.
    QTest::newRow("focused cell, no row selected")
        << QList<int>{1, 2} << QList<int>{} << 2 << operator_name << "No Gage Selected";
}

// After the refusal, nothing may be written or reread: no log rows, every seeded gage still out,
// and no model reset.
void TestCheckIn::refusals_write_nothing()
{
    QFETCH(QList<int>, gages);
    QFETCH(QList<int>, selected);
    QFETCH(int, focus);
    QFETCH(QString, user);
    QFETCH(QString, title);

    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, gages);
    TProgram program(fixture);
    program.set_user(user);
    program.select(selected, focus);
    // Checks the grid state the helper produced before clicking, so a failure here points at the
    // selection, not at the check-in.
    QCOMPARE(program.main().TMSFMXGrid1->FocusedRow(), focus);
    QCOMPARE(program.main().TMSFMXGrid1->SelectedRows(), selected);

    // The spy is created just before the click, so only rereads caused by the check-in are
    // counted.
    QSignalSpy rereads(program.module().GageMasterTable, &QAbstractItemModel::modelReset);
    // Queued so the refusal box closes with OK instead of blocking the test.
    TMy::setNextAnswer(mrOk);
    program.click_check_in();

    const TMy::TShown shown = TMy::lastShown();
    QCOMPARE(shown.Title, title);
    QCOMPARE(shown.Body, QString());
    QCOMPARE(shown.MessageType, 0);
    // The caption is expected to be the same word as the log table's name.
    QCOMPARE(shown.Caption, QStringLiteral("Brenmoor"));
    QCOMPARE(logged_ids(fixture), QList<int>());
    // Every seeded gage stays out. For the empty-list row both sides are empty.
    QCOMPARE(out_ids(fixture), gages);
    QCOMPARE(rereads.count(), 0);
}

// Example: clicking rows {4, 1, 3} with focus on row 2 logs gages 4, 9 and 12 in ascending row
// order and leaves 7 (row 2) out. Focus alone does not make a row part of the check-in.
void TestCheckIn::selected_rows_are_checked_in_data()
{
    QTest::addColumn<QList<int>>("selected"); // grid rows, in the order clicked
    QTest::addColumn<int>("focus");
    QTest::addColumn<QList<int>>("logged");
    QTest::addColumn<QList<int>>("still_out");

    // The list holds gages 4, 7, 9 and 12 on grid rows 1 to 4.
    QTest::newRow("one row") << QList<int>{2} << 2 << QList<int>{7} << QList<int>{4, 9, 12};
    // The focused cell is on row 3 (gage 9), but only row 1 is selected, so gage 4 alone is
    // checked in.
    QTest::newRow("one row, focused cell on another")
        << QList<int>{1} << 3 << QList<int>{4} << QList<int>{7, 9, 12};
    QTest::newRow("several rows, focused cell elsewhere, clicked out of order")
        << QList<int>{4, 1, 3} << 2 << QList<int>{4, 9, 12} << QList<int>{7};
    QTest::newRow("every row") << QList<int>{1, 2, 3, 4} << 1 << QList<int>{4, 7, 9, 12}
                               << QList<int>{};
}

void TestCheckIn::selected_rows_are_checked_in()
{
    QFETCH(QList<int>, selected);
    QFETCH(int, focus);
    QFETCH(QList<int>, logged);
    QFETCH(QList<int>, still_out);

    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {4, 7, 9, 12});
    TProgram program(fixture);
    program.set_user(operator_name);
    program.select(selected, focus);
    QCOMPARE(program.main().TMSFMXGrid1->FocusedRow(), focus);

    QSignalSpy rereads(program.module().GageMasterTable, &QAbstractItemModel::modelReset);
    // A one-second margin on each side, because the log stores times to the second.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    program.click_check_in();
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    QCOMPARE(out_ids(fixture), still_out);
    // Sorted to match the ascending order of released_ids. The logged lists here are already
    // ascending, but the comparison does not depend on that.
    QList<int> released = logged;
    std::sort(released.begin(), released.end());
    QCOMPARE(released_ids(fixture), released);

    // One log row per gage, in ascending row order, keyed by the database.
    const auto rows = [&](const char *column) {
        return TDataFolderFixture::exec(
            fixture.checked_path(),
            QStringLiteral("SELECT %1 FROM Brenmoor ORDER BY ID").arg(QLatin1String(column)));
    };
    QCOMPARE(logged_ids(fixture), logged);
    const QVariantList ids = rows("ID"), users = rows("GageUser"), serials = rows("SerialNumber"),
                       times = rows("CheckInTime");
    for (qsizetype i = 0; i < logged.size(); ++i) {
        // The log is new for each test, so IDs run 1, 2, 3... in insertion order.
        QCOMPARE(ids[i].toInt(), int(i + 1));
        QCOMPARE(users[i].toString(), operator_name);
        QCOMPARE(serials[i].toString(), QStringLiteral("SN-%1").arg(logged[i]));
        // Local time, to the second.
        const QDateTime time =
            QDateTime::fromString(times[i].toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // On a parse failure the raw stored text is printed.
        QVERIFY2(time.isValid(), qPrintable(times[i].toString()));
        QVERIFY(time >= before && time <= after);
    }

    // At least one reread follows a successful check-in. The window then lists exactly the gages
    // still out.
    QVERIFY(rereads.count() >= 1);
    QCOMPARE(program.listed_ids(), still_out);
}

// Another station deletes a gage, or checks it in, after the list was read. The program shows one
// box naming it and still releases the others.
void TestCheckIn::gage_not_released_gets_its_box_data()
{
    QTest::addColumn<QList<int>>("gages");
    QTest::addColumn<int>("changed");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("why");
    QTest::addColumn<QList<int>>("released");

    const QString deleted = QStringLiteral("DELETE FROM GageMaster WHERE Gage_ID = ?");
    const QString checked_in =
        QStringLiteral("UPDATE GageMaster SET GageUser = '', CheckedOut = 0 WHERE Gage_ID = ?");
    const QString gone = QStringLiteral("It is no longer in the gages database.");
    const QString already = QStringLiteral("It was already checked in at another station.");
    QTest::newRow("second of two deleted")
        << QList<int>{5, 8} << 8 << deleted << gone << QList<int>{5};
    QTest::newRow("middle of three deleted")
        << QList<int>{5, 8, 11} << 8 << deleted << gone << QList<int>{5, 11};
    QTest::newRow("the only one deleted") << QList<int>{5} << 5 << deleted << gone << QList<int>{};
    // Gage 5 was already released elsewhere, so only gage 8 gets a log row. released_ids still
    // lists both, because 5 was released by the other station.
    QTest::newRow("checked in at another station, stale list")
        << QList<int>{5, 8} << 5 << checked_in << already << QList<int>{8};
}

void TestCheckIn::gage_not_released_gets_its_box()
{
    QFETCH(QList<int>, gages);
    QFETCH(int, changed);
    QFETCH(QString, change);
    QFETCH(QString, why);
    QFETCH(QList<int>, released);

    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, gages);
    TProgram program(fixture);
    program.set_user(operator_name);
    QList<int> rows;
    // Selects every grid row 1..n, with no focused cell.
    for (qsizetype r = 1; r <= gages.size(); ++r)
        rows << int(r);
    program.select(rows, 0);
    // Another station changes it after the list was read.
    TDataFolderFixture::exec(fixture.gages_path(), change, {changed});

    QSignalSpy rereads(program.module().GageMasterTable, &QAbstractItemModel::modelReset);
    TMy::setNextAnswer(mrOk);
    program.click_check_in();

    const TMy::TShown shown = TMy::lastShown();
    QCOMPARE(shown.Title, QStringLiteral("Gage Not Found"));
    // The body is "Gage ID: <id>", a line break, then the reason. For example: "Gage ID: 8\nIt is
    // no longer in the gages database."
    QCOMPARE(shown.Body, QStringLiteral("Gage ID: %1\n").arg(changed) + why);
    QCOMPARE(shown.MessageType, 0);
    // A log row only for what this check-in released.
    QCOMPARE(logged_ids(fixture), released);
    // An UPDATE leaves the changed gage present and released, so it joins the expected released
    // set. A DELETE removes it, so it appears in no list.
    QList<int> back = released;
    if (change.startsWith(QLatin1String("UPDATE")))
        back << changed;
    std::sort(back.begin(), back.end());
    QCOMPARE(released_ids(fixture), back);
    // Nothing stays out: each gage was either released by this check-in, released elsewhere, or
    // deleted.
    QCOMPARE(out_ids(fixture), QList<int>());
    QVERIFY(rereads.count() >= 1);
    // After the reread the window lists no gages.
    QCOMPARE(program.listed_ids(), QList<int>());
}

void TestCheckIn::id_cell_not_an_integer_writes_nothing_data()
{
    QTest::addColumn<QList<int>>("selected");

    // Grid row 1 holds gage 5, row 2 a gage whose id is the text "A-7".
    QTest::newRow("one gage") << QList<int>{2};
    // The good gage 5 on row 1 is not checked in either. The bad ID refuses the whole check-in
    // before anything is written.
    QTest::newRow("bad id after a good one") << QList<int>{1, 2};
}

void TestCheckIn::id_cell_not_an_integer_writes_nothing()
{
    QFETCH(QList<int>, selected);

    TDataFolderFixture fixture;
    fixture.create_databases();
    fixture.make_gage_ids_untyped();
    // Both rows are inserted directly, as out to a user. The count below expects both still that
    // way after the refusal.
    for (const char *sql :
         {"INSERT INTO GageMaster VALUES (5, 'SN-5', 'G. Lindqvist', '', '', NULL, 1, 1)",
          "INSERT INTO GageMaster VALUES ('A-7', 'SN-A7', 'G. Lindqvist', '', '', NULL, 1, 1)"})
        TDataFolderFixture::exec(fixture.gages_path(), QLatin1String(sql));
    TProgram program(fixture);
    program.set_user(operator_name);
    program.select(selected, 0);
    // Confirms the grid really shows the text ID in row 2, so the click reaches the non-integer
    // case.
    QCOMPARE(program.main().TMSFMXGrid1->Cells(TGageTable::colGage_ID, 2).toString(),
             QStringLiteral("A-7"));

    QSignalSpy rereads(program.module().GageMasterTable, &QAbstractItemModel::modelReset);
    TMy::setNextAnswer(mrOk);
    program.click_check_in();

    QCOMPARE(TMy::lastShown().Title, QStringLiteral("Invalid Gage ID"));
    QVERIFY2(TMy::lastShown().Body.startsWith(QStringLiteral("'A-7' is not a gage id")),
             qPrintable(TMy::lastShown().Body));
    QVERIFY(TMy::lastShown().Body.endsWith(QStringLiteral("Nothing was checked in.")));
    QCOMPARE(logged_ids(fixture), QList<int>());
    // Both gages are still out with a user: nothing was released.
    QCOMPARE(TDataFolderFixture::exec(fixture.gages_path(),
                                      QStringLiteral("SELECT count(*) FROM GageMaster"
                                                     " WHERE CheckedOut = 1 AND GageUser <> ''"))
                 .value(0)
                 .toInt(),
             2);
    QCOMPARE(rereads.count(), 0);
}

void TestCheckIn::busy_database_is_waited_for_data()
{
    // true locks the gages file, false the log file.
    QTest::addColumn<bool>("lock_gages"); // otherwise the checked-out database
    QTest::addColumn<QList<int>>("selected");

    QTest::newRow("gages database, one gage") << true << QList<int>{1};
    QTest::newRow("gages database, several gages") << true << QList<int>{1, 2};
    QTest::newRow("checked-out database, one gage") << false << QList<int>{2};
    QTest::newRow("checked-out database, several gages") << false << QList<int>{1, 2};
}

void TestCheckIn::busy_database_is_waited_for()
{
    QFETCH(bool, lock_gages);
    QFETCH(QList<int>, selected);

    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {3, 6, 8});
    TProgram program(fixture);
    program.set_user(operator_name);
    program.select(selected, 0);
    QList<int> ids;
    // Maps grid rows to gage IDs, since row r holds {3, 6, 8}[r-1]. For example, selected {1, 2}
    // gives ids {3, 6}.
    for (int row : selected)
        ids << QList<int>{3, 6, 8}[row - 1];

    // Should the check-in give up, its crash report is continued from, so that
    // the test fails below instead of waiting on the report window.
    QTimer continuer;
    // Runs every 100 ms from the event loop, which the QTRY macro below keeps spinning.
    connect(&continuer, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            if (auto *button = modal->findChild<QPushButton *>(QStringLiteral("ContinueButton")))
                button->click();
        }
    });
    continuer.start(100);
    // Saved so the test can show afterwards that no new crash report was made.
    const QString report_before = crash_reporter::last_report();
    {
        // Another station is in the middle of a write. The window says it
        // waits and goes on taking keys; IN takes no second click meanwhile.
        TWriteLockHolder other(lock_gages ? fixture.gages_path() : fixture.checked_path());
        program.click_check_in();
        // Both rows expect this text, which names the gages database even when only the log file
        // is locked.
        QCOMPARE(program.main().ConfirmationLabel->text(),
                 QStringLiteral("Waiting for the gages database, in use at another station..."));
        // The button is disabled and not left pressed while waiting, so a second check-in cannot
        // start.
        QVERIFY(!program.main().CheckInButton->isEnabled());
        QVERIFY(!program.main().CheckInButton->isDown());
        // Typing still reaches the scan field during the wait, so the window keeps handling input.
        QTest::keyClicks(program.main().ScanEdit, QStringLiteral("SN-"));
        QCOMPARE(program.main().ScanEdit->text(), QStringLiteral("SN-"));
        // Polls for up to 10 s while processing events, so the waiting check-in can finish once
        // the lock is gone.
        QTRY_COMPARE_WITH_TIMEOUT(logged_ids(fixture), ids, 10000);
        // Here released() must be true; lock_held_past_the_wait expects it false.
        QVERIFY(other.released());
    }
    // After the wait the button is back, the label reports success, and no crash report was added.
    QVERIFY(program.main().CheckInButton->isEnabled());
    QVERIFY(program.main().ConfirmationLabel->text().startsWith(QStringLiteral("Checked in")));
    QCOMPARE(crash_reporter::last_report(), report_before);
    QCOMPARE(logged_ids(fixture), ids);
    QCOMPARE(released_ids(fixture), ids);
}

void TestCheckIn::database_error_writes_nothing_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<bool>("on_gages"); // otherwise on the checked-out database
    QTest::addColumn<QList<int>>("selected");

    // The list holds gages 4, 7, 9 and 12; the database refuses a write for gage 9.
    const QString release_refused =
        QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON GageMaster WHEN OLD.Gage_ID = 9"
                       " BEGIN SELECT RAISE(%1, 'gage 9 is being calibrated'); END");
    const QString log_refused =
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Brenmoor WHEN NEW.GageID = 9"
                       " BEGIN SELECT RAISE(%1, 'gage 9 is being calibrated'); END");
    // All four grid rows, so gages before and after gage 9 in row order are in the same check-in.
    const QList<int> all = {1, 2, 3, 4};
    // A statement error leaves a transaction open; ROLLBACK ends it altogether.
    for (const char *kind : {"ABORT", "ROLLBACK"}) {
        QTest::addRow("release refused, %s", kind)
            << release_refused.arg(QLatin1String(kind)) << true << all;
        QTest::addRow("log row refused, %s", kind)
            << log_refused.arg(QLatin1String(kind)) << false << all;
    }
    QTest::newRow("release of the one gage refused")
        << release_refused.arg(QLatin1String("ABORT")) << true << QList<int>{3};
}

void TestCheckIn::database_error_writes_nothing()
{
    QFETCH(QString, trigger);
    QFETCH(bool, on_gages);
    QFETCH(QList<int>, selected);

    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {4, 7, 9, 12});
    // The trigger is created before the program starts.
    TDataFolderFixture::exec(on_gages ? fixture.gages_path() : fixture.checked_path(), trigger);
    TProgram program(fixture);
    program.set_user(operator_name);
    program.select(selected, 0);

    QSignalSpy rereads(program.module().GageMasterTable, &QAbstractItemModel::modelReset);
    // Queued so the crash report window closes with Continue.
    crash_reporter::set_next_answer(TCrashChoice::Continue);
    program.click_check_in();

    // Nobody foresaw this one: the crash report shows the database's own words.
    QVERIFY(crash_reporter::last_report().contains(QStringLiteral("gage 9 is being calibrated")));
    QCOMPARE(logged_ids(fixture), QList<int>());
    // Not even gages 4 and 7, which come before 9 in row order, are released or logged. A refusal
    // on either database undoes the whole check-in.
    QCOMPARE(released_ids(fixture), QList<int>());
    QCOMPARE(rereads.count(), 0);
}

void TestCheckIn::lock_held_past_the_wait_writes_nothing_data()
{
    QTest::addColumn<bool>("lock_gages"); // otherwise the checked-out database
    QTest::newRow("gages database") << true;
    QTest::newRow("checked-out database") << false;
}

void TestCheckIn::lock_held_past_the_wait_writes_nothing()
{
    QFETCH(bool, lock_gages);
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {3, 6});
    TProgram program(fixture);
    program.set_user(operator_name);
    // Row 2, gage 6, with no focused cell.
    program.select({2}, 0);
    const QString path = lock_gages ? fixture.gages_path() : fixture.checked_path();
    {
        // Another station keeps writing longer than the program waits.
        TWriteLockHolder other(path, std::chrono::seconds(7));
        TMy::setNextAnswer(mrOk);
        program.click_check_in();
        // The button is disabled right after the click, while the program is still waiting.
        QVERIFY(!program.main().CheckInButton->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(program.main().CheckInButton->isEnabled(), 10000);
        // The holder still has the lock when the program gives up.
        QVERIFY(!other.released());
    }
    QVERIFY(program.main().ConfirmationLabel->text().startsWith(
        QStringLiteral("Nothing was checked in.")));
    const TMy::TShown shown = TMy::lastShown();
    QCOMPARE(shown.Title, QStringLiteral("Database Busy"));
    QVERIFY2(shown.Body.startsWith(QStringLiteral("Nothing was checked in. ")),
             qPrintable(shown.Body));
    QVERIFY2(shown.Body.contains(QStringLiteral("in use at another station")),
             qPrintable(shown.Body));
    QCOMPARE(logged_ids(fixture), QList<int>());
    // Both gages remain out.
    QCOMPARE(out_ids(fixture), (QList<int>{3, 6}));

    // The lock is gone: Refresh keeps the selection, the same click, and it is done.
    QTest::mouseClick(program.main().RefreshButton, Qt::LeftButton);
    // The lock's block has ended, and Refresh lists the same two gages. The same click then checks
    // in gage 6 alone.
    QCOMPARE(program.listed_ids(), (QList<int>{3, 6}));
    program.click_check_in();
    QCOMPARE(logged_ids(fixture), QList<int>{6});
    QCOMPARE(out_ids(fixture), QList<int>{3});
}

// "file" makes the moved log file read-only, "folder" its folder, and "gages" the gages file.
void TestCheckIn::read_only_database_writes_nothing_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("checked-out file") << "file";
    QTest::newRow("checked-out folder") << "folder";
    QTest::newRow("gages file") << "gages";
}

void TestCheckIn::read_only_database_writes_nothing()
{
    QFETCH(QString, which);
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {3, 6});
    // The checked-out database in a folder of its own, so that it alone can be made read-only.
    const QString folder = fixture.folder() + QStringLiteral("log/");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::rename(fixture.checked_path(), folder + QStringLiteral("checkedout.mdb")));
    // Points the program at the moved log, so the program has to be created after this call.
    save_database_paths(fixture.gages_path(), folder + QStringLiteral("checkedout.mdb"));
    // Example: "folder" gives .../log/, so the log file's folder is read-only while the file's own
    // permissions are unchanged.
    const QString read_only = which == QLatin1String("gages") ? fixture.gages_path()
                              : which == QLatin1String("file")
                                  ? folder + QStringLiteral("checkedout.mdb")
                                  : folder;
    // The read-only mount below depends on the namespace entered at startup.
    QVERIFY(in_mount_namespace);
    const TReadOnlyMount mount(read_only);
    // Confirms the mount took effect before the program runs.
    QVERIFY(!QFileInfo(read_only).isWritable());

    TProgram program(fixture);
    program.set_user(operator_name);
    program.select({1, 2}, 0);
    TMy::setNextAnswer(mrOk);
    program.click_check_in();

    const TMy::TShown shown = TMy::lastShown();
    QCOMPARE(shown.Title, QStringLiteral("Database Read-Only"));
    QVERIFY2(shown.Body.startsWith(QStringLiteral("Nothing was checked in. The ")),
             qPrintable(shown.Body));
    QVERIFY2(shown.Body.contains(QStringLiteral("is read-only for user ")), qPrintable(shown.Body));
    // For both log rows the body must contain the folder path. A body naming the full log file
    // path satisfies that too, because it begins with the folder.
    QVERIFY2(shown.Body.contains(which == QLatin1String("gages") ? fixture.gages_path() : folder),
             qPrintable(shown.Body));
    QCOMPARE(out_ids(fixture), (QList<int>{3, 6}));
    // The log table is empty.
    QCOMPARE(TDataFolderFixture::exec(folder + QStringLiteral("checkedout.mdb"),
                                      QStringLiteral("SELECT count(*) FROM Brenmoor")),
             QVariantList{0});
}

void TestCheckIn::sixty_four_bit_ids_through_the_window()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // 2^32 + 1 = 4294967297, whose low 32 bits equal 1, the same as gage 1.
    const qint64 above_32_bits = (qint64(1) << 32) + 1;
    // One below the largest qint64: 9223372036854775806.
    const qint64 near_max = std::numeric_limits<qint64>::max() - 1;
    for (qint64 id : {qint64(1), above_32_bits, near_max})
        fixture.add_gage({id, QStringLiteral("SN-%1").arg(id), QStringLiteral("E. Rossi")});
    TProgram program(fixture);
    program.set_user(operator_name);
    // The grid shows each ID as its full decimal text.
    QCOMPARE(program.main().TMSFMXGrid1->Cells(TGageTable::colGage_ID, 2).toString(),
             QStringLiteral("4294967297"));
    QCOMPARE(program.main().TMSFMXGrid1->Cells(TGageTable::colGage_ID, 3).toString(),
             QStringLiteral("9223372036854775806"));
    program.select({2, 3}, 0);
    program.click_check_in();

    // Gage 1 shares the low 32 bits of the first: it stays out.
    QCOMPARE(out_ids(fixture), QList<int>{1});
    // The log keeps both IDs as 64-bit values, in check-in order.
    QCOMPARE(TDataFolderFixture::exec(fixture.checked_path(),
                                      QStringLiteral("SELECT GageID FROM Brenmoor ORDER BY ID")),
             (QVariantList{above_32_bits, near_max}));
}

void TestCheckIn::admin_tool_data()
{
    QTest::addColumn<bool>("databases");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");
    // Each expected log row is rendered as its three columns joined with '|'.
    QTest::addColumn<QStringList>("logged"); // GageID|GageUser|SerialNumber
    QTest::addColumn<QList<int>>("still_out");

    // Gages 1, 2 and 3 are out.
    const QString user = QStringLiteral("--user");
    // Output lines follow the argument order, here 3 then 1, and so do the log rows.
    QTest::newRow("every gage found")
        << true << QStringList{user, operator_name, "3", "1"} << 0 << "3 checked in\n1 checked in\n"
        << QStringList{"3|R. Okafor|SN-3", "1|R. Okafor|SN-1"} << QList<int>{2};
    // --user may come after the IDs.
    QTest::newRow("one gage, user last")
        << true << QStringList{"2", user, operator_name} << 0 << "2 checked in\n"
        << QStringList{"2|R. Okafor|SN-2"} << QList<int>{1, 3};
    // A missing ID sets exit status 1, yet the IDs that are found are still checked in.
    QTest::newRow("one not found") << true << QStringList{user, operator_name, "99", "1", "98"} << 1
                                   << "99 not found\n1 checked in\n98 not found\n"
                                   << QStringList{"1|R. Okafor|SN-1"} << QList<int>{2, 3};
    // A repeated ID is reported "already checked in" and sets status 1. It gets only one log row.
    QTest::newRow("the same gage twice") << true << QStringList{user, operator_name, "2", "2"} << 1
                                         << "2 checked in\n2 already checked in\n"
                                         << QStringList{"2|R. Okafor|SN-2"} << QList<int>{1, 3};
    // Usage errors exit with 2, print nothing on standard output and write nothing.
    QTest::newRow("no user") << true << QStringList{"1"} << 2 << "" << QStringList{}
                             << QList<int>{1, 2, 3};
    QTest::newRow("empty user") << true << QStringList{user, "", "1"} << 2 << "" << QStringList{}
                                << QList<int>{1, 2, 3};
    QTest::newRow("no gage") << true << QStringList{user, operator_name} << 2 << "" << QStringList{}
                             << QList<int>{1, 2, 3};
    // A bad second ID also stops gage 1, so all arguments are checked before any write.
    QTest::newRow("id not an integer") << true << QStringList{user, operator_name, "1", "x7"} << 2
                                       << "" << QStringList{} << QList<int>{1, 2, 3};
    // 9223372036854775808 is 2^63, one past the largest qint64.
    QTest::newRow("id out of range")
        << true << QStringList{user, operator_name, "1", "9223372036854775808"} << 2 << ""
        << QStringList{} << QList<int>{1, 2, 3};
    // The names the settings window would refuse.
    QTest::newRow("blank user") << true << QStringList{user, "   ", "1"} << 2 << "" << QStringList{}
                                << QList<int>{1, 2, 3};
    QTest::newRow("user with a line break") << true << QStringList{user, "R.\nOkafor", "1"} << 2
                                            << "" << QStringList{} << QList<int>{1, 2, 3};
    QTest::newRow("user with a control character")
        << true << QStringList{user, QStringLiteral("a\x01") + QStringLiteral("b"), "1"} << 2 << ""
        << QStringList{} << QList<int>{1, 2, 3};
    // A 256-character name is refused.
    QTest::newRow("user too long") << true << QStringList{user, QString(256, u'x'), "1"} << 2 << ""
                                   << QStringList{} << QList<int>{1, 2, 3};
    // Without databases the tool exits with 1 and there is nothing to read back.
    QTest::newRow("no databases") << false << QStringList{user, operator_name, "1"} << 1 << ""
                                  << QStringList{} << QList<int>{};
}

void TestCheckIn::admin_tool()
{
    QFETCH(bool, databases);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(QStringList, logged);
    QFETCH(QList<int>, still_out);

    TDataFolderFixture fixture;
    if (databases) {
        fixture.create_databases();
        add_gages(fixture, {1, 2, 3});
    }

    // The subcommand "checkin" is put in front of each row's arguments here.
    QProcess tool;
    tool.start(QStringLiteral(QUENBY_ADMIN),
               QStringList{"--data-folder", fixture.folder(), "checkin"} + arguments);
    QVERIFY(tool.waitForFinished(30000));
    const QString errors = QString::fromLocal8Bit(tool.readAllStandardError());
    // NormalExit rules out a crash being read as an exit code.
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QVERIFY2(tool.exitCode() == status, qPrintable(errors));
    QCOMPARE(QString::fromLocal8Bit(tool.readAllStandardOutput()), output);
    // A failure must explain itself on standard error or standard output.
    if (status != 0)
        QVERIFY(!errors.isEmpty() || !output.isEmpty());
    // A terminal ends a line with "\n" alone.
    QVERIFY2(!errors.contains(QLatin1Char('\r')), qPrintable(errors));
    if (!databases)
        return;

    QStringList rows;
    // The '|' join is done in SQL, so each log row becomes one string to compare with the expected
    // list.
    for (const QVariant &row : TDataFolderFixture::exec(
             fixture.checked_path(),
             QStringLiteral("SELECT GageID || '|' || GageUser || '|' || SerialNumber"
                            " FROM Brenmoor ORDER BY ID")))
        rows << row.toString();
    QCOMPARE(rows, logged);
    QCOMPARE(out_ids(fixture), still_out);
}

void TestCheckIn::admin_tool_sixty_four_bit_ids_and_list()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // The fuller add_gage form carries the check-out time text that the list prints unchanged.
    for (qint64 id : {qint64(1), qint64(4294967297), qint64(9223372036854775806)})
        fixture.add_gage({id, QStringLiteral("SN-%1").arg(id), QStringLiteral("E. Rossi"), 1, 1,
                          QStringLiteral("2026-11-02 08:15:00"), QStringLiteral(""),
                          QStringLiteral("")});
    // Returns the exit status and standard output only.
    const auto run = [&](const QStringList &arguments) {
        const TAdminRun done = run_admin(fixture, arguments);
        return std::make_pair(done.status, done.out);
    };
    const auto listed = run({QStringLiteral("list")});
    QCOMPARE(listed.first, 0);
    // Dates in one fixed form for programs, whatever the user's locale.
    QCOMPARE(listed.second,
             QStringLiteral("GageSN,GageUser,GageDescription,GageType,CheckedOutDate,Gage_ID\n"
                            "SN-1,E. Rossi,,,2026-11-02 08:15:00,1\n"
                            "SN-4294967297,E. Rossi,,,2026-11-02 08:15:00,4294967297\n"
                            "SN-9223372036854775806,E. Rossi,,,2026-11-02 08:15:00,"
                            "9223372036854775806\n"));
    const auto checked_in =
        run({QStringLiteral("checkin"), QStringLiteral("--no-notify"), QStringLiteral("--user"),
             operator_name, QStringLiteral("4294967297"), QStringLiteral("9223372036854775806")});
    QCOMPARE(checked_in.first, 0);
    QCOMPARE(checked_in.second,
             QStringLiteral("4294967297 checked in\n9223372036854775806 checked in\n"));
    QCOMPARE(out_ids(fixture), QList<int>{1});
    // The log holds both 64-bit IDs exactly, and gage 1 stays out.
    QCOMPARE(TDataFolderFixture::exec(fixture.checked_path(),
                                      QStringLiteral("SELECT GageID FROM Brenmoor ORDER BY ID")),
             (QVariantList{qint64(4294967297), qint64(9223372036854775806)}));
}

void TestCheckIn::admin_tool_creates_a_missing_data_folder_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::newRow("init") << QStringList{"init"};
    // demo is given a gage count as well.
    QTest::newRow("demo") << QStringList{"demo", "--gages", "20"};
}

void TestCheckIn::admin_tool_creates_a_missing_data_folder()
{
    QFETCH(QStringList, command);
    const QTemporaryDir top;
    // Two folder levels below a fresh temporary directory, neither of which exists, so the tool
    // has to create both before writing.
    const QString folder = top.filePath(QStringLiteral("crib/data"));
    QProcess tool;
    tool.start(QStringLiteral(QUENBY_ADMIN), QStringList{"--data-folder", folder} + command);
    QVERIFY(tool.waitForFinished(30000));
    // On failure the tool's standard error is shown.
    QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/gages.mdb")));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/checkedout.mdb")));
}

void TestCheckIn::admin_tool_readers_finish_what_waits_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<bool>("writable");
    // Each command runs once with the log writable and once with its folder read-only, giving six
    // rows.
    for (const bool writable : {true, false}) {
        const char *how = writable ? "writable" : "read-only log";
        QTest::addRow("list, %s", how) << QStringList{"list"} << writable;
        QTest::addRow("history, %s", how) << QStringList{"history"} << writable;
        QTest::addRow("checkin of another gage, %s", how)
            << QStringList{"checkin", "--no-notify", "--user", "Next", "1"} << writable;
    }
}

// A check-in that stopped between its commits (files in WAL mode): gage 2
// is released and its log row noted, not yet written. Whoever reads next
// writes it, once; where the log cannot be written, it says the row waits.
void TestCheckIn::admin_tool_readers_finish_what_waits()
{
    QFETCH(QStringList, command);
    QFETCH(bool, writable);
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {1, 2, 3});
    // The log in a folder of its own, so that it alone can be made read-only.
    const QString folder = fixture.folder() + QStringLiteral("log/");
    const QString log = folder + QStringLiteral("checkedout.mdb");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::rename(fixture.checked_path(), log));
    save_database_paths(fixture.gages_path(), log);
    // The gages in WAL mode: two transactions. The log keeps its rollback
    // journal, so that it can be read in a read-only folder.
    TDataFolderFixture::exec(fixture.gages_path(), QStringLiteral("PRAGMA journal_mode=WAL"));
    // Here the standard error is kept, because the waiting-row message goes there.
    const auto run = [&](const QStringList &arguments) {
        const TAdminRun done = run_admin(fixture, arguments);
        return std::make_pair(done.status, done.err);
    };
    // A whole check-in first makes the outbox.
    QCOMPARE(run({"checkin", "--no-notify", "--user", operator_name, "3"}).first, 0);
    // Imitates a check-in stopped between its commits: gage 2 is released directly and an outbox
    // row is added for it. The operator name is bound as a parameter.
    TDataFolderFixture::exec(fixture.gages_path(),
                             QStringLiteral("UPDATE GageMaster SET GageUser = '', CheckedOut = 0"
                                            " WHERE Gage_ID = 2"));
    TDataFolderFixture::exec(
        fixture.gages_path(),
        QStringLiteral("INSERT INTO QuenbyOutbox VALUES ('stopped', 0, 'return', 2,"
                       " '2026-12-13T09:00:00Z', 0, ?, 'SN-2', 'G. Lindqvist', NULL, NULL)"),
        {operator_name});
    // Log gage IDs in write order.
    const auto logged = [&] {
        return TDataFolderFixture::exec(log,
                                        QStringLiteral("SELECT GageID FROM Brenmoor ORDER BY ID"));
    };
    // Outbox gage IDs, ascending.
    const auto noted = [&] {
        return TDataFolderFixture::exec(
            fixture.gages_path(),
            QStringLiteral("SELECT GageID FROM QuenbyOutbox ORDER BY GageID"));
    };

    std::pair<int, QString> result;
    {
        // Held in an optional scoped to this block, so its lifetime ends before the checks and
        // before the later list run, which expects the log to be writable.
        std::optional<TReadOnlyMount> read_only;
        if (!writable)
            read_only.emplace(folder);
        result = run(command);
    }
    const bool checkin = command.first() == QLatin1String("checkin");
    if (writable) {
        QVERIFY2(result.first == 0, qPrintable(result.second));
        QVERIFY2(!result.second.contains(QStringLiteral("not in the log yet")),
                 qPrintable(result.second));
        // When writable, the waiting row for 2 is written after 3, and a check-in then adds 1. The
        // outbox is left empty.
        QCOMPARE(logged(), checkin ? (QVariantList{3, 2, 1}) : (QVariantList{3, 2}));
        QCOMPARE(noted(), QVariantList());
        return;
    }
    // Readers go on and say what waits; a check-in releases its gage and
    // notes its row, which waits too.
    QVERIFY2(result.second.contains(QStringLiteral("1 returned gages are checked in, but their "
                                                   "rows are not in the log yet")) &&
                 result.second.contains(QStringLiteral("read-only")),
             qPrintable(result.second));
    // Only a check-in exits with 1. list and history still exit with 0.
    QCOMPARE(result.first, checkin ? 1 : 0);
    if (checkin)
        QVERIFY2(result.second.contains(QStringLiteral("log rows are not written yet")),
                 qPrintable(result.second));
    QCOMPARE(logged(), QVariantList{3});
    // A check-in adds its own row for gage 1 to the outbox, so sorted by GageID the outbox holds
    // {1, 2}.
    QCOMPARE(noted(), checkin ? (QVariantList{1, 2}) : QVariantList{2});
    // Once it can be written, the next reader does it.
    QCOMPARE(run({"list"}).first, 0);
    QVariantList rows = logged();
    // Sorted numerically because the test leaves open whether rows 1 and 2 are written in that
    // order.
    std::sort(rows.begin(), rows.end(),
              [](const QVariant &a, const QVariant &b) { return a.toInt() < b.toInt(); });
    QCOMPARE(rows, checkin ? (QVariantList{1, 2, 3}) : (QVariantList{2, 3}));
    QCOMPARE(noted(), QVariantList());
}

void TestCheckIn::admin_tool_odd_cells_data()
{
    QTest::addColumn<QString>("declared");
    // Without a type an id keeps the form it was written in; the other
    // types turn a number into text or text into a number.
    for (const char *declared : {"", "BLOB", "TEXT", "VARCHAR(20)", "NUMERIC", "BIGINT"})
        QTest::newRow(*declared ? declared : "no type") << QString::fromLatin1(declared);
}

// A gage table imported with odd types: an id stored as text is the same
// gage to the list and to a check-in; a date cell that holds bytes, or text
// that is no date, leaves the log's date empty.
void TestCheckIn::admin_tool_odd_cells()
{
    QFETCH(QString, declared);
    TDataFolderFixture fixture;
    fixture.create_databases();
    // Retyped before the inserts, so each declared type applies to both rows.
    fixture.retype_gage_ids(declared);
    // Gage 2 has text ID '2' and a date stored as bytes. Gage 3 has an integer ID and a date text
    // that is no date.
    TDataFolderFixture::exec(fixture.gages_path(),
                             QStringLiteral("INSERT INTO GageMaster VALUES ('2', 'SN-2', 'A', '',"
                                            " '', CAST('2026-11-02 08:15:00' AS BLOB), 1, 1),"
                                            " (3, 'SN-3', 'B', '', '', 'last Tuesday', 1, 1)"));
    const auto run = [&](const QStringList &arguments) {
        const TAdminRun done = run_admin(fixture, arguments);
        return std::make_pair(done.status, done.out);
    };
    const auto listed = run({"list"});
    QCOMPARE(listed.first, 0);
    // Gage 2 is listed, with its row ending in ",2".
    QVERIFY2(listed.second.contains(QStringLiteral("SN-2,A,,,")) &&
                 listed.second.contains(QStringLiteral(",2\n")),
             qPrintable(listed.second));
    const auto checked = run({"checkin", "--no-notify", "--user", operator_name, "2", "3"});
    QCOMPARE(checked.second, QStringLiteral("2 checked in\n3 checked in\n"));
    QCOMPARE(checked.first, 0);
    // coalesce turns NULL into 'none'. Both log rows must have no check-out date.
    QCOMPARE(TDataFolderFixture::exec(fixture.checked_path(),
                                      QStringLiteral("SELECT GageID || '|' || coalesce("
                                                     "CheckedOutDate, 'none') FROM Brenmoor"
                                                     " ORDER BY ID")),
             (QVariantList{QStringLiteral("2|none"), QStringLiteral("3|none")}));
    // After the check-in the list prints only its header.
    QCOMPARE(run({"list"}).second,
             QStringLiteral("GageSN,GageUser,GageDescription,GageType,CheckedOutDate,Gage_ID\n"));
}

void TestCheckIn::admin_tool_names_the_cause_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("words");
    // words is used as a regular expression; the last row's '|' accepts either phrasing.
    QTest::newRow("damaged file") << "damaged"
                                  << "is damaged";
    QTest::newRow("truncated file") << "truncated"
                                    << "is damaged";
    QTest::newRow("missing table") << "no table"
                                   << "There is no table GageMaster";
    QTest::newRow("full disk") << "full"
                               << "is full";
    // A check-in first finds the data folder itself read-only.
    QTest::newRow("read-only WAL folder") << "read-only"
                                          << "is read-only|is not writable";
}

// Each cause in its own words, naming the gages database: never the driver's
// text alone, never a missing table for a file that cannot be read.
void TestCheckIn::admin_tool_names_the_cause()
{
    QFETCH(QString, fault);
    QFETCH(QString, words);
    TDataFolderFixture fixture;
    fixture.create_databases();
    // Enough gages for pages beyond the first.
    QList<int> ids;
    // 400 gages make the file big enough to have pages past the first 4096 bytes.
    for (int id = 1; id <= 400; ++id)
        ids << id;
    add_gages(fixture, ids);
    const QString gages = fixture.gages_path();
    std::optional<TMount> disk;
    std::optional<TReadOnlyMount> read_only;
    if (fault == QLatin1String("damaged") || fault == QLatin1String("truncated")) {
        QFile file(gages);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Read before any change, so the check below is on the original header.
        const QByteArray head = file.read(100);
        if (fault == QLatin1String("truncated")) {
            // Truncated to a third of its size.
            QVERIFY(file.resize(file.size() / 3));
        } else {
            // The pages after the first overwritten, the header kept.
            file.seek(4096);
            // Overwrites everything past the first 4096 bytes with one fixed byte, leaving the
            // header page intact.
            file.write(QByteArray(file.size() - 4096, '\x5a'));
        }
        // Confirms the file was an SQLite database before it was damaged.
        QVERIFY(head.startsWith("SQLite format 3"));
    } else if (fault == QLatin1String("no table")) {
        TDataFolderFixture::exec(gages, QStringLiteral("DROP TABLE GageMaster"));
    } else {
        // Both remaining faults put the gages file in WAL mode first.
        TDataFolderFixture::exec(gages, QStringLiteral("PRAGMA journal_mode=WAL"));
        QVERIFY(in_mount_namespace);
        if (fault == QLatin1String("full")) {
            // The folder full to the last byte: the WAL index cannot be made.
            QTemporaryDir copy;
            // Copies are taken first, because the tmpfs mounted over the data folder hides the
            // files already there.
            QVERIFY(QFile::copy(gages, copy.filePath(QStringLiteral("g"))));
            QVERIFY(QFile::copy(fixture.checked_path(), copy.filePath(QStringLiteral("c"))));
            // A 4 MB tmpfs over the data folder, into which both databases are copied back.
            disk.emplace("tmpfs", fixture.folder(), "tmpfs", "size=4m");
            QVERIFY(disk->mounted());
            QVERIFY(QFile::copy(copy.filePath(QStringLiteral("g")), gages));
            QVERIFY(QFile::copy(copy.filePath(QStringLiteral("c")), fixture.checked_path()));
            QFile filler(fixture.folder() + QStringLiteral("filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, '\0');
            // Writes 4096-byte zero blocks until a write or flush fails, so the folder has no free
            // space left.
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        } else {
            // The whole data folder is read-only.
            read_only.emplace(fixture.folder());
        }
    }
    // Both the list and a check-in must fail in the same way.
    for (const QStringList &command :
         {QStringList{"list"},
          QStringList{"checkin", "--no-notify", "--user", operator_name, "1"}}) {
        QProcess tool;
        tool.start(QStringLiteral(QUENBY_ADMIN),
                   QStringList{"--data-folder", fixture.folder()} + command);
        QVERIFY(tool.waitForFinished(30000));
        const QString errors = QString::fromUtf8(tool.readAllStandardError());
        // Exit status 1.
        QCOMPARE(tool.exitCode(), 1);
        // The message must match the cause and name either the gages database or the data folder.
        QVERIFY2(errors.contains(QRegularExpression(words)) &&
                     (errors.contains(QStringLiteral("gages database")) ||
                      errors.contains(QStringLiteral("data folder"))),
                 qPrintable(command.first() + QStringLiteral(": ") + errors));
        // A missing table may be claimed only for the missing-table fault.
        if (fault != QLatin1String("no table"))
            QVERIFY2(!errors.contains(QStringLiteral("no table")), qPrintable(errors));
        // Raw driver phrases such as "malformed" or "Unable to" must not appear.
        QVERIFY2(!errors.contains(QStringLiteral("malformed")) &&
                     !errors.contains(QStringLiteral("Unable to")),
                 qPrintable(errors));
    }
}

QUENBY_TEST_MAIN(TestCheckIn)
#include "test_checkin.moc"
