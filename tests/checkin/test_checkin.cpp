#include "Fixtures.h"
#include "ProgramFixture.h"
#include "TestMain.h"
#include "app/GageGrid.h"
#include "app/MainUnit.h"
#include "common/CrashReporter.h"
#include "common/MymessageFMX.h"
#include "data/DataUnit.h"
#include "data/GageTable.h"

#include <QComboBox>
#include <QDateTime>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

namespace {

const QString operator_name = QStringLiteral("R. Okafor");

// The program over a data folder of the test's own, with the operator's moves.
struct TProgram : TProgramFixture
{
    using TProgramFixture::TProgramFixture;

    void set_user(const QString &name) const
    {
        if (name.isEmpty())
            return;
        main().UserComboBox->addItem(name);
        main().UserComboBox->setCurrentIndex(main().UserComboBox->count() - 1);
    }

    // Selects the given grid rows, in the order given, and leaves the focused
    // cell on focus_row (0: no focused cell) whether that row is selected or not.
    void select(const QList<int> &rows, int focus_row) const
    {
        for (int row : rows)
            click_row(row, Qt::ControlModifier);
        if (focus_row > 0) {
            click_row(focus_row, Qt::ControlModifier);
            click_row(focus_row, Qt::ControlModifier);
        }
    }

    void click_check_in() const { QTest::mouseClick(main().CheckInButton, Qt::LeftButton); }

    QList<int> listed_ids() const
    {
        QList<int> ids;
        const TGageTable &table = *module().GageMasterTable;
        for (int r = 0; r < table.rowCount(); ++r)
            ids << table.index(r, TGageTable::colGage_ID).data().toInt();
        return ids;
    }
};

void add_gages(const TDataFolderFixture &fixture, const QList<int> &ids)
{
    for (int id : ids)
        fixture.add_gage({id, QStringLiteral("SN-%1").arg(id), QStringLiteral("G. Lindqvist")});
}

QList<int> ints(const QVariantList &values)
{
    QList<int> result;
    for (const QVariant &value : values)
        result << value.toInt();
    return result;
}

// Read back through connections of their own.
QList<int> logged_ids(const TDataFolderFixture &fixture)
{
    return ints(TDataFolderFixture::exec(
        fixture.checked_path(), QStringLiteral("SELECT GageID FROM Brenmoor ORDER BY ID")));
}
QList<int> out_ids(const TDataFolderFixture &fixture)
{
    return ints(TDataFolderFixture::exec(
        fixture.gages_path(),
        QStringLiteral("SELECT Gage_ID FROM GageMaster WHERE CheckedOut = 1 ORDER BY Gage_ID")));
}
QList<int> released_ids(const TDataFolderFixture &fixture)
{
    return ints(TDataFolderFixture::exec(
        fixture.gages_path(),
        QStringLiteral("SELECT Gage_ID FROM GageMaster"
                       " WHERE CheckedOut = 0 AND GageUser = '' ORDER BY Gage_ID")));
}

// Holds the write lock of a database from another connection for a second.
class TWriteLockHolder
{
public:
    explicit TWriteLockHolder(const QString &path) : m_thread([this, path] { hold(path); })
    {
        m_locked.wait();
    }
    ~TWriteLockHolder() { m_thread.join(); }
    TWriteLockHolder(const TWriteLockHolder &) = delete;
    TWriteLockHolder &operator=(const TWriteLockHolder &) = delete;

    bool released() const { return m_released; }

private:
    void hold(const QString &path)
    {
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            QSqlQuery query(db);
            const bool locked = db.open() && query.exec(QStringLiteral("BEGIN IMMEDIATE"));
            m_locked.count_down();
            if (locked) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                query.exec(QStringLiteral("COMMIT"));
                m_released = true;
            }
        }
        QSqlDatabase::removeDatabase(name);
    }

    std::latch m_locked{1};
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};

} // namespace

class TestCheckIn : public QObject
{
    Q_OBJECT

private slots:
    void refusals_write_nothing_data();
    void refusals_write_nothing();
    void selected_rows_are_checked_in_data();
    void selected_rows_are_checked_in();
    void gage_gone_from_gage_table_data();
    void gage_gone_from_gage_table();
    void id_cell_not_an_integer_writes_nothing_data();
    void id_cell_not_an_integer_writes_nothing();
    void busy_database_is_waited_for_data();
    void busy_database_is_waited_for();
    void database_error_keeps_what_was_written_data();
    void database_error_keeps_what_was_written();
    void admin_tool_data();
    void admin_tool();
};

