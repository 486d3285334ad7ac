/*
 * Qt Test cases that run the check-in window against a PostgreSQL store, each built from a
 * TStoreFixture and a TProgram that opens the program on the fixture's data folder. Two cases run
 * once per database layout: a gage checked in by another process before the Check In click, and a
 * server restart or stop between clicks. The other two check that a password in a database setting
 * is refused, at start-up and in the settings window, without the password ever being echoed.
 * Message boxes are answered with OK through TMy::setNextAnswer and read back with TMy::lastShown.
 */
#include "ProgramFixture.h"
#include "ServerFixture.h"
#include "TestMain.h"
#include "app/CheckInOpsUI.h"
#include "common/MymessageFMX.h"
#include "common/PlainMessage.h"
#include "data/DatabaseConnection.h"
#include "data/GageTable.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

// The operator differs from the other station's user, so logged rows can be told apart by name.
const QString operator_name = QStringLiteral("R. Okafor");

// The program over the fixture's data folder, with the operator's moves.
struct TProgram : TProgramFixture
{
    explicit TProgram(const TStoreFixture &store) : TProgramFixture(store.folder) {}

    // The name is appended as a new combo item and selected as the last index. click_row is called
    // with rows 1 to rowCount, unlike the 0-based indexes in listed_ids.
    void select_all_as(const QString &name) const
    {
        main().UserComboBox->addItem(name);
        main().UserComboBox->setCurrentIndex(main().UserComboBox->count() - 1);
        for (int row = 1; row <= module().GageMasterTable->rowCount(); ++row)
            click_row(row, Qt::ControlModifier);
    }

    // The ids come in table row order, so comparisons against this list also check the order.
    QList<qint64> listed_ids() const
    {
        QList<qint64> ids;
        const TGageTable &table = *module().GageMasterTable;
        for (int r = 0; r < table.rowCount(); ++r)
            ids << table.index(r, TGageTable::colGage_ID).data().toLongLong();
        return ids;
    }

    // Clicks a button and returns the message box it showed, answered with OK.
    static TMy::TShown answered_click(QAbstractButton *button)
    {
        // A sentinel box is shown first, so lastShown still returns it if the click shows no box.
        const QString none = QStringLiteral("(no box)");
        TMy::setNextAnswer(mrOk);
        show_msg(none, QString(), 0);
        TMy::setNextAnswer(mrOk);
        QTest::mouseClick(button, Qt::LeftButton);
        const TMy::TShown shown = TMy::lastShown();
        // A sentinel title means the click showed nothing, and the empty TShown lets callers
        // compare Title with QString().
        return shown.Title == none ? TMy::TShown() : shown;
    }
};

} // namespace

class TestPostgresWindow : public QObject
{
    Q_OBJECT

private slots:
    // Each test with a _data partner runs once for the one-database layout and once for the
    // two-database layout.
    void stale_row_gets_the_box_data();
    void stale_row_gets_the_box();
    void restart_and_outage_data();
    void restart_and_outage();
    void password_in_the_settings_file();
    void settings_window_refuses_a_password();
};

void TestPostgresWindow::stale_row_gets_the_box_data()
{
    QTest::addColumn<TLayout>("layout");
    QTest::newRow("one database") << TLayout::OneDatabase;
    QTest::newRow("two databases") << TLayout::TwoDatabases;
}

void TestPostgresWindow::stale_row_gets_the_box()
{
    QFETCH(TLayout, layout);

    TStoreFixture store(layout);
    for (const qint64 id : {4, 7, 9})
        store.add_gage(id);
    TProgram program(store);
    QCOMPARE(program.listed_ids(), (QList<qint64>{4, 7, 9}));
    program.select_all_as(operator_name);

    // Another station checks gage 7 in after this list was read.
    QProcess other;
    // The admin tool checks in gage 7 as K. Brennan on the same data folder. It gets up to 30 s
    // and must exit with 0.
    other.start(QStringLiteral(QUENBY_ADMIN),
                {QStringLiteral("--data-folder"), store.folder.folder(), QStringLiteral("checkin"),
                 QStringLiteral("--no-notify"), QStringLiteral("--user"),
                 QStringLiteral("K. Brennan"), QStringLiteral("7")});
    QVERIFY(other.waitForFinished(30000));
    QCOMPARE(other.exitCode(), 0);

    // All three selected gages are checked in, but only gage 7 is named in the box. Gages 4 and 9
    // are logged under the operator, 7 only under K. Brennan, all three are released, and the list
    // ends up empty.
    const TMy::TShown shown = TProgram::answered_click(program.main().CheckInButton);
    QCOMPARE(shown.Title, QStringLiteral("Gage Not Found"));
    QVERIFY2(shown.Body.startsWith(QStringLiteral("Gage ID: 7\n")) &&
                 shown.Body.contains(QStringLiteral("already checked in at another station")),
             qPrintable(shown.Body));
    // Gage 7 has the other station's row only.
    QCOMPARE(store.logged_ids(operator_name), (QList<qint64>{4, 9}));
    QCOMPARE(store.logged_ids(QStringLiteral("K. Brennan")), QList<qint64>{7});
    QCOMPARE(store.released_ids(), (QList<qint64>{4, 7, 9}));
    QCOMPARE(program.listed_ids(), QList<qint64>());
}

