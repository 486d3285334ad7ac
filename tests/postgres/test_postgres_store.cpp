#include "ServerFixture.h"
#include "TestMain.h"
#include "data/DataUnit.h"
#include "data/DatabaseConnection.h"
#include "data/GageCheckIn.h"
#include "data/GageTable.h"
#include "data/ServerSetting.h"
#include "data/StoreDetection.h"
#include "data/WriteTransaction.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <algorithm>
#include <csignal>
#include <random>
#include <thread>

namespace {

const QString operator_name = QStringLiteral("R. Okafor");

struct TToolRun
{
    int status = -1;
    bool killed = false;
    QString out;
    QString err;
};

QStringList admin_arguments(const TStoreFixture &store, const QStringList &arguments)
{
    return QStringList{QStringLiteral("--data-folder"), store.folder.folder()} + arguments;
}

// Runs quenby-admin on the fixture's data folder, optionally under a wrapper
// (strace) that goes first on the command line.
TToolRun run_tool(const TStoreFixture &store, const QStringList &arguments,
                  const QStringList &wrapper = {})
{
    QProcess tool;
    QStringList command = wrapper;
    command << QStringLiteral(QUENBY_ADMIN) << admin_arguments(store, arguments);
    tool.start(command.takeFirst(), command);
    tool.waitForFinished(120000);
    return {tool.exitCode(), tool.exitStatus() == QProcess::CrashExit,
            QString::fromUtf8(tool.readAllStandardOutput()),
            QString::fromUtf8(tool.readAllStandardError())};
}

QStringList checkin_arguments(const QString &user, const QList<qint64> &ids)
{
    QStringList arguments{QStringLiteral("checkin"), QStringLiteral("--no-notify"),
                          QStringLiteral("--user"), user};
    for (const qint64 id : ids)
        arguments << QString::number(id);
    return arguments;
}

// The lines of output that say "ID word...", as ids.
QList<qint64> printed(const QString &out, const QString &word)
{
    QList<qint64> ids;
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.section(QLatin1Char(' '), 1) == word)
            ids << line.section(QLatin1Char(' '), 0, 0).toLongLong();
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

QList<qint64> sorted(QList<qint64> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

QList<qint64> range(qint64 first, qint64 last)
{
    QList<qint64> ids;
    for (qint64 id = first; id <= last; ++id)
        ids << id;
    return ids;
}

// Notes of log rows that a check-in stored in two transactions has not yet
// given the log.
int pending_notes(const TStoreFixture &store)
{
    const bool server = store.gages.startsWith(QLatin1String("postgresql://"));
    if (store
            .on_gages(server ? QStringLiteral("SELECT count(*) FROM information_schema.tables "
                                              "WHERE table_name = 'quenbyoutbox'")
                             : QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = "
                                              "'QuenbyOutbox'"))
            .value(0)
            .toInt() == 0)
        return 0;
    return store.on_gages(QStringLiteral("SELECT count(*) FROM QuenbyOutbox")).value(0).toInt();
}

// Opens the data module as quenby-admin does, which first finishes what a
// check-in that stopped between its commits left.
void recover(const TStoreFixture &)
{
    TDataModule1 data;
    data.Open(false);
    QVERIFY2(data.PendingNotice().isEmpty(), qPrintable(data.PendingNotice()));
}

// The fault and text a data module's opening fails with.
EDatabaseError opening_error(const QString &gages, const QString &checked)
{
    save_database_paths(gages, checked);
    TDataModule1 data;
    try {
        data.Open(false);
    } catch (const EDatabaseError &error) {
        return error;
    }
    return EDatabaseError(QStringLiteral("opened"));
}

} // namespace

class TestPostgresStore : public QObject
{
    Q_OBJECT

private slots:
    void settings_taken_apart_data();
    void settings_taken_apart();
    void settings_refused_data();
    void settings_refused();
    void connection_faults_data();
    void connection_faults();
    void password_from_pgpass();
    void init_makes_the_tables_data();
    void init_makes_the_tables();
    void demo_and_list();
    void list_shows_listed_gages();
    void station_checkout_lends_a_gage();
    void checkin_tool_data();
    void checkin_tool();
    void history_of_a_gage();
    void concurrent_checkins_data();
    void concurrent_checkins();
    void killed_checkins_data();
    void killed_checkins();
    void busy_rows_are_waited_for_then_refused();
    void failed_transaction_start_leaves_no_transaction();
    void server_restart_reconnects_data();
    void server_restart_reconnects();
    void connection_lost_at_commit();
};

void TestPostgresStore::settings_taken_apart_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("options");

    QTest::newRow("socket folder") << "postgresql://quenby@%2Frun%2Fpostgresql/crib"
                                   << "/run/postgresql" << -1 << "crib"
                                   << "quenby"
                                   << "";
    QTest::newRow("host, port, sslmode")
        << "postgres://ann@db.example:6543/gages?sslmode=verify-full"
        << "db.example" << 6543 << "gages"
        << "ann"
        << "sslmode=verify-full";
    QTest::newRow("IPv6 address") << "postgresql://ann@[2001:db8::5]:5433/gages"
                                  << "2001:db8::5" << 5433 << "gages"
                                  << "ann"
                                  << "";
    QTest::newRow("host and port as options")
        << "postgresql://ann@/gages?host=/run/pg&port=5433&application_name=crib%20two"
        << "/run/pg" << 5433 << "gages"
        << "ann"
        << "application_name=crib two";
    QTest::newRow("libpq's defaults") << "postgresql://"
                                      << "" << -1 << ""
                                      << ""
                                      << "";
}

