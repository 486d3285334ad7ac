// The counter at work: the scan box, the selection kept over re-reads, the
// sort and the counts, the check-in's confirmation, the first run, the
// keyboard and the look.

#include "Fixtures.h"
#include "Modal.h"
#include "ProgramFixture.h"
#include "TestMain.h"
#include "app/GageGrid.h"
#include "app/MainUnit.h"
#include "app/SettingsUnit.h"
#include "app/Style.h"
#include "common/MymessageFMX.h"
#include "data/CheckInOps.h"
#include "data/GageTable.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QToolButton>

namespace {

// The operator picked in the combo box; the expected confirmation texts below contain this name.
const QString operator_name = QStringLiteral("R. Okafor");

using TGage = TDataFolderFixture::TGage;

// The program with the counter's moves and what the list shows.
struct TCounter : TProgramFixture
{
    using TProgramFixture::TProgramFixture;

    // The counter's gage list is the main form's TMSFMXGrid1.
    TGageGrid &grid() const { return *main().TMSFMXGrid1; }

    // As a barcode scanner types: the characters, then Enter.
    void scan(const QString &code) const
    {
        QTest::keyClicks(main().ScanEdit, code);
        QTest::keyClick(main().ScanEdit, Qt::Key_Return);
    }

    void set_user(const QString &name) const
    {
        main().UserComboBox->addItem(name);
        // The name is appended and the last index selected, so it becomes current even if an equal
        // name is already listed.
        main().UserComboBox->setCurrentIndex(main().UserComboBox->count() - 1);
    }

    // Grid rows are numbered from 1. toInt gives 0 for a Gage_ID that is text, which is why the
    // text-id test reads cells itself.
    int id_at(int grid_row) const { return grid().Cells(TGageTable::colGage_ID, grid_row).toInt(); }

    // Gage ids of the listed rows, as shown.
    QList<int> listed_ids() const
    {
        QList<int> ids;
        // Runs from 1 to rowCount inclusive, matching the 1-based grid rows.
        for (int row = 1; row <= grid().model()->rowCount(); ++row)
            ids << id_at(row);
        return ids;
    }
    QList<int> selected_ids() const
    {
        QList<int> ids;
        // SelectedRows gives grid row numbers, so the ids come out in list order, not in the order
        // they were selected.
        for (int row : grid().SelectedRows())
            ids << id_at(row);
        return ids;
    }
    // 0 when no cell has the focus.
    int focused_id() const { return grid().FocusedRow() > 0 ? id_at(grid().FocusedRow()) : 0; }
    // indexOf gives -1 for an unlisted gage, so row_of returns 0 for it. With ids {4, 8, 15},
    // row_of(8) is 2.
    int row_of(int gage_id) const { return int(listed_ids().indexOf(gage_id)) + 1; }

    void click_header(int column) const
    {
        QHeaderView *header = grid().horizontalHeader();
        // x is the middle of the column's header section in viewport coordinates, so the click
        // hits that column even if the header is scrolled.
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(x, header->height() / 2));
    }

    void activate() const
    {
        // Focus-dependent checks (Tab, keys in the list, focus after check-in) need the window to
        // be active first.
        main().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main()));
    }
};

void add_gages(const TDataFolderFixture &fixture, const QList<int> &ids)
{
    for (int id : ids)
        fixture.add_gage({id, QStringLiteral("SN-%1").arg(id), QStringLiteral("G. Lindqvist")});
}

// Another station's moves, through a connection of its own.
void check_in_elsewhere(const TDataFolderFixture &fixture, int gage_id)
{
    // Opens a connection of its own on the gages file. With CheckedOut at 0 the gage drops out of
    // the list at the next refresh.
    TDataFolderFixture::exec(
        fixture.gages_path(),
        QStringLiteral("UPDATE GageMaster SET CheckedOut = 0 WHERE Gage_ID = ?"), {gage_id});
}
void delete_gage(const TDataFolderFixture &fixture, int gage_id)
{
    TDataFolderFixture::exec(fixture.gages_path(),
                             QStringLiteral("DELETE FROM GageMaster WHERE Gage_ID = ?"), {gage_id});
}

// Light pixels in a picture: drawn text, borders, marks on the black look.
int light_pixels(const QImage &image, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += qGray(image.pixel(x, y)) > 0x60;
    return count;
}

// The colour of one point of the widget as it paints itself.
QRgb pixel(QWidget *widget, QPoint point)
{
    // grab repaints the widget. Setting the alpha to full lets the value compare with the opaque
    // look:: colours, whatever alpha the grab holds.
    return widget->grab().toImage().pixel(point) | 0xFF000000;
}

// The point halfway down the widget's left edge.
QPoint left_edge(const QWidget *widget)
{
    // x = 0 is where the widgets draw their border.
    return QPoint(0, widget->height() / 2);
}

} // namespace

class TestCounter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void scan_finds_a_listed_gage_data();
    void scan_finds_a_listed_gage();
    void scans_add_to_the_selection_and_enter_checks_in();
    void keys_in_the_list_keep_the_scans();
    void confirmation_names_what_was_and_was_not_checked_in_data();
    void confirmation_names_what_was_and_was_not_checked_in();
    void selection_and_focus_kept_over_refresh();
    void selection_kept_for_ids_that_are_text();
    void header_click_sorts_and_the_sort_survives();
    void stored_sort_applies_at_start_data();
    void stored_sort_applies_at_start();
    void counts_follow_the_list_and_the_selection();
    void first_run_button_opens_the_settings_at_the_names();
    void menu_button_offers_the_window_menu();
    void tab_goes_through_the_counter_in_order();
    void default_columns_fit_with_date_and_id_in_sight();
    void operator_popup_shows_whole_names();
    void switch_and_edges_are_visible();
    void controls_take_the_colours();
    void failures_are_told_in_their_colour();
};

void TestCounter::init()
{
    // "14:02": the confirmation's time, to the minute.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
}