void TestCheckIn::refusals_write_nothing_data()
{
    QTest::addColumn<QList<int>>("gages");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("focus");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("title");

    const QString none;
    QTest::newRow("no focused cell")
        << QList<int>{1, 2} << QList<int>{} << 0 << operator_name << "No Record Selected";
    QTest::newRow("no focused cell, no operator")
        << QList<int>{1, 2} << QList<int>{} << 0 << none << "No Record Selected";
    QTest::newRow("empty list") << QList<int>{} << QList<int>{} << 0 << operator_name
                                << "No Record Selected";
    QTest::newRow("no operator") << QList<int>{1, 2} << QList<int>{1} << 1 << none
                                 << "Need User Name";
    QTest::newRow("focused cell, no row selected")
        << QList<int>{1, 2} << QList<int>{} << 2 << operator_name << "No Gage Selected";
}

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
    QCOMPARE(program.main().TMSFMXGrid1->FocusedRow(), focus);
    QCOMPARE(program.main().TMSFMXGrid1->SelectedRows(), selected);

    QSignalSpy rereads(program.module().GageMasterTable, &QAbstractItemModel::modelReset);
    TMy::setNextAnswer(mrOk);
    program.click_check_in();

    const TMy::TShown shown = TMy::lastShown();
    QCOMPARE(shown.Title, title);
    QCOMPARE(shown.Body, QString());
    QCOMPARE(shown.MessageType, 0);
    QCOMPARE(shown.Caption, QStringLiteral("Brenmoor"));
    QCOMPARE(logged_ids(fixture), QList<int>());
    QCOMPARE(out_ids(fixture), gages);
    QCOMPARE(rereads.count(), 0);
}

void TestCheckIn::selected_rows_are_checked_in_data()
{
    QTest::addColumn<QList<int>>("selected"); // grid rows, in the order clicked
    QTest::addColumn<int>("focus");
    QTest::addColumn<QList<int>>("logged");
    QTest::addColumn<QList<int>>("still_out");

    // The list holds gages 4, 7, 9 and 12 on grid rows 1 to 4.
    QTest::newRow("one row") << QList<int>{2} << 2 << QList<int>{7} << QList<int>{4, 9, 12};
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
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    program.click_check_in();
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    QCOMPARE(out_ids(fixture), still_out);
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
        QCOMPARE(ids[i].toInt(), int(i + 1));
        QCOMPARE(users[i].toString(), operator_name);
        QCOMPARE(serials[i].toString(), QStringLiteral("SN-%1").arg(logged[i]));
        // Local time, to the second.
        const QDateTime time =
            QDateTime::fromString(times[i].toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVERIFY2(time.isValid(), qPrintable(times[i].toString()));
        QVERIFY(time >= before && time <= after);
    }

    QVERIFY(rereads.count() >= 1);
    QCOMPARE(program.listed_ids(), still_out);
}

void TestCheckIn::gage_gone_from_gage_table_data()
{
    QTest::addColumn<QList<int>>("gages");
    QTest::addColumn<int>("gone");
    QTest::addColumn<QList<int>>("released");

    QTest::newRow("second of two") << QList<int>{5, 8} << 8 << QList<int>{5};
    QTest::newRow("middle of three") << QList<int>{5, 8, 11} << 8 << QList<int>{5, 11};
    QTest::newRow("the only one") << QList<int>{5} << 5 << QList<int>{};
}

void TestCheckIn::gage_gone_from_gage_table()
{
    QFETCH(QList<int>, gages);
    QFETCH(int, gone);
    QFETCH(QList<int>, released);

    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, gages);
    TProgram program(fixture);
    program.set_user(operator_name);
    QList<int> rows;
    for (qsizetype r = 1; r <= gages.size(); ++r)
        rows << int(r);
    program.select(rows, 0);
    // Another station removes it after the list was read.
    TDataFolderFixture::exec(fixture.gages_path(),
                             QStringLiteral("DELETE FROM GageMaster WHERE Gage_ID = ?"), {gone});

    QSignalSpy rereads(program.module().GageMasterTable, &QAbstractItemModel::modelReset);
    TMy::setNextAnswer(mrOk);
    program.click_check_in();

    const TMy::TShown shown = TMy::lastShown();
    QCOMPARE(shown.Title, QStringLiteral("Gage Not Found"));
    QCOMPARE(shown.Body, QStringLiteral("Gage ID: %1").arg(gone));
    QCOMPARE(shown.MessageType, 0);
    QCOMPARE(logged_ids(fixture), gages);
    QCOMPARE(released_ids(fixture), released);
    QCOMPARE(out_ids(fixture), QList<int>());
    QVERIFY(rereads.count() >= 1);
    QCOMPARE(program.listed_ids(), QList<int>());
}

