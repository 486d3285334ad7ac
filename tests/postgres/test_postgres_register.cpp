#include "AdminProcess.h"
#include "ServerFixture.h"
#include "TestMain.h"

#include <QDateTime>

namespace {

// GageMaster on the server as text, in Gage_ID order: dates in local time.
QStringList server_gages(const TStoreFixture &store)
{
    QStringList rows;
    for (const QVariant &row : store.on_gages(QStringLiteral(
             "SELECT concat_ws('|', Gage_ID, GageSN, GageUser, GageDescription, GageType, "
             "coalesce(CheckedOutDate::text, 'NULL'), CheckedOut, Active) FROM GageMaster ORDER "
             "BY Gage_ID")))
        rows << row.toString();
    return rows;
}

QDateTime server_date(const TStoreFixture &store, const QString &sql)
{
    return store.on_gages(sql).value(0).toDateTime().toLocalTime();
}

} // namespace

// The register's commands on a PostgreSQL server: both tables in one database.
class TestPostgresRegister : public QObject
{
    Q_OBJECT

private slots:
    void import_export_and_retire_on_the_server();
    void history_import_on_the_server();
};

void TestPostgresRegister::import_export_and_retire_on_the_server()
{
    TStoreFixture store;
    store.add_gage(2, QStringLiteral("R. Okafor"));
    const QByteArray old_register =
        "Gage_ID,GageSN,GageUser,GageDescription,GageType,CheckedOutDate,CheckedOut,Active\n"
        "2,\"SN-2\",\"J. Alvarez\",\"Caliper, \"\"long\"\"\",\"Caliper\",\"11/02/26 "
        "08:15:00\",1,1\n"
        "4294967301,\"BIG-1\",\"K. Brennan\",\"Pin gage\nset\",\"Pin gage\","
        "\"12/01/26 07:30:00\",1,1\n"
        "7,\"SN-7\",\"\",\"Bore gage\",\"Bore gage\",,0,1\n";
    const TAdminRun imported =
        run_admin(store.folder.folder(), {"gages", "import", "-"}, old_register);
    QCOMPARE(imported.status, 0);
    QCOMPARE(imported.out, QStringLiteral("changed gage 2 (line 2): GageDescription \"Digital "
                                          "caliper 0-150 mm\" -> \"Caliper, \"long\"\"\n"
                                          "added 2 gages, changed 1, 0 unchanged\n"));
    // The gage that is out keeps its holder and date; the new one comes with its own.
    QCOMPARE(store.on_gages(QStringLiteral("SELECT GageUser FROM GageMaster WHERE Gage_ID = 2")),
             QVariantList{QStringLiteral("R. Okafor")});
    QCOMPARE(server_date(store, QStringLiteral("SELECT CheckedOutDate FROM GageMaster WHERE "
                                               "Gage_ID = 2")),
             QDateTime(QDate(2026, 11, 2), QTime(8, 15)));
    QCOMPARE(server_date(store, QStringLiteral("SELECT CheckedOutDate FROM GageMaster WHERE "
                                               "Gage_ID = 4294967301")),
             QDateTime(QDate(2026, 12, 1), QTime(7, 30)));

    // Export and import again: nothing changes; a fault: nothing is written.
    const QStringList before = server_gages(store);
    const TAdminRun exported = run_admin(store.folder.folder(), {"gages", "export"});
    QCOMPARE(exported.status, 0);
    QVERIFY2(exported.out.startsWith(QStringLiteral("Gage_ID,GageSN,GageUser,GageDescription,"
                                                    "GageType,CheckedOutDate,CheckedOut,Active,"
                                                    "CalibrationDue\n"
                                                    "2,SN-2,R. Okafor,")),
             qPrintable(exported.out));
    QCOMPARE(run_admin(store.folder.folder(), {"gages", "import", "-"}, exported.out.toUtf8()).out,
             QStringLiteral("added 0 gages, changed 0, 3 unchanged\n"));
    const TAdminRun refused =
        run_admin(store.folder.folder(), {"gages", "import", "-"},
                  exported.out.toUtf8() + "8,\"big-1\",\"\",\"\",\"\",,0,1,\n");
    QCOMPARE(refused.status, 2);
    // Gage 4294967301's description takes two lines of the file.
    QVERIFY2(refused.err.contains(
                 QStringLiteral("line 6: serial \"big-1\" is gage 4294967301's too, on line 4")),
             qPrintable(refused.err));
    QCOMPARE(server_gages(store), before);

    const TAdminRun retired = run_admin(store.folder.folder(), {"gages", "retire", "7", "2"});
    QCOMPARE(retired.status, 1);
    QCOMPARE(retired.out, QStringLiteral("7 retired\n2 not retired: it is out with R. Okafor since "
                                         "2026-11-02 08:15:00; check it in first\n"));
    QCOMPARE(ints(store.on_gages(QStringLiteral("SELECT Active FROM GageMaster ORDER BY Gage_ID"))),
             (QList<int>{1, 0, 1}));
}

void TestPostgresRegister::history_import_on_the_server()
{
    TStoreFixture store(TLayout::TwoDatabases);
    store.on_log(
        QStringLiteral("INSERT INTO Brenmoor (GageID, CheckInTime, GageUser, SerialNumber) "
                       "VALUES (5, ?, 'S. Meyer', 'CAL-5')"),
        {QDateTime(QDate(2026, 10, 1), QTime(9, 0))});
    const QByteArray old_log = "ID,GageID,CheckInTime,GageUser,SerialNumber\n"
                               "1,5,\"10/01/26 09:00:00\",\"S. Meyer\",\"CAL-5\"\n"
                               "2,4294967301,\"10/02/26 10:30:00\",\"S. Meyer\",\"BIG-1\"\n";
    for (const QString &told : {QStringLiteral("added 1 returns, 1 already present\n"),
                                QStringLiteral("added 0 returns, 2 already present\n")}) {
        const TAdminRun run = run_admin(store.folder.folder(), {"history", "import", "-"}, old_log);
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out, told);
    }
    QCOMPARE(TStoreFixture::ids(store.on_log(QStringLiteral("SELECT GageID FROM Brenmoor"))),
             (QList<qint64>{5, 4294967301}));
}

QUENBY_TEST_MAIN(TestPostgresRegister)
#include "test_postgres_register.moc"