void TestCounter::cleanup()
{
    // Restores the system locale so later tests see no forced UK format.
    QLocale::setDefault(QLocale::system());
}

void TestCounter::scan_finds_a_listed_gage_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("found");      // 0: none
    QTest::addColumn<QString>("notice"); // beside the box when none

    // Gage 3 has serial CAL-000018, so found is its Gage_ID and not the number in the serial.
    QTest::newRow("serial") << "CAL-000018" << 3 << "";
    QTest::newRow("serial in another case, spaces around") << "  cal-000018 " << 3 << "";
    QTest::newRow("Gage_ID") << "25" << 25 << "";
    // Leading zeros are dropped: "0025" is read as Gage_ID 25.
    QTest::newRow("Gage_ID with leading zeros") << "0025" << 25 << "";
    // "7" is gage 18's serial and also gage 7's Gage_ID. The serial match wins.
    QTest::newRow("serial before another gage's Gage_ID") << "7" << 18 << "";
    QTest::newRow("not in the databases")
        << "CAL-999999" << 0 << "no gage has serial or id CAL-999999";
    // Gage 30 is stored with the checked-out field at 0, so it is refused. The notice shows the
    // stored serial "OUT-1", not the typed "out-1".
    QTest::newRow("in the crib") << "out-1" << 0 << "OUT-1 is not checked out";
    QTest::newRow("in the crib, by Gage_ID") << "30" << 0 << "OUT-1 is not checked out";
    // Gage 31 has its fifth field at 0, which gives the out-of-service notice.
    QTest::newRow("out of service") << "OFF-1" << 0 << "OFF-1 is out of service";
    QTest::newRow("lent since the list was read")
        << "NEW-1" << 0 << "NEW-1 is not listed yet: Refresh reads the list again";
}

void TestCounter::scan_finds_a_listed_gage()
{
    QFETCH(QString, code);
    QFETCH(int, found);
    QFETCH(QString, notice);
    TDataFolderFixture fixture;
    fixture.create_databases();
    fixture.add_gage({3, QStringLiteral("CAL-000018"), QStringLiteral("B. Smith")});
    fixture.add_gage({7, QStringLiteral("PIN-000007"), QStringLiteral("B. Smith")});
    fixture.add_gage({18, QStringLiteral("7"), QStringLiteral("B. Smith")});
    fixture.add_gage({25, QStringLiteral("GBK-25"), QStringLiteral("B. Smith")});
    fixture.add_gage({30, QStringLiteral("OUT-1"), QStringLiteral(""), 0});
    fixture.add_gage({31, QStringLiteral("OFF-1"), QStringLiteral("B. Smith"), 1, 0});
    // Extra gages, so that a wrong match could land on some other row.
    add_gages(fixture, {40, 41, 42});
    TCounter program(fixture);
    TMainForm &form = program.main();
    // Added after the program has read its list, so NEW-1 is in the database but not listed.
    fixture.add_gage({50, QStringLiteral("NEW-1"), QStringLiteral("B. Smith")});

    program.scan(code);
    if (found) {
        // A match selects just that gage and moves the focus onto it.
        QCOMPARE(program.selected_ids(), QList<int>{found});
        QCOMPARE(program.focused_id(), found);
        // Ready for the next scan.
        QCOMPARE(form.ScanEdit->text(), QString());
        QCOMPARE(form.ScanNoticeLabel->text(), QString());
    } else {
        QCOMPARE(program.selected_ids(), QList<int>());
        QCOMPARE(form.ScanNoticeLabel->text(), notice);
        // The box is empty for the next scan.
        QCOMPARE(form.ScanEdit->text(), QString());
        // Typing takes the notice away.
        QTest::keyClick(form.ScanEdit, Qt::Key_A);
        QCOMPARE(form.ScanNoticeLabel->text(), QString());
    }
}

void TestCounter::scans_add_to_the_selection_and_enter_checks_in()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {4, 8, 15, 16, 23, 42});
    TCounter program(fixture);
    program.activate();
    TMainForm &form = program.main();
    program.set_user(operator_name);

    // A row clicked before the scans is left out, and the notice says so.
    program.click_row(program.row_of(42));
    program.scan(QStringLiteral("SN-8"));
    // The first scan replaces a selection made by hand, and says how many rows it dropped.
    QCOMPARE(form.ScanNoticeLabel->text(),
             QStringLiteral("New selection: 1 row selected before left out"));
    program.scan(QStringLiteral("sn-16"));
    // A scan that drops nothing clears the notice.
    QCOMPARE(form.ScanNoticeLabel->text(), QString());
    QCOMPARE(program.selected_ids(), (QList<int>{8, 16}));
    // When every selected row came from a scan, the count names only the scans.
    QCOMPARE(form.CountLabel->text(), QStringLiteral("6 listed, 2 scanned"));
    QCOMPARE(program.focused_id(), 16);
    // Kept on purpose: Ctrl-click adds it to the scans.
    program.click_row(program.row_of(42), Qt::ControlModifier);
    // A selection mixing scans and clicks is shown as a total, then scans and rows selected by
    // hand.
    QCOMPARE(form.CountLabel->text(), QStringLiteral("6 listed, 3 selected: 2 scanned, 1 by hand"));
    // A gage scanned twice stays selected.
    program.scan(QStringLiteral("SN-8"));
    // Rescanning a selected gage does not toggle it off. The list stays in row order: 8, 16, 42.
    QCOMPARE(program.selected_ids(), (QList<int>{8, 16, 42}));
    // The Ctrl-click moved the focus to the list; the empty scan below must reach the scan box.
    form.ScanEdit->setFocus();

    // Return in an empty scan box checks the selection in. An unchanged lastShown title proves
    // that no message box opened.
    const TMy::TShown before = TMy::lastShown();
    // The times taken before and after bracket the check-in, so the label's minute matches one of
    // them even if the minute changes meanwhile.
    const QTime start = QTime::currentTime();
    program.scan(QString());
    const QTime end = QTime::currentTime();
    QCOMPARE(TMy::lastShown().Title, before.Title); // no box
    QCOMPARE(logged_ids(fixture), (QList<int>{8, 16, 42}));
    // The checked-in gages leave the list, leaving 4, 15 and 23.
    QCOMPARE(program.listed_ids(), (QList<int>{4, 15, 23}));
    const QString names = QStringLiteral(": SN-8, SN-16, SN-42.");
    const QString text = form.ConfirmationLabel->text();
    QVERIFY2(text == QStringLiteral("Checked in 3 gages for R. Okafor at ") +
                         start.toString(QStringLiteral("HH:mm")) + names ||
                 text == QStringLiteral("Checked in 3 gages for R. Okafor at ") +
                             end.toString(QStringLiteral("HH:mm")) + names,
             qPrintable(text));
    // The focus returns to the scan box, ready for the next gage.
    QCOMPARE(QApplication::focusWidget(), form.ScanEdit);

    // It stays until the next check-in: refusals and refreshes leave it.
    form.UserComboBox->setCurrentIndex(-1);
    TMy::setNextAnswer(mrOk);
    program.scan(QStringLiteral("SN-4"));
    program.scan(QString());
    QCOMPARE(TMy::lastShown().Title, QStringLiteral("Need User Name"));
    form.RefreshButtonClick();
    QCOMPARE(form.ConfirmationLabel->text(), text);
}

