// Start-up on a long list: the first paint shows the first screenful while the
// rest is read, and whatever the operator does first finds the whole list. A
// start on SQLite files loads no PostgreSQL library.

#include "Fixtures.h"
#include "TestMain.h"
#include "app/CheckInOpsUI.h"
#include "app/GageGrid.h"
#include "app/MainUnit.h"
#include "app/Program.h"
#include "data/DataUnit.h"
#include "data/DatabaseConnection.h"
#include "data/GageSchema.h"
#include "data/GageTable.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>

namespace {

// Far more gages listed than a screen shows.
constexpr int listed = 3000;

// The program's objects as the program creates them, with no event handled
// yet: what the operator's first key or click meets.
struct TStarted
{
    TStarted() { create_program_objects(); }
    ~TStarted() { destroy_program_objects(); }
    TStarted(const TStarted &) = delete;
    TStarted &operator=(const TStarted &) = delete;

    TGageGrid &grid() const { return *MainForm->TMSFMXGrid1; }
    int shown_rows() const { return grid().model()->rowCount(); }
    QString serial_at(int grid_row) const
    {
        return grid().Cells(TGageTable::colGageSN, grid_row).toString();
    }
};

QString first_serial(const TDataFolderFixture &fixture, const char *order)
{
    return TDataFolderFixture::exec(
               fixture.gages_path(),
               QStringLiteral("SELECT GageSN FROM GageMaster WHERE CheckedOut = 1 AND Active <> 0 "
                              "ORDER BY ") +
                   QLatin1String(order) + QStringLiteral(" LIMIT 1"))
        .value(0)
        .toString();
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_fixture = std::make_unique<TDataFolderFixture>();
        m_fixture->create_databases();
        TDemoOptions options;
        options.gage_count = listed;
        options.checked_out_share = 1.0;
        options.inactive_share = 0.0;
        fill_demo_gages(m_fixture->gages_path(), options);
    }
    void cleanup() { m_fixture.reset(); }

    void first_paint_shows_a_screenful_and_then_the_whole_list();
    void scan_at_once_finds_a_gage_far_down();
    void sort_at_once_sorts_the_whole_list();
    void stored_sort_shows_the_whole_list_sorted_at_first_paint();
    void failed_read_after_the_first_rows_empties_the_list();
    void no_postgresql_library_on_sqlite_files();

private:
    std::unique_ptr<TDataFolderFixture> m_fixture;
};

void TestStartup::first_paint_shows_a_screenful_and_then_the_whole_list()
{
    TStarted program;
    QVERIFY(program.shown_rows() > 0);
    QVERIFY2(program.shown_rows() < listed, "the first paint waited for the whole list");
    QCOMPARE(program.serial_at(1), first_serial(*m_fixture, "Gage_ID"));
    // A row selected meanwhile stays selected as the rest comes in below.
    program.grid().SelectRows({3});
    // No key or click: the first paint brings the rest.
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    QTRY_COMPARE(program.shown_rows(), listed);
    QCOMPARE(program.grid().SelectedRows(), QList<int>{3});
    QCOMPARE(DataModule1->GageMasterTable->RecordCount(), listed);
    QCOMPARE(MainForm->CountLabel->text(), QStringLiteral("%1 listed, 1 selected").arg(listed));
}

void TestStartup::scan_at_once_finds_a_gage_far_down()
{
    TStarted program;
    const QString last = first_serial(*m_fixture, "Gage_ID DESC");
    QTest::keyClicks(MainForm->ScanEdit, last);
    QTest::keyClick(MainForm->ScanEdit, Qt::Key_Return);
    QCOMPARE(program.shown_rows(), listed);
    QCOMPARE(program.grid().SelectedRows(), QList<int>{listed});
    QCOMPARE(program.serial_at(program.grid().FocusedRow()), last);
    QVERIFY(MainForm->ScanEdit->text().isEmpty());
}

void TestStartup::sort_at_once_sorts_the_whole_list()
{
    TStarted program;
    QHeaderView *header = program.grid().horizontalHeader();
    const int column = TGageTable::colGageSN;
    QTest::mouseClick(
        header->viewport(), Qt::LeftButton, Qt::NoModifier,
        QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
               header->height() / 2));
    QCOMPARE(program.shown_rows(), listed);
    QCOMPARE(DataModule1->GageMasterTable->SortColumn(), column);
    const QString expected = first_serial(
        *m_fixture,
        DataModule1->GageMasterTable->SortOrder() == Qt::AscendingOrder ? "GageSN" : "GageSN DESC");
    QCOMPARE(program.serial_at(1), expected);
}

void TestStartup::stored_sort_shows_the_whole_list_sorted_at_first_paint()
{
    {
        TStarted program;
        QVERIFY(QTest::qWaitForWindowExposed(MainForm));
        program.grid().sortByColumn(TGageTable::colGageSN, Qt::DescendingOrder);
        save_column_states(program.grid());
    }
    TStarted program;
    // Sorted, the first rows can come from anywhere in the list.
    QCOMPARE(program.shown_rows(), listed);
    QCOMPARE(program.serial_at(1), first_serial(*m_fixture, "GageSN DESC"));
}

void TestStartup::failed_read_after_the_first_rows_empties_the_list()
{
    // Rows that fail far down the list, as a damaged file may: the view reads
    // the table in Gage_ID order, and its 2000th row cannot be computed.
    TDataFolderFixture::exec(m_fixture->gages_path(),
                             QStringLiteral("ALTER TABLE GageMaster RENAME TO Gages"));
    TDataFolderFixture::exec(
        m_fixture->gages_path(),
        QStringLiteral("CREATE VIEW GageMaster AS SELECT Gage_ID, GageSN, GageUser,"
                       " GageDescription, GageType, CheckedOutDate, CheckedOut,"
                       " CASE WHEN Gage_ID = 2000 THEN abs(-9223372036854775807 - 1)"
                       " ELSE Active END AS Active FROM Gages"));
    TDataModule1 module;
    module.DataModuleCreate();
    module.ShowFirstRows();
    QVERIFY(module.GageMasterTable->rowCount() > 0);
    try {
        module.TakeInList();
        QFAIL("no error raised");
    } catch (const EDatabaseError &error) {
        QVERIFY2(QString::fromUtf8(error.what()).contains(QStringLiteral("integer overflow")),
                 error.what());
    }
    QVERIFY(!module.GageMasterTable->Active());
    QCOMPARE(module.GageMasterTable->rowCount(), 0);
}

void TestStartup::no_postgresql_library_on_sqlite_files()
{
    TStarted program;
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    QTRY_COMPARE(program.shown_rows(), listed);
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QVERIFY2(!mapped.contains("libpq.so"), "libpq is loaded");
    QVERIFY2(!mapped.contains("libssl.so"), "libssl is loaded");
}

QUENBY_TEST_MAIN(TestStartup)
#include "test_startup.moc"
