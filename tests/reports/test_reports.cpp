// The printed reports: who has what, overdue and the return receipt, as data
// and CSV, as PDF files from quenby-admin and from the window, read back as
// text.

#include "AdminProcess.h"
#include "Fixtures.h"
#include "Modal.h"
#include "ProgramFixture.h"
#include "TestMain.h"
#include "app/MainUnit.h"
#include "app/ReportPrinting.h"
#include "app/SystemMenu.h"
#include "common/MymessageFMX.h"
#include "data/CheckInOps.h"
#include "data/DatabaseConnection.h"
#include "data/DateText.h"
#include "data/GageReport.h"
#include "data/GageTable.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

// Returns 08:00 on the day the given number of days back, in the stored date format.
QString days_ago(int days)
{
    return QDateTime(QDate::currentDate().addDays(-days), QTime(8, 0))
        .toString(QLatin1String(stored_date_format));
}

// Workers and days out around a limit of 14: today, the limit day, the day after.
void add_small_crib(const TDataFolderFixture &fixture)
{
    // Days out of 0, 14, 15, 40 and 3 set the fixed points for a limit of 14. Two gages are held
    // under differently capitalised spellings of one worker's name.
    const struct
    {
        qint64 id;
        const char *serial;
        const char *worker;
        int days;
    } gages[] = {
        {1, "CAL-000001", "H. Tanaka", 0},      {2, "MIC-000002", "b. achterberg", 14},
        {3, "THR-000003", "B. Achterberg", 15}, {4, "CAL-000004", "H. Tanaka", 40},
        {5, "BLK-000005", "I. Moreau", 3},
    };
    for (const auto &gage : gages) {
        // Only the id, serial and worker are set here. The other fields keep the fixture's
        // defaults, and the checkout date is then overwritten.
        TDataFolderFixture::TGage row{gage.id, QLatin1String(gage.serial),
                                      QLatin1String(gage.worker)};
        row.checked_out_date = days_ago(gage.days);
        fixture.add_gage(row);
    }
}

// Many gages at once, in one statement: 50 workers, out 0 to 89 days.
void add_many_gages(const TDataFolderFixture &fixture, int count)
{
    // A recursive CTE numbers the rows 1 to count, with count bound to the ?. Gage i goes to
    // Worker (i % 50) and is out (i % 90) days, at 08:00 local time. Every gage is out and active.
    TDataFolderFixture::exec(
        fixture.gages_path(),
        QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
            "INSERT INTO GageMaster (Gage_ID, GageSN, GageUser, GageDescription, GageType,"
            " CheckedOutDate, CheckedOut, Active) "
            "SELECT i, printf('GG-%06d', i), printf('Worker %02d', i % 50), 'Depth gage',"
            " 'Depth', date('now', 'localtime', printf('-%d days', i % 90)) || ' 08:00:00', 1, 1"
            " FROM n"),
        {count});
}

