#include "Fixtures.h"
#include "TestMain.h"
#include "common/PlainMessage.h"
#include "data/CheckOutTable.h"
#include "data/DataUnit.h"
#include "data/DatabaseConnection.h"
#include "data/GageTable.h"

#include <QCryptographicHash>
#include <QFile>

namespace {

QByteArray file_hash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

void write_file(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QList<int> listed_ids(const TGageTable &table)
{
    QList<int> ids;
    for (int r = 0; r < table.rowCount(); ++r)
        ids << table.index(r, TGageTable::colGage_ID).data().toInt();
    return ids;
}

} // namespace

class TestDataModule : public QObject
{
    Q_OBJECT

private slots:
    void opens_both_databases();
    void missing_database_is_named_and_nothing_opens_data();
    void missing_database_is_named_and_nothing_opens();
    void file_of_another_kind_is_not_opened_data();
    void file_of_another_kind_is_not_opened();
    void failed_list_read_is_raised_when_taken_in();
    void list_shows_active_checked_out_gages_in_id_order();
    void grid_columns_follow_the_fields();
    void release_sees_the_database_as_it_is_now();
    void appended_log_row_carries_every_column();
};

void TestDataModule::opens_both_databases()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    fixture.add_gage({7, QStringLiteral("CAL-7"), QStringLiteral("B. Nguyen")});

    TDataModule1 module;
    TPlainMessageCapture messages;
    module.DataModuleCreate();
    QVERIFY(messages.texts().isEmpty());
    QCOMPARE(ProgramInfo.DataFolder, fixture.folder());
    QVERIFY(module.GagesConnection->Connected());
    QVERIFY(module.CheckOutConnection->Connected());
    QVERIFY(module.GageMasterTable->Active());
    QVERIFY(module.CheckOutTable->Active());
    QCOMPARE(module.GageMasterTable->Filter, QStringLiteral("(CheckedOut=1) and (Active=True)"));
    QVERIFY(module.GageMasterTable->Filtered);
    QCOMPARE(module.GageMasterTable->RecordCount(), 1);
}

void TestDataModule::missing_database_is_named_and_nothing_opens_data()
{
    QTest::addColumn<bool>("gages_present");
    QTest::addColumn<QString>("kind");
    QTest::newRow("gages file missing") << false << "Gages";
    QTest::newRow("checked-out file missing") << true << "Checked Out";
}

void TestDataModule::missing_database_is_named_and_nothing_opens()
{
    QFETCH(bool, gages_present);
    QFETCH(QString, kind);
    TDataFolderFixture fixture;
    fixture.create_databases();
    const QString missing = gages_present ? fixture.checked_path() : fixture.gages_path();
    QVERIFY(QFile::remove(missing));

    TDataModule1 module;
    TPlainMessageCapture messages;
    module.DataModuleCreate();
    QCOMPARE(messages.texts(),
             QStringList{QStringLiteral("Cannot find ") + kind + QStringLiteral(" database \r\n") +
                         missing + QStringLiteral("\r\nCheck Settings Window on System Menu")});
    QVERIFY(!module.GagesConnection->Connected());
    QVERIFY(!module.CheckOutConnection->Connected());
    QVERIFY(!module.GageMasterTable->Active());
    QVERIFY(!module.CheckOutTable->Active());
    // The gages path is set even when the checked-out file stops the start.
    QCOMPARE(module.GagesConnection->Database, gages_present ? fixture.gages_path() : QString());
    QCOMPARE(module.GageMasterTable->rowCount(), 0);
    module.GageMasterTable->Refresh();
    QCOMPARE(module.GageMasterTable->rowCount(), 0);
    QCOMPARE(module.GageMasterTable->Release(1).result, TGageTable::TRelease::Gone);
}

void TestDataModule::file_of_another_kind_is_not_opened_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("told_to_user");
    QByteArray access(64, '\0');
    access.replace(4, 15, "Standard Jet DB");
    QTest::newRow("text file") << QByteArray("Gage_ID;GageSN\n1;CAL-1\n") << false;
    QTest::newRow("empty file") << QByteArray() << false;
    QTest::newRow("Access file without a driver") << access << true;
}

