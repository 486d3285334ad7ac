// The list as the operator narrows and reads it: the filter box, the days a
// gage has been out and its mark, the calibration date and what a return of
// a gage due for calibration tells; the limit as the settings keep it.

#include "Fixtures.h"
#include "ProgramFixture.h"
#include "TestMain.h"
#include "app/GageGrid.h"
#include "app/HistoryUnit.h"
#include "app/ListFilter.h"
#include "app/MainUnit.h"
#include "app/RowMarks.h"
#include "app/SettingsUnit.h"
#include "common/MymessageFMX.h"
#include "data/CalibrationDue.h"
#include "data/CheckInOps.h"
#include "data/DateText.h"
#include "data/DaysOut.h"
#include "data/GageTable.h"
#include "data/HistoryTable.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>

#include <functional>

namespace {

// Lent on the day that many days ago, at 08:00.
QString days_ago(int days)
{
    // Noon-free 08:00 keeps the time well inside the day, so the number of days out depends only
    // on the calendar date; days_ago(14) stores today minus 14 days, which the list shows as 14.
    return QDateTime(QDate::currentDate().addDays(-days), QTime(8, 0))
        .toString(QLatin1String(stored_date_format));
}

// Each gage gets the given key, serial number and worker, and is lent days_out days ago; the type
// is always written, "Caliper" when none is given.
void add(const TDataFolderFixture &fixture, qint64 id, const QString &serial, const QString &worker,
         int days_out, const QString &description = {},
         const QString &type = QStringLiteral("Caliper"))
{
    TDataFolderFixture::TGage gage{id, serial, worker};
    gage.checked_out_date = days_ago(days_out);
    // An empty description leaves whatever the fixture's gage already holds.
    if (!description.isEmpty())
        gage.description = description;
    gage.type = type;
    fixture.add_gage(gage);
}

// Writes the due date as ISO date text straight into GageMaster for the one Gage_ID;
// stored_due_date is shown elsewhere to read this form back.
void set_due(const TDataFolderFixture &fixture, qint64 id, const QDate &due)
{
    TDataFolderFixture::exec(fixture.gages_path(),
                             QStringLiteral("UPDATE GageMaster SET CalibrationDue = ? "
                                            "WHERE Gage_ID = ?"),
                             {due.toString(Qt::ISODate), id});
}

// The serial numbers of the grid rows, in order.
QStringList shown_serials(const TGageGrid &grid)
{
    QStringList serials;
    // Grid rows are counted from 1 because Cells row 0 is the header row, as the DaysOut test
    // reads column names there; the loop therefore runs up to rowCount inclusive.
    for (int row = 1; row <= grid.model()->rowCount(); ++row)
        serials << grid.Cells(TGageTable::colGageSN, row).toString();
    return serials;
}

// The grid row of the gage with the serial number; 0 when not shown.
int row_of(const TGageGrid &grid, const QString &serial)
{
    // indexOf gives -1 for a missing serial, so adding 1 gives the 0 the caller expects; the first
    // shown serial, at list index 0, is grid row 1.
    return int(shown_serials(grid).indexOf(serial)) + 1;
}

QColor text_colour(TMainForm &form, int col, int row, TCellState state)
{
    // The layout starts black on white and the form's handler fills it in for the column, row and
    // state; only its font colour is returned.
    TCellLayout layout{Qt::black, Qt::white};
    form.TMSFMXGrid1GetCellLayout(col, row, layout, state);
    return layout.FontColor;
}

void write_settings(const QByteArray &text)
{
    // WriteOnly truncates the file, so each test reads exactly the bytes it wrote and nothing left
    // by an earlier test.
    QFile file(settings_file_path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A gage list of the filter's source: the serial number and the gage's key.
QList<QStandardItem *> gage_row(qint64 id, const QString &serial)
{
    // One empty item per stored column, so the row fits the model the tests build with
    // StoredColumnCount columns.
    QList<QStandardItem *> cells;
    for (int col = 0; col < TGageTable::StoredColumnCount; ++col)
        cells.append(new QStandardItem);
    // The serial goes into both the display role and StoredTextRole, the same pair set_serial
    // later changes together.
    cells[TGageTable::colGageSN]->setData(serial, Qt::DisplayRole);
    cells[TGageTable::colGageSN]->setData(serial, TGageTable::StoredTextRole);
    // The key lives on column 0 only; keys_of and the selection checks always read it from there.
    cells[0]->setData(id, TGageTable::GageKeyRole);
    return cells;
}

void set_serial(QStandardItemModel &gages, int row, const QString &serial)
{
    // Both roles change together, as gage_row set them, so the row never shows one serial and
    // stores another.
    QStandardItem *cell = gages.item(row, TGageTable::colGageSN);
    cell->setData(serial, Qt::DisplayRole);
    cell->setData(serial, TGageTable::StoredTextRole);
}

// The keys of the rows of a model, or of the rows given.
QList<qint64> keys_of(const QAbstractItemModel &model, const QModelIndexList &rows)
{
    // Each selected index is taken back to column 0 of its row, where the key is; sorting makes
    // the comparison blind to selection order, so rows picked as a-5 then a-3 give {3, 5}.
    QList<qint64> keys;
    for (const QModelIndex &row : rows)
        keys.append(model.index(row.row(), 0).data(TGageTable::GageKeyRole).toLongLong());
    std::sort(keys.begin(), keys.end());
    return keys;
}

// One named way the list or the filter can change; keeps_selection false means no row is expected
// to stay selected afterwards.
struct TSourceChange
{
    const char *name;
    std::function<void(QStandardItemModel &, TListFilter &)> change;
    bool keeps_selection = true;
};

// Every change starts from six rows a-1, b-2, a-3, b-4, a-5, b-6 (odd keys get "a"). removeRows(1,
// 3) drops b-2, a-3 and b-4; removeRow(3) drops only b-4, which is hidden under "a-" but shown and
// selected with no filter.
const TSourceChange source_changes[] = {
    {"rows inserted in the middle and first",
     [](QStandardItemModel &gages, TListFilter &) {
         // Row 2 is inserted first, so the later insert at 0 pushes A-7 to row 3; its upper-case
         // "A-" checks that the narrowed text "a-" matches in any case.
         gages.insertRow(2, gage_row(7, QStringLiteral("A-7")));
         gages.insertRow(0, gage_row(8, QStringLiteral("b-8")));
     }},
    {"rows appended",
     [](QStandardItemModel &gages, TListFilter &) {
         // Two rows land after the last one, one of which passes "a-" and one of which does not.
         gages.appendRow(gage_row(9, QStringLiteral("a-9")));
         gages.appendRow(gage_row(10, QStringLiteral("b-10")));
     }},
    {"shown and hidden rows removed",
     [](QStandardItemModel &gages, TListFilter &) { gages.removeRows(1, 3); }},
    {"hidden rows removed", [](QStandardItemModel &gages, TListFilter &) { gages.removeRow(3); }},
    {"a hidden row's text now passes",
     [](QStandardItemModel &gages, TListFilter &) {
         // Row 1 starts as b-2; its new text is judged by the same case-free contains test the
         // expectation uses.
         set_serial(gages, 1, QStringLiteral("ab-2"));
     }},
    {"a selected row's text no longer passes",
     [](QStandardItemModel &gages, TListFilter &) { set_serial(gages, 2, QStringLiteral("b-3")); }},
    {"sorted the other way",
     [](QStandardItemModel &, TListFilter &filter) {
         // The expectation below is built in source row order, so after this sort the filter must
         // still list the passing rows in the list's own order.
         filter.sort(TGageTable::colGageSN, Qt::DescendingOrder);
     }},
    {"the filter text changes",
     [](QStandardItemModel &, TListFilter &filter) {
         // Narrowed() picks the way: a narrowed filter is cleared, a clear one gets the padded
         // upper-case text, and whatever Text() then returns is what the expected rows are matched
         // with.
         filter.SetText(filter.Narrowed() ? QString() : QStringLiteral(" A- "));
     }},
    {"the filter text grows",
     [](QStandardItemModel &, TListFilter &filter) { filter.SetText(filter.Text() + "3"); }},
    {"the list read again",
     [](QStandardItemModel &gages, TListFilter &) {
         // clear() also drops the column count, so it is set again before the same four serials
         // are appended; the selection is expected to be gone afterwards.
         gages.clear();
         gages.setColumnCount(TGageTable::StoredColumnCount);
         for (qint64 id = 1; id <= 4; ++id)
             gages.appendRow(gage_row(id, QStringLiteral("%1-%2").arg(id % 2 ? "a" : "b").arg(id)));
     },
     false},
};

} // namespace

// QtTest runs each slot in turn, feeding every slot whose name ends in _data to its namesake once
// per row.
class TestListing : public QObject
{
    Q_OBJECT

private slots:
    void days_out_counts_calendar_days_data();
    void days_out_counts_calendar_days();
    void calibration_is_due_from_its_day_on();
    void overdue_days_setting_data();
    void overdue_days_setting();
    void filter_narrows_the_list_and_the_scan();
    void emptied_filter_box_shows_all_again_data();
    void emptied_filter_box_shows_all_again();
    void filter_follows_changes_of_the_list_data();
    void filter_follows_changes_of_the_list();
    void days_out_column_sorts_and_marks_around_the_limit();
    void settings_window_changes_the_limit_at_once();
    void layout_stored_before_the_column_shows_it();
    void calibration_marks_and_return_message();
    void tables_without_calibration_column_still_work();
};

void TestListing::days_out_counts_calendar_days_data()
{
    QTest::addColumn<QDateTime>("out");
    QTest::addColumn<int>("days");
    // A fixed today makes the counts independent of the clock. Calendar days, not 24-hour spans:
    // 23:59 yesterday is 1 and 00:01 today is 0. From 2025-12-31 to 2026-12-14 is 348 days, and a
    // lend date after today gives -1 rather than 0.
    const QDate today(2026, 12, 14);
    QTest::newRow("this morning") << QDateTime(today, QTime(0, 1)) << 0;
    QTest::newRow("last thing yesterday") << QDateTime(today.addDays(-1), QTime(23, 59)) << 1;
    QTest::newRow("limit day") << QDateTime(today.addDays(-14), QTime(12, 0)) << 14;
    QTest::newRow("over a new year") << QDateTime(QDate(2025, 12, 31), QTime(9, 0)) << 348;
    QTest::newRow("clock ahead") << QDateTime(today.addDays(1), QTime(9, 0)) << -1;
}

void TestListing::days_out_counts_calendar_days()
{
    QFETCH(QDateTime, out);
    QFETCH(int, days);
    // With the limit at 14, the rows give false for 0, 1, 14 and -1 and true only for 348.
    QCOMPARE(days_out(out, QDate(2026, 12, 14)), days);
    // The limit marks what is out longer than it; 0 marks nothing.
    QCOMPARE(out_too_long(days, 14), days > 14);
    QVERIFY(!out_too_long(days, 0));
}

void TestListing::calibration_is_due_from_its_day_on()
{
    const QDate today(2026, 12, 14);
    // A gage due tomorrow is not yet due; one due today or earlier is.
    QVERIFY(!calibration_due(today.addDays(1), today));
    QVERIFY(calibration_due(today, today));
    QVERIFY(calibration_due(today.addDays(-1), today));
    // A null date, as stored_due_date gives for unreadable text, never counts as due.
    QVERIFY(!calibration_due(QDate(), today));
    QCOMPARE(stored_due_date(QStringLiteral("2026-11-30")), QDate(2026, 11, 30));
    // Date text with a midnight time part reads as the same day as plain date text.
    QCOMPARE(stored_due_date(QStringLiteral("2026-11-30 00:00:00")), QDate(2026, 11, 30));
    QCOMPARE(stored_due_date(QVariant(QDate(2026, 11, 30))), QDate(2026, 11, 30));
    QCOMPARE(stored_due_date(QStringLiteral("soon")), QDate());
    // The notice names the date in ISO form and the serial; the check-in test below expects the
    // same wording.
    QCOMPARE(calibration_notice(QStringLiteral("CAL-000048"), QDate(2026, 11, 30)),
             QStringLiteral("Due for calibration since 2026-11-30: send CAL-000048 to the lab"));
}

void TestListing::overdue_days_setting_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("days");
    // A missing key or text that is no number gives 14, 0 is kept as off, and -3 is held at 0; the
    // lines end in CR LF as the file is written.
    QTest::newRow("no key") << QByteArray("[CheckIn]\r\nAutoRefresh=1\r\n") << 14;
    QTest::newRow("set") << QByteArray("[CheckIn]\r\nOverdueDays=30\r\n") << 30;
    QTest::newRow("off") << QByteArray("[CheckIn]\r\nOverdueDays=0\r\n") << 0;
    QTest::newRow("below zero") << QByteArray("[CheckIn]\r\nOverdueDays=-3\r\n") << 0;
    QTest::newRow("not a number") << QByteArray("[CheckIn]\r\nOverdueDays=two weeks\r\n") << 14;
}

void TestListing::overdue_days_setting()
{
    QFETCH(QByteArray, file);
    QFETCH(int, days);
    TDataFolderFixture fixture;
    write_settings(file);
    // No databases are made here, so the limit comes from the settings file alone.
    QCOMPARE(load_overdue_days(), days);
}

void TestListing::filter_narrows_the_list_and_the_scan()
{
    TDataFolderFixture fixture;
    // Gages 2 and 3 have the same worker in different case, out 2 and 3 days; the others differ in
    // type and description.
    fixture.create_databases();
    add(fixture, 1, QStringLiteral("CAL-000001"), QStringLiteral("G. Lindqvist"), 1);
    add(fixture, 2, QStringLiteral("MIC-000002"), QStringLiteral("B. Achterberg"), 2,
        QStringLiteral("Outside micrometer 0-25 mm"), QStringLiteral("Micrometer"));
    add(fixture, 3, QStringLiteral("CAL-000003"), QStringLiteral("b. achterberg"), 3);
    add(fixture, 4, QStringLiteral("THR-000004"), QStringLiteral("H. Tanaka"), 4,
        QStringLiteral("Thread gage M8 go/no-go"), QStringLiteral("Plug"));
    TProgramFixture program(fixture);
    TMainForm &form = program.main();
    TGageGrid &grid = *form.TMSFMXGrid1;
    // Ctrl+F and the focus check need the form to be the active window before keys are sent.
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    QTest::keyClick(&form, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), form.FilterEdit);
    // Worker, any case; the counts say how many of all.
    QTest::keyClicks(form.FilterEdit, QStringLiteral("ACHTER"));
    // "ACHTER" matches both spellings of the worker, and the rows keep key order, so MIC-000002
    // comes before CAL-000003.
    QCOMPARE(shown_serials(grid), (QStringList{"MIC-000002", "CAL-000003"}));
    QVERIFY2(form.CountLabel->text().startsWith(QStringLiteral("2 of 4 listed")),
             qPrintable(form.CountLabel->text()));
    // Description, type and serial number too.
    const struct
    {
        const char *text;
        QStringList serials;
    } cases[] = {
        {"go/no", {"THR-000004"}},
        {"micrometer", {"MIC-000002"}},
        {"cal-", {"CAL-000001", "CAL-000003"}},
        {"nobody", {}},
    };
    // setText replaces the whole box each time, so each case is judged alone; "nobody" must leave
    // the grid empty.
    for (const auto &filter : cases) {
        form.FilterEdit->setText(QLatin1String(filter.text));
        QCOMPARE(shown_serials(grid), filter.serials);
    }