// The text of a PDF file, page by page (pdftotext ends each with a form feed).
QStringList pdf_pages(const QString &path)
{
    QProcess tool;
    // The pdftotext path comes from the PDFTOTEXT macro. With -layout, each table row stays on one
    // text line.
    tool.start(QStringLiteral(PDFTOTEXT), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    // Returns an empty list on a timeout or a failure, so the page-count comparisons in the
    // callers fail instead of reading empty output.
    if (!tool.waitForFinished(120000) || tool.exitCode() != 0)
        return {};
    QStringList pages = QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\f'));
    // The text after the final form feed is blank and is dropped, so the list size equals the page
    // count.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// The gage table as Quenby reads it, over the fixture's files.
struct TListed
{
    // connection is declared before table, so it is built first and table can safely take its
    // address.
    explicit TListed(const TDataFolderFixture &fixture)
        : connection(QStringLiteral("ReportsTest"), QStringLiteral("gages database")),
          table(&connection)
    {
        connection.Database = fixture.gages_path();
        // The filter keeps only gages that are both checked out and active.
        table.Filter = QStringLiteral("(CheckedOut=1) and (Active=True)");
        table.Filtered = true;
        connection.Open();
        table.Open();
    }
    // The table is closed before the connection it uses.
    ~TListed()
    {
        table.Close();
        connection.Close();
    }
    TDatabaseConnection connection;
    TGageTable table;
};

// value() yields an empty string for a row that is shorter than the column index.
QStringList column(const TReport &report, int column)
{
    QStringList cells;
    for (const QStringList &row : report.rows)
        cells << row.value(column);
    return cells;
}

} // namespace

class TestReports : public QObject
{
    Q_OBJECT

private slots:
    void who_has_what_groups_by_worker();
    void overdue_lists_past_the_limit_oldest_first_data();
    void overdue_lists_past_the_limit_oldest_first();
    void report_goes_through_json_unchanged();
    void admin_writes_csv_and_refuses_bad_arguments();
    void admin_writes_a_pdf();
    void admin_pdf_of_five_thousand_gages();
    void window_shows_the_print_preview();
    void window_prints_who_has_what_and_overdue();
    void window_prints_the_return_receipt();
    void window_prints_five_thousand_gages();
    void window_without_its_print_module_says_so_data();
    void window_without_its_print_module_says_so();
};

void TestReports::who_has_what_groups_by_worker()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_small_crib(fixture);
    TListed listed(fixture);
    // A limit of 14 days, measured from the current time.
    const TReport report =
        who_has_what_report(report_gages(listed.table), 14, QDateTime::currentDateTime());
    QCOMPARE(report.group_column, 0);
    // Names in any case go together; each worker's oldest first.
    QCOMPARE(column(report, 0), (QStringList{"B. Achterberg", "b. achterberg", "H. Tanaka",
                                             "H. Tanaka", "I. Moreau"}));
    QCOMPARE(column(report, 1),
             (QStringList{"THR-000003", "MIC-000002", "CAL-000004", "CAL-000001", "BLK-000005"}));
    QCOMPARE(column(report, 5), (QStringList{"15", "14", "40", "0", "3"}));
    // Only the gages out 15 and 40 days are marked "yes". Being out exactly 14 days is not more
    // than the limit.
    QCOMPARE(column(report, 7), (QStringList{"yes", "", "yes", "", ""}));
    const QStringList csv = report_csv(report).split(QLatin1Char('\n'));
    QCOMPARE(csv.first(), QStringLiteral("Worker,Serial,Description,Type,Checked out,Days out,"
                                         "Calibration due,Overdue"));
    QVERIFY2(csv[1].startsWith(QStringLiteral("B. Achterberg,THR-000003,")), qPrintable(csv[1]));
}

void TestReports::overdue_lists_past_the_limit_oldest_first_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("serials");
    // Limit 14: only 40 and 15 days are past it, listed oldest first.
    QTest::newRow("14: the limit day is not past it")
        << 14 << QStringList{"CAL-000004", "THR-000003"};
    QTest::newRow("15") << 15 << QStringList{"CAL-000004"};
    // Limit 1: 40, 15, 14 and 3 days are past it, and the gage out 0 days is not.
    QTest::newRow("1") << 1 << QStringList{"CAL-000004", "THR-000003", "MIC-000002", "BLK-000005"};
    // A limit of 0 means no limit, so the report is empty.
    QTest::newRow("0: no limit, none") << 0 << QStringList{};
}

void TestReports::overdue_lists_past_the_limit_oldest_first()
{
    QFETCH(int, limit);
    QFETCH(QStringList, serials);
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_small_crib(fixture);
    TListed listed(fixture);
    const TReport report =
        overdue_report(report_gages(listed.table), limit, QDateTime::currentDateTime());
    QCOMPARE(column(report, 1), serials);
}