void TestCounter::keys_in_the_list_keep_the_scans()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {1, 2, 3, 4, 5});
    TCounter program(fixture);
    program.activate();
    TMainForm &form = program.main();
    TGageGrid &grid = program.grid();
    program.scan(QStringLiteral("SN-2"));
    program.scan(QStringLiteral("SN-4"));
    // The focus goes to the list so the keys below reach it. The scans left the focus on gage 4.
    grid.setFocus();

    // Each step gives a key, its modifiers, the selection expected after it and the focused gage.
    // Plain moves and Ctrl moves change only the focus, Space toggles the focused row, and Shift
    // adds each row moved onto but not the row it starts from.
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QList<int> selected;
        int focused;
    } steps[] = {
        {Qt::Key_Down, Qt::NoModifier, {2, 4}, 5}, // moves only
        {Qt::Key_Up, Qt::ControlModifier, {2, 4}, 4},
        {Qt::Key_Down, Qt::NoModifier, {2, 4}, 5},
        {Qt::Key_Space, Qt::NoModifier, {2, 4, 5}, 5}, // added by hand
        {Qt::Key_Space, Qt::NoModifier, {2, 4}, 5},    // and taken away
        {Qt::Key_Home, Qt::ControlModifier, {2, 4}, 1},
        {Qt::Key_Down, Qt::ShiftModifier, {2, 4}, 2},    // the rows moved onto
        {Qt::Key_Down, Qt::ShiftModifier, {2, 3, 4}, 3}, // are added
    };
    for (const auto &step : steps) {
        QTest::keyClick(&grid, step.key, step.modifiers);
        QCOMPARE(program.selected_ids(), step.selected);
        QCOMPARE(program.focused_id(), step.focused);
    }
    // Gage 3 came from the second Shift+Down, so it counts as selected by hand.
    QCOMPARE(form.CountLabel->text(), QStringLiteral("5 listed, 3 selected: 2 scanned, 1 by hand"));

    // Escape, in the list or in the scan box, clears the selection; the next
    // scan then starts afresh with nothing to leave out.
    QTest::keyClick(&grid, Qt::Key_Escape);
    QCOMPARE(program.selected_ids(), QList<int>());
    // SN-3 is selected again, then Escape in the scan box clears both the selection and the
    // half-typed "SN-".
    program.scan(QStringLiteral("SN-3"));
    QTest::keyClicks(form.ScanEdit, QStringLiteral("SN-"));
    QTest::keyClick(form.ScanEdit, Qt::Key_Escape);
    QCOMPARE(program.selected_ids(), QList<int>());
    QCOMPARE(form.ScanEdit->text(), QString());
    QCOMPARE(form.CountLabel->text(), QStringLiteral("5 listed, 0 selected"));
    program.scan(QStringLiteral("SN-5"));
    QCOMPARE(program.selected_ids(), QList<int>{5});
    // Nothing was selected before this scan, so there is no "left out" notice.
    QCOMPARE(form.ScanNoticeLabel->text(), QString());
}

void TestCounter::confirmation_names_what_was_and_was_not_checked_in_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QList<int>>("deleted");    // by another station, before the check-in
    QTest::addColumn<QList<int>>("checked_in"); // elsewhere, before the check-in
    QTest::addColumn<QString>("text");          // %1: the time

    QTest::newRow("one gage") << QList<int>{5} << QList<int>{} << QList<int>{}
                              << "Checked in 1 gage for R. Okafor at %1: SN-5.";
    // 5 is checked in. 6 was deleted, so it is "Not found". 7 was checked in elsewhere, so it gets
    // the singular "was" sentence.
    QTest::newRow("some not found")
        << QList<int>{5, 6, 7} << QList<int>{6} << QList<int>{7}
        << "Checked in 1 gage for R. Okafor at %1: SN-5. SN-7 was already checked in at "
           "another station. Not found: SN-6.";
    // With two gages checked in elsewhere, the sentence becomes plural: "were".
    QTest::newRow("all checked in elsewhere")
        << QList<int>{5, 6} << QList<int>{} << QList<int>{5, 6}
        << "Checked in no gages for R. Okafor at %1. SN-5, SN-6 were already checked in at "
           "another station.";
    QTest::newRow("none found") << QList<int>{5} << QList<int>{5} << QList<int>{}
                                << "Checked in no gages for R. Okafor at %1. Not found: SN-5.";
    QList<int> many;
    for (int id = 1; id <= 12; ++id)
        many << id;
    // Only the first ten serials are named; the other two appear as "... (2 more)".
    QTest::newRow("many")
        << many << QList<int>{} << QList<int>{}
        << "Checked in 12 gages for R. Okafor at %1: SN-1, SN-2, SN-3, SN-4, SN-5, SN-6, SN-7, "
           "SN-8, SN-9, SN-10, ... (2 more).";
}