    // The scan box finds only what the filter shows; the selection is of the shown rows.
    form.FilterEdit->setText(QStringLiteral("achterberg"));
    // Under "achterberg" CAL-000003 is grid row 2, found from its lower-case serial.
    form.ScanEdit->setText(QStringLiteral("cal-000003"));
    QTest::keyClick(form.ScanEdit, Qt::Key_Return);
    QCOMPARE(grid.SelectedRows(), QList<int>{2});
    // THR-000004 exists but is filtered out, so the scan only reports it and row 2 stays selected.
    form.ScanEdit->setText(QStringLiteral("THR-000004"));
    QTest::keyClick(form.ScanEdit, Qt::Key_Return);
    QVERIFY2(form.ScanNoticeLabel->text().contains(QStringLiteral("hidden by the filter")),
             qPrintable(form.ScanNoticeLabel->text()));
    QCOMPARE(grid.SelectedRows(), QList<int>{2});

    // A refresh keeps the filter and the selected gage.
    QTest::mouseClick(form.RefreshButton, Qt::LeftButton);
    QCOMPARE(shown_serials(grid), (QStringList{"MIC-000002", "CAL-000003"}));
    QCOMPARE(grid.SelectedRows(), QList<int>{2});
}

void TestListing::emptied_filter_box_shows_all_again_data()
{
    QTest::addColumn<bool>("by_escape");
    QTest::newRow("Escape") << true;
    QTest::newRow("clear button") << false;
}