void TestPostgresWindow::restart_and_outage_data()
{
    QTest::addColumn<TLayout>("layout");
    QTest::newRow("one database") << TLayout::OneDatabase;
    QTest::newRow("two databases") << TLayout::TwoDatabases;
}

void TestPostgresWindow::restart_and_outage()
{
    QFETCH(TLayout, layout);

    TStoreFixture store(layout);
    for (const qint64 id : {4, 7, 9})
        store.add_gage(id);
    TProgram program(store);

    // A restart between two clicks goes unnoticed: the Refresh reconnects.
    QVERIFY(server_command("restart"));
    store.add_gage(12);
    QCOMPARE(TProgram::answered_click(program.main().RefreshButton).Title, QString());
    QCOMPARE(program.listed_ids(), (QList<qint64>{4, 7, 9, 12}));

    // So does a check-in: one row per gage, nothing doubled.
    QVERIFY(server_command("restart"));
    program.select_all_as(operator_name);
    QCOMPARE(TProgram::answered_click(program.main().CheckInButton).Title, QString());
    // Called without a name, this returns every logged row, so four ids here mean no gage was
    // logged twice.
    QCOMPARE(store.logged_ids(), (QList<qint64>{4, 7, 9, 12}));
    QCOMPARE(program.listed_ids(), QList<qint64>());

    // A server that is down: the Refresh says so in plain words, the list is
    // empty; once the server is back, the next Refresh shows the list.
    store.add_gage(15);
    // The server is started again before any check, because a failing QCOMPARE returns early and
    // would leave it stopped for later tests.
    QVERIFY(server_command("stop"));
    const TMy::TShown shown = TProgram::answered_click(program.main().RefreshButton);
    QVERIFY(server_command("start"));
    QCOMPARE(shown.Title, QStringLiteral("Database Server Not Reached"));
    QVERIFY2(shown.Body.contains(QStringLiteral("gages database")) &&
                 shown.Body.contains(QStringLiteral("cannot be reached")),
             qPrintable(shown.Body));
    QCOMPARE(program.listed_ids(), QList<qint64>());
    QCOMPARE(TProgram::answered_click(program.main().RefreshButton).Title, QString());
    // Only gage 15 shows, since 4, 7, 9 and 12 were checked in earlier in this test.
    QCOMPARE(program.listed_ids(), QList<qint64>{15});
}

void TestPostgresWindow::password_in_the_settings_file()
{
    TStoreFixture store;
    store.add_gage(4);
    // The copy leaves store.gages unchanged, because replace edits its string in place.
    const QString with_password =
        QString(store.gages).replace(QStringLiteral("quenby@"), QStringLiteral("quenby:s3cret@"));
    save_database_paths(with_password, store.checked);

    // At start-up the plain message names the place for passwords; nothing opens.
    TPlainMessageCapture messages;
    TProgram program(store);
    QCOMPARE(messages.texts().size(), 1);
    const QString text = messages.texts().value(0);
    QVERIFY2(text.contains(QStringLiteral("~/.pgpass")) && text.contains(QStringLiteral("gages")) &&
                 !text.contains(QStringLiteral("s3cret")),
             qPrintable(text));
    QVERIFY(!program.module().GagesConnection->Connected());
    QCOMPARE(program.listed_ids(), QList<qint64>());
}

void TestPostgresWindow::settings_window_refuses_a_password()
{
    TStoreFixture store;
    TProgram program(store);
    // The settings file bytes are kept, so they can be compared after the refused save.
    const QString ini = settings_file_path();
    QFile file(ini);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    TSettingsForm &form = program.settings();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.CheckedDatabaseEdit->setText(store.checked + QStringLiteral("?password=s3cret"));
    const TMy::TShown shown = TProgram::answered_click(form.SaveButton);
    QCOMPARE(shown.Title, QStringLiteral("Database Setting Not Saved"));
    QVERIFY2(shown.Body.contains(QStringLiteral("~/.pgpass")) &&
                 shown.Body.contains(QStringLiteral("Nothing was saved")) &&
                 !shown.Body.contains(QStringLiteral("s3cret")),
             qPrintable(shown.Body));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file must be unchanged byte for byte, and the form must stay open after the refusal.
    QCOMPARE(file.readAll(), before);
    QVERIFY(form.isVisible());
    form.hide();
}

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QUENBY_TEST_MAIN(TestPostgresWindow)
#include "test_postgres_window.moc"
