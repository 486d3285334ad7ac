/*
 * Tests the return history: the log columns and index that the admin tool's init creates, the
 * fields each return writes, the history window's filter box and date range, its CSV export, and
 * the admin tool's history command with its filters and refused arguments. THistoryFixture writes
 * a few hundred log rows in a fixed pattern, and expected() computes what any filter should show,
 * newest first. The admin tool prints the same fields oldest first, so its expected list is the
 * reversed one. Helpers run the admin tool as a process, parse the CSV it or the export writes,
 * and read the grid's stored text so all three can be compared. Further tests cover paging through
 * a large log, scanner keys typed over the history window, and an export that fails.
 */
#include "Fixtures.h"
#include "ProgramFixture.h"
#include "TestMain.h"
#include "app/HistoryUnit.h"
#include "app/SystemMenu.h"
#include "common/MyFileOpsFMX.h"
#include "common/MymessageFMX.h"
#include "data/GageTable.h"
#include "data/HistoryTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>

namespace {

// Times written in this format sort as text in time order, which the admin filter rows rely on
// when they compare row.time with plain strings.
const QString date_format = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// A log row as the test writes it, and what the history shows of it.
struct TLogRow
{
    // The gage ID written to GageID; in THistoryFixture, IDs above 30 have no GageMaster row.
    qint64 gage_id;
    // Text in date_format, written as CheckInTime.
    QString time;
    QString user;
    // Written into the log as is, not looked up from GageMaster.
    QString serial;
    // Written to the HeldBy column and shown as the worker.
    QString held_by;
    // Written to CheckedOutDate, as text in date_format.
    QString checked_out;
};

// The GageMaster fields that the history joins to a log row; a default-constructed one, with empty
// fields, is what a gage missing from GageMaster shows.
struct TFixtureGage
{
    QString serial;
    QString description;
    QString type;
};

// Reads CSV as a spreadsheet would: quoted fields may hold commas, quotes and line breaks.
QList<QStringList> parse_csv(const QString &text)
{
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote is one literal quote: "a""b" gives a"b.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            // A quote starts quoting wherever it appears in a field, not only at the field's
            // start.
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            record << field;
            field.clear();
        } else if (c == QLatin1Char('\n')) {
            records << (record << field);
            record.clear();
            field.clear();
        } else {
            field += c;
        }
    }
    // A last record without a closing \n is still kept, while text that ends in \n adds no empty
    // record after it.
    if (!field.isEmpty() || !record.isEmpty())
        records << (record << field);
    return records;
}

// Both the window's export and the admin history command are compared against this header, and
// shown_rows reads its columns in this order.
const QStringList csv_header{"CheckInTime",     "GageID",         "SerialNumber",
                             "GageDescription", "GageType",       "Operator",
                             "Worker",          "CheckedOutDate", "LentBy"};

// Returns the exit code as text, then standard output, then standard error. An unexpected status
// only logs a warning, so the caller's own comparison of element 0 reports the failure.
QStringList run_admin(const TDataFolderFixture &fixture, const QStringList &arguments,
                      int expected_status)
{
    QProcess tool;
    tool.start(QStringLiteral(QUENBY_ADMIN),
               QStringList{"--data-folder", fixture.folder()} + arguments);
    // A tool that hangs for a minute aborts the whole run, since qFatal does not return.
    if (!tool.waitForFinished(60000))
        qFatal("quenby-admin did not finish");
    const QString errors = QString::fromUtf8(tool.readAllStandardError());
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != expected_status)
        qWarning("quenby-admin %s: status %d: %s", qPrintable(arguments.join(QLatin1Char(' '))),
                 tool.exitCode(), qPrintable(errors));
    return {QString::number(tool.exitCode()), QString::fromUtf8(tool.readAllStandardOutput()),
            errors};
}

// Writes the rows in one transaction, in order: IDs follow the list.
void insert_log(const QString &path, const QList<TLogRow> &rows)
{
    // A unique connection name keeps this connection apart from the program's own connections. The
    // database and query objects live in the inner block so they are gone before removeDatabase is
    // called.
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        // All inserts go into one transaction with one commit, which keeps writing hundreds of
        // rows quick; any failed insert ends the function through QVERIFY before the commit.
        QVERIFY(db.transaction());
        QSqlQuery insert(db);
        QVERIFY(insert.prepare(QStringLiteral(
            "INSERT INTO Brenmoor (GageID, CheckInTime, GageUser, SerialNumber, HeldBy,"
            " CheckedOutDate) VALUES (?, ?, ?, ?, ?, ?)")));
        for (const TLogRow &row : rows) {
            insert.addBindValue(row.gage_id);
            insert.addBindValue(row.time);
            insert.addBindValue(row.user);
            insert.addBindValue(row.serial);
            insert.addBindValue(row.held_by);
            insert.addBindValue(row.checked_out);
            QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
        }
        QVERIFY(db.commit());
    }
    QSqlDatabase::removeDatabase(name);
}