void TestReports::report_goes_through_json_unchanged()
{
    // The worker name mixes non-ASCII letters with quotes and the description has a comma, to
    // exercise escaping in the JSON round trip.
    const TReport report =
        receipt_report({{QStringLiteral("CAL-000048"), QStringLiteral("Łukasz \"Ł\" Nowak"),
                         QStringLiteral("Caliper, 0-150 mm"), 48}},
                       QStringLiteral("R. Okafor"), QDateTime(QDate(2026, 12, 14), QTime(14, 2)),
                       QStringLiteral("id-1"));
    bool ok = false;
    const TReport back = report_from_json(report_json(report), &ok);
    QVERIFY(ok);
    QCOMPARE(int(back.kind), int(report.kind));
    QCOMPARE(back.title, report.title);
    QCOMPARE(back.made, report.made);
    QCOMPARE(back.notes, report.notes);
    QCOMPARE(back.columns, report.columns);
    QCOMPARE(back.group_column, report.group_column);
    QCOMPARE(back.rows, report.rows);
    // Each of these three inputs must be refused, with ok set to false.
    for (const QByteArray &bad : {QByteArray("not json"), QByteArray("{\"kind\":\"menu\"}"),
                                  QByteArray("{\"kind\":\"overdue\",\"group_column\":3}")}) {
        report_from_json(bad, &ok);
        QVERIFY2(!ok, bad.constData());
    }
}

void TestReports::admin_writes_csv_and_refuses_bad_arguments()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_small_crib(fixture);
    // --days 15 leaves only the gage out 40 days. The overdue CSV puts days out first.
    const TAdminRun overdue =
        run_admin(fixture.folder(), {"report", "overdue", "--days", "15", "--csv"});
    QCOMPARE(overdue.status, 0);
    const QStringList lines = overdue.out.trimmed().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.first(), QStringLiteral("Days out,Serial,Worker,Description,Type,Checked out"));
    QVERIFY2(lines[1].startsWith(QStringLiteral("40,CAL-000004,H. Tanaka,")), qPrintable(lines[1]));
    // Without --days, OverdueDays of the settings file.
    QFile settings(fixture.folder() + QStringLiteral("CheckIn.ini"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    // With OverdueDays=2 in the settings file, gages out 3, 14, 15 and 40 days are past the limit:
    // 4 rows plus the header.
    settings.write("[CheckIn]\r\nOverdueDays=2\r\n");
    settings.close();
    QCOMPARE(run_admin(fixture.folder(), {"report", "overdue", "--csv"})
                 .out.trimmed()
                 .split(QLatin1Char('\n'))
                 .size(),
             1 + 4);

    // Each argument set here must fail with status 2 and a message that starts with "quenby-admin:
    // report: ".
    const QList<QStringList> bad = {
        {"report"},
        {"report", "everything", "--csv"},
        {"report", "overdue"},
        {"report", "overdue", "--csv", "--pdf", "x.pdf"},
        {"report", "overdue", "--days", "-1", "--csv"},
        {"report", "overdue", "--days"},
    };
    for (const QStringList &arguments : bad) {
        const TAdminRun run = run_admin(fixture.folder(), arguments);
        QVERIFY2(run.status == 2, qPrintable(arguments.join(QLatin1Char(' '))));
        QVERIFY(run.err.startsWith(QStringLiteral("quenby-admin: report: ")));
    }
}

void TestReports::admin_writes_a_pdf()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_small_crib(fixture);
    const QString pdf = fixture.folder() + QStringLiteral("who.pdf");
    const TAdminRun run =
        run_admin(fixture.folder(), {"report", "who-has-what", "--days", "14", "--pdf", pdf});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.status, 0);
    const QStringList pages = pdf_pages(pdf);
    QCOMPARE(pages.size(), 1);
    const QString &text = pages.first();
    for (const char *expected :
         {"Quenby: Who has what", "Page 1 of 1", "Worker: H. Tanaka", "Worker: I. Moreau",
          "CAL-000004", "BLK-000005", "THR-000003", "Overdue: out longer than 14 days"})
        QVERIFY2(text.contains(QLatin1String(expected)), expected);
    // Each row with its days out.
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("CAL-000004 .* 40\\b"))));
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("MIC-000002 .* 14\\b"))));

    // A PDF path inside a folder that does not exist gives status 1 and "cannot write".
    const TAdminRun unwritable = run_admin(
        fixture.folder(), {"report", "overdue", "--pdf", fixture.folder() + "no/such/folder.pdf"});
    QCOMPARE(unwritable.status, 1);
    QVERIFY2(unwritable.err.contains(QStringLiteral("cannot write")), qPrintable(unwritable.err));
}