void TestDataModule::file_of_another_kind_is_not_opened()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, told_to_user);
    if (access_driver_available() && told_to_user)
        QSKIP("this machine has an ODBC driver");
    TDataFolderFixture fixture;
    fixture.create_databases();
    QVERIFY(QFile::remove(fixture.gages_path()));
    write_file(fixture.gages_path(), content);
    const QByteArray before = file_hash(fixture.gages_path());

    TDataModule1 module;
    TPlainMessageCapture messages;
    if (told_to_user) {
        module.DataModuleCreate();
        QCOMPARE(messages.texts().size(), 1);
        QVERIFY(messages.texts().first().contains(fixture.gages_path()));
        QVERIFY(messages.texts().first().contains(QStringLiteral("no Access database driver")));
    } else {
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, module.DataModuleCreate());
        QVERIFY(messages.texts().isEmpty());
    }
    QVERIFY(!module.GagesConnection->Connected());
    QVERIFY(!module.GageMasterTable->Active());
    QCOMPARE(file_hash(fixture.gages_path()), before);
}

void TestDataModule::failed_list_read_is_raised_when_taken_in()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    fixture.add_gage({7, QStringLiteral("CAL-7"), QStringLiteral("B. Nguyen")});
    TDataFolderFixture::exec(
        fixture.gages_path(),
        QStringLiteral("ALTER TABLE GageMaster RENAME COLUMN GageType TO Kind"));

    TDataModule1 module;
    module.DataModuleCreate(); // the read fails on its own thread
    QVERIFY(module.CheckOutTable->Active());
    try {
        module.GageMasterTable->TakeIn();
        QFAIL("no error raised");
    } catch (const EDatabaseError &error) {
        QVERIFY2(QString::fromUtf8(error.what()).contains(QStringLiteral("GageType")),
                 error.what());
    }
    QVERIFY(!module.GageMasterTable->Active());
    QCOMPARE(module.GageMasterTable->RecordCount(), 0);
    module.GageMasterTable->Refresh();
    QCOMPARE(module.GageMasterTable->rowCount(), 0);
}

void TestDataModule::list_shows_active_checked_out_gages_in_id_order()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    struct
    {
        int id;
        int checked_out;
        int active;
        bool listed;
    } const cases[] = {
        {40, 1, 1, true},  // out and in service
        {10, 1, -1, true}, // Access stores yes as -1
        {30, 1, 0, false}, // out of service
        {20, 0, 1, false}, // in the crib
        {50, 2, 1, false}, // only 1 means out
        {5, -1, 1, false}, {60, 1, 1, true},
    };
    QList<int> expected;
    for (const auto &c : cases) {
        fixture.add_gage({c.id, QStringLiteral("SN-%1").arg(c.id), QStringLiteral("D. Schmidt"),
                          c.checked_out, c.active});
        if (c.listed)
            expected << c.id;
    }
    std::sort(expected.begin(), expected.end());

    TDataModule1 module;
    module.DataModuleCreate();
    module.GageMasterTable->TakeIn();
    QCOMPARE(listed_ids(*module.GageMasterTable), expected);

    // Another station checks one gage in and one out; the list follows on refresh.
    TDataFolderFixture::exec(
        fixture.gages_path(),
        QStringLiteral("UPDATE GageMaster SET CheckedOut = 0 WHERE Gage_ID = 40"));
    TDataFolderFixture::exec(
        fixture.gages_path(),
        QStringLiteral("UPDATE GageMaster SET CheckedOut = 1 WHERE Gage_ID = 20"));
    QCOMPARE(listed_ids(*module.GageMasterTable), expected);
    module.GageMasterTable->Refresh();
    QCOMPARE(listed_ids(*module.GageMasterTable), (QList<int>{10, 20, 60}));
}

void TestDataModule::grid_columns_follow_the_fields()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    fixture.add_gage({12, QStringLiteral("MIC-000012"), QStringLiteral("E. Rossi"), 1, 1,
                      QStringLiteral("2026-03-04 05:06:07"), QStringLiteral("Outside micrometer"),
                      QStringLiteral("Micrometer")});
    TDataModule1 module;
    module.DataModuleCreate();
    module.GageMasterTable->TakeIn();
    const TGageTable &table = *module.GageMasterTable;

    QStringList headers;
    for (int c = 0; c < table.columnCount(); ++c)
        headers << table.headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{"GageSN", "GageUser", "GageDescription", "GageType",
                                   "CheckedOutDate", "Gage_ID"}));
    QCOMPARE(table.index(0, 0).data().toString(), QStringLiteral("MIC-000012"));
    QCOMPARE(table.index(0, 1).data().toString(), QStringLiteral("E. Rossi"));
    QCOMPARE(table.index(0, 2).data().toString(), QStringLiteral("Outside micrometer"));
    QCOMPARE(table.index(0, 3).data().toString(), QStringLiteral("Micrometer"));
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QString shown = table.index(0, 4).data().toString();
    QVERIFY2(shown.contains(QStringLiteral("05:06")) && !shown.contains(QStringLiteral("05:06:07")),
             qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("2026")) || shown.contains(QStringLiteral("26")),
             qPrintable(shown));
    QCOMPARE(table.index(0, 4).data(Qt::EditRole).toDateTime(), when);
    QCOMPARE(table.index(0, 5).data().toInt(), 12);
}