void TestCounter::confirmation_names_what_was_and_was_not_checked_in()
{
    QFETCH(QList<int>, selected);
    QFETCH(QList<int>, deleted);
    QFETCH(QList<int>, checked_in);
    QFETCH(QString, text);
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, selected);
    TCounter program(fixture);
    program.set_user(operator_name);
    // The gages are selected by scanning first, and the other station changes them afterwards, so
    // the program still holds ids that no longer qualify.
    for (int id : selected)
        program.scan(QStringLiteral("SN-%1").arg(id));
    for (int id : deleted)
        delete_gage(fixture, id);
    for (int id : checked_in)
        check_in_elsewhere(fixture, id);

    // One "Gage Not Found" box per gage not checked in, as before.
    for (qsizetype i = 0; i < deleted.size() + checked_in.size(); ++i)
        TMy::setNextAnswer(mrOk);
    const QTime start = QTime::currentTime();
    program.scan(QString());
    const QTime end = QTime::currentTime();
    const QString shown = program.main().ConfirmationLabel->text();
    // The time is filled into the row's %1 with either bracketing minute.
    QVERIFY2(shown == text.arg(start.toString(QStringLiteral("HH:mm"))) ||
                 shown == text.arg(end.toString(QStringLiteral("HH:mm"))),
             qPrintable(shown));
}

void TestCounter::selection_and_focus_kept_over_refresh()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {10, 11, 12, 13, 14, 15});
    TCounter program(fixture);
    // Ctrl-clicks toggle. The second click on 13 unselects it but leaves it focused.
    program.click_row(program.row_of(11), Qt::ControlModifier);
    program.click_row(program.row_of(12), Qt::ControlModifier);
    program.click_row(program.row_of(14), Qt::ControlModifier);
    program.click_row(program.row_of(13), Qt::ControlModifier);
    program.click_row(program.row_of(13), Qt::ControlModifier); // focused, not selected
    QCOMPARE(program.selected_ids(), (QList<int>{11, 12, 14}));
    QCOMPARE(program.focused_id(), 13);

    // Other stations: a check-out above the selection moves every row down;
    // one selected gage is checked in, another removed.
    add_gages(fixture, {5});
    check_in_elsewhere(fixture, 12);
    delete_gage(fixture, 14);
    program.main().RefreshButtonClick();
    // 12 (checked in) and 14 (deleted) drop out; 11 stays selected and 13 keeps the focus.
    QCOMPARE(program.listed_ids(), (QList<int>{5, 10, 11, 13, 15}));
    QCOMPARE(program.selected_ids(), QList<int>{11});
    QCOMPARE(program.focused_id(), 13);
    // After the refresh the current cell is in column 0.
    QCOMPARE(program.grid().currentIndex().column(), 0);

    // The focused gage leaves: the focus goes to the first selected one.
    program.click_row(program.row_of(15), Qt::ControlModifier);
    program.click_row(program.row_of(10), Qt::ControlModifier);
    program.click_row(program.row_of(10), Qt::ControlModifier);
    QCOMPARE(program.focused_id(), 10);
    delete_gage(fixture, 10);
    // The focused gage 10 is gone, so the focus moves to 11, the first selected row left.
    program.main().refresh_list();
    QCOMPARE(program.selected_ids(), (QList<int>{11, 15}));
    QCOMPARE(program.focused_id(), 11);

    // Nothing left selected: no focus either.
    check_in_elsewhere(fixture, 11);
    check_in_elsewhere(fixture, 15);
    program.main().refresh_list();
    QCOMPARE(program.selected_ids(), QList<int>());
    // focused_id gives 0 because FocusedRow is no longer positive.
    QCOMPARE(program.focused_id(), 0);
}

void TestCounter::selection_kept_for_ids_that_are_text()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // SQLite lists the whole numbers first, then the texts.
    fixture.make_gage_ids_untyped();
    for (const char *sql :
         {"INSERT INTO GageMaster VALUES (5, 'SN-5', 'G. Lindqvist', '', '', NULL, 1, 1)",
          "INSERT INTO GageMaster VALUES ('A-7', 'SN-A7', 'G. Lindqvist', '', '', NULL, 1, 1)",
          "INSERT INTO GageMaster VALUES (9, 'SN-9', 'G. Lindqvist', '', '', NULL, 1, 1)",
          "INSERT INTO GageMaster VALUES ('B-2', 'SN-B2', 'G. Lindqvist', '', '', NULL, 1, 1)"})
        TDataFolderFixture::exec(fixture.gages_path(), QLatin1String(sql));
    TCounter program(fixture);
    // Ids are read as text, because id_at would turn "A-7" into 0.
    const auto ids = [&program] {
        QStringList texts;
        for (int row : program.grid().SelectedRows())
            texts << program.grid().Cells(TGageTable::colGage_ID, row).toString();
        return texts;
    };
    // Text ids can be scanned as ids, number ids likewise, and serials in any case: sn-b2 finds
    // B-2.
    program.scan(QStringLiteral("A-7"));
    program.scan(QStringLiteral("9"));
    program.scan(QStringLiteral("sn-b2"));
    // The whole number 9 is listed first, then the texts in order.
    QCOMPARE(ids(), (QStringList{"9", "A-7", "B-2"}));

    // Gage 1 is listed before 9, so every row moves. The text ids must still find their rows.
    TDataFolderFixture::exec(fixture.gages_path(),
                             QStringLiteral("INSERT INTO GageMaster VALUES (1, 'SN-1', 'R. Okafor',"
                                            " '', '', NULL, 1, 1)"));
    program.main().refresh_list();
    QCOMPARE(ids(), (QStringList{"9", "A-7", "B-2"}));
    // The last scan, B-2, keeps the focus.
    QCOMPARE(program.grid().Cells(TGageTable::colGage_ID, program.grid().FocusedRow()).toString(),
             QStringLiteral("B-2"));
    // Two clicks sort by serial descending: SN-B2, SN-A7, SN-9, SN-1. So the selected ids come out
    // B-2, A-7, 9.
    program.click_header(TGageTable::colGageSN);
    program.click_header(TGageTable::colGageSN);
    program.main().refresh_list();
    QCOMPARE(ids(), (QStringList{"B-2", "A-7", "9"}));
}