// Every row the grid's model holds, as the export writes them: all but the
// calibration date, which the window alone shows.
QList<QStringList> shown_rows(const QAbstractItemModel &model)
{
    QList<QStringList> rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList fields;
        // Reads StoredTextRole rather than the display role, because these values are compared
        // with the log's text and the CSV fields.
        for (int c = 0; c < THistoryTable::colCalibrationDue; ++c)
            fields << model.index(r, c).data(THistoryTable::StoredTextRole).toString();
        rows << fields;
    }
    return rows;
}

// A few hundred returns of forty gages, ten of them gone from GageMaster;
// some returns share their second, one serial is all digits, and names hold
// the characters CSV and LIKE treat specially.
class THistoryFixture : public TDataFolderFixture
{
public:
    THistoryFixture()
    {
        create_databases();
        // Operators cycle every return, and workers every three returns.
        const QStringList operators{"R. Okafor", "S. Meyer", "T. Brandt"};
        // The worker names include a comma, quotes, "_" and "%", to test CSV quoting and filters
        // that treat LIKE wildcards as letters.
        const QStringList workers{"A. Kowalski", "B. Nguyen", "H. Tanaka", "Smith, \"Jo\"",
                                  "Q_% Lab"};
        for (int id = 1; id <= 40; ++id) {
            // Gage 5's serial is all digits, so a numeric filter has to match it as a serial;
            // every other serial is zero-padded, gage 7 giving "SN-007".
            const TFixtureGage gage{id == 5 ? QStringLiteral("4711")
                                            : QStringLiteral("SN-%1").arg(id, 3, 10, QChar('0')),
                                    QStringLiteral("Thread plug gage M%1").arg(id),
                                    QStringLiteral("Type %1").arg(id % 3)};
            m_gages.insert(id, gage);
            // Only gages 1 to 30 go into GageMaster; gages 31 to 40 exist only in the log, so
            // their description and type are empty.
            if (id <= 30)
                add_gage({id, gage.serial, QStringLiteral(""), 0, 1, QString(), gage.description,
                          gage.type});
        }
        // Each return is 5 h 17 s after the one before, so returns cross midnight and wander
        // through the clock.
        QDateTime time(QDate(2026, 1, 1), QTime(6, 0));
        for (int i = 0; i < 300; ++i) {
            // Every fiftieth return shares its second with the one before.
            if (i % 50 != 49)
                time = time.addSecs(5 * 3600 + 17);
            // Because 7 and 40 have no common factor, the 40 gages each come once every 40
            // returns: i = 0 gives 1, i = 1 gives 8, and i = 6 gives 3.
            const qint64 gage_id = 1 + (i * 7) % 40;
            // The checked-out date is 1 to 10 days before the return, following i % 10.
            rows.append({gage_id, time.toString(date_format), operators[i % 3],
                         m_gages[gage_id].serial, workers[(i / 3) % 5],
                         time.addDays(-(1 + i % 10)).toString(date_format)});
        }
        insert_log(checked_path(), rows);
    }

    // What the history shows of rows that pass, newest first: the log is in
    // time order already, ties in ID order.
    QList<QStringList> expected(const std::function<bool(const TLogRow &)> &passes) const
    {
        // Walks the rows backwards to get newest first; for returns that share a second, the later
        // ID comes first.
        QList<QStringList> result;
        for (auto row = rows.crbegin(); row != rows.crend(); ++row) {
            if (!passes(*row))
                continue;
            // Gages above 30 get an empty description and type, because they have no GageMaster
            // row to join.
            const TFixtureGage gage = row->gage_id <= 30 ? m_gages[row->gage_id] : TFixtureGage();
            // The last field, LentBy, is empty, since these rows were not written by a lend.
            result.append({row->time, QString::number(row->gage_id), row->serial, gage.description,
                           gage.type, row->user, row->held_by, row->checked_out, QString()});
        }
        return result;
    }

    // Public so that expected() callers and box_matches can see the rows that were written.
    QList<TLogRow> rows;

private:
    // All 40 gages by ID, including the ten kept out of GageMaster.
    QHash<qint64, TFixtureGage> m_gages;
};