void TestDataModule::release_sees_the_database_as_it_is_now()
{
    using TRelease = TGageTable::TRelease;
    TDataFolderFixture fixture;
    fixture.create_databases();
    for (int id : {3, 5, 9, 11})
        fixture.add_gage({id, QStringLiteral("SN-%1").arg(id), QStringLiteral("F. Haddad")});
    TDataFolderFixture::exec(fixture.gages_path(),
                             QStringLiteral("UPDATE GageMaster SET Active = 0 WHERE Gage_ID = 11"));
    TDataModule1 module;
    module.DataModuleCreate();
    TGageTable &table = *module.GageMasterTable;

    const auto holder = [&](int id) {
        return TDataFolderFixture::exec(
            fixture.gages_path(),
            QStringLiteral(
                "SELECT GageUser || '/' || CheckedOut FROM GageMaster WHERE Gage_ID = ?"),
            {id});
    };
    const TGageTable::TReleased released = table.Release(9);
    QCOMPARE(released.result, TRelease::Released);
    // What the gage was, just before: the log and the history need it.
    QCOMPARE(released.serial, QStringLiteral("SN-9"));
    QCOMPARE(released.holder, QStringLiteral("F. Haddad"));
    QCOMPARE(released.checked_out_date.toString(), QStringLiteral("2026-11-02 08:15:00"));
    QCOMPARE(holder(9), QVariantList{QStringLiteral("/0")});
    QCOMPARE(table.Release(4).result, TRelease::Gone);               // never existed
    QCOMPARE(table.Release(9).result, TRelease::AlreadyIn);          // already back
    QCOMPARE(table.Release(11).result, TRelease::OutOfService);      // not listed, left alone
    QCOMPARE(holder(11), QVariantList{QStringLiteral("F. Haddad/1")});
    // Deleted or checked in elsewhere since the list was read.
    TDataFolderFixture::exec(fixture.gages_path(),
                             QStringLiteral("DELETE FROM GageMaster WHERE Gage_ID = 5"));
    TDataFolderFixture::exec(
        fixture.gages_path(),
        QStringLiteral("UPDATE GageMaster SET CheckedOut = 0 WHERE Gage_ID = 3"));
    QCOMPARE(table.Release(5).result, TRelease::Gone);
    QCOMPARE(table.Release(3).result, TRelease::AlreadyIn);
    QCOMPARE(table.RecordCount(), 4 - 1); // the list itself changes only on refresh
}

void TestDataModule::appended_log_row_carries_every_column()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    TDataModule1 module;
    module.DataModuleCreate();
    const QDateTime when(QDate(2026, 12, 13), QTime(14, 5, 9));
    module.CheckOutTable->Append(42, when, QStringLiteral("O'Brien"), QStringLiteral("CAL-42"));
    // Outside a check-in's transaction each row commits on its own.
    module.CheckOutTable->Append(43, when, QStringLiteral("X"), QStringLiteral("CAL-43"));
    module.CheckOutTable->Append(44, when.addSecs(61), QStringLiteral("X"), QStringLiteral(""));
    const auto row = [&](const char *column) {
        return TDataFolderFixture::exec(
            fixture.checked_path(),
            QStringLiteral("SELECT %1 FROM Brenmoor ORDER BY ID").arg(QLatin1String(column)));
    };
    QCOMPARE(row("ID"), (QVariantList{1, 2, 3}));
    QCOMPARE(row("GageID"), (QVariantList{42, 43, 44}));
    // A later click's time is stored as its own.
    QCOMPARE(row("CheckInTime"), (QVariantList{QStringLiteral("2026-12-13 14:05:09"),
                                               QStringLiteral("2026-12-13 14:05:09"),
                                               QStringLiteral("2026-12-13 14:06:10")}));
    QCOMPARE(row("GageUser").first().toString(), QStringLiteral("O'Brien"));
    QCOMPARE(row("SerialNumber").first().toString(), QStringLiteral("CAL-42"));
}

QUENBY_TEST_MAIN(TestDataModule)
#include "test_data_module.moc"