void TestReports::admin_pdf_of_five_thousand_gages()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_many_gages(fixture, 5000);
    const QString pdf = fixture.folder() + QStringLiteral("who.pdf");
    const TAdminRun run = run_admin(fixture.folder(), {"report", "who-has-what", "--pdf", pdf});
    QCOMPARE(run.status, 0);
    const QStringList pages = pdf_pages(pdf);
    // The page count must be above 50, and every page must carry "Page i of N" with the true total
    // N.
    QVERIFY2(pages.size() > 50, qPrintable(QString::number(pages.size())));
    const QString total = QString::number(pages.size());
    int gages = 0;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        QVERIFY2(pages[i].contains(QStringLiteral("Page %1 of %2").arg(i + 1).arg(total)),
                 qPrintable(QString::number(i + 1)));
        gages += int(pages[i].count(QRegularExpression(QStringLiteral("GG-\\d{6}"))));
    }
    // The serial count across all pages adds up to the 5000 gages.
    QCOMPARE(gages, 5000);
    // Worker names sort, so the last page ends with the Worker 49 group.
    QVERIFY(pages.last().contains(QStringLiteral("Worker: Worker 49")));
}

void TestReports::window_shows_the_print_preview()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_small_crib(fixture);
    TProgramFixture program(fixture);
    QString shown;
    int pages = 0;
    // The callback receives each modal window. Rejecting the preview closes it, which lets
    // system_menu_command return.
    when_modal([&](QWidget *modal) {
        shown = modal->objectName();
        if (auto *preview = qobject_cast<QPrintPreviewDialog *>(modal)) {
            if (auto *widget = preview->findChild<QPrintPreviewWidget *>())
                pages = widget->pageCount();
            preview->reject();
        }
    });
    system_menu_command(system_menu_who_has_what);
    QCOMPARE(shown, QStringLiteral("ReportPreview"));
    QCOMPARE(pages, 1);
}

void TestReports::window_prints_who_has_what_and_overdue()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_small_crib(fixture);
    TProgramFixture program(fixture);
    // A filter is typed into the window, yet the report below still lists a worker it would hide.
    program.main().FilterEdit->setText(QStringLiteral("tanaka")); // the reports take the whole list
    const QString who = fixture.folder() + QStringLiteral("who.pdf");
    const QString overdue = fixture.folder() + QStringLiteral("overdue.pdf");
    // Each call sends the next printed report to that PDF file instead of the preview window, so
    // it is set again before each command.
    print_report_set_next_pdf(who);
    system_menu_command(system_menu_who_has_what);
    print_report_set_next_pdf(overdue);
    system_menu_command(system_menu_overdue);

    const QStringList who_pages = pdf_pages(who);
    QCOMPARE(who_pages.size(), 1);
    for (const char *expected :
         {"Quenby: Who has what", "Page 1 of 1", "Worker: I. Moreau", "BLK-000005"})
        QVERIFY2(who_pages.first().contains(QLatin1String(expected)), expected);
    const QStringList overdue_pages = pdf_pages(overdue);
    QCOMPARE(overdue_pages.size(), 1);
    const QString &text = overdue_pages.first();
    QVERIFY(text.contains(QStringLiteral("Quenby: Overdue")));
    // Oldest first, the limit day left out.
    QVERIFY(text.indexOf(QStringLiteral("CAL-000004")) <
            text.indexOf(QStringLiteral("THR-000003")));
    QVERIFY(!text.contains(QStringLiteral("MIC-000002")));
    // Overdue rows read days out, then serial, then worker.
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("40 +CAL-000004 +H. Tanaka"))));
}