// The window's filter box, as the operator reads it.
bool box_matches(const TLogRow &row, const QString &typed)
{
    // Whitespace around the text is ignored, so " 29 " filters as 29.
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return true;
    // Text that parses as an integer matches only the gage ID or the whole serial: "12" finds gage
    // 12, and "4711" finds gage 5 through its serial, never part of a longer serial.
    bool number = false;
    const qint64 id = text.toLongLong(&number);
    if (number)
        return row.gage_id == id || row.serial == text;
    // Any other text is matched case-insensitively as part of the serial, operator or worker, with
    // "_" and "%" taken as plain characters.
    return row.serial.contains(text, Qt::CaseInsensitive) ||
           row.user.contains(text, Qt::CaseInsensitive) ||
           row.held_by.contains(text, Qt::CaseInsensitive);
}

// Closes every modal window that comes up, so that a message nobody expected
// fails the test rather than waiting for an answer.
class TModalWatch
{
public:
    // Checks for a modal dialog every 20 ms. Rejecting it ends the dialog's exec, so the test goes
    // on, and the count lets the test assert that none came up.
    TModalWatch()
    {
        m_timer.setInterval(20);
        // The timer is the connection's context, so the check stops when the watch is destroyed.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            if (auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                ++m_closed;
                modal->reject();
            }
        });
        m_timer.start();
    }
    int closed() const { return m_closed; }

private:
    QTimer m_timer;
    int m_closed = 0;
};

struct TProgram : TProgramFixture
{
    using TProgramFixture::TProgramFixture;

    // Adds the operator as a new item and selects it (it is the last item), then Ctrl-clicks the
    // grid row and presses Check In.
    void check_in_row(int grid_row, const QString &user) const
    {
        main().UserComboBox->addItem(user);
        main().UserComboBox->setCurrentIndex(main().UserComboBox->count() - 1);
        click_row(grid_row, Qt::ControlModifier);
        QTest::mouseClick(main().CheckInButton, Qt::LeftButton);
    }
};

} // namespace

class TestHistory : public QObject
{
    Q_OBJECT

private slots:
    void init_creates_the_log_columns_and_index();
    void one_gage_across_two_check_outs();
    void log_without_the_optional_columns();
    void window_filter_and_export_data();
    void window_filter_and_export();
    void admin_filters_data();
    void admin_filters();
    void admin_refuses_bad_arguments_data();
    void admin_refuses_bad_arguments();
    void rows_are_read_as_they_scroll_into_view();
    void scans_over_the_history_reach_the_counter();
    void export_that_cannot_be_written_is_told();
};

void TestHistory::init_creates_the_log_columns_and_index()
{
    TDataFolderFixture fixture;
    // Element 0 of the result is the exit code as text.
    const QStringList status = run_admin(fixture, {"init"}, 0);
    QCOMPARE(status[0], "0");
    QVariantList columns = TDataFolderFixture::exec(
        fixture.checked_path(), QStringLiteral("SELECT name FROM pragma_table_info('Brenmoor')"));
    QVERIFY(columns.contains(QStringLiteral("HeldBy")));
    QVERIFY(columns.contains(QStringLiteral("CheckedOutDate")));
    // An index that starts with (GageID, CheckInTime) serves one gage's history.
    const QVariantList indexes = TDataFolderFixture::exec(
        fixture.checked_path(),
        QStringLiteral("SELECT name FROM pragma_index_list('Brenmoor') ORDER BY name"));
    bool found = false;
    for (const QVariant &index : indexes) {
        const QVariantList keys = TDataFolderFixture::exec(
            fixture.checked_path(),
            QStringLiteral("SELECT name FROM pragma_index_info(?) ORDER BY seqno"), {index});
        // The index's keys must be exactly GageID then CheckInTime; an index with a third key
        // would not count.
        found =
            found || keys == QVariantList{QStringLiteral("GageID"), QStringLiteral("CheckInTime")};
    }
    QVERIFY(found);
}