void TestCheckIn::id_cell_not_an_integer_writes_nothing_data()
{
    QTest::addColumn<QList<int>>("selected");

    // Grid row 1 holds gage 5, row 2 a gage whose id is the text "A-7".
    QTest::newRow("one gage") << QList<int>{2};
    QTest::newRow("bad id after a good one") << QList<int>{1, 2};
}

void TestCheckIn::id_cell_not_an_integer_writes_nothing()
{
    QFETCH(QList<int>, selected);

    TDataFolderFixture fixture;
    fixture.create_databases();
    // A gage table whose key column takes any value, as an imported one may.
    for (const char *sql :
         {"DROP TABLE GageMaster",
          "CREATE TABLE GageMaster (Gage_ID, GageSN TEXT, GageUser TEXT, GageDescription TEXT,"
          " GageType TEXT, CheckedOutDate TEXT, CheckedOut INTEGER, Active INTEGER)",
          "INSERT INTO GageMaster VALUES (5, 'SN-5', 'G. Lindqvist', '', '', NULL, 1, 1)",
          "INSERT INTO GageMaster VALUES ('A-7', 'SN-A7', 'G. Lindqvist', '', '', NULL, 1, 1)"})
        TDataFolderFixture::exec(fixture.gages_path(), QLatin1String(sql));
    TProgram program(fixture);
    program.set_user(operator_name);
    program.select(selected, 0);
    QCOMPARE(program.main().TMSFMXGrid1->Cells(TGageTable::colGage_ID, 2).toString(),
             QStringLiteral("A-7"));

    QSignalSpy rereads(program.module().GageMasterTable, &QAbstractItemModel::modelReset);
    crash_reporter::set_next_answer(TCrashChoice::Continue);
    program.click_check_in();

    QVERIFY2(crash_reporter::last_report().contains(
                 QStringLiteral("'A-7' is not a valid integer value")),
             qPrintable(crash_reporter::last_report().left(200)));
    QCOMPARE(logged_ids(fixture), QList<int>());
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
    for (int row : selected)
        ids << QList<int>{3, 6, 8}[row - 1];

    // Should the check-in give up, its crash report is continued from, so that
    // the test fails below instead of waiting on the report window.
    QTimer continuer;
    connect(&continuer, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            if (auto *button = modal->findChild<QPushButton *>(QStringLiteral("ContinueButton")))
                button->click();
        }
    });
    continuer.start(100);
    const QString report_before = crash_reporter::last_report();
    {
        // Another station is in the middle of a write.
        TWriteLockHolder other(lock_gages ? fixture.gages_path() : fixture.checked_path());
        program.click_check_in();
        QVERIFY(other.released());
    }
    QCOMPARE(crash_reporter::last_report(), report_before);
    QCOMPARE(logged_ids(fixture), ids);
    QCOMPARE(released_ids(fixture), ids);
}

void TestCheckIn::database_error_keeps_what_was_written_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<bool>("on_gages"); // otherwise on the checked-out database
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QList<int>>("logged");
    QTest::addColumn<QList<int>>("released");

    // The list holds gages 4, 7, 9 and 12; the database refuses a write for gage 9.
    const QString release_refused =
        QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON GageMaster WHEN OLD.Gage_ID = 9"
                       " BEGIN SELECT RAISE(%1, 'gage 9 is being calibrated'); END");
    const QString log_refused =
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Brenmoor WHEN NEW.GageID = 9"
                       " BEGIN SELECT RAISE(%1, 'gage 9 is being calibrated'); END");
    const QList<int> all = {1, 2, 3, 4};
    // A statement error leaves a transaction open; ROLLBACK ends it altogether.
    for (const char *kind : {"ABORT", "ROLLBACK"}) {
        QTest::addRow("release refused, %s", kind)
            << release_refused.arg(QLatin1String(kind)) << true << all << QList<int>{4, 7, 9}
            << QList<int>{4, 7};
        QTest::addRow("log row refused, %s", kind) << log_refused.arg(QLatin1String(kind)) << false
                                                   << all << QList<int>{4, 7} << QList<int>{4, 7};
    }
    QTest::newRow("release of the one gage refused")
        << release_refused.arg(QLatin1String("ABORT")) << true << QList<int>{3} << QList<int>{9}
        << QList<int>{};
}

