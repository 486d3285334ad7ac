// Lending through quenby-admin checkout: what is stored per gage, the lend
// log, refusals that write nothing, a busy database, older databases.

#include "AdminProcess.h"
#include "Fixtures.h"
#include "ProgramFixture.h"
#include "TestMain.h"
#include "WriteLockHolder.h"
#include "app/LendUnit.h"
#include "common/MymessageFMX.h"
#include "data/DateText.h"
#include "data/GageTable.h"

#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QStringListModel>
#include <QToolButton>

namespace {

const QString operator_name = QStringLiteral("R. Okafor");
const QString worker = QStringLiteral("J. Alvarez");

// Gages 1 and 2 in the crib, 3 out with G. Lindqvist, 4 in the crib out of
// service, serial numbers SN-<id>.
void add_gages(const TDataFolderFixture &fixture)
{
    const auto gage = [](qint64 id, const QString &user, int out, int active) {
        return TDataFolderFixture::TGage{
            id,     QStringLiteral("SN-%1").arg(id),
            user,   out,
            active, out ? QStringLiteral("2026-11-02 08:15:00") : QString()};
    };
    fixture.add_gage(gage(1, QStringLiteral(""), 0, 1));
    fixture.add_gage(gage(2, QStringLiteral(""), 0, 1));
    fixture.add_gage(gage(3, QStringLiteral("G. Lindqvist"), 1, 1));
    fixture.add_gage(gage(4, QStringLiteral(""), 0, 0));
}

// Each gage as id|GageUser|CheckedOut, read through a connection of its own.
QStringList gage_states(const TDataFolderFixture &fixture)
{
    QStringList states;
    for (const QVariant &row : TDataFolderFixture::exec(
             fixture.gages_path(), QStringLiteral("SELECT Gage_ID || '|' || GageUser || '|' || "
                                                  "CheckedOut FROM GageMaster ORDER BY Gage_ID")))
        states << row.toString();
    return states;
}

// The lend log as GageID|SerialNumber|Worker|Operator, in the order written.
QStringList lend_rows(const TDataFolderFixture &fixture)
{
    QStringList rows;
    for (const QVariant &row : TDataFolderFixture::exec(
             fixture.checked_path(),
             QStringLiteral("SELECT GageID || '|' || SerialNumber || '|' || Worker || '|' || "
                            "Operator FROM QuenbyLends ORDER BY ID")))
        rows << row.toString();
    return rows;
}

TAdminRun checkout(const TDataFolderFixture &fixture, const QStringList &arguments)
{
    return run_admin(fixture.folder(),
                     QStringList{QStringLiteral("checkout"), QStringLiteral("--no-notify")} +
                         arguments);
}

const QStringList untouched{"1||0", "2||0", "3|G. Lindqvist|1", "4||0"};

// The program with the Lend window open through its shortcut, the operator
// picked in the main window.
struct TLendProgram : TProgramFixture
{
    explicit TLendProgram(const TDataFolderFixture &fixture, const QString &user = operator_name)
        : TProgramFixture(fixture)
    {
        if (!user.isEmpty()) {
            main().UserComboBox->addItem(user);
            main().UserComboBox->setCurrentIndex(main().UserComboBox->count() - 1);
        }
        QAction *lend = main().findChild<QAction *>(QStringLiteral("SystemMenuCommand1050"));
        if (!lend)
            qFatal("no Lend entry in the window menu");
        if (lend->shortcut() != QKeySequence(Qt::CTRL | Qt::Key_L))
            qFatal("the Lend entry has no Ctrl+L");
        // The main window has come to the front before the Lend window does.
        if (!QTest::qWaitForWindowActive(MainForm))
            qFatal("the main window did not come to the front");
        lend->trigger();
        // The offscreen platform hands activation back and forth a moment
        // after the window is shown: until it has settled, keys go astray.
        for (int settled = 0; settled < 3;) {
            if (!LendForm || !QTest::qWaitForWindowActive(LendForm))
                qFatal("the Lend window did not open");
            QCoreApplication::processEvents();
            settled = LendForm->isActiveWindow() ? settled + 1 : 0;
        }
    }

    TLendForm &lend() const { return *LendForm; }

    // Scans each code into the Lend window's scan box, then Enter on the empty box.
    void scan_and_lend(const QStringList &codes) const
    {
        for (const QString &code : codes) {
            QTest::keyClicks(lend().ScanEdit, code);
            QTest::keyClick(lend().ScanEdit, Qt::Key_Return);
        }
        QTest::keyClick(lend().ScanEdit, Qt::Key_Return);
    }