void TestHistory::one_gage_across_two_check_outs()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // Gage 7 is checked out with a holder, a checked-out date, a description and a type; gage 8 is
    // a second gage in the list.
    fixture.add_gage({7, "TPG-000007", "G. Lindqvist", 1, 1, "2026-11-02 08:15:00",
                      "Thread plug gage M6x1.0 6H", "Thread plug"});
    fixture.add_gage({8, "CAL-000008", "B. Nguyen"});
    {
        // The program lives in this block; when it ends, HistoryForm must be cleared too, as the
        // last line checks.
        TProgram program(fixture);
        // The first return, at the counter.
        program.check_in_row(1, QStringLiteral("R. Okafor"));
        // The first return copies the holder and checked-out date from GageMaster into HeldBy and
        // CheckedOutDate.
        QCOMPARE(TDataFolderFixture::exec(fixture.checked_path(),
                                          QStringLiteral("SELECT HeldBy || '|' || CheckedOutDate "
                                                         "FROM Brenmoor")),
                 QVariantList{QStringLiteral("G. Lindqvist|2026-11-02 08:15:00")});

        // Lent again, then returned through quenby-admin.
        TDataFolderFixture::exec(
            fixture.gages_path(),
            QStringLiteral("UPDATE GageMaster SET GageUser = 'H. Tanaka', CheckedOutDate = "
                           "'2026-12-01 09:30:00', CheckedOut = 1 WHERE Gage_ID = 7"));
        // Gage 7 is marked as lent again directly in GageMaster; the admin tool's check-in must
        // log it with the new holder and date.
        QCOMPARE(run_admin(fixture, {"checkin", "--no-notify", "--user", "S. Meyer", "7"}, 0)[1],
                 "7 checked in\n");
        const QVariantList times = TDataFolderFixture::exec(
            fixture.checked_path(), QStringLiteral("SELECT CheckInTime FROM Brenmoor ORDER BY ID"));
        QCOMPARE(times.size(), 2);

        // Opened with its shortcut from the main window.
        program.main().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&program.main()));
        // The shortcut only reaches the main window once it is active, hence the wait before it.
        QTest::keySequence(&program.main(), QKeySequence(QStringLiteral("Ctrl+H")));
        QVERIFY(HistoryForm);
        QVERIFY(HistoryForm->isVisible());
        HistoryForm->FilterEdit->setText(QStringLiteral("7"));
        // Return applies the filter at once, with no typing pause.
        QTest::keyClick(HistoryForm->FilterEdit, Qt::Key_Return);
        // Newest first, with LentBy empty, because neither check-out was a lend.
        const QList<QStringList> expected{
            {times[1].toString(), "7", "TPG-000007", "Thread plug gage M6x1.0 6H", "Thread plug",
             "S. Meyer", "H. Tanaka", "2026-12-01 09:30:00", ""},
            {times[0].toString(), "7", "TPG-000007", "Thread plug gage M6x1.0 6H", "Thread plug",
             "R. Okafor", "G. Lindqvist", "2026-11-02 08:15:00", ""},
        };
        QCOMPARE(shown_rows(*HistoryForm->HistoryGrid->model()), expected);
        QCOMPARE(HistoryForm->CountLabel->text(), "2 returns");

        // The same two, oldest first, from quenby-admin.
        const QStringList admin = run_admin(fixture, {"history", "--gage", "7"}, 0);
        // The admin tool lists the same two returns oldest first, after its header.
        QCOMPARE(parse_csv(admin[1]), (QList<QStringList>{csv_header, expected[1], expected[0]}));

        // Lent at a counter, and returned: the history says who lent it, to
        // whom, and who took it back.
        QCOMPARE(
            run_admin(fixture,
                      {"checkout", "--no-notify", "--worker", "K. Osei", "--user", "P. Lendl", "7"},
                      0)[1],
            "7 TPG-000007 lent to K. Osei\n");
        // The lend time is read back from the lends table, because the check-out date logged on
        // return has to equal it.
        const QString lent_at =
            TDataFolderFixture::exec(fixture.checked_path(),
                                     QStringLiteral("SELECT LendTime FROM QuenbyLends"))
                .value(0)
                .toString();
        QCOMPARE(run_admin(fixture, {"checkin", "--no-notify", "--user", "S. Meyer", "7"}, 0)[1],
                 "7 checked in\n");
        // The admin tool wrote the return from another process, so the window is read again
        // explicitly.
        HistoryForm->RefreshButtonClick();
        const QStringList newest = shown_rows(*HistoryForm->HistoryGrid->model()).value(0);
        // From the operator onwards: operator, worker, the lend time as checked-out date, and the
        // one who lent the gage.
        QCOMPARE(newest.mid(5), (QStringList{"S. Meyer", "K. Osei", lent_at, "P. Lendl"}));
        // Index 3 is the newest of three returns after the header, in the admin tool's
        // oldest-first order.
        QCOMPARE(parse_csv(run_admin(fixture, {"history", "--gage", "7"}, 0)[1]).value(3), newest);

        // A return made while the window is open shows up in it.
        HistoryForm->FilterEdit->clear();
        // With the filter cleared and applied, all three returns of gage 7 are counted.
        QTest::keyClick(HistoryForm->FilterEdit, Qt::Key_Return);
        QCOMPARE(HistoryForm->CountLabel->text(), "3 returns");
        program.check_in_row(1, QStringLiteral("T. Brandt"));
        // Retried, because the window catches a return made at the counter without anyone calling
        // a refresh.
        QTRY_COMPARE(HistoryForm->CountLabel->text(), "4 returns");
        // The newest return is gage 8's, so its holder shows as the worker.
        QCOMPARE(
            HistoryForm->HistoryGrid->model()->index(0, THistoryTable::colWorker).data().toString(),
            "B. Nguyen");
    }
    QVERIFY(!HistoryForm);
}