void TestCheckIn::database_error_keeps_what_was_written()
{
    QFETCH(QString, trigger);
    QFETCH(bool, on_gages);
    QFETCH(QList<int>, selected);
    QFETCH(QList<int>, logged);
    QFETCH(QList<int>, released);

    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture, {4, 7, 9, 12});
    TDataFolderFixture::exec(on_gages ? fixture.gages_path() : fixture.checked_path(), trigger);
    TProgram program(fixture);
    program.set_user(operator_name);
    program.select(selected, 0);

    QSignalSpy rereads(program.module().GageMasterTable, &QAbstractItemModel::modelReset);
    crash_reporter::set_next_answer(TCrashChoice::Continue);
    program.click_check_in();

    QVERIFY(crash_reporter::last_report().contains(QStringLiteral("gage 9 is being calibrated")));
    QCOMPARE(logged_ids(fixture), logged);
    QCOMPARE(released_ids(fixture), released);
    QCOMPARE(rereads.count(), 0);
}

void TestCheckIn::admin_tool_data()
{
    QTest::addColumn<bool>("databases");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("logged"); // GageID|GageUser|SerialNumber
    QTest::addColumn<QList<int>>("still_out");

    // Gages 1, 2 and 3 are out.
    const QString user = QStringLiteral("--user");
    QTest::newRow("every gage found")
        << true << QStringList{user, operator_name, "3", "1"} << 0 << "3 checked in\n1 checked in\n"
        << QStringList{"3|R. Okafor|SN-3", "1|R. Okafor|SN-1"} << QList<int>{2};
    QTest::newRow("one gage, user last")
        << true << QStringList{"2", user, operator_name} << 0 << "2 checked in\n"
        << QStringList{"2|R. Okafor|SN-2"} << QList<int>{1, 3};
    QTest::newRow("one not found")
        << true << QStringList{user, operator_name, "99", "1", "98"} << 1
        << "99 not found\n1 checked in\n98 not found\n"
        << QStringList{"99|R. Okafor|", "1|R. Okafor|SN-1", "98|R. Okafor|"} << QList<int>{2, 3};
    QTest::newRow("no user") << true << QStringList{"1"} << 2 << "" << QStringList{}
                             << QList<int>{1, 2, 3};
    QTest::newRow("empty user") << true << QStringList{user, "", "1"} << 2 << "" << QStringList{}
                                << QList<int>{1, 2, 3};
    QTest::newRow("no gage") << true << QStringList{user, operator_name} << 2 << "" << QStringList{}
                             << QList<int>{1, 2, 3};
    QTest::newRow("id not an integer") << true << QStringList{user, operator_name, "1", "x7"} << 2
                                       << "" << QStringList{} << QList<int>{1, 2, 3};
    QTest::newRow("id out of range") << true << QStringList{user, operator_name, "1", "2147483648"}
                                     << 2 << "" << QStringList{} << QList<int>{1, 2, 3};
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

    QProcess tool;
    tool.start(QStringLiteral(QUENBY_ADMIN),
               QStringList{"--data-folder", fixture.folder(), "checkin"} + arguments);
    QVERIFY(tool.waitForFinished(30000));
    const QString errors = QString::fromLocal8Bit(tool.readAllStandardError());
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QVERIFY2(tool.exitCode() == status, qPrintable(errors));
    QCOMPARE(QString::fromLocal8Bit(tool.readAllStandardOutput()), output);
    if (status != 0)
        QVERIFY(!errors.isEmpty() || !output.isEmpty());
    if (!databases)
        return;

    QStringList rows;
    for (const QVariant &row : TDataFolderFixture::exec(
             fixture.checked_path(),
             QStringLiteral("SELECT GageID || '|' || GageUser || '|' || SerialNumber"
                            " FROM Brenmoor ORDER BY ID")))
        rows << row.toString();
    QCOMPARE(rows, logged);
    QCOMPARE(out_ids(fixture), still_out);
}

QUENBY_TEST_MAIN(TestCheckIn)
#include "test_checkin.moc"