void TestReports::window_prints_the_return_receipt()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_small_crib(fixture);
    TProgramFixture program(fixture);
    TMainForm &form = program.main();
    // With no check-in made yet, asking for a receipt shows a message box, which this answer
    // closes.
    TMy::setNextAnswer(mrOk);
    system_menu_command(system_menu_receipt);
    QCOMPARE(TMy::lastShown().Title, QStringLiteral("No Receipt"));

    form.UserComboBox->addItem(QStringLiteral("R. Okafor"));
    form.UserComboBox->setCurrentIndex(0);
    // Selects the second and third rows with Ctrl held, checks both in, and the receipt then lists
    // those two gages.
    program.click_row(2); // MIC-000002
    program.click_row(3, Qt::ControlModifier);
    QTest::mouseClick(form.CheckInButton, Qt::LeftButton);
    const QString receipt = fixture.folder() + QStringLiteral("receipt.pdf");
    print_report_set_next_pdf(receipt);
    system_menu_command(system_menu_receipt);
    const QStringList pages = pdf_pages(receipt);
    QCOMPARE(pages.size(), 1);
    for (const char *expected :
         {"Quenby: Return receipt", "Received by R. Okafor", "Worker: b. achterberg",
          "Worker: B. Achterberg", "MIC-000002", "THR-000003", "2 gages returned", "Page 1 of 1"})
        QVERIFY2(pages.first().contains(QLatin1String(expected)), expected);
}

void TestReports::window_prints_five_thousand_gages()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_many_gages(fixture, 5000);
    TProgramFixture program(fixture);
    const QString pdf = fixture.folder() + QStringLiteral("overdue.pdf");
    print_report_set_next_pdf(pdf);
    system_menu_command(system_menu_overdue);
    const QStringList pages = pdf_pages(pdf);
    QVERIFY(pages.size() > 20);
    int gages = 0;
    for (const QString &page : pages)
        gages += int(page.count(QRegularExpression(QStringLiteral("GG-\\d{6}"))));
    // Past the default 14 days: out 15 to 89 days, 75 of every 90 gages
    // (55 rounds), and 15 to 50 days of the last 50.
    QCOMPARE(gages, 55 * 75 + 36);
    QVERIFY(pages.last().contains(QStringLiteral("Page %1 of %1").arg(pages.size())));
}

void TestReports::window_without_its_print_module_says_so_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("cause");
    // Three broken print modules: a path that does not exist, a text file that is not a library,
    // and a Qt plug-in that is not the print module.
    QTest::newRow("missing") << QStringLiteral("no-such-module.so") << QStringLiteral("not found");
    QTest::newRow("no library") << QStringLiteral("not-a-module.so")
                                << QStringLiteral("not a valid ELF object");
    // A real Qt plug-in, but not the one that prints.
    QTest::newRow("another plug-in") << QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                                            QStringLiteral("/sqldrivers/libqsqlite.so")
                                     << QStringLiteral("not the print module");
}

void TestReports::window_without_its_print_module_says_so()
{
    QFETCH(QString, module);
    QFETCH(QString, cause);
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_small_crib(fixture);
    // The file behind the "no library" row is written into the fixture folder.
    QFile text(fixture.folder() + QStringLiteral("not-a-module.so"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("Not a library at all.\n");
    text.close();
    // Relative module names are resolved inside the fixture folder.
    if (QFileInfo(module).isRelative())
        module = fixture.folder() + module;
    TProgramFixture program(fixture);
    const QString pdf = fixture.folder() + QStringLiteral("who.pdf");
    // The module override applies to the next print only.
    print_report_set_next_module(module);
    print_report_set_next_pdf(pdf);
    TMy::setNextAnswer(mrOk);
    system_menu_command(system_menu_who_has_what);
    QCOMPARE(TMy::lastShown().Title, QStringLiteral("Cannot Print"));
    const QString body = TMy::lastShown().Body;
    QVERIFY2(body.contains(module) && body.contains(cause, Qt::CaseInsensitive) &&
                 body.contains(QStringLiteral("Reinstall Quenby")),
             qPrintable(body));
    // The failed print leaves no PDF behind.
    QVERIFY(!QFileInfo::exists(pdf));

    // The program's own module prints the next report all the same.
    print_report_set_next_pdf(pdf);
    // The override is gone by now, so this print uses the program's own module and succeeds with
    // one page.
    system_menu_command(system_menu_who_has_what);
    QCOMPARE(pdf_pages(pdf).size(), 1);
}

QUENBY_TEST_MAIN(TestReports)
#include "test_reports.moc"