void TestHistory::scans_over_the_history_reach_the_counter()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    fixture.add_gage({7, "TPG-000007", "G. Lindqvist"});
    fixture.add_gage({8, "CAL-000008", "B. Nguyen"});
    TProgram program(fixture);
    show_history();
    QVERIFY(HistoryForm);
    HistoryForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(HistoryForm));
    QLineEdit *filter = HistoryForm->FilterEdit;
    filter->setFocus();

    // Keys with their times, as the system stamps them: a scanner's come a
    // few milliseconds apart, a person's far more.
    quint64 now = 1000000;
    // Sends a press and a release for each character, both stamped with a time advanced by the
    // gap. Letters use their upper-case code as the Qt key, and "\r" becomes Return.
    const auto type = [&](const QString &text, int gap_ms) {
        for (const QChar c : text) {
            now += quint64(gap_ms);
            const int key = c == QLatin1Char('\r') ? int(Qt::Key_Return) : c.toUpper().unicode();
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
            press.setTimestamp(now);
            QCoreApplication::sendEvent(filter, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
            release.setTimestamp(now);
            QCoreApplication::sendEvent(filter, &release);
        }
    };
    // The gage IDs of the rows selected in the main window's grid.
    const auto selected = [&program] {
        QList<int> ids;
        for (int row : program.main().TMSFMXGrid1->SelectedRows())
            ids << program.main().TMSFMXGrid1->Cells(TGageTable::colGage_ID, row).toInt();
        return ids;
    };

    // Keys 10 ms apart are taken as a scan. Although the history filter has focus, the code
    // reaches the counter and, despite being lower case, selects gage 8.
    type(QStringLiteral("cal-000008\r"), 10);
    QCOMPARE(selected(), QList<int>{8});
    QCOMPARE(program.main().CountLabel->text(), QStringLiteral("2 listed, 1 scanned"));
    // The scan left nothing in the filter box.
    QCOMPARE(filter->text(), QString());

    // Typed by hand, the filter gets it, and nothing else: a key of the scan
    // still held would come out ahead of the first one. Enter applies it there.
    filter->setFocus();
    // Keys 150 ms apart count as typing, so the filter box keeps them.
    type(QStringLiteral("okafor"), 150);
    QTRY_COMPARE(filter->text(), QStringLiteral("okafor"));
    type(QStringLiteral("\r"), 150);
    QTRY_COMPARE(HistoryForm->HistoryTable->Filter().text, QStringLiteral("okafor"));
    // Typing into the filter left the counter's selection as it was.
    QCOMPARE(selected(), QList<int>{8});
}