    QList<int> crib() const
    {
        QList<int> ids;
        for (int r = 0; r < lend().CribTable->rowCount(); ++r)
            ids << lend().CribTable->index(r, TGageTable::colGage_ID).data().toInt();
        return ids;
    }
    QList<int> listed() const
    {
        QList<int> ids;
        const TGageTable &table = *module().GageMasterTable;
        for (int r = 0; r < table.rowCount(); ++r)
            ids << table.index(r, TGageTable::colGage_ID).data().toInt();
        return ids;
    }
};

QString short_time(const QTime &when)
{
    return QLocale().toString(when, short_time_format());
}

} // namespace

class TestLend : public QObject
{
    Q_OBJECT

private slots:
    void admin_checkout_data();
    void admin_checkout();
    void lend_time_is_stored_alike();
    void sixty_four_bit_ids();
    void older_database_gets_the_lend_log();
    void busy_database_lends_nothing();
    void window_lends_what_is_scanned();
    void window_refusals_lend_nothing_data();
    void window_refusals_lend_nothing();
    void window_names_a_gage_lent_meanwhile();
    void window_waits_for_a_busy_database();
    void window_offers_names_seen_before();
    void a_gage_due_for_calibration_is_lent_with_a_warning();
};

void TestLend::admin_checkout_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<QStringList>("lent");

    const QString w = QStringLiteral("--worker"), u = QStringLiteral("--user");
    QTest::newRow("ids and a serial in any case")
        << QStringList{w, worker, u, operator_name, "2", "sn-1"} << 0
        << "2 SN-2 lent to J. Alvarez\n1 SN-1 lent to J. Alvarez\n"
        << QStringList{"1|J. Alvarez|1", "2|J. Alvarez|1", "3|G. Lindqvist|1", "4||0"}
        << QStringList{"2|SN-2|J. Alvarez|R. Okafor", "1|SN-1|J. Alvarez|R. Okafor"};
    QTest::newRow("out, out of service, unknown: named, not lent")
        << QStringList{w, worker, u, operator_name, "3", "1", "4", "SN-99", "99"} << 1
        << "3 SN-3 not lent: it is out with G. Lindqvist\n1 SN-1 lent to J. Alvarez\n"
           "4 SN-4 not lent: out of service\nSN-99 not found\n99 not found\n"
        << QStringList{"1|J. Alvarez|1", "2||0", "3|G. Lindqvist|1", "4||0"}
        << QStringList{"1|SN-1|J. Alvarez|R. Okafor"};
    QTest::newRow("one gage named twice is lent once")
        << QStringList{w, worker, u, operator_name, "2", "SN-2"} << 0
        << "2 SN-2 lent to J. Alvarez\n"
        << QStringList{"1||0", "2|J. Alvarez|1", "3|G. Lindqvist|1", "4||0"}
        << QStringList{"2|SN-2|J. Alvarez|R. Okafor"};
    // Refusals write nothing.
    QTest::newRow("no worker") << QStringList{u, operator_name, "1"} << 2 << "" << untouched
                               << QStringList{};
    QTest::newRow("blank worker") << QStringList{w, "  ", u, operator_name, "1"} << 2 << ""
                                  << untouched << QStringList{};
    QTest::newRow("worker with a line break")
        << QStringList{w, "J.\nAlvarez", u, operator_name, "1"} << 2 << "" << untouched
        << QStringList{};
    QTest::newRow("no gage") << QStringList{w, worker, u, operator_name} << 2 << "" << untouched
                             << QStringList{};
    QTest::newRow("operator the settings would refuse")
        << QStringList{w, worker, u, "[ops]", "1"} << 2 << "" << untouched << QStringList{};
    QTest::newRow("unknown option")
        << QStringList{w, worker, "--force", "1"} << 2 << "" << untouched << QStringList{};
}

void TestLend::admin_checkout()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(QStringList, states);
    QFETCH(QStringList, lent);

    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture);
    const TAdminRun run = checkout(fixture, arguments);
    QVERIFY2(run.status == status, qPrintable(run.err));
    QCOMPARE(run.out, output);
    if (status == 2)
        QVERIFY(run.err.contains(QLatin1String("usage: checkout")));
    QCOMPARE(gage_states(fixture), states);
    QCOMPARE(lend_rows(fixture), lent);
    // A lend writes no row of returns.
    QCOMPARE(logged_ids(fixture), QList<int>{});
}