void TestCounter::header_click_sorts_and_the_sort_survives()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // Builds a checked-out, in-service gage with the given checkout time.
    const auto gage = [](int id, const char *serial, const char *user, const char *date) {
        return TGage{id, QLatin1String(serial), QLatin1String(user), 1, 1, QLatin1String(date)};
    };
    fixture.add_gage(gage(1, "SN-10", "b. nguyen", "2026-11-02 08:15:00"));
    fixture.add_gage(gage(2, "sn-9", "A. Novak", "2025-12-31 23:59:00"));
    fixture.add_gage(gage(3, "SN-100", "b. nguyen", "2026-01-05 07:00:00"));
    fixture.add_gage(gage(4, "Ab-1", "B. Nguyen", "2026-11-02 08:15:00"));
    fixture.add_gage(gage(5, "ab-2", "C. Okafor", "2026-03-01 12:00:00"));
    {
        TCounter program(fixture);
        QCOMPARE(program.listed_ids(), (QList<int>{1, 2, 3, 4, 5}));
        program.scan(QStringLiteral("SN-100"));

        // Texts without regard to case, digits as numbers.
        program.click_header(TGageTable::colGageSN);
        // Ascending without case and with digits as numbers: Ab-1, ab-2, sn-9, SN-10, SN-100, that
        // is gages 4, 5, 2, 1, 3.
        QCOMPARE(program.listed_ids(), (QList<int>{4, 5, 2, 1, 3}));
        // The selection and the focus follow their gages.
        QCOMPARE(program.selected_ids(), QList<int>{3});
        QCOMPARE(program.focused_id(), 3);
        // Again: the other way.
        program.click_header(TGageTable::colGageSN);
        QCOMPARE(program.listed_ids(), (QList<int>{3, 1, 2, 5, 4}));
        QCOMPARE(program.grid().horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

        // Equal cells keep ascending Gage_ID, either way.
        program.click_header(TGageTable::colGageUser);
        // The users sort A. Novak (2), then b. nguyen / B. Nguyen as equals (1, 3, 4, by id), then
        // C. Okafor (5). Descending gives 5, 1, 3, 4, 2: the tie group keeps ascending ids.
        QCOMPARE(program.listed_ids(), (QList<int>{2, 1, 3, 4, 5}));
        program.click_header(TGageTable::colGageUser);
        QCOMPARE(program.listed_ids(), (QList<int>{5, 1, 3, 4, 2}));
        // Dates by time.
        program.click_header(TGageTable::colCheckedOutDate);
        // Gage 2 has the earliest time. Gages 1 and 4 share the latest time and stay in id order.
        QCOMPARE(program.listed_ids(), (QList<int>{2, 3, 5, 1, 4}));

        // Refreshes keep the sort, even when the stored layout holds another.
        {
            // A second grid over the same model stores a layout sorted by type descending. The
            // running program must ignore it and keep its own sort on refresh.
            TGageGrid other;
            other.setModel(program.grid().model());
            other.ShowSort(TGageTable::colGageType, Qt::DescendingOrder);
            write_column_states(other.ColumnStates());
        }
        add_gages(fixture, {6});
        program.main().RefreshButtonClick();
        // New gage 6 lands after the dated gages, and 3 stays selected.
        QCOMPARE(program.listed_ids(), (QList<int>{2, 3, 5, 1, 4, 6}));
        QCOMPARE(program.grid().horizontalHeader()->sortIndicatorSection(),
                 int(TGageTable::colCheckedOutDate));
        QCOMPARE(program.selected_ids(), QList<int>{3});

        // Back to the start.
        program.click_header(TGageTable::colGage_ID);
        QCOMPARE(program.listed_ids(), (QList<int>{1, 2, 3, 4, 5, 6}));
        program.click_header(TGageTable::colGage_ID);
        QCOMPARE(program.listed_ids(), (QList<int>{6, 5, 4, 3, 2, 1}));
        // The last sort, by serial ascending, is stored when the window closes.
        program.click_header(TGageTable::colGageSN);
        program.main().close();
    }

    // Kept with the column layout: the next start sorts as the last one closed.
    TCounter next(fixture);
    // By serial ascending: Ab-1, ab-2, SN-6, sn-9, SN-10, SN-100, that is gages 4, 5, 6, 2, 1, 3.
    QCOMPARE(next.listed_ids(), (QList<int>{4, 5, 6, 2, 1, 3}));
    QCOMPARE(next.grid().horizontalHeader()->sortIndicatorSection(), int(TGageTable::colGageSN));
}

void TestCounter::stored_sort_applies_at_start_data()
{
    QTest::addColumn<bool>("with_sort");
    QTest::addColumn<QList<int>>("listed");
    QTest::newRow("stored sort") << true << QList<int>{3, 2, 1};
    // A layout stored before the list could be sorted: ascending Gage_ID.
    QTest::newRow("older layout without a sort") << false << QList<int>{1, 2, 3};
}