// Escape in the box, or its clear button (shown once the box holds text),
// empties it; the selection stays, as that was the filter's.
void TestListing::emptied_filter_box_shows_all_again()
{
    QFETCH(bool, by_escape);
    TDataFolderFixture fixture;
    fixture.create_databases();
    // Three gages SN-1 to SN-3, out 1 to 3 days, so SN-1 is row 1 in both filter states.
    for (int id = 1; id <= 3; ++id)
        add(fixture, id, QStringLiteral("SN-%1").arg(id), QStringLiteral("W. %1").arg(id), id);
    TProgramFixture program(fixture);
    TMainForm &form = program.main();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Row 1 is SN-1, which "sn-" and "sn-1" both keep shown, so the selection survives the filter
    // and is still row 1 once the box is empty.
    program.click_row(1);
    form.FilterEdit->setFocus();
    if (by_escape) {
        QTest::keyClicks(form.FilterEdit, QStringLiteral("sn-"));
        QTest::keyClick(form.FilterEdit, Qt::Key_Escape);
    } else {
        QTest::keyClicks(form.FilterEdit, QStringLiteral("sn-1"));
        QCOMPARE(form.TMSFMXGrid1->model()->rowCount(), 1);
        // The box's clear button is its only QToolButton child; QTRY waits because it may not show
        // at once after typing.
        const QList<QToolButton *> buttons = form.FilterEdit->findChildren<QToolButton *>();
        QCOMPARE(buttons.size(), 1);
        QToolButton *clear = buttons.first();
        QTRY_VERIFY(clear->isVisible());
        QTest::mouseClick(clear, Qt::LeftButton);
    }
    QCOMPARE(form.FilterEdit->text(), QString());
    QCOMPARE(form.TMSFMXGrid1->model()->rowCount(), 3);
    QVERIFY2(form.CountLabel->text().startsWith(QStringLiteral("3 listed")),
             qPrintable(form.CountLabel->text()));
    QCOMPARE(form.TMSFMXGrid1->SelectedRows(), QList<int>{1});
}