void TestHistory::log_without_the_optional_columns()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // The log database is deleted so that it can be re-created below with the old table layout
    // only.
    QVERIFY(QFile::remove(fixture.checked_path()));
    // The layout older files and other programs' files have.
    TDataFolderFixture::exec(fixture.checked_path(),
                             QStringLiteral("CREATE TABLE Brenmoor (ID INTEGER PRIMARY KEY "
                                            "AUTOINCREMENT, GageID INTEGER, CheckInTime TEXT, "
                                            "GageUser TEXT, SerialNumber TEXT)"));
    fixture.add_gage({3, "MIC-000003", "C. Okafor"});
    {
        TProgram program(fixture);
        // Any message box during the return is counted and closed; none is allowed.
        const TModalWatch messages;
        program.check_in_row(1, QStringLiteral("R. Okafor"));
        // After the return, GageMasterTable's RecordCount must be 0.
        QCOMPARE(program.module().GageMasterTable->RecordCount(), 0);
        QCOMPARE(messages.closed(), 0);
    }
    // Only the columns the old layout has are written, and the return still succeeds.
    QCOMPARE(TDataFolderFixture::exec(
                 fixture.checked_path(),
                 QStringLiteral("SELECT GageID || '|' || GageUser || '|' || SerialNumber FROM "
                                "Brenmoor")),
             QVariantList{QStringLiteral("3|R. Okafor|MIC-000003")});

    THistoryForm form;
    QVERIFY(form.OpenHistory());
    const QList<QStringList> rows = shown_rows(*form.HistoryGrid->model());
    QCOMPARE(rows.size(), 1);
    // Skipping the time: description and type still come from GageMaster, while worker,
    // checked-out date and lent by are empty.
    QCOMPARE(rows[0].mid(1), (QStringList{"3", "MIC-000003", "Digital caliper 0-150 mm", "Caliper",
                                          "R. Okafor", "", "", ""}));
    // The worker is not known: a name is looked for in what there is.
    form.FilterEdit->setText(QStringLiteral("okafor"));
    // ApplyFilter is called directly, so no typing pause is needed.
    form.ApplyFilter();
    QCOMPARE(form.HistoryGrid->model()->rowCount(), 1);

    // The admin tool's --user finds the operator. The gage's holder, never written to this log,
    // finds nothing, leaving only the header.
    QCOMPARE(parse_csv(run_admin(fixture, {"history", "--user", "R. Okafor"}, 0)[1]),
             (QList<QStringList>{csv_header, rows[0]}));
    QCOMPARE(parse_csv(run_admin(fixture, {"history", "--user", "C. Okafor"}, 0)[1]),
             QList<QStringList>{csv_header});
}

void TestHistory::window_filter_and_export_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");

    // An invalid date leaves that end of the range open.
    const QDate none;
    QTest::newRow("everything") << "" << none << none;
    QTest::newRow("gage id") << "12" << none << none;
    QTest::newRow("gage id with spaces") << " 29 " << none << none;
    QTest::newRow("serial of digits") << "4711" << none << none;
    QTest::newRow("part of a serial, any case") << "sn-01" << none << none;
    QTest::newRow("part of an operator") << "OKAF" << none << none;
    QTest::newRow("worker") << "tanaka" << none << none;
    // Meant to match the worker whose name holds a comma and quotes, in any case.
    QTest::newRow("quote and comma") << "h, \"j" << none << none;
    QTest::newRow("underscore is a letter") << "_" << none << none;
    QTest::newRow("percent is a letter") << "%" << none << none;
    QTest::newRow("nothing matches") << "zzz" << none << none;
    QTest::newRow("from") << "" << QDate(2026, 3, 10) << none;
    // The end day counts whole, up to its last second.
    QTest::newRow("to, the day whole") << "" << none << QDate(2026, 1, 20);
    QTest::newRow("range and worker") << "kowalski" << QDate(2026, 1, 15) << QDate(2026, 2, 20);
    QTest::newRow("one day") << "" << QDate(2026, 2, 1) << QDate(2026, 2, 1);
}

void TestHistory::window_filter_and_export()
{
    QFETCH(QString, text);
    QFETCH(QDate, from);
    QFETCH(QDate, to);

    THistoryFixture fixture;
    THistoryForm form;
    QVERIFY(form.OpenHistory());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Retried until the window has loaded and counted all 300 rows.
    QTRY_COMPARE(form.CountLabel->text(), "300 returns");

    // The date is set before its box is checked, so the range takes effect with the wanted date.
    if (from.isValid()) {
        form.FromDateEdit->setDate(from);
        form.FromCheckBox->setChecked(true);
    }
    if (to.isValid()) {
        form.ToDateEdit->setDate(to);
        form.ToCheckBox->setChecked(true);
    }
    // Typing applies the filter once it pauses.
    form.FilterEdit->clear();
    // The filter is applied only after typing pauses, hence the retries that follow.
    QTest::keyClicks(form.FilterEdit, text);
    const QList<QStringList> expected = fixture.expected([&](const TLogRow &row) {
        const QDate day = QDateTime::fromString(row.time, date_format).date();
        return box_matches(row, text) && (!from.isValid() || day >= from) &&
               (!to.isValid() || day <= to);
    });
    QTRY_COMPARE(form.HistoryTable->Filter().text, text);
    // The count uses locale number formatting and the singular for one: 1 gives "1 return", 300
    // gives "300 returns".
    QTRY_COMPARE(form.CountLabel->text(), QLocale().toString(expected.size()) +
                                              (expected.size() == 1 ? QStringLiteral(" return")
                                                                    : QStringLiteral(" returns")));
    QCOMPARE(shown_rows(*form.HistoryGrid->model()), expected);

    const QString path = fixture.folder() + QStringLiteral("export.csv");
    // The queued path answers the save dialog, so none is shown.
    pick_file_set_next(path);
    QTest::mouseClick(form.ExportButton, Qt::LeftButton);
    // The export asks for "csv" as the suffix added to a typed name.
    QCOMPARE(pick_file_last_call().default_suffix, "csv");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file holds the header, then the same rows as the grid, in the grid's order.
    QCOMPARE(parse_csv(QString::fromUtf8(file.readAll())),
             QList<QStringList>{csv_header} + expected);
    // After a successful export, the status line names the file.
    QVERIFY(form.StatusLabel->text().contains(path));
}