void TestCounter::stored_sort_applies_at_start()
{
    QFETCH(bool, with_sort);
    QFETCH(QList<int>, listed);
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {1, 2, 3});
    {
        // A grid of the list's columns, to store its column states from.
        TGageGrid grid;
        // A model with the list's columns and no rows gives the header its sections.
        QStandardItemModel columns(0, TGageTable::ColumnCount);
        grid.setModel(&columns);
        // The last section is stored stretched, so the test can see that the program turns
        // stretching off.
        grid.horizontalHeader()->setStretchLastSection(true);
        grid.ShowSort(TGageTable::colGage_ID, Qt::DescendingOrder);
        // Without a shown indicator the stored state carries no sort, like an older layout, and
        // the program falls back to ascending Gage_ID.
        grid.horizontalHeader()->setSortIndicatorShown(with_sort);
        write_column_states(grid.ColumnStates());
    }
    TCounter program(fixture);
    QCOMPARE(program.listed_ids(), listed);
    QHeaderView *header = program.grid().horizontalHeader();
    QVERIFY(header->isSortIndicatorShown());
    QCOMPARE(header->sortIndicatorSection(), int(TGageTable::colGage_ID));
    QCOMPARE(header->sortIndicatorOrder(), with_sort ? Qt::DescendingOrder : Qt::AscendingOrder);
    // The last column no longer fills the rest of the list.
    QVERIFY(!header->stretchLastSection());
}

void TestCounter::counts_follow_the_list_and_the_selection()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {1, 2, 3});
    TCounter program(fixture);
    QLabel *count = program.main().CountLabel;
    // Nothing selected reads "0 selected". All rows from scans reads "N scanned". Mixed rows read
    // as a total split into scanned and by hand.
    QCOMPARE(count->text(), QStringLiteral("3 listed, 0 selected"));
    program.scan(QStringLiteral("SN-1"));
    QCOMPARE(count->text(), QStringLiteral("3 listed, 1 scanned"));
    program.click_row(program.row_of(3), Qt::ControlModifier);
    QCOMPARE(count->text(), QStringLiteral("3 listed, 2 selected: 1 scanned, 1 by hand"));
    // The hand-selected gage 3 is deleted and two are added: 4 listed, and only the scanned one is
    // left.
    delete_gage(fixture, 3);
    add_gages(fixture, {4, 5});
    program.main().refresh_list();
    QCOMPARE(count->text(), QStringLiteral("4 listed, 1 scanned"));
    // Clearing through the grid updates the count as well.
    program.grid().ClearRowSelect();
    QCOMPARE(count->text(), QStringLiteral("4 listed, 0 selected"));
}

void TestCounter::first_run_button_opens_the_settings_at_the_names()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    {
        TCounter program(fixture);
        TMainForm &form = program.main();
        // With no operator names stored, the first-run button shows.
        QVERIFY(form.AddOperatorsButton->isVisible());

        bool checked = false;
        // when_modal runs the callback once the modal window opens. checked shows afterwards that
        // it did run.
        when_modal([&](QWidget *modal) {
            QCOMPARE(modal, static_cast<QWidget *>(SettingsForm));
            // The window takes the focus when the platform activates it, a
            // moment after it shows.
            QTRY_COMPARE(QApplication::focusWidget(), SettingsForm->UserMemo);
            QTest::keyClicks(SettingsForm->UserMemo, QStringLiteral("Q. Adams"));
            checked = true;
            QTest::mouseClick(SettingsForm->SaveButton, Qt::LeftButton);
        });
        QTest::mouseClick(form.AddOperatorsButton, Qt::LeftButton);
        QVERIFY(checked);
        // The saved name is stored and fills the combo box, and the first-run button hides.
        QCOMPARE(load_users(), QStringList{QStringLiteral("Q. Adams")});
        QCOMPARE(form.UserComboBox->count(), 1);
        QVERIFY(!form.AddOperatorsButton->isVisible());
    }
    // With names stored, there is no such button from the start.
    TCounter again(fixture);
    QVERIFY(!again.main().AddOperatorsButton->isVisible());
}

void TestCounter::menu_button_offers_the_window_menu()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    TCounter program(fixture);
    QToolButton *button = program.main().MenuButton;
    // The window menu is found by its object name and must be the button's menu, opening on a
    // single click.
    auto *menu = program.main().findChild<QMenu *>(QStringLiteral("SystemMenu"));
    QVERIFY(menu);
    QCOMPARE(button->menu(), menu);
    QCOMPARE(button->popupMode(), QToolButton::InstantPopup);
    const QString tip = button->toolTip();
    // The tooltip lists each menu entry with its shortcut in parentheses.
    QVERIFY2(tip.contains(QStringLiteral("Settings (Ctrl+,)")), qPrintable(tip));
    QVERIFY2(tip.contains(QStringLiteral("About... (F1)")), qPrintable(tip));
    // Entries added later are named too.
    QAction *later = menu->addAction(QStringLiteral("History"));
    later->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    QVERIFY2(button->toolTip().contains(QStringLiteral("History (Ctrl+H)")),
             qPrintable(button->toolTip()));
}

void TestCounter::tab_goes_through_the_counter_in_order()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {1, 2, 3});
    TCounter program(fixture);
    program.activate();
    TMainForm &form = program.main();
    form.UserComboBox->setFocus();
    QCOMPARE(QApplication::focusWidget(), form.UserComboBox);
    program.click_row(2);
    // The click moved the focus into the list, so the combo box takes it back before the Tab run.
    form.UserComboBox->setFocus();

    // Tab order from the operator box: scan box, list, check-in, refresh.
    const QList<QWidget *> order{form.ScanEdit, form.TMSFMXGrid1, form.CheckInButton,
                                 form.RefreshButton};
    for (QWidget *next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // Back again, and the list does not keep Tab to itself.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    // Two Backtabs from the refresh button stop in the list, and a third leaves it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), form.TMSFMXGrid1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), form.ScanEdit);
}