void TestPostgresStore::settings_taken_apart()
{
    QFETCH(QString, setting);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, database);
    QFETCH(QString, user);
    QFETCH(QString, options);

    QCOMPARE(detect_store(setting), TStoreKind::PostgreSQL);
    QCOMPARE(refused_setting(setting), QString());
    const TServerSetting server = parse_server_setting(setting);
    QCOMPARE(server.host, host);
    QCOMPARE(server.port, port);
    QCOMPARE(server.database, database);
    QCOMPARE(server.user, user);
    QStringList pairs;
    for (const auto &[key, value] : server.options)
        pairs << key + QLatin1Char('=') + value;
    QCOMPARE(pairs.join(QLatin1Char('&')), options);
}

void TestPostgresStore::settings_refused_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("words");

    const QString pgpass = QStringLiteral("~/.pgpass");
    QTest::newRow("password after the user") << "postgresql://bob:s3cret@db.example/crib" << pgpass;
    QTest::newRow("password option")
        << "postgresql://bob@db.example/crib?password=s3cret" << pgpass;
    QTest::newRow("password of the key file")
        << "postgresql://bob@db.example/crib?sslmode=require&sslpassword=s3cret" << pgpass;
    QTest::newRow("unknown option") << "postgresql://bob@db.example/crib?options=-cwork_mem%3D1"
                                    << "does not know the option \"options\"";
    QTest::newRow("port out of range") << "postgresql://bob@db.example:99999/crib"
                                       << "not a number from 1 to 65535";
    QTest::newRow("several servers") << "postgresql://bob@db1,db2/crib"
                                     << "several servers";
    QTest::newRow("open IPv6 address") << "postgresql://bob@[2001:db8::5/crib"
                                       << "closing";
    QTest::newRow("semicolon in a value")
        << "postgresql://bob@db.example/crib?application_name=a;password=s3cret"
        << "\";\"";
}

void TestPostgresStore::settings_refused()
{
    QFETCH(QString, setting);
    QFETCH(QString, words);

    const QString refusal = refused_setting(setting);
    QVERIFY2(refusal.contains(words), qPrintable(refusal));

    // The program opens nothing, says why in plain words, and never shows the secret.
    TStoreFixture store;
    const EDatabaseError error = opening_error(store.gages, setting);
    QCOMPARE(error.fault(), TDatabaseFault::BadSetting);
    QVERIFY2(error.text().contains(words), qPrintable(error.text()));
    QVERIFY2(error.text().contains(QStringLiteral("checked-out database")),
             qPrintable(error.text()));
    QVERIFY2(!error.text().contains(QStringLiteral("s3cret")), qPrintable(error.text()));
    QCOMPARE(error.title(), QStringLiteral("Database Not Usable"));

    // quenby-admin as well, with nothing written.
    store.add_gage(1);
    save_database_paths(store.gages, setting);
    const TToolRun run = run_tool(store, checkin_arguments(operator_name, {1}));
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains(words) && !run.err.contains(QStringLiteral("s3cret")),
             qPrintable(run.err));
    QCOMPARE(store.out_ids(), QList<qint64>{1});
}

void TestPostgresStore::connection_faults_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("password_file"); // content of PGPASSFILE
    QTest::addColumn<TDatabaseFault>("fault");
    QTest::addColumn<QString>("words");

    QTest::newRow("no such database") << server_setting(QStringLiteral("no_such_crib")) << ""
                                      << TDatabaseFault::Missing << "has no such database";
    QTest::newRow("no such role") << server_setting(QStringLiteral("postgres"),
                                                    QStringLiteral("nobody_here"))
                                  << "" << TDatabaseFault::LoginRefused << "~/.pgpass";
    QTest::newRow("no password for a role that needs one")
        << server_setting(QStringLiteral("postgres"), QStringLiteral("quenby_secret")) << ""
        << TDatabaseFault::LoginRefused << "~/.pgpass";
    QTest::newRow("wrong password in the password file")
        << server_setting(QStringLiteral("postgres"), QStringLiteral("quenby_secret"))
        << "*:*:*:quenby_secret:not-it\n"
        << TDatabaseFault::LoginRefused << "password authentication failed";
    QTest::newRow("a reject rule for the role")
        << server_setting(QStringLiteral("postgres"), QStringLiteral("quenby_rejected")) << ""
        << TDatabaseFault::LoginRefused << "refused the login";
    QTest::newRow("no server in the socket folder")
        << "postgresql://quenby@%2Fnonexistent%2Fquenby/crib"
        << "" << TDatabaseFault::Unreachable << "cannot be reached";
    // The test's network namespace has no interface up.
    QTest::newRow("no route to the host")
        << "postgresql://quenby@127.0.0.1:5432/crib?connect_timeout=2"
        << "" << TDatabaseFault::Unreachable << "cannot be reached";
}