void TestLend::lend_time_is_stored_alike()
{
    // The gage's CheckedOutDate and its lend row's time are one moment, so a
    // return's row finds the lend that set it.
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QCOMPARE(checkout(fixture, {"--worker", worker, "--user", operator_name, "1", "2"}).status, 0);
    const QVariantList dates = TDataFolderFixture::exec(
        fixture.gages_path(),
        QStringLiteral("SELECT CheckedOutDate FROM GageMaster WHERE Gage_ID IN (1, 2)"));
    const QVariantList times = TDataFolderFixture::exec(
        fixture.checked_path(), QStringLiteral("SELECT LendTime FROM QuenbyLends"));
    QCOMPARE(times.size(), 2);
    QCOMPARE(dates, times);
    const QDateTime when =
        QDateTime::fromString(times[0].toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY2(when >= before && when <= QDateTime::currentDateTime(),
             qPrintable(times[0].toString()));
}

void TestLend::sixty_four_bit_ids()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    for (const qint64 id : {qint64(4294967297), qint64(9223372036854775806)})
        fixture.add_gage({id, QStringLiteral("SN-%1").arg(id), QStringLiteral(""), 0});
    const TAdminRun run = checkout(fixture, {"--worker", worker, "--user", operator_name,
                                             "4294967297", "9223372036854775806"});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QCOMPARE(run.out, QStringLiteral("4294967297 SN-4294967297 lent to J. Alvarez\n"
                                     "9223372036854775806 SN-9223372036854775806 lent to "
                                     "J. Alvarez\n"));
    QCOMPARE(TDataFolderFixture::exec(fixture.checked_path(),
                                      QStringLiteral("SELECT GageID FROM QuenbyLends ORDER BY ID")),
             (QVariantList{qint64(4294967297), qint64(9223372036854775806)}));
}

void TestLend::older_database_gets_the_lend_log()
{
    // A checked-out database made before lending: the first lend makes its table.
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture);
    TDataFolderFixture::exec(fixture.checked_path(), QStringLiteral("DROP TABLE QuenbyLends"));
    const TAdminRun run = checkout(fixture, {"--worker", worker, "--user", operator_name, "1"});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QCOMPARE(lend_rows(fixture), QStringList{"1|SN-1|J. Alvarez|R. Okafor"});
    QCOMPARE(TDataFolderFixture::exec(fixture.checked_path(),
                                      QStringLiteral("SELECT name FROM sqlite_master WHERE "
                                                     "type = 'index' AND tbl_name = "
                                                     "'QuenbyLends'")),
             QVariantList{QStringLiteral("QuenbyLends_GageTime")});
}

void TestLend::busy_database_lends_nothing()
{
    // Another station holds the write lock past the wait: nothing is lent,
    // and the message says why in the program's words.
    for (const bool log_locked : {false, true}) {
        TDataFolderFixture fixture;
        fixture.create_databases();
        add_gages(fixture);
        TWriteLockHolder holder(log_locked ? fixture.checked_path() : fixture.gages_path(),
                                std::chrono::seconds(8));
        const TAdminRun run = checkout(fixture, {"--worker", worker, "--user", operator_name, "1"});
        QVERIFY(!holder.released());
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains(QLatin1String("nothing was lent")) &&
                     run.err.contains(QLatin1String("in use at another station")),
                 qPrintable(run.err));
        QCOMPARE(gage_states(fixture), untouched);
        QCOMPARE(lend_rows(fixture), QStringList{});
    }
}