void TestListing::filter_follows_changes_of_the_list_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("change");
    // Each change runs twice, with every row shown and narrowed to "a-", so the table gives twenty
    // rows.
    for (int change = 0; change < int(std::size(source_changes)); ++change) {
        QTest::addRow("%s, all shown", source_changes[change].name) << QString() << change;
        QTest::addRow("%s, narrowed", source_changes[change].name)
            << QStringLiteral("a-") << change;
    }
}

// Whatever the list does, the filter shows the rows that pass, in the list's
// order, and the selection stays on its gages while they are shown.
void TestListing::filter_follows_changes_of_the_list()
{
    QFETCH(QString, text);
    QFETCH(int, change);
    const TSourceChange &source_change = source_changes[change];
    // a-1, b-2, a-3, b-4, a-5, b-6; under "a-" only a-1, a-3 and a-5 are shown.
    QStandardItemModel gages(0, TGageTable::StoredColumnCount);
    for (qint64 id = 1; id <= 6; ++id)
        gages.appendRow(gage_row(id, QStringLiteral("%1-%2").arg(id % 2 ? "a" : "b").arg(id)));
    TListFilter filter;
    // The text is set before the source, so the filter is narrowed from its first row.
    filter.SetText(text);
    filter.setSourceModel(&gages);
    // The tester checks the filter's rows, indexes and signals stay consistent through every
    // change that follows.
    QAbstractItemModelTester tester(&filter,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QItemSelectionModel selection(&filter);
    QList<qint64> selected;
    // Shown rows with key 3 or more are selected: 3, 4, 5 and 6 with no filter, 3 and 5 under
    // "a-".
    for (int row = 0; row < filter.rowCount(); ++row) {
        const qint64 key = filter.index(row, 0).data(TGageTable::GageKeyRole).toLongLong();
        if (key >= 3) {
            selection.select(filter.index(row, 0),
                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
            selected.append(key);
        }
    }

    // The change runs with the tester and the selection model attached, as it would in the grid.
    source_change.change(gages, filter);

    QStringList expected;
    QList<qint64> still_selected;
    // The expected rows are the source rows whose serial contains the filter text in any case, in
    // source order. Under "a-", after a-3 becomes b-3, that is a-1 and a-5, and of the keys {3, 5}
    // only 5 stays selected.
    for (int row = 0; row < gages.rowCount(); ++row) {
        const QString serial = gages.item(row, TGageTable::colGageSN)->text();
        if (!serial.contains(filter.Text(), Qt::CaseInsensitive))
            continue;
        expected.append(serial);
        const qint64 key = gages.index(row, 0).data(TGageTable::GageKeyRole).toLongLong();
        if (source_change.keeps_selection && selected.contains(key))
            still_selected.append(key);
    }
    std::sort(still_selected.begin(), still_selected.end());
    QStringList shown;
    for (int row = 0; row < filter.rowCount(); ++row) {
        const QModelIndex cell = filter.index(row, TGageTable::colGageSN);
        shown.append(cell.data().toString());
        // Scans find the shown row of a gage; a hidden one is not found.
        QCOMPARE(filter.mapFromSource(filter.mapToSource(cell)), cell);
    }
    QCOMPARE(shown, expected);
    QCOMPARE(keys_of(filter, selection.selectedRows()), still_selected);
    // Each source row must map to a filter row exactly when its serial is among the expected ones,
    // so hidden rows map to an invalid index.
    for (int row = 0; row < gages.rowCount(); ++row) {
        const QModelIndex cell = gages.index(row, TGageTable::colGageSN);
        QCOMPARE(filter.mapFromSource(cell).isValid(), expected.contains(cell.data().toString()));
    }
    // The filter passes the source's column headers through unchanged.
    QCOMPARE(filter.headerData(TGageTable::colGageSN, Qt::Horizontal),
             gages.headerData(TGageTable::colGageSN, Qt::Horizontal));
}

void TestListing::days_out_column_sorts_and_marks_around_the_limit()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // The limit is 14: out 0 and 14 days stay plain, 15 and 60 are marked.
    write_settings("[CheckIn]\r\nOverdueDays=14\r\n");
    add(fixture, 1, QStringLiteral("TODAY"), QStringLiteral("A"), 0);
    add(fixture, 2, QStringLiteral("LIMIT"), QStringLiteral("B"), 14);
    add(fixture, 3, QStringLiteral("AFTER"), QStringLiteral("C"), 15);
    add(fixture, 4, QStringLiteral("LONG"), QStringLiteral("D"), 60);
    TProgramFixture program(fixture);
    TMainForm &form = program.main();
    TGageGrid &grid = *form.TMSFMXGrid1;

    // The seventh column; the six before it are where they were.
    QCOMPARE(grid.model()->columnCount(), 7);
    QCOMPARE(grid.Cells(TGageTable::colDaysOut, 0).toString(), QStringLiteral("DaysOut"));
    QCOMPARE(grid.Cells(0, 0).toString(), QStringLiteral("GageSN"));
    QCOMPARE(grid.Cells(5, 0).toString(), QStringLiteral("Gage_ID"));
    // Rows come in key order, so grid row 2 is LIMIT, shown as 14.
    QCOMPARE(grid.Cells(TGageTable::colDaysOut, 2).toString(), QStringLiteral("14"));

    // Unmarked text is white; LIMIT, out exactly 14 days, is not over the limit and keeps it.
    const QColor plain = text_colour(form, 1, row_of(grid, "TODAY"), TCellState::Normal);
    QCOMPARE(plain, QColor(Qt::white));
    QCOMPARE(text_colour(form, 1, row_of(grid, "LIMIT"), TCellState::Normal), plain);
    // The mark holds in every cell state, and on DaysOut as on the other columns.
    for (const TCellState state : {TCellState::Normal, TCellState::Selected, TCellState::Focused}) {
        const QColor marked = *mark_colour(TRowMark::Overdue, state);
        QCOMPARE(text_colour(form, 1, row_of(grid, "AFTER"), state), marked);
        QCOMPARE(text_colour(form, TGageTable::colDaysOut, row_of(grid, "LONG"), state), marked);
        // Marked text stays readable on the state's fill, which stays as it was.
        TCellLayout layout{Qt::black, Qt::white};
        form.TMSFMXGrid1GetCellLayout(1, row_of(grid, "AFTER"), layout, state);
        const QColor fill = layout.Fill;
        // The fill differs between normal and the other states, and the mark must stay more than
        // 90 apart from it on QColor's 0 to 255 lightness scale.
        QCOMPARE(fill.rgba(), state == TCellState::Normal ? 0xFF000000 : 0xFFFFDEAD);
        QVERIFY(qAbs(fill.lightness() - marked.lightness()) > 90);
    }

    // Sorted by days out, both ways, by a click on the header.
    grid.sortByColumn(TGageTable::colDaysOut, Qt::AscendingOrder);
    QCOMPARE(shown_serials(grid), (QStringList{"TODAY", "LIMIT", "AFTER", "LONG"}));
    grid.sortByColumn(TGageTable::colDaysOut, Qt::DescendingOrder);
    QCOMPARE(shown_serials(grid), (QStringList{"LONG", "AFTER", "LIMIT", "TODAY"}));
}

void TestListing::settings_window_changes_the_limit_at_once()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // A key the program does not know, with its spaces, must come back byte for byte after a save.
    write_settings("[CheckIn]\r\nSomeWindowsKey = kept as it is \r\n");
    add(fixture, 1, QStringLiteral("TEN"), QStringLiteral("A"), 10);
    TProgramFixture program(fixture);
    TMainForm &form = program.main();
    TSettingsForm &settings = program.settings();
    // Out 10 days against the default 14, the row is plain before the limit changes.
    QCOMPARE(text_colour(form, 0, 1, TCellState::Normal), QColor(Qt::white));

    settings.show();
    // The spin box opens on the limit the file gives, here the default 14.
    QCOMPARE(settings.OverdueDaysSpinBox->value(), 14);
    settings.OverdueDaysSpinBox->setValue(7);
    // SaveButtonClick returns true when the save went through.
    QVERIFY(settings.SaveButtonClick());
    settings.hide();
    QCOMPARE(load_overdue_days(), 7);
    // Ten days now exceeds 7, so the row is marked without a refresh.
    QCOMPARE(text_colour(form, 0, 1, TCellState::Normal),
             *mark_colour(TRowMark::Overdue, TCellState::Normal));
    QFile file(settings_file_path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    QVERIFY2(stored.contains("SomeWindowsKey = kept as it is \r\n"), stored.constData());
    QVERIFY2(stored.contains("OverdueDays=7\r\n"), stored.constData());
}

void TestListing::layout_stored_before_the_column_shows_it()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add(fixture, 1, QStringLiteral("SN-1"), QStringLiteral("A"), 3);
    // A station's layout from the six-column list: the serial column widened.
    QString stored;
    {
        // A header saved from a view with only the stored columns, the serial column 222 pixels
        // wide, as a station stored it.
        QStandardItemModel six(0, TGageTable::StoredColumnCount);
        QTableView before;
        before.setModel(&six);
        before.horizontalHeader()->resizeSection(TGageTable::colGageSN, 222);
        stored = QString::fromLatin1(before.horizontalHeader()->saveState().toBase64());
    }
    // The state goes in as Base64 text under ColumnStates.
    write_settings("[CheckIn]\r\nColumnStates=" + stored.toLatin1() + "\r\n");
    TProgramFixture program(fixture);
    const TGageGrid &grid = *program.main().TMSFMXGrid1;
    // The stored width is applied, yet the DaysOut column, unknown to that state, is shown with a
    // usable width and its value 3.
    QCOMPARE(grid.columnWidth(TGageTable::colGageSN), 222);
    QVERIFY(!grid.isColumnHidden(TGageTable::colDaysOut));
    QVERIFY(grid.columnWidth(TGageTable::colDaysOut) > 20);
    QCOMPARE(grid.Cells(TGageTable::colDaysOut, 1).toString(), QStringLiteral("3"));
}