void TestPostgresStore::connection_faults()
{
    QFETCH(QString, setting);
    QFETCH(QString, password_file);
    QFETCH(TDatabaseFault, fault);
    QFETCH(QString, words);

    QTemporaryFile passwords;
    QVERIFY(passwords.open());
    passwords.write(password_file.toUtf8());
    passwords.flush();
    qputenv("PGPASSFILE", QFile::encodeName(passwords.fileName()));

    TDatabaseConnection connection(QStringLiteral("FaultConnection"),
                                   QStringLiteral("gages database"));
    connection.Database = setting;
    try {
        connection.Open();
        QFAIL("opened");
    } catch (const EDatabaseError &error) {
        QVERIFY2(error.fault() == fault, qPrintable(error.text()));
        QVERIFY2(error.text().contains(words), qPrintable(error.text()));
        QVERIFY2(error.text().contains(QStringLiteral("gages database")), qPrintable(error.text()));
    }
    QVERIFY(!connection.Connected());
    qunsetenv("PGPASSFILE");
}

void TestPostgresStore::password_from_pgpass()
{
    // The role gets the tables of a database of its own; its password is in
    // PGPASSFILE and nowhere in the settings.
    TServerDatabases database(1);
    store_exec(database.setting(0), QStringLiteral("GRANT ALL ON SCHEMA public TO quenby_secret"));
    QTemporaryFile passwords;
    QVERIFY(passwords.open());
    passwords.write("*:*:*:quenby_secret:gage-crib\n");
    passwords.flush();
    qputenv("PGPASSFILE", QFile::encodeName(passwords.fileName()));

    TDataFolderFixture folder;
    const QString setting = server_setting(database.name(0), QStringLiteral("quenby_secret"));
    save_database_paths(setting, setting);
    create_gage_databases(setting, setting);
    store_exec(database.setting(0),
               QStringLiteral("INSERT INTO GageMaster (Gage_ID, GageSN, GageUser, CheckedOut) "
                              "VALUES (5, 'SN-5', 'B. Nguyen', 1)"));
    {
        TDataModule1 data;
        data.Open();
        data.GageMasterTable->TakeIn();
        QCOMPARE(data.GageMasterTable->RecordCount(), 1);
        QCOMPARE(check_in_gages(data, {5}, operator_name).outcomes.front().result,
                 TGageTable::TRelease::Released);
    }
    QCOMPARE(store_exec(database.setting(0), QStringLiteral("SELECT GageUser FROM Brenmoor")),
             QVariantList{operator_name});
    qunsetenv("PGPASSFILE");
}

void TestPostgresStore::init_makes_the_tables_data()
{
    QTest::addColumn<TLayout>("layout");
    QTest::newRow("one database") << TLayout::OneDatabase;
    QTest::newRow("two databases") << TLayout::TwoDatabases;
    QTest::newRow("gages in an SQLite file") << TLayout::SQLiteGages;
    QTest::newRow("log in an SQLite file") << TLayout::SQLiteLog;
}