void TestLend::window_lends_what_is_scanned()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture);
    TLendProgram program(fixture);
    QCOMPARE(program.crib(), (QList<int>{1, 2}));
    QCOMPARE(program.listed(), QList<int>{3});
    QVERIFY(program.lend().OperatorLabel->text().contains(operator_name));

    QTest::keyClicks(program.lend().WorkerEdit, worker);
    QTest::keyClick(program.lend().WorkerEdit, Qt::Key_Return);
    QVERIFY(program.lend().ScanEdit->hasFocus());
    // A gage that is out is named beside the box and not selected.
    QTest::keyClicks(program.lend().ScanEdit, QStringLiteral("SN-3"));
    QTest::keyClick(program.lend().ScanEdit, Qt::Key_Return);
    QCOMPARE(program.lend().ScanNoticeLabel->text(), QStringLiteral("SN-3 is out"));
    const QTime before = QTime::currentTime();
    program.scan_and_lend({QStringLiteral("sn-2"), QStringLiteral("1")});
    const QTime after = QTime::currentTime();

    const QString text = program.lend().ConfirmationLabel->text();
    QVERIFY2(text == QStringLiteral("Lent 2 gages to J. Alvarez at %1: SN-1, SN-2.")
                         .arg(short_time(before)) ||
                 text == QStringLiteral("Lent 2 gages to J. Alvarez at %1: SN-1, SN-2.")
                             .arg(short_time(after)),
             qPrintable(text));
    QCOMPARE(gage_states(fixture),
             (QStringList{"1|J. Alvarez|1", "2|J. Alvarez|1", "3|G. Lindqvist|1", "4||0"}));
    QCOMPARE(lend_rows(fixture),
             (QStringList{"1|SN-1|J. Alvarez|R. Okafor", "2|SN-2|J. Alvarez|R. Okafor"}));
    // Both lists follow at once.
    QCOMPARE(program.crib(), QList<int>{});
    QCOMPARE(program.listed(), (QList<int>{1, 2, 3}));
    QVERIFY(program.lend().LendGrid->SelectedRows().isEmpty());
}

void TestLend::window_refusals_lend_nothing_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("worker");
    QTest::addColumn<QStringList>("scans");
    QTest::addColumn<QString>("title");

    QTest::newRow("no operator") << QString() << worker << QStringList{"1"} << "Need User Name";
    QTest::newRow("no worker") << operator_name << QString() << QStringList{"1"}
                               << "Need Worker Name";
    QTest::newRow("blank worker") << operator_name << QStringLiteral("   ") << QStringList{"1"}
                                  << "Need Worker Name";
    QTest::newRow("no gage selected")
        << operator_name << worker << QStringList{} << "No Gage Selected";
}

void TestLend::window_refusals_lend_nothing()
{
    QFETCH(QString, user);
    QFETCH(QString, worker);
    QFETCH(QStringList, scans);
    QFETCH(QString, title);

    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture);
    TLendProgram program(fixture, user);
    program.lend().WorkerEdit->setText(worker);
    TMy::setNextAnswer(mrOk);
    program.scan_and_lend(scans);
    QCOMPARE(TMy::lastShown().Title, title);
    QCOMPARE(gage_states(fixture), untouched);
    QCOMPARE(lend_rows(fixture), QStringList{});
    QCOMPARE(program.crib(), (QList<int>{1, 2}));
}

void TestLend::window_names_a_gage_lent_meanwhile()
{
    // Gage 1 is selected here while another station lends it: it is named
    // with its holder and left alone; gage 2 is lent.
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture);
    TLendProgram program(fixture);
    program.lend().WorkerEdit->setText(worker);
    for (const QString &code : {QStringLiteral("SN-1"), QStringLiteral("SN-2")}) {
        QTest::keyClicks(program.lend().ScanEdit, code);
        QTest::keyClick(program.lend().ScanEdit, Qt::Key_Return);
    }
    QCOMPARE(program.lend().LendGrid->SelectedRows(), (QList<int>{1, 2}));
    const TAdminRun other =
        checkout(fixture, {"--worker", "K. Osei", "--user", "B. Nguyen", "SN-1"});
    QVERIFY2(other.status == 0, qPrintable(other.err));
    QTest::mouseClick(program.lend().OutButton, Qt::LeftButton);

    QVERIFY2(program.lend().ConfirmationLabel->text().endsWith(
                 QStringLiteral(": SN-2. Already out: SN-1 (with K. Osei).")),
             qPrintable(program.lend().ConfirmationLabel->text()));
    QCOMPARE(gage_states(fixture),
             (QStringList{"1|K. Osei|1", "2|J. Alvarez|1", "3|G. Lindqvist|1", "4||0"}));
    QCOMPARE(lend_rows(fixture),
             (QStringList{"1|SN-1|K. Osei|B. Nguyen", "2|SN-2|J. Alvarez|R. Okafor"}));
}