void TestHistory::admin_filters_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<std::function<bool(const TLogRow &)>>("passes");

    using TPasses = std::function<bool(const TLogRow &)>;
    // Each row pairs arguments with the test that a log row must pass. expected() turns that into
    // the rows to print, which are then reversed for the admin tool's oldest-first order.
    QTest::newRow("everything") << QStringList{} << TPasses([](const TLogRow &) { return true; });
    QTest::newRow("gage") << QStringList{"--gage", "12"}
                          << TPasses([](const TLogRow &row) { return row.gage_id == 12; });
    // Serial numbers and names as the window's filter box takes them: any
    // part, any case.
    const auto has = [](const QString &field, const char *part) {
        return field.contains(QLatin1String(part), Qt::CaseInsensitive);
    };
    QTest::newRow("serial") << QStringList{"--serial", "4711"}
                            << TPasses([=](const TLogRow &row) { return has(row.serial, "4711"); });
    QTest::newRow("part of a serial, any case")
        << QStringList{"--serial", "sn-01"}
        << TPasses([=](const TLogRow &row) { return has(row.serial, "sn-01"); });
    QTest::newRow("a worker") << QStringList{"--user", "Smith, \"Jo\""}
                              << TPasses([=](const TLogRow &row) {
                                     return has(row.user, "Smith, \"Jo\"") ||
                                            has(row.held_by, "Smith, \"Jo\"");
                                 });
    QTest::newRow("an operator, any case")
        << QStringList{"--user", "s. meyer"} << TPasses([=](const TLogRow &row) {
               return has(row.user, "s. meyer") || has(row.held_by, "s. meyer");
           });
    QTest::newRow("part of a name, operator or worker")
        << QStringList{"--user", "MEYER"} << TPasses([=](const TLogRow &row) {
               return has(row.user, "meyer") || has(row.held_by, "meyer");
           });
    QTest::newRow("wildcards are letters")
        << QStringList{"--user", "%"}
        << TPasses([=](const TLogRow &row) { return has(row.user, "%") || has(row.held_by, "%"); });
    // The --until day counts whole: rows up to the next midnight, not up to that day's first
    // second.
    QTest::newRow("days whole") << QStringList{"--since", "2026-01-10", "--until", "2026-01-12"}
                                << TPasses([](const TLogRow &row) {
                                       return row.time >= "2026-01-10" && row.time < "2026-01-13";
                                   });
    // A "T" or a space may separate date and time. An --until given to the minute takes in that
    // whole minute, so the bound is the next minute.
    QTest::newRow("to the minute and the second")
        << QStringList{"--since", "2026-01-02T03:00:34", "--until", "2026-01-03 00:09"}
        << TPasses([](const TLogRow &row) {
               return row.time >= "2026-01-02 03:00:34" && row.time < "2026-01-03 00:10:00";
           });
    // All options together: a row must pass every one of them.
    QTest::newRow("all of them") << QStringList{"--gage", "5",         "--serial", "4711",
                                                "--user", "R. Okafor", "--since",  "2026-02-01"}
                                 << TPasses([](const TLogRow &row) {
                                        return row.gage_id == 5 && row.serial.contains("4711") &&
                                               (row.user.contains("R. Okafor") ||
                                                row.held_by.contains("R. Okafor")) &&
                                               row.time >= "2026-02-01";
                                    });
}