void TestPostgresStore::init_makes_the_tables()
{
    QFETCH(TLayout, layout);

    TStoreFixture store(layout, false);
    const TToolRun made = run_tool(store, {QStringLiteral("init")});
    QVERIFY2(made.status == 0, qPrintable(made.err));
    QCOMPARE(made.out, QStringLiteral("created %1\ncreated %2\n").arg(store.gages, store.checked));
    // No folder is made for a server setting.
    QCOMPARE(QDir(store.folder.folder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList());

    const auto column_types = [](const QString &setting, const char *table) {
        QStringList types;
        for (const QVariant &column :
             store_exec(setting,
                        QStringLiteral("SELECT lower(column_name) || ' ' || data_type FROM "
                                       "information_schema.columns WHERE table_name = ? ORDER BY "
                                       "ordinal_position"),
                        {QLatin1String(table)}))
            types << column.toString();
        return types;
    };
    if (store.gages.startsWith(QLatin1String("postgresql://"))) {
        QCOMPARE(
            column_types(store.gages, "gagemaster"),
            (QStringList{"gage_id bigint", "gagesn text", "gageuser text", "gagedescription text",
                         "gagetype text", "checkedoutdate timestamp with time zone",
                         "checkedout integer", "active integer", "calibrationdue date"}));
        // The list's index holds only the checked-out gages, with every listed column.
        const QString index = store
                                  .on_gages(QStringLiteral("SELECT indexdef FROM pg_indexes "
                                                           "WHERE indexname = 'gagemaster_list'"))
                                  .value(0)
                                  .toString();
        QVERIFY2(index.contains(
                     QStringLiteral("(gage_id) INCLUDE (checkedout, active, gagesn, "
                                    "gageuser, gagedescription, gagetype, "
                                    "checkedoutdate, calibrationdue) WHERE (checkedout = 1)")),
                 qPrintable(index));
        // And the list's query is answered from it alone.
        store.on_gages(QStringLiteral("INSERT INTO GageMaster (Gage_ID, GageSN, GageUser, "
                                      "CheckedOut) SELECT g, 'SN-' || g, 'B. Nguyen', "
                                      "CASE WHEN g % 100 = 0 THEN 1 ELSE 0 END FROM "
                                      "generate_series(1, 2000) AS g"));
        store.on_gages(QStringLiteral("VACUUM ANALYZE GageMaster"));
        QStringList plan;
        for (const QVariant &line : store.on_gages(
                 QStringLiteral("EXPLAIN SELECT GageSN,GageUser,GageDescription,GageType,"
                                "CheckedOutDate,Gage_ID FROM GageMaster WHERE CheckedOut = 1 "
                                "AND Active <> 0 ORDER BY Gage_ID")))
            plan << line.toString();
        QVERIFY2(plan.join(QLatin1Char('\n'))
                     .contains(QStringLiteral("Index Only Scan using "
                                              "gagemaster_list")),
                 qPrintable(plan.join(QLatin1Char('\n'))));
    }
    if (store.checked.startsWith(QLatin1String("postgresql://")))
        QCOMPARE(column_types(store.checked, "brenmoor"),
                 (QStringList{"id bigint", "gageid bigint", "checkintime timestamp with time zone",
                              "gageuser text", "serialnumber text", "heldby text",
                              "checkedoutdate timestamp with time zone"}));

    // A second init overwrites nothing.
    store.add_gage(4294967297);
    const TToolRun again = run_tool(store, {QStringLiteral("init")});
    QCOMPARE(again.status, 1);
    QVERIFY2(again.err.contains(QStringLiteral("Will not overwrite existing")),
             qPrintable(again.err));
    QVERIFY(store
                .on_gages(QStringLiteral("SELECT count(*) FROM GageMaster WHERE Gage_ID = "
                                         "4294967297"))
                .value(0)
                .toInt() == 1);
}

void TestPostgresStore::demo_and_list()
{
    TStoreFixture store(TLayout::OneDatabase, false);
    const TToolRun demo =
        run_tool(store, {QStringLiteral("demo"), QStringLiteral("--gages"), QStringLiteral("500")});
    QVERIFY2(demo.status == 0, qPrintable(demo.err));
    const TToolRun list = run_tool(store, {QStringLiteral("list")});
    QVERIFY2(list.status == 0, qPrintable(list.err));
    const QStringList lines = list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0),
             QStringLiteral("GageSN,GageUser,GageDescription,GageType,CheckedOutDate,Gage_ID"));
    const QVariantList listed = store.on_gages(
        QStringLiteral("SELECT Gage_ID FROM GageMaster WHERE CheckedOut = 1 AND Active <> 0 "
                       "ORDER BY Gage_ID"));
    QVERIFY(listed.size() > 20);
    QCOMPARE(lines.size(), listed.size() + 1);
    static const QRegularExpression row(QStringLiteral(
        "^[A-Z]{3}-\\d{6},[^,]+,[^,]+,[^,]+,\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,(\\d+)$"));
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const QRegularExpressionMatch match = row.match(lines[i + 1]);
        QVERIFY2(match.hasMatch(), qPrintable(lines[i + 1]));
        QCOMPARE(match.captured(1).toLongLong(), listed[i].toLongLong());
    }
}

void TestPostgresStore::list_shows_listed_gages()
{
    TStoreFixture store;
    store.add_gage(9223372036854775806);
    store.add_gage(4294967297, QStringLiteral("Müller, \"Jo\""));
    store.add_gage(5, QStringLiteral("B. Nguyen"), 1, 0); // out of service
    store.add_gage(7, QString(), 0);                      // in the crib
    store.add_gage(3);
    const TToolRun list = run_tool(store, {QStringLiteral("list")});
    QVERIFY2(list.status == 0, qPrintable(list.err));
    QCOMPARE(list.out,
             QStringLiteral("GageSN,GageUser,GageDescription,GageType,CheckedOutDate,Gage_ID\n"
                            "SN-3,G. Lindqvist,Digital caliper 0-150 mm,Caliper,2026-11-02 "
                            "08:15:00,3\n"
                            "SN-4294967297,\"Müller, \"\"Jo\"\"\",Digital caliper 0-150 mm,"
                            "Caliper,2026-11-02 08:15:00,4294967297\n"
                            "SN-9223372036854775806,G. Lindqvist,Digital caliper 0-150 mm,"
                            "Caliper,2026-11-02 08:15:00,9223372036854775806\n"));
}