void TestCounter::default_columns_fit_with_date_and_id_in_sight()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // Thirty gages with long serials, users and descriptions. The widths are checked against row
    // 1's texts.
    for (int id = 100001; id <= 100030; ++id) {
        TGage gage{id, QStringLiteral("THREAD-PLUG-%1").arg(id),
                   QStringLiteral("Bartholomew Featherstonehaugh")};
        gage.description = QStringLiteral("Thread plug gage M%1x1.5 6H go/no-go, with handle, "
                                          "calibrated yearly, kept in drawer 7")
                               .arg(id % 50);
        gage.type = QStringLiteral("Thread plug gage");
        fixture.add_gage(gage);
    }
    TCounter program(fixture); // no stored layout
    TMainForm &form = program.main();
    // The window is taken out of any maximized state and resized. QTRY waits until the window
    // manager applies the width.
    form.showNormal();
    form.resize(1024, 768);
    QTRY_COMPARE(form.width(), 1024);
    TGageGrid &grid = program.grid();
    QVERIFY(!grid.horizontalHeader()->stretchLastSection());

    // The date and ID columns must lie wholly inside the visible viewport.
    for (int col : {int(TGageTable::colCheckedOutDate), int(TGageTable::colGage_ID)}) {
        const int right = grid.columnViewportPosition(col) + grid.columnWidth(col);
        QVERIFY2(grid.columnViewportPosition(col) >= 0 && right <= grid.viewport()->width(),
                 qPrintable(QStringLiteral("column %1 ends at %2 of %3")
                                .arg(col)
                                .arg(right)
                                .arg(grid.viewport()->width())));
    }
    // Whole texts where they are short enough; the long description gives way.
    for (int col = 0; col < TGageTable::ColumnCount; ++col) {
        const QString text = grid.Cells(col, 1).toString();
        // Each column needs the text's width plus 8 pixels for padding.
        const int needed = grid.fontMetrics().horizontalAdvance(text) + 8;
        if (col == TGageTable::colGageDescription)
            QVERIFY(grid.columnWidth(col) < needed);
        else
            QVERIFY2(grid.columnWidth(col) >= needed, qPrintable(text));
    }
}

void TestCounter::operator_popup_shows_whole_names()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    TCounter program(fixture);
    QComboBox *box = program.main().UserComboBox;
    const QString longest = QStringLiteral("Alice Longname-Operator of the Night Shift");
    box->addItems({QStringLiteral("Bob"), longest});
    // The popup shows names whole, with no ellipsis.
    QCOMPARE(box->view()->textElideMode(), Qt::ElideNone);
    box->showPopup();
    QTRY_VERIFY(box->view()->isVisible());
    // Index 1 is the long name, and its row must be at least as wide as the text.
    const QRect item = box->view()->visualRect(box->model()->index(1, 0));
    QVERIFY2(box->view()->viewport()->width() >=
                 box->view()->fontMetrics().horizontalAdvance(longest),
             qPrintable(QString::number(box->view()->viewport()->width())));
    QVERIFY(item.width() >= box->view()->fontMetrics().horizontalAdvance(longest));
    box->hidePopup();
}