void TestListing::calibration_marks_and_return_message()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // The program compares with the real date, so the due dates are set relative to it.
    const QDate today = QDate::currentDate();
    add(fixture, 47, QStringLiteral("CAL-000047"), QStringLiteral("A"), 1);
    add(fixture, 48, QStringLiteral("CAL-000048"), QStringLiteral("A"), 1);
    add(fixture, 49, QStringLiteral("CAL-000049"), QStringLiteral("A"), 1);
    set_due(fixture, 47, today.addDays(1));
    set_due(fixture, 48, today.addDays(-14));
    set_due(fixture, 49, today);
    TProgramFixture program(fixture);
    TMainForm &form = program.main();
    TGageGrid &grid = *form.TMSFMXGrid1;

    // 48, due 14 days ago, and 49, due today, are marked; 47, due tomorrow, is not.
    const QColor due = *mark_colour(TRowMark::CalibrationDue, TCellState::Normal);
    QCOMPARE(
        text_colour(form, TGageTable::colGageSN, row_of(grid, "CAL-000047"), TCellState::Normal),
        QColor(Qt::white));
    QCOMPARE(
        text_colour(form, TGageTable::colGageSN, row_of(grid, "CAL-000048"), TCellState::Normal),
        due);
    QCOMPARE(
        text_colour(form, TGageTable::colGageSN, row_of(grid, "CAL-000049"), TCellState::Normal),
        due);
    // Only the serial number carries it: the row is not overdue.
    QCOMPARE(
        text_colour(form, TGageTable::colGageUser, row_of(grid, "CAL-000048"), TCellState::Normal),
        QColor(Qt::white));

    // A user is chosen for the check-in; 47 and 48 are selected, 49 is not.
    form.UserComboBox->addItem(QStringLiteral("R. Okafor"));
    form.UserComboBox->setCurrentIndex(0);
    program.click_row(row_of(grid, "CAL-000047"));
    program.click_row(row_of(grid, "CAL-000048"), Qt::ControlModifier);
    // The message box's answer is set before the click that raises it.
    TMy::setNextAnswer(mrOk);
    QTest::mouseClick(form.CheckInButton, Qt::LeftButton);
    // Only 48 is both due and returned, so the notice names it alone, both in the message box and
    // in the confirmation.
    const QString notice =
        QStringLiteral("Due for calibration since %1: send CAL-000048 to the lab")
            .arg(today.addDays(-14).toString(Qt::ISODate));
    QCOMPARE(TMy::lastShown().Title, QStringLiteral("Calibration Due"));
    QCOMPARE(TMy::lastShown().Body, notice);
    QVERIFY2(form.ConfirmationLabel->text().startsWith(QStringLiteral("Checked in 2 gages")),
             qPrintable(form.ConfirmationLabel->text()));
    QVERIFY2(form.ConfirmationLabel->text().contains(notice),
             qPrintable(form.ConfirmationLabel->text()));
    QVERIFY(!form.ConfirmationLabel->text().contains(QStringLiteral("CAL-000047 to the lab")));

    // The history shows the gages' dates.
    THistoryForm history;
    // Each returned gage has one history row, and its due date is in it.
    QVERIFY(history.OpenHistory());
    const QAbstractItemModel &returns = *history.HistoryGrid->model();
    QCOMPARE(returns.headerData(THistoryTable::colCalibrationDue, Qt::Horizontal).toString(),
             QStringLiteral("Calibration Due"));
    QStringList dates;
    for (int row = 0; row < returns.rowCount(); ++row)
        dates << returns.index(row, THistoryTable::colCalibrationDue).data().toString();
    // ISO date text sorts by date, so yesterday's 14 days back comes before tomorrow.
    dates.sort();
    QCOMPARE(dates, (QStringList{today.addDays(-14).toString(Qt::ISODate),
                                 today.addDays(1).toString(Qt::ISODate)}));
}