void TestPostgresStore::station_checkout_lends_a_gage()
{
    TStoreFixture store;
    store.add_gage(4294967297, QString(), 0);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const TToolRun lent = run_tool(store, {QStringLiteral("station"), QStringLiteral("checkout"),
                                           QStringLiteral("--user"), QStringLiteral("K. Brennan"),
                                           QStringLiteral("4294967297")});
    QVERIFY2(lent.status == 0, qPrintable(lent.err));
    QVERIFY(lent.out.startsWith(QStringLiteral("4294967297 checked out to K. Brennan\n")));
    QCOMPARE(store.out_ids(), QList<qint64>{4294967297});
    const QDateTime since = store.on_gages(QStringLiteral("SELECT CheckedOutDate FROM GageMaster"))
                                .value(0)
                                .toDateTime();
    QVERIFY(since >= before && since <= QDateTime::currentDateTime().addSecs(1));

    const TToolRun list = run_tool(store, {QStringLiteral("list")});
    QVERIFY2(list.out.contains(QStringLiteral(",K. Brennan,")) &&
                 list.out.contains(since.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
             qPrintable(list.out));
}

void TestPostgresStore::checkin_tool_data()
{
    QTest::addColumn<TLayout>("layout");
    QTest::addColumn<QList<qint64>>("ids");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QList<qint64>>("logged"); // in the order written

    // Out: 1, 2, 3, 2^32 + 1 and 2^63 - 2; 5 is out of service, 7 in the crib.
    const qint64 big = 4294967297, huge = 9223372036854775806;
    const struct
    {
        const char *name;
        QList<qint64> ids;
        int status;
        const char *output;
        QList<qint64> logged;
    } cases[] = {
        {"every gage found", {3, 1}, 0, "3 checked in\n1 checked in\n", {3, 1}},
        {"not found between", {99, 1, 98}, 1, "99 not found\n1 checked in\n98 not found\n", {1}},
        {"64-bit ids",
         {big, huge},
         0,
         "4294967297 checked in\n9223372036854775806 checked in\n",
         {big, huge}},
        {"in the crib, out of service",
         {7, 5, 2},
         1,
         "7 already checked in\n5 not found\n2 checked in\n",
         {2}},
        {"the same id twice", {1, 1}, 1, "1 checked in\n1 already checked in\n", {1}},
    };
    const struct
    {
        const char *name;
        TLayout layout;
    } layouts[] = {
        {"one database", TLayout::OneDatabase},
        {"two databases", TLayout::TwoDatabases},
        {"SQLite gages", TLayout::SQLiteGages},
        {"SQLite log", TLayout::SQLiteLog},
    };
    for (const auto &layout : layouts) {
        for (const auto &c : cases)
            QTest::addRow("%s, %s", layout.name, c.name)
                << layout.layout << c.ids << c.status << QString::fromUtf8(c.output) << c.logged;
    }
}

void TestPostgresStore::checkin_tool()
{
    QFETCH(TLayout, layout);
    QFETCH(QList<qint64>, ids);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(QList<qint64>, logged);

    TStoreFixture store(layout);
    for (const qint64 id :
         {qint64(1), qint64(2), qint64(3), qint64(4294967297), qint64(9223372036854775806)})
        store.add_gage(id);
    store.add_gage(5, QStringLiteral("B. Nguyen"), 1, 0);
    store.add_gage(7, QString(), 0);
    const QList<qint64> out_before = store.out_ids();

    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const TToolRun run = run_tool(store, checkin_arguments(operator_name, ids));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    QCOMPARE(run.status, status);
    QCOMPARE(run.out, output);
    // Nothing from the driver after a check-in that went through.
    if (status == 0)
        QCOMPARE(run.err, QString());

    // A log row for each release and for nothing else, with its serial and time.
    QCOMPARE(store.logged_ids(), logged);
    QCOMPARE(store.released_ids(), sorted(logged + QList<qint64>{7}));
    QList<qint64> still_out = out_before;
    still_out.removeIf([&](qint64 id) { return logged.contains(id); });
    QCOMPARE(store.out_ids(), still_out);
    const QVariantList serials =
        store.on_log(QStringLiteral("SELECT SerialNumber FROM Brenmoor ORDER BY ID"));
    const QVariantList times =
        store.on_log(QStringLiteral("SELECT CheckInTime FROM Brenmoor ORDER BY ID"));
    for (qsizetype i = 0; i < logged.size(); ++i) {
        QCOMPARE(serials[i].toString(), QStringLiteral("SN-%1").arg(logged[i]));
        const QDateTime time =
            times[i].typeId() == QMetaType::QDateTime
                ? times[i].toDateTime()
                : QDateTime::fromString(times[i].toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVERIFY2(time >= before && time <= after, qPrintable(times[i].toString()));
    }
    QCOMPARE(pending_notes(store), 0);
}

void TestPostgresStore::history_of_a_gage()
{
    TStoreFixture store;
    store.add_gage(3); // held by G. Lindqvist since 2026-11-02 08:15:00
    QCOMPARE(run_tool(store, checkin_arguments(operator_name, {3})).status, 0);
    const TToolRun lent = run_tool(store, {QStringLiteral("station"), QStringLiteral("checkout"),
                                           QStringLiteral("--user"), QStringLiteral("K. Brennan"),
                                           QStringLiteral("3")});
    QVERIFY2(lent.status == 0, qPrintable(lent.err));
    QCOMPARE(run_tool(store, checkin_arguments(QStringLiteral("S. Meyer"), {3})).status, 0);
    // Lent at a counter, then returned: the history names who lent it.
    const TToolRun at_counter = run_tool(
        store, {QStringLiteral("checkout"), QStringLiteral("--no-notify"),
                QStringLiteral("--worker"), QStringLiteral("J. Alvarez"), QStringLiteral("--user"),
                QStringLiteral("P. Lendl"), QStringLiteral("3")});
    QVERIFY2(at_counter.status == 0, qPrintable(at_counter.err));
    QCOMPARE(at_counter.out, QStringLiteral("3 SN-3 lent to J. Alvarez\n"));
    QCOMPARE(run_tool(store, checkin_arguments(QStringLiteral("S. Meyer"), {3})).status, 0);

    const TToolRun history =
        run_tool(store, {QStringLiteral("history"), QStringLiteral("--gage"), QStringLiteral("3")});
    QVERIFY2(history.status == 0, qPrintable(history.err));
    const QStringList lines = history.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QStringLiteral("CheckInTime,GageID,SerialNumber,GageDescription,GageType,"
                                      "Operator,Worker,CheckedOutDate,LentBy"));
    // Oldest first: who returned it, who had it and since when, in local
    // time, and who lent it where a counter did.
    QVERIFY2(lines[1].endsWith(QStringLiteral(",3,SN-3,Digital caliper 0-150 mm,Caliper,") +
                               operator_name +
                               QStringLiteral(",G. Lindqvist,2026-11-02 08:15:00,")),
             qPrintable(lines[1]));
    QVERIFY2(lines[2].contains(QStringLiteral(",S. Meyer,K. Brennan,")) &&
                 lines[2].endsWith(QLatin1Char(',')),
             qPrintable(lines[2]));
    QVERIFY2(lines[3].contains(QStringLiteral(",S. Meyer,J. Alvarez,")) &&
                 lines[3].endsWith(QStringLiteral(",P. Lendl")),
             qPrintable(lines[3]));
}

void TestPostgresStore::concurrent_checkins_data()
{
    QTest::addColumn<TLayout>("layout");
    QTest::newRow("one database") << TLayout::OneDatabase;
    QTest::newRow("two databases") << TLayout::TwoDatabases;
}

void TestPostgresStore::concurrent_checkins()
{
    QFETCH(TLayout, layout);

    TStoreFixture store(layout);
    const QList<qint64> all = range(1, 300);
    store.on_gages(QStringLiteral("INSERT INTO GageMaster (Gage_ID, GageSN, GageUser, "
                                  "CheckedOut) SELECT g, 'SN-' || g, 'B. Nguyen', 1 FROM "
                                  "generate_series(1, 300) AS g"));

    // Six stations check in overlapping halves of the gages, each in an order of its own.
    std::mt19937 random(12);
    constexpr int stations = 6;
    QList<qint64> asked[stations];
    std::vector<std::unique_ptr<QProcess>> tools;
    for (int s = 0; s < stations; ++s) {
        QList<qint64> shuffled = all;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        asked[s] = shuffled.mid(0, 150);
        tools.push_back(std::make_unique<QProcess>());
        tools.back()->start(
            QStringLiteral(QUENBY_ADMIN),
            admin_arguments(store,
                            checkin_arguments(QStringLiteral("Station %1").arg(s), asked[s])));
    }
    QList<qint64> union_of_asked;
    int released_by_all = 0;
    for (int s = 0; s < stations; ++s) {
        QProcess &tool = *tools[size_t(s)];
        QVERIFY(tool.waitForFinished(120000));
        const QString out = QString::fromUtf8(tool.readAllStandardOutput());
        const QString err = QString::fromUtf8(tool.readAllStandardError());
        const QList<qint64> checked_in = printed(out, QStringLiteral("checked in"));
        const QList<qint64> already = printed(out, QStringLiteral("already checked in"));
        // Every id answered once, and each station logged exactly what it printed.
        QVERIFY2(checked_in.size() + already.size() == asked[s].size(),
                 qPrintable(err.split(QLatin1Char('\n'))
                                .filter(QStringLiteral("quenby-admin:"))
                                .join(QLatin1Char('\n'))));
        QCOMPARE(sorted(store.logged_ids(QStringLiteral("Station %1").arg(s))), checked_in);
        QCOMPARE(tool.exitCode(), already.isEmpty() ? 0 : 1);
        released_by_all += int(checked_in.size());
        for (const qint64 id : asked[s])
            if (!union_of_asked.contains(id))
                union_of_asked << id;
    }
    // Each gage asked for was released once and logged once.
    QCOMPARE(store.released_ids(), sorted(union_of_asked));
    QCOMPARE(sorted(store.logged_ids()), sorted(union_of_asked));
    QCOMPARE(released_by_all, int(union_of_asked.size()));
    QCOMPARE(pending_notes(store), 0);
}

void TestPostgresStore::killed_checkins_data()
{
    QTest::addColumn<TLayout>("layout");
    QTest::newRow("one database") << TLayout::OneDatabase;
    QTest::newRow("two databases") << TLayout::TwoDatabases;
}

void TestPostgresStore::killed_checkins()
{
    QFETCH(TLayout, layout);

    TStoreFixture store(layout);
    const QList<qint64> all = range(1, 1000);
    const QString fill = QStringLiteral(
        "INSERT INTO GageMaster (Gage_ID, GageSN, GageUser, CheckedOut) SELECT g, 'SN-' || g, "
        "'B. Nguyen', 1 FROM generate_series(1, 1000) AS g");
    store.on_gages(fill);

    // After each trial, and the recovery that the next check-in would run:
    // a gage is released exactly when this trial logged it, once.
    int trial = 0;
    int killed = 0;
    const auto check_trial = [&](const TToolRun &run) {
        const QString user = QStringLiteral("Trial %1").arg(trial);
        store.wait_for_other_sessions();
        recover(store);
        const QList<qint64> logged = store.logged_ids(user);
        QCOMPARE(sorted(logged), store.released_ids());
        QCOMPARE(QSet<qint64>(logged.begin(), logged.end()).size(), logged.size());
        QCOMPARE(pending_notes(store), 0);
        if (run.killed) {
            ++killed;
        } else {
            // What a run that ended printed is what is stored.
            QVERIFY2(run.status == 0, qPrintable(run.err));
            QCOMPARE(store.released_ids(), all);
        }
        // Every gage out again for the next trial.
        store.on_gages(QStringLiteral("UPDATE GageMaster SET CheckedOut = 1, GageUser = "
                                      "'B. Nguyen'"));
        ++trial;
    };
    const auto arguments = [&] {
        return checkin_arguments(QStringLiteral("Trial %1").arg(trial), all);
    };

    // Whole runs, to know how long one takes.
    qint64 whole_ms = std::numeric_limits<qint64>::max();
    for (int i = 0; i < 2; ++i) {
        QElapsedTimer clock;
        clock.start();
        check_trial(run_tool(store, arguments()));
        whole_ms = std::min(whole_ms, clock.elapsed());
    }
    qInfo("a whole run takes %lld ms", whole_ms);

    // SIGKILL at seeded random instants across the run.
    std::mt19937 random(20261213);
    std::uniform_int_distribution<qint64> instant(0, whole_ms);
    for (int i = 0; i < 24; ++i) {
        QProcess tool;
        tool.start(QStringLiteral(QUENBY_ADMIN), admin_arguments(store, arguments()));
        QVERIFY(tool.waitForStarted());
        std::this_thread::sleep_for(std::chrono::milliseconds(instant(random)));
        ::kill(pid_t(tool.processId()), SIGKILL);
        QVERIFY(tool.waitForFinished(60000));
        check_trial({tool.exitCode(), tool.exitStatus() == QProcess::CrashExit,
                     QString::fromUtf8(tool.readAllStandardOutput()),
                     QString::fromUtf8(tool.readAllStandardError())});
    }

    // The instants that matter: the process dies just before each COMMIT
    // leaves it, and just after (its answer not yet read). strace counts the
    // sends and reads of a whole run to find them.
    QTemporaryDir traces;
    const QString trace_file = traces.filePath(QStringLiteral("run.trace"));
    const TToolRun traced =
        run_tool(store, arguments(),
                 {QStringLiteral("strace"), QStringLiteral("-qq"), QStringLiteral("-e"),
                  QStringLiteral("trace=sendto,recvfrom"), QStringLiteral("-s"),
                  QStringLiteral("24"), QStringLiteral("-o"), trace_file});
    check_trial(traced);
    QFile trace(trace_file);
    QVERIFY(trace.open(QIODevice::ReadOnly));
    int sends = 0, reads = 0;
    QStringList injections;
    for (const QByteArray &line : trace.readAll().split('\n')) {
        if (line.startsWith("recvfrom("))
            ++reads;
        if (!line.startsWith("sendto("))
            continue;
        ++sends;
        if (line.contains("COMMIT\\0")) {
            injections
                << QStringLiteral("inject=sendto:error=EPIPE:signal=KILL:when=%1").arg(sends)
                << QStringLiteral("inject=recvfrom:error=EIO:signal=KILL:when=%1").arg(reads + 1);
        }
    }
    // One COMMIT on one database; on two, the releases with their notes, the
    // log rows, and the removal of the notes.
    QCOMPARE(injections.size(), layout == TLayout::OneDatabase ? 2 : 6);
    for (const QString &injection : injections) {
        const TToolRun run =
            run_tool(store, arguments(),
                     {QStringLiteral("strace"), QStringLiteral("-qq"), QStringLiteral("-o"),
                      QStringLiteral("/dev/null"), QStringLiteral("-e"), injection});
        // strace ends as its tracee did, or with 128 + the signal.
        check_trial({run.status, run.killed || run.status == 128 + SIGKILL, run.out, run.err});
        if (QTest::currentTestFailed())
            qWarning("at %s", qPrintable(injection));
    }
    // Most trials end killed; a run that was quicker than the instant is checked whole.
    qInfo("%d of %d trials killed", killed, trial);
    QVERIFY(killed >= 12);
}

void TestPostgresStore::failed_transaction_start_leaves_no_transaction()
{
    TStoreFixture store;
    store.add_gage(7);
    TDatabaseConnection connection(QStringLiteral("TransactionConnection"),
                                   QStringLiteral("gages database"));
    connection.Database = store.gages;
    connection.Open();
    // Begun, then its table lock refused: what follows runs outside any
    // transaction, not in one the server has aborted.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError,
                             TWriteTransaction(connection, QStringLiteral("NoSuchTable")));
    TWriteTransaction transaction(connection, QStringLiteral("GageMaster"));
    QSqlQuery retire(connection.db());
    QVERIFY2(retire.exec(QStringLiteral("UPDATE GageMaster SET Active = 0 WHERE Gage_ID = 7")),
             qPrintable(retire.lastError().text()));
    transaction.commit();
    QCOMPARE(store.on_gages(QStringLiteral("SELECT Active FROM GageMaster WHERE Gage_ID = 7")),
             QVariantList{0});
}