void TestHistory::admin_filters()
{
    QFETCH(QStringList, arguments);
    QFETCH(std::function<bool(const TLogRow &)>, passes);
    THistoryFixture fixture;
    QList<QStringList> expected = fixture.expected(passes);
    // The admin tool prints oldest first, the reverse of expected().
    std::reverse(expected.begin(), expected.end());
    const QStringList result = run_admin(fixture, QStringList{"history"} + arguments, 0);
    QCOMPARE(result[0], "0");
    QCOMPARE(parse_csv(result[1]), QList<QStringList>{csv_header} + expected);
}

void TestHistory::admin_refuses_bad_arguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no such day") << QStringList{"--since", "2026-02-30"};
    QTest::newRow("no such month") << QStringList{"--until", "2026-13-01"};
    QTest::newRow("a word") << QStringList{"--since", "yesterday"};
    QTest::newRow("day first") << QStringList{"--until", "01.03.2026"};
    QTest::newRow("no such hour") << QStringList{"--since", "2026-03-01 25:00"};
    QTest::newRow("date missing") << QStringList{"--since"};
    QTest::newRow("empty date") << QStringList{"--until", ""};
    QTest::newRow("since after until")
        << QStringList{"--since", "2026-03-02", "--until", "2026-03-01"};
    QTest::newRow("gage id not a number") << QStringList{"--gage", "1.5"};
    // One more than the largest signed 64-bit integer.
    QTest::newRow("gage id too large") << QStringList{"--gage", "9223372036854775808"};
    QTest::newRow("unknown option") << QStringList{"--worker", "B. Nguyen"};
    QTest::newRow("stray argument") << QStringList{"7"};
}

void TestHistory::admin_refuses_bad_arguments()
{
    QFETCH(QStringList, arguments);
    THistoryFixture fixture;
    // Every refused argument must give exit status 2, no standard output, and a usage line on
    // standard error.
    const QStringList result = run_admin(fixture, QStringList{"history"} + arguments, 2);
    QCOMPARE(result[0], "2");
    QCOMPARE(result[1], QString());
    QVERIFY(result[2].contains(QLatin1String("usage: history")));
}

void TestHistory::rows_are_read_as_they_scroll_into_view()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // 20000 returns one minute apart; gage i % 97 and serial "SN-" plus i, so the newest is
    // SN-19999 and the oldest SN-0.
    TDataFolderFixture::exec(
        fixture.checked_path(),
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < "
                       "19999) INSERT INTO Brenmoor (GageID, CheckInTime, GageUser, SerialNumber) "
                       "SELECT i % 97, datetime('2020-01-01', '+' || i || ' minutes'), 'Op', "
                       "'SN-' || i FROM n"));
    THistoryForm form;
    form.resize(900, 500);
    QVERIFY(form.OpenHistory());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_COMPARE(form.HistoryTable->Count(), 20000);
    QCOMPARE(form.HistoryGrid->model()->rowCount(), 20000);
    // The first screenful needs the first page only.
    QCOMPARE(form.HistoryTable->PagesRead(), 1);
    // Newest first: the top row is the last inserted.
    QCOMPARE(form.HistoryGrid->model()->index(0, THistoryTable::colSerialNumber).data().toString(),
             "SN-19999");

    // The oldest rows: the page that holds them, not the pages before.
    form.HistoryGrid->scrollToBottom();
    QTRY_VERIFY(form.HistoryTable->PagesRead() > 1);
    form.HistoryGrid->viewport()->repaint(); // every row shown has been asked for
    // Only pages near the bottom are read, not every page between: at most the first page plus the
    // ones the view now shows.
    QVERIFY(form.HistoryTable->PagesRead() <= 3);
    // The bottom row is the oldest return.
    QCOMPARE(
        form.HistoryGrid->model()->index(19999, THistoryTable::colSerialNumber).data().toString(),
        "SN-0");
}

void TestHistory::export_that_cannot_be_written_is_told()
{
    THistoryFixture fixture;
    THistoryForm form;
    QVERIFY(form.OpenHistory());
    // The folder does not exist, so writing the export fails.
    const QString path = fixture.folder() + QStringLiteral("no such folder/export.csv");
    pick_file_set_next(path);
    // Answers the failure message with OK, so it returns without waiting for a user.
    TMy::setNextAnswer(mrOk);
    form.ExportButtonClick();
    QCOMPARE(TMy::lastShown().Title, "Export Failed");
    QVERIFY(TMy::lastShown().Body.contains(path));
    // The failed export leaves no file behind.
    QVERIFY(!QFile::exists(path));
    // A failed export sets no status text; the message box alone reports it.
    QVERIFY(form.StatusLabel->text().isEmpty());
}

QUENBY_TEST_MAIN(TestHistory)
#include "test_history.moc"