void TestListing::tables_without_calibration_column_still_work()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // With the gage keys retyped, the list still reads, as the checks below show.
    fixture.retype_gage_ids(QStringLiteral("INTEGER PRIMARY KEY"));
    add(fixture, 5, QStringLiteral("OLD-000005"), QStringLiteral("A"), 30);
    TProgramFixture program(fixture);
    TMainForm &form = program.main();
    QCOMPARE(form.TMSFMXGrid1->model()->rowCount(), 1);
    QCOMPARE(form.TMSFMXGrid1->Cells(TGageTable::colDaysOut, 1).toString(), QStringLiteral("30"));
    // The gage row carries no due date, so calibration marks nothing.
    QCOMPARE(form.TMSFMXGrid1->model()->index(0, 0).data(TGageTable::CalibrationDueRole).toDate(),
             QDate());
    // Out 30 days against the default 14, the row is marked overdue.
    QCOMPARE(text_colour(form, 0, 1, TCellState::Normal),
             *mark_colour(TRowMark::Overdue, TCellState::Normal));

    form.UserComboBox->addItem(QStringLiteral("R. Okafor"));
    form.UserComboBox->setCurrentIndex(0);
    program.click_row(1);
    QTest::mouseClick(form.CheckInButton, Qt::LeftButton);
    QVERIFY2(form.ConfirmationLabel->text().startsWith(QStringLiteral("Checked in 1 gage")),
             qPrintable(form.ConfirmationLabel->text()));
    // The returned gage leaves the list, which lists only gages still out.
    QCOMPARE(form.TMSFMXGrid1->model()->rowCount(), 0);
}

QUENBY_TEST_MAIN(TestListing)
#include "test_listing.moc"