void TestPostgresStore::busy_rows_are_waited_for_then_refused()
{
    TStoreFixture store;
    for (const qint64 id : {1, 2, 3})
        store.add_gage(id);

    // Another station holds gage 2's row longer than the wait.
    const QString name = QStringLiteral("holder");
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        holder.setHostName(server_folder());
        holder.setUserName(QStringLiteral("quenby"));
        holder.setDatabaseName(store.gages.section(QLatin1Char('/'), -1));
        QVERIFY(holder.open());
        QSqlQuery lock(holder);
        QVERIFY(lock.exec(QStringLiteral("BEGIN")));
        QVERIFY(lock.exec(QStringLiteral("SELECT 1 FROM GageMaster WHERE Gage_ID = 2 FOR UPDATE")));

        QElapsedTimer clock;
        clock.start();
        const TToolRun refused = run_tool(store, checkin_arguments(operator_name, {1, 2, 3}));
        QVERIFY(clock.elapsed() >= 4500);
        QCOMPARE(refused.status, 1);
        QCOMPARE(refused.out, QString());
        QVERIFY2(refused.err.contains(QStringLiteral("nothing was checked in")) &&
                     refused.err.contains(QStringLiteral("in use at another station and did "
                                                         "not become free within 5 seconds")),
                 qPrintable(refused.err));
        QCOMPARE(store.logged_ids(), QList<qint64>());
        QCOMPARE(store.out_ids(), (QList<qint64>{1, 2, 3}));
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
    }
    QSqlDatabase::removeDatabase(name);

    // Once the row is free, the same check-in goes through.
    const TToolRun done = run_tool(store, checkin_arguments(operator_name, {1, 2, 3}));
    QVERIFY2(done.status == 0, qPrintable(done.err));
    QCOMPARE(store.logged_ids(), (QList<qint64>{1, 2, 3}));
}