void TestCounter::switch_and_edges_are_visible()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    TCounter program(fixture);

    // The switch: seen when off, and differently when on.
    QCheckBox *box = program.settings().RefreshCheckBox;
    program.settings().show();
    QVERIFY(QTest::qWaitForWindowExposed(&program.settings()));
    // The switch's mark is taken as the left 20 pixels over the box's full height.
    const QRect mark(0, 0, 20, box->height());
    box->setChecked(false);
    const int off = light_pixels(box->grab().toImage(), mark);
    box->setChecked(true);
    const int on = light_pixels(box->grab().toImage(), mark);
    QVERIFY2(off > 20, qPrintable(QString::number(off)));
    // The off state must show some light pixels, and the on state more than twice as many.
    QVERIFY2(on > off * 2, qPrintable(QStringLiteral("%1 against %2").arg(on).arg(off)));

    // Windows, boxes and menus over the black window have an edge.
    const auto edge = [](QWidget *window) {
        const QImage image = window->grab().toImage();
        return light_pixels(image, QRect(0, 0, 1, image.height())) +
               light_pixels(image, QRect(0, image.height() - 1, image.width(), 1));
    };
    QVERIFY(edge(&program.settings()) > program.settings().height() / 2);
    program.settings().hide();
    TMy message;
    // A message box styled like the main window must have the same edge.
    message.setMyStylebook(program.main().style());
    QVERIFY(edge(&message) > message.height() / 2);
    auto *menu = program.main().findChild<QMenu *>(QStringLiteral("SystemMenu"));
    menu->popup(program.main().mapToGlobal(QPoint(10, 10)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QVERIFY(edge(menu) > menu->height() / 2);
    menu->hide();
}

void TestCounter::controls_take_the_colours()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    fixture.add_gage({1, "MIC-000001", "A. Berg"});
    TCounter program(fixture);
    TMainForm &form = program.main();

    // Buttons: a grey edge, an accent one when focused, filled when pressed.
    QPushButton *button = form.RefreshButton;
    // The focus is moved to the scan box so the refresh button starts unfocused. Its left edge
    // shows the border, and (3, 3) lies in the fill.
    form.ScanEdit->setFocus();
    QCOMPARE(pixel(button, left_edge(button)), look::Edge);
    QCOMPARE(pixel(button, QPoint(3, 3)), look::Control);
    button->setFocus();
    QCOMPARE(pixel(button, left_edge(button)), look::Accent);
    // setDown paints the pressed state without clicking.
    button->setDown(true);
    QCOMPARE(pixel(button, QPoint(3, 3)), look::Accent);
    button->setDown(false);

    // A tool button shows an accent edge when focused, none otherwise.
    form.CheckInButton->setFocus();
    QCOMPARE(pixel(form.CheckInButton, left_edge(form.CheckInButton)), look::Accent);
    form.ScanEdit->setFocus();
    // Unfocused, the tool button's edge is just the window colour.
    QCOMPARE(pixel(form.CheckInButton, left_edge(form.CheckInButton)), look::Window);

    // Boxes to type or pick in, in their own shade with a grey edge.
    for (QWidget *box :
         std::initializer_list<QWidget *>{form.ScanEdit, form.FilterEdit, form.UserComboBox}) {
        QCOMPARE(pixel(box, left_edge(box)), look::Edge);
        QCOMPARE(pixel(box, QPoint(2, 2)), look::Field);
    }

    // The list's header and grid.
    QHeaderView *header = program.grid().horizontalHeader();
    // At x = 0 the header shows a grid line; inside a section it shows the control fill.
    QCOMPARE(pixel(header->viewport(), QPoint(0, header->height() / 2)), look::Grid);
    QCOMPARE(pixel(header->viewport(), QPoint(2, 2)), look::Control);
    // The pixel just left of column 1 is the vertical grid line.
    const int line = program.grid().columnViewportPosition(1) - 1;
    const int row = program.grid().rowViewportPosition(0) + program.grid().rowHeight(0) / 2;
    QCOMPARE(pixel(program.grid().viewport(), QPoint(line, row)), look::Grid);
    // Below each row too, the selected one included, and where the lines meet.
    program.grid().selectRow(0);
    // below is the last pixel row of row 0, where the horizontal grid line is drawn even on a
    // selected row.
    const int below = program.grid().rowViewportPosition(0) + program.grid().rowHeight(0) - 1;
    QCOMPARE(pixel(program.grid().viewport(), QPoint(line / 2, below)), look::Grid);
    QCOMPARE(pixel(program.grid().viewport(), QPoint(line, below)), look::Grid);
    // Two pixels above that line, the selected row's fill is compared with a literal colour.
    QCOMPARE(pixel(program.grid().viewport(), QPoint(line / 2, below - 2)),
             QRgb(0xFFFFDEAD));
    // Scroll bars are flat: the handle in the controls' shade with a grey
    // edge, the groove in the boxes' shade.
    QScrollBar bar(Qt::Vertical);
    bar.setRange(0, 100);
    bar.setPageStep(10);
    const int side = bar.sizeHint().width();
    bar.resize(side, 300);
    QCOMPARE(pixel(&bar, QPoint(0, side + 8)), look::Edge);
    QCOMPARE(pixel(&bar, QPoint(side / 2, side + 8)), look::Control);
    QCOMPARE(pixel(&bar, QPoint(side / 2, bar.height() - side - 8)), look::Field);

    // The switch: a light edge on the boxes' shade, filled when on; its text
    // in the accent colour while it has the focus.
    QCheckBox *box = program.settings().RefreshCheckBox;
    program.settings().show();
    QVERIFY(QTest::qWaitForWindowExposed(&program.settings()));
    // Halfway down, x = 0 is the switch's edge and x = 3 is inside it.
    const int middle = box->height() / 2;
    box->setChecked(false);
    QCOMPARE(pixel(box, QPoint(0, middle)), look::CheckEdge);
    QCOMPARE(pixel(box, QPoint(3, middle)), look::Field);
    box->setChecked(true);
    QCOMPARE(pixel(box, QPoint(0, middle)), look::Accent);
    QCOMPARE(pixel(box, QPoint(3, middle)), look::Accent);
    // Text in the accent colour is warm (red well above blue), even where
    // its edges are blended into the black; white text is not.
    const auto accent_pixels = [](QWidget *widget) {
        const QImage image = widget->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 20; x < image.width(); ++x)
                count += qRed(image.pixel(x, y)) - qBlue(image.pixel(x, y)) > 0x20;
        return count;
    };
    // The settings window must be active for focus changes to apply. No accent pixels while
    // another control has the focus, and more than 10 once the switch has it.
    program.settings().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&program.settings()));
    program.settings().SaveButton->setFocus();
    QCOMPARE(accent_pixels(box), 0);
    box->setFocus();
    QVERIFY(accent_pixels(box) > 10);
    program.settings().hide();

    // The menu: the chosen entry filled with the accent, its text dark.
    auto *menu = form.findChild<QMenu *>(QStringLiteral("SystemMenu"));
    menu->popup(form.mapToGlobal(QPoint(10, 10)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    // The entry is looked up by its object name. setActiveAction highlights it, and the point 2
    // pixels into its rectangle shows the fill.
    QAction *lend = menu->findChild<QAction *>(QStringLiteral("SystemMenuCommand1050"));
    QVERIFY(lend);
    menu->setActiveAction(lend);
    const QRect entry = menu->actionGeometry(lend);
    QCOMPARE(pixel(menu, entry.topLeft() + QPoint(2, 2)), look::Accent);
    QCOMPARE(pixel(menu, QPoint(0, menu->height() / 2)), look::Edge);
    menu->hide();
}

void TestCounter::failures_are_told_in_their_colour()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    fixture.add_gage({1, "MIC-000001", "A. Berg"});
    TCounter program(fixture);
    TMainForm &form = program.main();
    // Reads the colour the label's palette gives its text, as ARGB.
    const auto colour = [](const QLabel *label) {
        return label->palette().color(QPalette::WindowText).rgba();
    };

    // ScanCode is called directly; an unknown code leaves a notice.
    form.ScanCode(QStringLiteral("NO-SUCH-GAGE"));
    QVERIFY(!form.ScanNoticeLabel->text().isEmpty());
    QCOMPARE(colour(form.ScanNoticeLabel), look::Failure);

    // A refresh that fails turns the line under the list; the next one that
    // works turns it back.
    const QString gages = fixture.gages_path();
    // With the gages file renamed away the refresh fails; setNextAnswer answers the one message
    // box it shows. After the file is renamed back, the next refresh returns the line to the text
    // colour.
    QVERIFY(QFile::rename(gages, gages + QStringLiteral(".away")));
    TMy::setNextAnswer(mrOk);
    form.RefreshButtonClick();
    QVERIFY(!form.ConfirmationLabel->text().isEmpty());
    QCOMPARE(colour(form.ConfirmationLabel), look::Failure);
    QVERIFY(QFile::rename(gages + QStringLiteral(".away"), gages));
    form.RefreshButtonClick();
    QCOMPARE(colour(form.ConfirmationLabel), look::Text);
    // Label3 also keeps the text colour.
    QCOMPARE(colour(form.Label3), look::Text);
}

QUENBY_TEST_MAIN(TestCounter)
#include "test_counter.moc"
