/*
 * Tests of the main window, each over a data folder made for that test. The window either comes up
 * with the program's other long-lived objects through TProgramFixture, or is built alone on a data
 * module that has read its list as the start-up does. Each test adds gage rows to the fixture's
 * databases before or after start, drives the window by clicks, keys and direct calls, and then
 * checks the grid, the labels and the database. Message boxes are answered ahead of time with
 * TMy::setNextAnswer and read back with lastShown, and plain messages are caught by
 * TPlainMessageCapture.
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
#include "common/MymessageFMX.h"
#include "common/PlainMessage.h"
#include "data/CheckInOps.h"
#include "data/DataUnit.h"
#include "data/GageTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

namespace {

// Adds one gage per id, with serial SN-<id> and the same operator name for all; for example, 11
// gives SN-11.
void add_gages(const TDataFolderFixture &fixture, const QList<int> &ids)
{
    for (int id : ids)
        fixture.add_gage({id, QStringLiteral("SN-%1").arg(id), QStringLiteral("G. Lindqvist")});
}

// A data module over the fixture's databases with its whole list read, as
// the start-up leaves it, but no window.
class TDataOnly
{
public:
    // Makes the data module, shows the first rows and takes in the list, in the start-up's order,
    // so a window built on it finds its rows already read.
    TDataOnly()
    {
        data.DataModuleCreate();
        data.ShowFirstRows();
        data.TakeInList();
    }
    TDataModule1 data;
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void controls_and_caption();
    void get_user_follows_the_operator_box();
    void ctrl_click_selects_rows_apart();
    void cell_colours_by_state_data();
    void cell_colours_by_state();
    void painted_cells_take_the_colours();
    void painted_texts_fit_or_end_in_an_ellipsis();
    void refresh_rereads_and_focuses_the_scan_box();
    void refresh_opens_databases_that_appear();
    void failing_refresh_is_told_and_the_run_goes_on();
    void main_window_alone_on_a_data_module();
    void settings_window_alone_on_a_data_module();
    void gages_are_known_by_their_keys();
};

void TestMainWindow::controls_and_caption()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    TProgramFixture program(fixture);
    TMainForm &form = program.main();

    QCOMPARE(form.windowTitle(), QStringLiteral("Quenby"));
    QVERIFY(qobject_cast<TQuenbyStyle *>(form.style()));
    compare_label_texts(form, {{"Label1", "Quenby"},
                               {"Label2", "Operator:"},
                               {"Label4", "IN"},
                               {"Label3", "Checked-Out Gage List"}});
    // If a check above failed, the window is not built as expected; returning here keeps the
    // unguarded findChild results below from being dereferenced.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(form.findChild<QPushButton *>(QStringLiteral("RefreshButton"))->text(),
             QStringLiteral("Refresh"));
    QCOMPARE(form.RefreshButton->size(), QSize(80, 26));
    QCOMPARE(form.CheckInButton->size(), QSize(40, 40));
    QVERIFY(form.findChild<QComboBox *>(QStringLiteral("UserComboBox")));
    QCOMPARE(form.Label1->font().pointSizeF(), 24.0);
    QCOMPARE(form.Label4->font().pointSizeF(), 18.0);
    QCOMPARE(form.findChild<QWidget *>(QStringLiteral("TopBand"))->height(), 135);
    // The grid fills the rest of the window, down to the status row at the bottom.
    const QRect status = form.LinkStatusLabel->geometry();
    // The grid ends just above the status row, within 20 px of it, and the status row ends within
    // 20 px of the window's bottom.
    QVERIFY(form.TMSFMXGrid1->geometry().bottom() < status.top());
    QVERIFY(form.TMSFMXGrid1->geometry().bottom() > status.top() - 20);
    QVERIFY(status.bottom() > form.height() - 20);
    QCOMPARE(form.LinkStatusLabel->text(), QStringLiteral("Auto refresh: off"));
    QCOMPARE(form.TMSFMXGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(form.TMSFMXGrid1->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    // Every direct child of the window or of the top band needs an object name; a failure prints
    // the class of the unnamed one.
    for (QWidget *child : form.findChildren<QWidget *>()) {
        if (child->parent() == &form || child->parent() == form.findChild<QWidget *>("TopBand"))
            QVERIFY2(!child->objectName().isEmpty(), child->metaObject()->className());
    }
}

void TestMainWindow::get_user_follows_the_operator_box()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    TProgramFixture program(fixture);
    TMainForm &form = program.main();

    // No operators are listed yet, so there is no user; index -1, meaning nothing chosen, empties
    // the user again.
    QCOMPARE(form.get_user(), QString());
    form.UserComboBox->addItems({QStringLiteral("H. Tanaka"), QStringLiteral("I. Moreau")});
    form.UserComboBox->setCurrentIndex(1);
    QCOMPARE(form.get_user(), QStringLiteral("I. Moreau"));
    form.UserComboBox->setCurrentIndex(-1);
    QCOMPARE(form.get_user(), QString());
}

void TestMainWindow::ctrl_click_selects_rows_apart()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {11, 12, 13, 14});
    TProgramFixture program(fixture);
    TGageGrid &grid = *program.main().TMSFMXGrid1;

    QCOMPARE(grid.FocusedRow(), 0);
    QCOMPARE(grid.SelectedRowCount(), 0);
    // A plain click on 4, then ctrl-clicks that add 1 and 3; focus follows the last click.
    program.click_row(4);
    program.click_row(1, Qt::ControlModifier);
    program.click_row(3, Qt::ControlModifier);
    QCOMPARE(grid.SelectedRows(), (QList<int>{1, 3, 4}));
    QCOMPARE(grid.FocusedRow(), 3);
    // Row 0 is the header row and data rows count from 1: Cells(5, 3) holds the id of the third
    // data row, and Cells(5, 0) holds the column caption.
    QCOMPARE(grid.Cells(5, 3).toInt(), 13);
    QCOMPARE(grid.Cells(0, 4).toString(), QStringLiteral("SN-14"));
    QCOMPARE(grid.Cells(5, 0).toString(), QStringLiteral("Gage_ID"));
    // A second ctrl-click takes a row out again.
    program.click_row(1, Qt::ControlModifier);
    QCOMPARE(grid.SelectedRows(), (QList<int>{3, 4}));
}

void TestMainWindow::cell_colours_by_state_data()
{
    QTest::addColumn<TCellState>("state");
    QTest::addColumn<QRgb>("fill");
    QTest::addColumn<QRgb>("text");
    // Normal cells have a black fill and white text; focused and selected cells share one fill and
    // black text, all at full alpha.
    QTest::newRow("normal") << TCellState::Normal << QRgb(0xFF000000) << QRgb(0xFFFFFFFF);
    QTest::newRow("focused") << TCellState::Focused << QRgb(0xFFFFDEAD) << QRgb(0xFF000000);
    QTest::newRow("selected") << TCellState::Selected << QRgb(0xFFFFDEAD) << QRgb(0xFF000000);
}

void TestMainWindow::cell_colours_by_state()
{
    QFETCH(TCellState, state);
    QFETCH(QRgb, fill);
    QFETCH(QRgb, text);
    TMainForm form;
    // The layout starts with arbitrary colours so that the check sees the handler overwrite both
    // of them.
    TCellLayout layout{QColor::fromRgba(0x12345678), QColor::fromRgba(0x87654321)};
    form.TMSFMXGrid1GetCellLayout(0, 1, layout, state);
    QCOMPARE(layout.Fill.rgba(), fill);
    QCOMPARE(layout.FontColor.rgba(), text);
}

void TestMainWindow::painted_cells_take_the_colours()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {1, 2, 3});
    TProgramFixture program(fixture);
    // Selection goes {1}, {1,3}, {1}, {}, {1}, {1,2}; focus ends on row 2, and row 3 ends neither
    // selected nor focused.
    program.click_row(1);
    program.click_row(3, Qt::ControlModifier);
    program.click_row(3, Qt::ControlModifier); // focus stays on row 3, its selection goes
    program.click_row(1, Qt::ControlModifier);
    program.click_row(1, Qt::ControlModifier);
    program.click_row(2, Qt::ControlModifier);

    TGageGrid &grid = *program.main().TMSFMXGrid1;
    const QImage image = grid.viewport()->grab().toImage();
    // Sample the far right of the first column, clear of the text.
    const auto pixel = [&](int grid_row) {
        const QRect cell = grid.visualRect(grid.model()->index(grid_row - 1, 0));
        return image.pixel(cell.right() - 2, cell.center().y());
    };
    QCOMPARE(pixel(2), QRgb(0xFFFFDEAD)); // selected and focused
    QCOMPARE(pixel(3), QRgb(0xFF000000)); // normal
}

// Each cell as drawText would draw it, in its row's colours: the text at the
// left, centred in the row's height, elided with an ellipsis at the cell's
// width; after a repaint and after the font changes too.
void TestMainWindow::painted_texts_fit_or_end_in_an_ellipsis()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // The long description must be cut at the narrowed column.
    TDataFolderFixture::TGage gage{1, QStringLiteral("SN-1"), QStringLiteral("G. Lindqvist")};
    gage.description = QStringLiteral("Thread plug gage M8x1.25 6H go/no-go, with handle");
    fixture.add_gage(gage);
    // Out long enough to be marked, and out since today: rows in both colours.
    TDataFolderFixture::TGage today{2, QStringLiteral("SN-2"), QStringLiteral("G. Lindqvist")};
    today.checked_out_date =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    fixture.add_gage(today);
    TProgramFixture program(fixture);
    program.click_row(2);
    TGageGrid &grid = *program.main().TMSFMXGrid1;
    // 90 px is narrower than the long description, so it has to end in an ellipsis.
    grid.setColumnWidth(TGageTable::colGageDescription, 90);

    const auto check_cells = [&] {
        const QImage shown = grid.viewport()->grab().toImage();
        for (int row = 1; row <= 2; ++row) {
            for (int col : {int(TGageTable::colGageSN), int(TGageTable::colGageDescription)}) {
                const QRect cell = grid.visualRect(grid.model()->index(row - 1, col));
                TCellLayout layout{Qt::black, Qt::white};
                program.main().TMSFMXGrid1GetCellLayout(
                    col, row, layout, row == 2 ? TCellState::Focused : TCellState::Normal);
                QImage expected(cell.size(), shown.format());
                expected.fill(layout.Fill);
                // The font's size in pixels as on the screen.
                expected.setDotsPerMeterX(qRound(grid.logicalDpiX() / 0.0254));
                expected.setDotsPerMeterY(qRound(grid.logicalDpiY() / 0.0254));
                QPainter painter(&expected);
                painter.setFont(grid.viewport()->font());
                painter.setPen(layout.FontColor);
                // Keeps a 4 px margin on each side; the elision width is whatever remains.
                const QRect text_rect = QRect(QPoint(), cell.size()).adjusted(4, 0, -4, 0);
                const QString text = grid.Cells(col, row).toString();
                painter.drawText(
                    text_rect, Qt::AlignVCenter | Qt::AlignLeft,
                    painter.fontMetrics().elidedText(text, Qt::ElideRight, text_rect.width()));
                painter.end();
                // A pixel-exact comparison: any difference in fill, colour, place or elision fails
                // that cell.
                QVERIFY2(shown.copy(cell) == expected,
                         qPrintable(QStringLiteral("row %1, column %2").arg(row).arg(col)));
            }
        }
    };
    TCellLayout overdue{Qt::black, Qt::white}, fresh{Qt::black, Qt::white};
    program.main().TMSFMXGrid1GetCellLayout(TGageTable::colGageDescription, 1, overdue,
                                            TCellState::Normal);
    program.main().TMSFMXGrid1GetCellLayout(TGageTable::colGageDescription, 2, fresh,
                                            TCellState::Normal);
    // Guards that the two rows really differ in colour; otherwise the check could not tell their
    // layouts apart.
    QVERIFY(overdue.FontColor != fresh.FontColor);
    // Run twice because a repaint must draw the same pixels again.
    check_cells();
    check_cells();
    QFont larger = grid.viewport()->font();
    larger.setPointSizeF(larger.pointSizeF() + 3);
    // Both the grid and its viewport get the larger font; the expected image is drawn with the
    // viewport's.
    grid.setFont(larger);
    grid.viewport()->setFont(larger);
    check_cells();
}

void TestMainWindow::refresh_rereads_and_focuses_the_scan_box()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {1, 2});
    TProgramFixture program(fixture);
    TMainForm &form = program.main();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Focus is put elsewhere first, so the final check shows that Refresh moved it.
    form.RefreshButton->setFocus();

    add_gages(fixture, {3});
    // Gage 3 was added after start, so the grid still shows two rows until Refresh rereads.
    QCOMPARE(form.TMSFMXGrid1->model()->rowCount(), 2);
    QTest::mouseClick(form.RefreshButton, Qt::LeftButton);
    QCOMPARE(form.TMSFMXGrid1->model()->rowCount(), 3);
    QCOMPARE(form.TMSFMXGrid1->Cells(5, 3).toInt(), 3);
    QCOMPARE(QApplication::focusWidget(), form.ScanEdit);
}

void TestMainWindow::refresh_opens_databases_that_appear()
{
    TDataFolderFixture fixture; // no database files yet
    // Captures plain messages from the start-up onward.
    TPlainMessageCapture messages;
    TProgramFixture program(fixture);
    // A folder without databases is one not set up: the message names the
    // administrator's command, and the line under the list says the same.
    QCOMPARE(messages.texts().size(), 1);
    QVERIFY2(messages.texts().first().contains(QStringLiteral("holds no databases")) &&
                 messages.texts().first().contains(QStringLiteral("sudo quenby-admin setup")),
             qPrintable(messages.texts().first()));
    QCOMPARE(program.main().ConfirmationLabel->text(), messages.texts().first());

    // Still missing: the list stays empty and the message says why.
    TMy::setNextAnswer(mrOk);
    program.main().RefreshButtonClick();
    QCOMPARE(program.main().TMSFMXGrid1->model()->rowCount(), 0);
    QVERIFY2(TMy::lastShown().Body.startsWith(messages.texts().first()),
             qPrintable(TMy::lastShown().Body));
    QVERIFY(TMy::lastShown().Body.endsWith(QStringLiteral("Refresh tries again.")));

    // Created after the start: opened at the next Refresh.
    fixture.create_databases();
    add_gages(fixture, {4, 5});
    // An unchanged last body shows that the successful Refresh opened no message box.
    const QString before = TMy::lastShown().Body;
    QTest::mouseClick(program.main().RefreshButton, Qt::LeftButton);
    QCOMPARE(program.main().TMSFMXGrid1->model()->rowCount(), 2);
    QCOMPARE(TMy::lastShown().Body, before);
    QCOMPARE(program.main().ConfirmationLabel->text(), QString());
}

void TestMainWindow::failing_refresh_is_told_and_the_run_goes_on()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {1});
    TProgramFixture program(fixture);
    // Dropping the table under the running program makes the next read fail.
    TDataFolderFixture::exec(fixture.gages_path(), QStringLiteral("DROP TABLE GageMaster"));

    // The error must come back as a message box and leave the crash report as it was, not escape
    // to the crash reporter.
    const QString report = crash_reporter::last_report();
    TMy::setNextAnswer(mrOk);
    QTest::mouseClick(program.main().RefreshButton, Qt::LeftButton);
    QCOMPARE(TMy::lastShown().Title, QStringLiteral("Database Not Usable"));
    QVERIFY2(TMy::lastShown().Body.contains(QStringLiteral("There is no table GageMaster")),
             qPrintable(TMy::lastShown().Body));
    QCOMPARE(crash_reporter::last_report(), report);
    QCOMPARE(program.main().TMSFMXGrid1->model()->rowCount(), 0);

    // Still answering clicks afterwards.
    program.main().UserComboBox->addItem(QStringLiteral("J. Alvarez"));
    // Key Down selects the item just added, showing the window still answers input.
    QTest::keyClick(program.main().UserComboBox, Qt::Key_Down);
    QCOMPARE(program.main().get_user(), QStringLiteral("J. Alvarez"));
}

// Built with a data module and nothing else: no settings window, no About
// box, no process-wide window. It lists, takes a scan and checks in, and asks
// for the settings window by a signal only.
void TestMainWindow::main_window_alone_on_a_data_module()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {21, 22, 23});
    TDataOnly module;
    TMainForm form(&module.data);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Neither process-wide form pointer is set, so this window was built without them.
    QVERIFY(!MainForm && !SettingsForm);

    QCOMPARE(form.TMSFMXGrid1->model()->rowCount(), 3);
    QVERIFY(form.AddOperatorsButton->isVisible());
    // The button only emits OperatorsWanted; no modal settings window may open.
    QSignalSpy wanted(&form, &TMainForm::OperatorsWanted);
    QTest::mouseClick(form.AddOperatorsButton, Qt::LeftButton);
    QCOMPARE(wanted.count(), 1);
    QVERIFY(!QApplication::activeModalWidget());

    form.SetOperators({QStringLiteral("H. Tanaka"), QStringLiteral("I. Moreau")});
    QVERIFY(!form.AddOperatorsButton->isVisible());
    QCOMPARE(form.get_user(), QString()); // none chosen: the operator picks one
    form.UserComboBox->setCurrentIndex(1);
    // The serial is scanned in lower case and still focuses gage 22's row.
    form.ScanCode(QStringLiteral("sn-22"));
    QCOMPARE(form.TMSFMXGrid1->GageId(form.TMSFMXGrid1->FocusedRow()), 22);
    // Check-in removes the focused gage from the list and clears its CheckedOut flag, so 21 and 23
    // remain checked out.
    form.CheckInButtonClick();
    QVERIFY2(form.ConfirmationLabel->text().startsWith(
                 QStringLiteral("Checked in 1 gage for I. Moreau at ")),
             qPrintable(form.ConfirmationLabel->text()));
    QCOMPARE(form.TMSFMXGrid1->model()->rowCount(), 2);
    QCOMPARE(TDataFolderFixture::exec(fixture.gages_path(),
                                      QStringLiteral("SELECT Gage_ID FROM GageMaster"
                                                     " WHERE CheckedOut = 1 ORDER BY Gage_ID")),
             (QVariantList{21, 23}));
}

// Built with a data module and a link, without the main window: what it
// shares goes out by signals and through the link.
void TestMainWindow::settings_window_alone_on_a_data_module()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // Operators saved beforehand are read when the form is built and sent once through
    // OperatorsChanged.
    save_users({QStringLiteral("H. Tanaka")});
    TDataOnly module;
    TRefreshLink link;
    TSettingsForm form(&module.data, &link);
    QSignalSpy names(&form, &TSettingsForm::OperatorsChanged);
    QSignalSpy databases(&form, &TSettingsForm::DatabasesChanged);
    form.FormCreate();
    form.ensure_built();
    QCOMPARE(names.count(), 1);
    QCOMPARE(names.takeFirst().first().toStringList(), QStringList{QStringLiteral("H. Tanaka")});

    // The switch as shown is the link's, saved or not; Cancel puts it back.
    form.RefreshCheckBox->setChecked(true);
    // Checking the box switches the link at once; Cancel switches it back, and no process-wide
    // terminal is made.
    QVERIFY(link.Switch());
    QTest::mouseClick(form.Button2, Qt::LeftButton); // Cancel
    QVERIFY(!link.Switch());
    QVERIFY(!RefreshTerminal);

    form.UserMemo->setPlainText(QStringLiteral("H. Tanaka\nJ. Alvarez"));
    // Saving a new list emits the names once; the paths are the same, so DatabasesChanged stays
    // silent and the module stays ready.
    QVERIFY(form.SaveButtonClick());
    QCOMPARE(names.count(), 1);
    QCOMPARE(names.takeFirst().first().toStringList(),
             (QStringList{QStringLiteral("H. Tanaka"), QStringLiteral("J. Alvarez")}));
    QCOMPARE(databases.count(), 0); // the same databases stay open
    QVERIFY(module.data.Ready());

    // Other databases: the module lets go of the old ones and says so.
    const QString moved = fixture.folder() + QStringLiteral("other-gages.mdb");
    QVERIFY(QFile::copy(fixture.gages_path(), moved));
    form.GagesDatabaseEdit->setText(moved);
    QVERIFY(form.SaveButtonClick());
    QCOMPARE(databases.count(), 1);
    QVERIFY(!module.data.Ready());
}

// A row's gage is its Gage_ID as a number, whether the cell holds a number
// or a whole number as text; any other text stays the key. The list finds
// rows by these keys whatever the order shown.
void TestMainWindow::gages_are_known_by_their_keys()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // Lets Gage_ID hold text as well as numbers, so that the rows below can mix the two.
    fixture.make_gage_ids_untyped();
    // Ids 5 and -3 are numbers, while '7' and 'A-7' are text.
    TDataFolderFixture::exec(fixture.gages_path(),
                             QStringLiteral("INSERT INTO GageMaster VALUES"
                                            " (5, 'SN-5', 'A', '', '', NULL, 1, 1),"
                                            " ('7', 'SN-7', 'B', '', '', NULL, 1, 1),"
                                            " ('A-7', 'SN-A7', 'C', '', '', NULL, 1, 1),"
                                            " (-3, 'SN-M3', 'D', '', '', NULL, 1, 1)"));
    TDataOnly module;
    TMainForm form(&module.data);
    const TGageGrid &grid = *form.TMSFMXGrid1;
    QHash<QString, TGageKey> keys;
    for (int row = 1; row <= grid.model()->rowCount(); ++row)
        keys.insert(grid.Cells(TGageTable::colGageSN, row).toString(), *grid.GageKey(row));
    QCOMPARE(keys.value(QStringLiteral("SN-5")), TGageKey(qint64(5)));
    QCOMPARE(keys.value(QStringLiteral("SN-7")), TGageKey(qint64(7)));
    QCOMPARE(keys.value(QStringLiteral("SN-A7")), TGageKey(QStringLiteral("A-7")));
    QCOMPARE(keys.value(QStringLiteral("SN-M3")), TGageKey(qint64(-3)));
    // A row past the last data row has no id.
    QCOMPARE(grid.GageId(grid.model()->rowCount() + 1), std::nullopt);

    TGageTable &table = *module.data.GageMasterTable;
    // Runs in both orders, since the results must not depend on the order shown.
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        table.sort(TGageTable::colGageSN, order);
        // Looks up 7, 'A-7', 8 (absent), -3, '7' as text, and 7 again; an absent key gives -1, and
        // a repeated key gives the same row.
        const std::vector<int> rows = table.FindRows({qint64(7), QStringLiteral("A-7"), qint64(8),
                                                      qint64(-3), QStringLiteral("7"), qint64(7)});
        const auto serial = [&](int row) {
            return row < 0 ? QString()
                           : grid.Cells(TGageTable::colGageSN, TGageGrid::GridRow(row)).toString();
        };
        QCOMPARE(serial(rows[0]), QStringLiteral("SN-7"));
        QCOMPARE(serial(rows[1]), QStringLiteral("SN-A7"));
        QCOMPARE(rows[2], -1);
        QCOMPARE(serial(rows[3]), QStringLiteral("SN-M3"));
        QCOMPARE(rows[4], -1); // a whole number is no text key
        QCOMPARE(rows[5], rows[0]);
    }
}

// Expands to main, which runs these slots under the program's application object.
QUENBY_TEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