void TestPostgresStore::server_restart_reconnects_data()
{
    QTest::addColumn<TLayout>("layout");
    QTest::newRow("one database") << TLayout::OneDatabase;
    QTest::newRow("two databases") << TLayout::TwoDatabases;
}

void TestPostgresStore::server_restart_reconnects()
{
    QFETCH(TLayout, layout);

    TStoreFixture store(layout);
    for (const qint64 id : {1, 2, 3, 4})
        store.add_gage(id);
    TDataModule1 data;
    data.Open();
    data.GageMasterTable->TakeIn();
    QCOMPARE(data.GageMasterTable->RecordCount(), 4);

    // The next refresh after a restart opens afresh and reads the list.
    QVERIFY(server_command("restart"));
    data.RefreshList();
    QCOMPARE(data.GageMasterTable->RecordCount(), 4);

    // The next check-in after a restart reconnects before it writes, once.
    QVERIFY(server_command("restart"));
    const std::vector<TCheckInOutcome> outcomes =
        check_in_gages(data, {1, 2}, operator_name).outcomes;
    QCOMPARE(outcomes.size(), size_t(2));
    QCOMPARE(outcomes[0].result, TGageTable::TRelease::Released);
    QCOMPARE(outcomes[1].result, TGageTable::TRelease::Released);
    QCOMPARE(store.logged_ids(), (QList<qint64>{1, 2}));
    QCOMPARE(store.out_ids(), (QList<qint64>{3, 4}));

    // A server that is down: the refresh says so and leaves the list empty;
    // a check-in writes nothing. Both work again once it is back.
    QVERIFY(server_command("stop"));
    try {
        data.RefreshList();
        QFAIL("refreshed without a server");
    } catch (const EDatabaseError &error) {
        QCOMPARE(error.fault(), TDatabaseFault::Unreachable);
        QVERIFY2(error.text().contains(QStringLiteral("cannot be reached")),
                 qPrintable(error.text()));
    }
    QCOMPARE(data.GageMasterTable->rowCount(), 0);
    try {
        check_in_gages(data, {3}, operator_name).outcomes;
        QFAIL("checked in without a server");
    } catch (const EDatabaseError &error) {
        QCOMPARE(error.fault(), TDatabaseFault::Unreachable);
    }
    QVERIFY(server_command("start"));
    data.RefreshList();
    QCOMPARE(data.GageMasterTable->RecordCount(), 2);
    QCOMPARE(check_in_gages(data, {3}, operator_name).outcomes.front().result,
             TGageTable::TRelease::Released);
    QCOMPARE(store.logged_ids(), (QList<qint64>{1, 2, 3}));
    QCOMPARE(store.out_ids(), QList<qint64>{4});
}