void TestLend::window_waits_for_a_busy_database()
{
    for (const bool lock_gages : {true, false}) {
        TDataFolderFixture fixture;
        fixture.create_databases();
        add_gages(fixture);
        TLendProgram program(fixture);
        program.lend().WorkerEdit->setText(worker);
        QTest::keyClicks(program.lend().ScanEdit, QStringLiteral("SN-2"));
        QTest::keyClick(program.lend().ScanEdit, Qt::Key_Return);
        {
            // The window says it waits and goes on taking keys; OUT waits.
            TWriteLockHolder other(lock_gages ? fixture.gages_path() : fixture.checked_path());
            QTest::mouseClick(program.lend().OutButton, Qt::LeftButton);
            QCOMPARE(
                program.lend().ConfirmationLabel->text(),
                QStringLiteral("Waiting for the gages database, in use at another station..."));
            QVERIFY(!program.lend().OutButton->isEnabled());
            QTest::keyClicks(program.lend().ScanEdit, QStringLiteral("SN-"));
            QCOMPARE(program.lend().ScanEdit->text(), QStringLiteral("SN-"));
            QTRY_COMPARE_WITH_TIMEOUT(lend_rows(fixture),
                                      QStringList{"2|SN-2|J. Alvarez|R. Okafor"}, 10000);
            QVERIFY(other.released());
        }
        QVERIFY(program.lend().OutButton->isEnabled());
        QVERIFY(program.lend().ConfirmationLabel->text().startsWith(QStringLiteral("Lent 1 gage")));
        QCOMPARE(gage_states(fixture),
                 (QStringList{"1||0", "2|J. Alvarez|1", "3|G. Lindqvist|1", "4||0"}));
    }
}

void TestLend::window_offers_names_seen_before()
{
    // Holders in the gages table, workers of the lend log and of the returns.
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture);
    TDataFolderFixture::exec(fixture.checked_path(),
                             QStringLiteral("INSERT INTO Brenmoor (GageID, CheckInTime, GageUser, "
                                            "SerialNumber, HeldBy) VALUES (9, '2026-12-01 "
                                            "10:00:00', 'X', 'SN-9', 'E. Rossi')"));
    QCOMPARE(checkout(fixture, {"--worker", "K. Osei", "--user", operator_name, "2"}).status, 0);
    TLendProgram program(fixture);
    const auto *names =
        qobject_cast<QStringListModel *>(program.lend().WorkerEdit->completer()->model());
    QVERIFY(names);
    QCOMPARE(names->stringList(), (QStringList{"E. Rossi", "G. Lindqvist", "K. Osei"}));
    // Typed in part, in any case, a name is offered.
    QCompleter &completer = *program.lend().WorkerEdit->completer();
    completer.setCompletionPrefix(QStringLiteral("osei"));
    QCOMPARE(completer.currentCompletion(), QStringLiteral("K. Osei"));
}

// A lend warns of a gage due at the lab and still lends it: the lab may have
// extended the date. A date still ahead says nothing.
void TestLend::a_gage_due_for_calibration_is_lent_with_a_warning()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    add_gages(fixture);
    const QDate today = QDate::currentDate();
    TDataFolderFixture::exec(
        fixture.gages_path(),
        QStringLiteral("UPDATE GageMaster SET CalibrationDue = CASE Gage_ID "
                       "WHEN 1 THEN '%1' WHEN 2 THEN '%2' END")
            .arg(today.toString(Qt::ISODate), today.addDays(1).toString(Qt::ISODate)));
    const TAdminRun run =
        checkout(fixture, {"--worker", worker, "--user", operator_name, "1", "2"});
    QCOMPARE(run.status, 0);
    const QString notice = QStringLiteral("Due for calibration since %1: send SN-1 to the lab")
                               .arg(today.toString(Qt::ISODate));
    QVERIFY2(run.err.contains(QStringLiteral("warning: ") + notice), qPrintable(run.err));
    QVERIFY2(!run.err.contains(QLatin1String("SN-2")), qPrintable(run.err));
    QCOMPARE(lend_rows(fixture).size(), 2);

    TDataFolderFixture::exec(
        fixture.gages_path(),
        QStringLiteral("UPDATE GageMaster SET CheckedOut = 0 WHERE Gage_ID = 1"));
    TLendProgram program(fixture);
    program.lend().WorkerEdit->setText(worker);
    TMy::setNextAnswer(mrOk);
    program.scan_and_lend({QStringLiteral("SN-1")});
    QCOMPARE(TMy::lastShown().Title, QStringLiteral("Calibration Due"));
    QCOMPARE(TMy::lastShown().Body, notice);
    QVERIFY2(program.lend().ConfirmationLabel->text().endsWith(notice),
             qPrintable(program.lend().ConfirmationLabel->text()));
    QCOMPARE(lend_rows(fixture).size(), 3);
}

QUENBY_TEST_MAIN(TestLend)

#include "test_lend.moc"