void TestPostgresStore::connection_lost_at_commit()
{
    // The server ends the session while it commits: once that session is
    // gone, the program asks a fresh one for the check-in's own id, finds it
    // was not stored, says so, and does not try again.
    TStoreFixture store;
    for (const qint64 id : {1, 2})
        store.add_gage(id);
    store.on_log(QStringLiteral(
        "CREATE FUNCTION end_session() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN PERFORM "
        "pg_terminate_backend(pg_backend_pid()); PERFORM pg_sleep(1); RETURN NULL; END $$"));
    store.on_log(QStringLiteral("CREATE CONSTRAINT TRIGGER end_session AFTER INSERT ON Brenmoor "
                                "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION "
                                "end_session()"));

    const TToolRun run = run_tool(store, checkin_arguments(operator_name, {1, 2}));
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.contains(QStringLiteral("nothing was checked in")) &&
                 run.err.contains(QStringLiteral("gages database")),
             qPrintable(run.err));
    // The session ended inside the commit: nothing was stored, nothing doubled.
    QCOMPARE(store.logged_ids(), QList<qint64>());
    QCOMPARE(store.out_ids(), (QList<qint64>{1, 2}));
}

QUENBY_TEST_MAIN(TestPostgresStore)
#include "test_postgres_store.moc"
