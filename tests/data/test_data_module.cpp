/*
 * Exercises the data module that opens the gage and checked-out databases, fills the filtered gage
 * list and records check-ins. Each test builds a fresh data folder through TDataFolderFixture,
 * then calls DataModuleCreate on a new TDataModule1. Results are read back in two ways: through
 * the TGageTable model (cells, roles, sort, FindRows, Release), and by querying the files directly
 * with TDataFolderFixture::exec. Messages raised during start-up are gathered by a
 * TPlainMessageCapture created before DataModuleCreate, so their count and wording can be checked.
 * Several tests change the files behind the module's back and then call Refresh or RefreshList,
 * because the list follows the files only when re-read.
 */
#include "Fixtures.h"
#include "TestMain.h"
#include "common/PlainMessage.h"
#include "data/CalibrationDue.h"
#include "data/CheckOutTable.h"
#include "data/DataUnit.h"
#include "data/DatabaseConnection.h"
#include "data/DateText.h"
#include "data/DaysOut.h"
#include "data/GageTable.h"
#include "data/StoreDetection.h"
#include "data/StoreStatement.h"

#include "data/CheckInOps.h"
#include "data/GageCheckIn.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// Returns the SHA-256 of the whole file, or an empty array when the file cannot be opened.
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
    // QVERIFY here leaves only this helper; the failure is still recorded for the running test,
    // which carries on with the file absent or partly written.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Collects the Gage_ID of every row in the model's current row order, so comparisons check the
// order the list presents as well as which gages it holds.
QList<qint64> listed_ids(const TGageTable &table)
{
    QList<qint64> ids;
    for (int r = 0; r < table.rowCount(); ++r)
        ids << table.index(r, TGageTable::colGage_ID).data().toLongLong();
    return ids;
}

} // namespace

// Each slot is one QtTest case; a slot with a _data twin runs once per row the twin adds, reading
// that row's columns with QFETCH.
class TestDataModule : public QObject
{
    Q_OBJECT

private slots:
    void opens_both_databases();
    void missing_database_is_named_and_nothing_opens_data();
    void missing_database_is_named_and_nothing_opens();
    void unusable_database_is_told_in_plain_words_data();
    void unusable_database_is_told_in_plain_words();
    void failed_list_read_is_raised_when_taken_in();
    void refresh_reopens_what_failed_or_appeared();
    void refresh_reads_what_changed_elsewhere();
    void sixty_four_bit_ids_are_kept_whole();
    void gages_are_found_by_id_in_any_sort_order();
    void long_texts_are_shown_cut();
    void dates_are_shown_and_sorted_as_stored();
    void stored_dates_are_read_and_written_data();
    void store_statement_reads_values_as_qt_does();
    void stored_dates_are_read_and_written();
    void page_cache_after_list_reads();
    void duplicate_gage_id_is_not_released();
    void one_file_for_both_databases_data();
    void one_file_for_both_databases();
    void files_in_wal_mode_are_written_in_two_steps();
    void telling_the_store_keeps_the_database_locks();
    void list_shows_active_checked_out_gages_in_id_order();
    void grid_columns_follow_the_fields();
    void release_sees_the_database_as_it_is_now();
    void appended_log_row_carries_every_column();
};

// With both files present, the module must open both connections and both tables without any
// message, record the data folder in ProgramInfo, and filter the list to checked-out, in-service
// gages.
void TestDataModule::opens_both_databases()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    fixture.add_gage({7, QStringLiteral("CAL-7"), QStringLiteral("B. Nguyen")});

    TDataModule1 module;
    // Created before DataModuleCreate so that any message raised during start-up is caught.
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
    // gages_present chooses which file goes: when it is true the checked-out file is removed,
    // otherwise the gages file; kind is the name the message must give.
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
    // The whole text is compared, CR LF breaks included, and exactly one message is expected.
    QCOMPARE(messages.texts(),
             QStringList{QStringLiteral("Cannot find ") + kind + QStringLiteral(" database \r\n") +
                         missing + QStringLiteral("\r\nCheck Settings Window on System Menu")});
    // A missing file of either kind leaves both connections and both tables closed, not just the
    // one that failed.
    QVERIFY(!module.GagesConnection->Connected());
    QVERIFY(!module.CheckOutConnection->Connected());
    QVERIFY(!module.GageMasterTable->Active());
    QVERIFY(!module.CheckOutTable->Active());
    // The gages path is set even when the checked-out file stops the start.
    QCOMPARE(module.GagesConnection->Database, gages_present ? fixture.gages_path() : QString());
    // With nothing open, the list stays empty through a refresh, and a release reports Gone
    // instead of throwing.
    QCOMPARE(module.GageMasterTable->rowCount(), 0);
    module.GageMasterTable->Refresh();
    QCOMPARE(module.GageMasterTable->rowCount(), 0);
    QCOMPARE(module.GageMasterTable->Release(1).result, TGageTable::TRelease::Gone);
}

void TestDataModule::unusable_database_is_told_in_plain_words_data()
{
    QTest::addColumn<QString>("make"); // what stands at the gages path
    QTest::addColumn<QString>("told");
    QTest::newRow("text file") << "text"
                               << "is not a database";
    QTest::newRow("empty file") << "empty"
                                << "is not a database";
    QTest::newRow("Access file without a driver") << "access"
                                                  << "no Access database driver";
    QTest::newRow("pipe") << "fifo"
                          << "is a folder, a device or a pipe";
    QTest::newRow("folder") << "folder"
                            << "is a folder, a device or a pipe";
    QTest::newRow("table missing") << "no table"
                                   << "There is no table GageMaster";
    QTest::newRow("column missing") << "no column"
                                    << "Table GageMaster lacks column Active";
}

// Puts something unusable at the gages path, either by breaking the schema in place or by
// replacing the file. It then expects one message naming the path and the cause, a module that is
// not Ready, and a replaced file left unchanged.
void TestDataModule::unusable_database_is_told_in_plain_words()
{
    QFETCH(QString, make);
    QFETCH(QString, told);
    TDataFolderFixture fixture;
    fixture.create_databases();
    const QString path = fixture.gages_path();
    if (make == QLatin1String("no table")) {
        TDataFolderFixture::exec(path, QStringLiteral("DROP TABLE GageMaster"));
    } else if (make == QLatin1String("no column")) {
        TDataFolderFixture::exec(path, QStringLiteral("DROP INDEX GageMaster_List"));
        // SQLite refuses to drop a column that an index refers to, so the index goes first.
        TDataFolderFixture::exec(path, QStringLiteral("ALTER TABLE GageMaster DROP COLUMN Active"));
    } else {
        QVERIFY(QFile::remove(path));
        if (make == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (make == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
        } else {
            // A 64-byte zero-filled file with the signature text written at offset 4; its row
            // expects the message about the missing driver.
            QByteArray access(64, '\0');
            access.replace(4, 15, "Standard Jet DB");
            // The empty and text rows differ only in content; both must be reported as not a
            // database.
            write_file(path, make == QLatin1String("access") ? access
                             : make == QLatin1String("text")
                                 ? QByteArray("Gage_ID;GageSN\n1;CAL-1\n")
                                 : QByteArray());
        }
    }
    // Hashed only when a regular file stands at the path, because pipes and folders have no
    // content to compare.
    const QByteArray before = QFileInfo(path).isFile() ? file_hash(path) : QByteArray();

    // A pipe would block whoever opened it to read: the test ends instead of hanging.
    TDataModule1 module;
    TPlainMessageCapture messages;
    module.DataModuleCreate();
    QCOMPARE(messages.texts().size(), 1);
    // QVERIFY2 prints the message actually raised when the expected words are missing.
    QVERIFY2(messages.texts().first().contains(told), qPrintable(messages.texts().first()));
    QVERIFY2(messages.texts().first().contains(path), qPrintable(messages.texts().first()));
    QVERIFY(!module.Ready());
    QVERIFY(!module.GageMasterTable->Active());
    // The schema rows are skipped because the test itself altered those files; only files put in
    // place whole are checked for being left byte for byte as they were.
    if (QFileInfo(path).isFile() && make != QLatin1String("no table") &&
        make != QLatin1String("no column"))
        QCOMPARE(file_hash(path), before);
}

// A failure while rows are fetched must not be lost: it surfaces as EDatabaseError when TakeIn
// collects the read, and it leaves the list closed and empty.
void TestDataModule::failed_list_read_is_raised_when_taken_in()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // A gage table whose rows fail while they are read, as a damaged file may.
    TDataFolderFixture::exec(fixture.gages_path(), QStringLiteral("DROP TABLE GageMaster"));
    // The view has every column the list reads, but Active evaluates abs of the smallest 64-bit
    // integer. SQLite rejects that with an integer overflow error when the row is stepped, after
    // the statement has prepared without complaint.
    TDataFolderFixture::exec(
        fixture.gages_path(),
        QStringLiteral("CREATE VIEW GageMaster AS SELECT 7 AS Gage_ID, 'CAL-7' AS GageSN,"
                       " '' AS GageUser, '' AS GageDescription, '' AS GageType,"
                       " NULL AS CheckedOutDate, 1 AS CheckedOut,"
                       " abs(-9223372036854775807 - 1) AS Active"));

    TDataModule1 module;
    module.DataModuleCreate(); // the read fails on its own thread
    // The checked-out side opens normally; only the gage list fails.
    QVERIFY(module.CheckOutTable->Active());
    try {
        module.GageMasterTable->TakeIn();
        QFAIL("no error raised");
    } catch (const EDatabaseError &error) {
        QVERIFY2(QString::fromUtf8(error.what()).contains(QStringLiteral("integer overflow")),
                 error.what());
    }
    // After the error the table is inactive, and a further Refresh brings no rows back while the
    // view stays broken.
    QVERIFY(!module.GageMasterTable->Active());
    QCOMPARE(module.GageMasterTable->RecordCount(), 0);
    module.GageMasterTable->Refresh();
    QCOMPARE(module.GageMasterTable->rowCount(), 0);
}

// Covers recovery without a restart: the same module opens a file that was missing at start-up,
// and reopens the list after a failed refresh once the table is back.
void TestDataModule::refresh_reopens_what_failed_or_appeared()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    fixture.add_gage({7, QStringLiteral("CAL-7"), QStringLiteral("B. Nguyen")});
    const QString checked = fixture.checked_path();
    // Renaming rather than deleting lets the test put the same file back later.
    QVERIFY(QFile::rename(checked, checked + QStringLiteral(".away")));

    TDataModule1 module;
    TPlainMessageCapture messages;
    module.DataModuleCreate();
    QCOMPARE(messages.texts().size(), 1);
    QVERIFY(!module.Ready());
    // Still missing: told again, nothing opened.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, module.RefreshList());
    QVERIFY(!module.Ready());
    QCOMPARE(module.GageMasterTable->rowCount(), 0);

    // The file comes back (a share mounted again, say): the next refresh opens it.
    QVERIFY(QFile::rename(checked + QStringLiteral(".away"), checked));
    module.RefreshList();
    QVERIFY(module.Ready());
    QCOMPARE(listed_ids(*module.GageMasterTable), QList<qint64>{7});

    // A refresh that fails closes the list; it comes back when the cause goes.
    TDataFolderFixture::exec(fixture.gages_path(),
                             QStringLiteral("ALTER TABLE GageMaster RENAME TO Elsewhere"));
    try {
        module.RefreshList();
        QFAIL("no error raised");
    } catch (const EDatabaseError &error) {
        // A table renamed away must give an EDatabaseError with foreseen() set and the
        // missing-table wording in text().
        QVERIFY(error.foreseen());
        QVERIFY2(error.text().contains(QStringLiteral("There is no table GageMaster")),
                 error.what());
    }
    // The failed refresh empties the list instead of keeping the rows read before.
    QCOMPARE(module.GageMasterTable->rowCount(), 0);
    TDataFolderFixture::exec(fixture.gages_path(),
                             QStringLiteral("ALTER TABLE Elsewhere RENAME TO GageMaster"));
    module.RefreshList();
    QCOMPARE(listed_ids(*module.GageMasterTable), QList<qint64>{7});
}

// Each RefreshList must pick up another writer's updates and inserts, and must still work after
// the table gains a column and an index.
void TestDataModule::refresh_reads_what_changed_elsewhere()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    for (int id : {1, 2})
        fixture.add_gage({id, QStringLiteral("SN-%1").arg(id), QStringLiteral("F. Haddad")});
    TDataModule1 module;
    module.DataModuleCreate();
    module.RefreshList();
    TGageTable &table = *module.GageMasterTable;
    QCOMPARE(listed_ids(table), (QList<qint64>{1, 2}));
    // Reads the holder cell by row; rows are in Gage_ID order here, so row 1 is gage 2 and row 3
    // is gage 4.
    const auto holder = [&table](int row) {
        return table.index(row, TGageTable::colGageUser).data().toString();
    };

    // Another station's rows, then its change of the table's layout, under
    // the query the list keeps prepared.
    TDataFolderFixture::exec(fixture.gages_path(),
                             QStringLiteral("UPDATE GageMaster SET GageUser = 'Z. Okafor' "
                                            "WHERE Gage_ID = 2"));
    fixture.add_gage({3, QStringLiteral("SN-3"), QStringLiteral("F. Haddad")});
    module.RefreshList();
    QCOMPARE(listed_ids(table), (QList<qint64>{1, 2, 3}));
    QCOMPARE(holder(1), QStringLiteral("Z. Okafor"));
    TDataFolderFixture::exec(fixture.gages_path(),
                             QStringLiteral("ALTER TABLE GageMaster ADD COLUMN Remark TEXT"));
    TDataFolderFixture::exec(
        fixture.gages_path(),
        QStringLiteral("CREATE INDEX GageMaster_User ON GageMaster (GageUser)"));
    // Inserted after the schema change, so the last refresh has to read through the altered table.
    fixture.add_gage({4, QStringLiteral("SN-4"), QStringLiteral("B. Nguyen")});
    module.RefreshList();
    QCOMPARE(listed_ids(table), (QList<qint64>{1, 2, 3, 4}));
    QCOMPARE(holder(3), QStringLiteral("B. Nguyen"));
}

void TestDataModule::list_shows_active_checked_out_gages_in_id_order()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // Each case gives the stored CheckedOut and Active values and whether the list must show the
    // gage; ids are added out of ascending order, so the listed order has to come from the list
    // itself.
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
    QList<qint64> expected;
    for (const auto &c : cases) {
        fixture.add_gage({c.id, QStringLiteral("SN-%1").arg(c.id), QStringLiteral("D. Schmidt"),
                          c.checked_out, c.active});
        if (c.listed)
            expected << c.id;
    }
    // Only 10, 40 and 60 pass, listed ascending: an Active of 1 or -1 counts, while CheckedOut
    // counts only at exactly 1.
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
    // The other writer's changes are not seen until Refresh is called.
    QCOMPARE(listed_ids(*module.GageMasterTable), expected);
    module.GageMasterTable->Refresh();
    // After the refresh gage 40 has left and gage 20 has joined, giving 10, 20, 60.
    QCOMPARE(listed_ids(*module.GageMasterTable), (QList<qint64>{10, 20, 60}));
}

// Checks the grid's column order and header texts against one fully filled gage, and what each
// cell gives in the display and edit roles.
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
    // GageSN leads, and Gage_ID and the computed DaysOut come last, so grid column numbers differ
    // from the stored table's column order.
    QCOMPARE(headers, (QStringList{"GageSN", "GageUser", "GageDescription", "GageType",
                                   "CheckedOutDate", "Gage_ID", "DaysOut"}));
    QCOMPARE(table.index(0, 0).data().toString(), QStringLiteral("MIC-000012"));
    QCOMPARE(table.index(0, 1).data().toString(), QStringLiteral("E. Rossi"));
    QCOMPARE(table.index(0, 2).data().toString(), QStringLiteral("Outside micrometer"));
    QCOMPARE(table.index(0, 3).data().toString(), QStringLiteral("Micrometer"));
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QString shown = table.index(0, 4).data().toString();
    // The date is shown to the minute, never with seconds; the year may appear with four or two
    // digits depending on the locale's short format.
    QVERIFY2(shown.contains(QStringLiteral("05:06")) && !shown.contains(QStringLiteral("05:06:07")),
             qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("2026")) || shown.contains(QStringLiteral("26")),
             qPrintable(shown));
    // The edit role keeps the full stored value, seconds included.
    QCOMPARE(table.index(0, 4).data(Qt::EditRole).toDateTime(), when);
    QCOMPARE(table.index(0, 5).data().toInt(), 12);
    // DaysOut is the number of whole days from the stored date to today, so the expected value is
    // worked out at run time.
    QCOMPARE(table.index(0, 6).data(Qt::EditRole).toInt(),
             int(QDate(2026, 3, 4).daysTo(QDate::currentDate())));
}

// Release works on the file as it stands at the moment of the call, not on the rows the list last
// read, and gives a distinct result for each state a gage can be found in.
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

    // Returns GageUser and CheckedOut joined by a slash, read straight from the file; "/0" means
    // the holder was cleared and the gage is in.
    const auto holder = [&](int id) {
        return TDataFolderFixture::exec(
            fixture.gages_path(),
            QStringLiteral(
                "SELECT GageUser || '/' || CheckedOut FROM GageMaster WHERE Gage_ID = ?"),
            {id});
    };
    // Gage 9 is listed and out, so it is released.
    const TGageTable::TReleased released = table.Release(9);
    QCOMPARE(released.result, TRelease::Released);
    // What the gage was, just before: the log and the history need it.
    QCOMPARE(released.serial, QStringLiteral("SN-9"));
    QCOMPARE(released.holder, QStringLiteral("F. Haddad"));
    // The checked-out text comes from what the fixture's add_gage stored, since this test set
    // none.
    QCOMPARE(released.checked_out_date.toString(), QStringLiteral("2026-11-02 08:15:00"));
    QCOMPARE(holder(9), QVariantList{QStringLiteral("/0")});
    QCOMPARE(table.Release(4).result, TRelease::Gone);          // never existed
    QCOMPARE(table.Release(9).result, TRelease::AlreadyIn);     // already back
    // Gage 11 was made inactive, so it is refused, and its row keeps its holder and CheckedOut.
    QCOMPARE(table.Release(11).result, TRelease::OutOfService); // not listed, left alone
    QCOMPARE(holder(11), QVariantList{QStringLiteral("F. Haddad/1")});
    // Deleted or checked in elsewhere since the list was read.
    TDataFolderFixture::exec(fixture.gages_path(),
                             QStringLiteral("DELETE FROM GageMaster WHERE Gage_ID = 5"));
    TDataFolderFixture::exec(
        fixture.gages_path(),
        QStringLiteral("UPDATE GageMaster SET CheckedOut = 0 WHERE Gage_ID = 3"));
    QCOMPARE(table.Release(5).result, TRelease::Gone);
    QCOMPARE(table.Release(3).result, TRelease::AlreadyIn);
    // 4 - 1 counts the four gages added, less inactive gage 11, which the filter never listed.
    QCOMPARE(table.RecordCount(), 4 - 1); // the list itself changes only on refresh
}

// Appends three rows to the Brenmoor log and reads each column back from the checked-out file.
void TestDataModule::appended_log_row_carries_every_column()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    TDataModule1 module;
    module.DataModuleCreate();
    const QDateTime when(QDate(2026, 12, 13), QTime(14, 5, 9));
    // The apostrophe in the holder must come back unchanged in GageUser.
    module.CheckOutTable->Append(42, when, QStringLiteral("O'Brien"), QStringLiteral("CAL-42"));
    // Outside a check-in's transaction each row commits on its own.
    module.CheckOutTable->Append(43, when, QStringLiteral("X"), QStringLiteral("CAL-43"));
    // An empty serial is accepted; the time is 61 seconds after the first two, so the stored text
    // moves on by one minute and one second.
    module.CheckOutTable->Append(44, when.addSecs(61), QStringLiteral("X"), QStringLiteral(""));
    const auto row = [&](const char *column) {
        return TDataFolderFixture::exec(
            fixture.checked_path(),
            QStringLiteral("SELECT %1 FROM Brenmoor ORDER BY ID").arg(QLatin1String(column)));
    };
    // ID is assigned by the file in append order, starting at 1 in the fresh log.
    QCOMPARE(row("ID"), (QVariantList{1, 2, 3}));
    QCOMPARE(row("GageID"), (QVariantList{42, 43, 44}));
    // A later click's time is stored as its own.
    QCOMPARE(row("CheckInTime"), (QVariantList{QStringLiteral("2026-12-13 14:05:09"),
                                               QStringLiteral("2026-12-13 14:05:09"),
                                               QStringLiteral("2026-12-13 14:06:10")}));
    QCOMPARE(row("GageUser").first().toString(), QStringLiteral("O'Brien"));
    QCOMPARE(row("SerialNumber").first().toString(), QStringLiteral("CAL-42"));
}

// Gage ids must survive as full 64-bit values through the list, the check-in and the log, and
// gage_id_of must accept only plain decimal text within the qint64 range.
void TestDataModule::sixty_four_bit_ids_are_kept_whole()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // (1 << 32) + 1 is 4294967297, whose low 32 bits equal 1, the id of the first gage; near_max
    // is one below the qint64 maximum.
    const qint64 above_32_bits = (qint64(1) << 32) + 1,
                 near_max = std::numeric_limits<qint64>::max() - 1;
    for (qint64 id : {qint64(1), above_32_bits, near_max})
        fixture.add_gage({id, QStringLiteral("SN-%1").arg(id), QStringLiteral("E. Rossi")});
    TDataModule1 module;
    module.DataModuleCreate();
    module.GageMasterTable->TakeIn();
    QCOMPARE(listed_ids(*module.GageMasterTable), (QList<qint64>{1, above_32_bits, near_max}));
    // The display form is the exact decimal, with no rounding through a double or a 32-bit int.
    QCOMPARE(module.GageMasterTable->index(1, TGageTable::colGage_ID).data().toString(),
             QStringLiteral("4294967297"));

    // Gage 1 shares the low 32 bits of the other: only the one asked for goes.
    const auto outcomes =
        check_in_gages(module, {above_32_bits, near_max}, QStringLiteral("X")).outcomes;
    QCOMPARE(outcomes.size(), size_t(2));
    QCOMPARE(outcomes[0].result, TGageTable::TRelease::Released);
    // Only gage 1 stays out: had the id been cut to 32 bits, gage 1 would have been released in
    // place of 4294967297.
    QCOMPARE(TDataFolderFixture::exec(fixture.gages_path(),
                                      QStringLiteral("SELECT Gage_ID FROM GageMaster"
                                                     " WHERE CheckedOut = 1")),
             QVariantList{1});
    QCOMPARE(TDataFolderFixture::exec(fixture.checked_path(),
                                      QStringLiteral("SELECT GageID FROM Brenmoor ORDER BY ID")),
             (QVariantList{above_32_bits, near_max}));

    // Surrounding spaces are trimmed, and the qint64 maximum itself is accepted.
    QCOMPARE(gage_id_of(QStringLiteral(" 9223372036854775807 ")),
             std::numeric_limits<qint64>::max());
    // One past the maximum, a decimal point, empty text, letters and hex notation must each throw
    // EConvertError.
    for (const char *bad : {"9223372036854775808", "4294967297.0", "", "A-7", "0x10"})
        QVERIFY_THROWS_EXCEPTION(EConvertError, gage_id_of(QLatin1String(bad)));
}

// FindRows must map ids to view rows whatever the sort, giving -1 for an id not in the list;
// GageId reads the id back from a row.
void TestDataModule::gages_are_found_by_id_in_any_sort_order()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // (1 << 40) + 3 keeps a 64-bit id in the mix, so lookup cannot rely on int-sized ids.
    const qint64 above_32_bits = (qint64(1) << 40) + 3;
    fixture.add_gage({5, QStringLiteral("SN-C"), QStringLiteral("B. Ode")});
    fixture.add_gage({2, QStringLiteral("SN-A"), QStringLiteral("D. Vale")});
    fixture.add_gage({above_32_bits, QStringLiteral("SN-B"), QStringLiteral("A. Lind")});
    fixture.add_gage({9, QStringLiteral("SN-D"), QStringLiteral("C. Marsh")});
    TDataModule1 module;
    module.DataModuleCreate();
    TGageTable &table = *module.GageMasterTable;
    // 404 is never added, so its slot must come back -1; the other ids are asked for out of list
    // order.
    const std::vector<qint64> wanted{9, above_32_bits, 404, 2};
    // The serials and holders were chosen so each sort gives a different row order: by id 2, 5, 9,
    // big; by serial descending 9, 5, big, 2; by holder big, 5, 9, 2.
    const std::pair<int, Qt::SortOrder> orders[] = {
        {TGageTable::colGage_ID, Qt::AscendingOrder},
        {TGageTable::colGage_ID, Qt::DescendingOrder},
        {TGageTable::colGageSN, Qt::DescendingOrder},
        {TGageTable::colGageUser, Qt::AscendingOrder},
    };
    for (const auto &[column, order] : orders) {
        table.sort(column, order);
        const std::vector<int> rows = table.FindRows(wanted);
        // The result has one entry per id asked for, in the order asked.
        QCOMPARE(rows.size(), wanted.size());
        for (size_t i = 0; i < wanted.size(); ++i) {
            if (wanted[i] == 404) {
                QCOMPARE(rows[i], -1);
                continue;
            }
            QCOMPARE(table.GageId(rows[i]), std::optional<qint64>(wanted[i]));
            QCOMPARE(table.index(rows[i], TGageTable::colGage_ID).data().toLongLong(), wanted[i]);
        }
    }
    // The row before the first, and the row at rowCount, are out of range and give no id.
    QCOMPARE(table.GageId(-1), std::nullopt);
    QCOMPARE(table.GageId(table.rowCount()), std::nullopt);
}

// A text longer than display_limit is shown cut with an ellipsis, while the tooltip and
// StoredTextRole keep the whole text.
void TestDataModule::long_texts_are_shown_cut()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // 1 << 20 is 1048576 copies of a character that takes two bytes in UTF-8, far past the display
    // limit.
    const QString long_description = QString(1 << 20, QChar(u'\u00e9'));
    fixture.add_gage({3, QStringLiteral("SN-3"), QStringLiteral("I. Moreau"), 1, 1,
                      QStringLiteral("2026-11-02 08:15:00"), long_description});
    TDataModule1 module;
    module.DataModuleCreate();
    module.GageMasterTable->TakeIn();
    const QModelIndex cell = module.GageMasterTable->index(0, TGageTable::colGageDescription);
    const QString shown = cell.data().toString();
    QCOMPARE(shown.size(), TGageTable::display_limit);
    QVERIFY(shown.endsWith(QChar(0x2026)));
    // The cut keeps display_limit - 1 characters and spends the last one on the ellipsis, so the
    // shown text is exactly display_limit long.
    QCOMPARE(shown.chopped(1), long_description.left(TGageTable::display_limit - 1));
    QCOMPARE(cell.data(Qt::ToolTipRole).toString(), long_description);
    QCOMPARE(cell.data(TGageTable::StoredTextRole).toString(), long_description);
    // Short texts are shown whole, with no tooltip.
    const QModelIndex serial = module.GageMasterTable->index(0, TGageTable::colGageSN);
    QCOMPARE(serial.data().toString(), QStringLiteral("SN-3"));
    // When nothing was cut, the tooltip role holds no value at all.
    QVERIFY(!serial.data(Qt::ToolTipRole).isValid());
}

// Gives both date columns odd and broken texts. Display, edit, days-out and calibration roles must
// all derive from the stored text, and sorting must follow the raw bytes.
void TestDataModule::dates_are_shown_and_sorted_as_stored()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // Both dates of each gage hold the text; ids in an order apart from the dates'.
    const QString dates[] = {
        QStringLiteral("2026-11-02 08:15:00"),
        QStringLiteral("2026-11-02 08:15:00.250"),
        QStringLiteral("2026-11-03"),
        QStringLiteral("2026-11-02T07:00:00"),
        QStringLiteral("2026-02-30 25:61:61"),
        QStringLiteral("not a date"),
        QString(),
        QStringLiteral(""),
        QStringLiteral("0001-01-01 00:00:00"),
        QStringLiteral("9999-12-31 23:59:59"),
        QStringLiteral("2026-11-02 08:15:00 UTC"),
        QStringLiteral("2026-16-02 08:15:00"),
    };
    const qsizetype count = std::size(dates);
    for (qsizetype i = 0; i < count; ++i) {
        // Multiplying by 7 modulo 12 gives each id from 1 to 12 once, since 7 and 12 share no
        // factor; i = 0, 1, 2, 3 give ids 1, 8, 3, 10, so id order differs from the texts' order.
        const qint64 id = (i * 7) % count + 1;
        fixture.add_gage(
            {id, QStringLiteral("SN-%1").arg(id), QStringLiteral("E. Rossi"), 1, 1, dates[i]});
        // The same text goes into CalibrationDue, so that column's role can be checked on the same
        // row.
        TDataFolderFixture::exec(fixture.gages_path(),
                                 QStringLiteral("UPDATE GageMaster SET CalibrationDue = ?"
                                                " WHERE Gage_ID = ?"),
                                 {dates[i], id});
    }
    TDataModule1 module;
    module.DataModuleCreate();
    TGageTable &table = *module.GageMasterTable;
    table.TakeIn();
    QCOMPARE(table.rowCount(), int(count));
    const QDate today = QDate::currentDate();
    QStringList stored;
    for (int row = 0; row < table.rowCount(); ++row) {
        const QString text = table.index(row, TGageTable::colCheckedOutDate)
                                 .data(TGageTable::StoredTextRole)
                                 .toString();
        stored << text;
        // What the cells, the filter and the reports read follow from the text alone.
        const QDateTime when = stored_date_time(text);
        const QVariant shown = table.index(row, TGageTable::colCheckedOutDate).data();
        // Empty text shows as nothing, a readable text as display_date of its wall time, and
        // anything else as the raw text, so a bad date stays visible rather than blank.
        QCOMPARE(shown.toString(), text.isEmpty()   ? QString()
                                   : when.isValid() ? display_date({when.date(), when.time()})
                                                    : text);
        QCOMPARE(table.index(row, TGageTable::colCheckedOutDate).data(Qt::EditRole).toDateTime(),
                 when.isValid() ? when : QDateTime());
        const QVariant days = table.index(row, TGageTable::colDaysOut).data(Qt::EditRole);
        // DaysOut has no value for an unreadable date rather than a wrong number.
        QCOMPARE(days, when.isValid() ? QVariant(days_out(when, today)) : QVariant());
        QCOMPARE(table.index(row, 0).data(TGageTable::CalibrationDueRole).toDate(),
                 stored_due_date(text));
    }
    QStringList expected;
    for (const QString &date : dates)
        expected << (date.isNull() ? QString("") : date);
    QStringList sorted_stored = stored;
    std::ranges::sort(sorted_stored);
    std::ranges::sort(expected);
    // Comparing sorted copies checks that every text came back exactly, without assuming any row
    // order.
    QCOMPARE(sorted_stored, expected);
    // Found by content, because rows follow Gage_ID rather than the array's order.
    const int well_formed = int(stored.indexOf(QStringLiteral("2026-11-02 08:15:00")));
    QCOMPARE(table.index(well_formed, 0).data(TGageTable::CalibrationDueRole).toDate(),
             QDate(2026, 11, 2));
    QCOMPARE(
        table.index(well_formed, TGageTable::colCheckedOutDate).data(Qt::EditRole).toDateTime(),
        QDateTime(QDate(2026, 11, 2), QTime(8, 15)));

    // Sorted by date, the rows follow their texts' bytes both ways, ties by Gage_ID.
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        table.sort(TGageTable::colCheckedOutDate, order);
        QStringList in_order;
        for (int row = 0; row < table.rowCount(); ++row)
            in_order << table.index(row, TGageTable::colCheckedOutDate)
                            .data(TGageTable::StoredTextRole)
                            .toString();
        QStringList by_bytes = expected;
        // The expected order compares UTF-8 bytes, so the two empty texts sort first and "not a
        // date" comes after every text that starts with a digit.
        std::ranges::stable_sort(by_bytes, [order](const QString &a, const QString &b) {
            return order == Qt::AscendingOrder ? a.toUtf8() < b.toUtf8() : b.toUtf8() < a.toUtf8();
        });
        QCOMPARE(in_order, by_bytes);
    }
}

// Each row gives a stored text, the date it must read as, and the text file_date must write for
// that date; an invalid reading writes empty text.
void TestDataModule::stored_dates_are_read_and_written_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QString>("written");

    const auto at = [](int y, int mo, int d, int h, int mi, int s) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
    };
    QTest::newRow("stored form") << "2026-11-02 08:15:09" << at(2026, 11, 2, 8, 15, 9)
                                 << "2026-11-02 08:15:09";
    QTest::newRow("first year") << "0001-01-01 00:00:00" << at(1, 1, 1, 0, 0, 0)
                                << "0001-01-01 00:00:00";
    QTest::newRow("last year") << "9999-12-31 23:59:59" << at(9999, 12, 31, 23, 59, 59)
                               << "9999-12-31 23:59:59";
    QTest::newRow("ISO with T") << "2026-11-02T08:15:00" << at(2026, 11, 2, 8, 15, 0)
                                << "2026-11-02 08:15:00";
    QTest::newRow("a date alone") << "2026-11-02" << at(2026, 11, 2, 0, 0, 0)
                                  << "2026-11-02 00:00:00";
    // Hour 24 with zero minutes and seconds reads as the start of the next day.
    QTest::newRow("midnight at the day's end")
        << "2026-11-02 24:00:00" << at(2026, 11, 3, 0, 0, 0) << "2026-11-03 00:00:00";
    // An impossible day, an impossible hour or a letter gives an invalid date rather than a
    // corrected one.
    QTest::newRow("no such day") << "2026-02-30 08:15:00" << QDateTime() << "";
    QTest::newRow("no such hour") << "2026-11-02 25:15:00" << QDateTime() << "";
    QTest::newRow("a letter for a digit") << "2026-11-02 08:15:0x" << QDateTime() << "";
    QTest::newRow("empty") << "" << QDateTime() << "";
}

// What a check-in reads from the gage and writes to the log: the text back
// as it was, a date the form cannot hold as nothing.
void TestDataModule::stored_dates_are_read_and_written()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, date);
    QFETCH(QString, written);
    const QDateTime read = stored_date_time(text);
    QCOMPARE(read, date);
    QCOMPARE(file_date(read), written);
    // A time is written in its own zone, to the second.
    if (date.isValid())
        QCOMPARE(file_date(QDateTime(date.date(), date.time().addMSecs(999), Qt::UTC)), written);
    // The list reads the same day and time without the zone's rules.
    const TWallTime wall = stored_wall_time(text);
    QCOMPARE(wall.isValid(), date.isValid());
    if (date.isValid()) {
        QCOMPARE(wall.date, date.date());
        QCOMPARE(wall.time, date.time());
        // The wall time must display like the full date, so the list and the check-in show the
        // same text.
        QCOMPARE(display_date(wall), display_date({date.date(), date.time()}));
    }
}

// A check-in reads the gage's row through SQLite's own interface: each kind
// of cell must come out as Qt's driver gives it (bytes are no date, null is
// no holder), and a finished read must not run again.
void TestDataModule::store_statement_reads_values_as_qt_does()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // A scratch table with one row per kind of cell: integer, real, text with non-ASCII letters, a
    // blob, a null and empty text.
    TDataFolderFixture::exec(fixture.gages_path(),
                             QStringLiteral("CREATE TABLE Cells (Id INTEGER, Cell)"));
    TDataFolderFixture::exec(fixture.gages_path(),
                             QStringLiteral("INSERT INTO Cells VALUES (1, 42), (2, 2.5),"
                                            " (3, 'Łukasz'), (4, CAST('2026-11-02' AS BLOB)),"
                                            " (5, NULL), (6, '')"));
    TDataModule1 module;
    module.DataModuleCreate();
    const TDatabaseConnection &connection = *module.GagesConnection;
    QVERIFY(connection.sqlite_handle());
    const QString sql = QStringLiteral("SELECT Id, Cell FROM Cells ORDER BY Id");
    // The same query run through QSqlQuery gives the reference values, stepped in lockstep with
    // the statement.
    QSqlQuery by_qt(connection.db());
    QVERIFY(by_qt.exec(sql));
    TStoreStatement statement(connection, sql);
    statement.query();
    int rows = 0;
    while (statement.next()) {
        QVERIFY(by_qt.next());
        const QVariant ours = statement.value(1), theirs = by_qt.value(1);
        const QString row = QStringLiteral("row %1").arg(statement.value(0).toLongLong());
        // Type and nullness are checked separately from equality, because QVariant comparison can
        // treat differently typed values as equal.
        QVERIFY2(ours.metaType() == theirs.metaType(), qPrintable(row));
        QVERIFY2(ours.isNull() == theirs.isNull(), qPrintable(row));
        QVERIFY2(ours == theirs, qPrintable(row));
        ++rows;
    }
    QVERIFY(!by_qt.next());
    QCOMPARE(rows, 6);
    // Past the last row, next stays false rather than starting over.
    QVERIFY(!statement.next());
    statement.finish();
    // Run again, it reads from the start.
    statement.query();
    QVERIFY(statement.next());
    // The id comes back as a qint64, the type Qt's driver gives SQLite integers.
    QCOMPARE(statement.value(0), QVariant(qint64(1)));
    statement.finish();
}

// Checks three things about the page cache. The first list read runs in a small cache and restores
// the connection's setting; a refresh keeps pages when the list's index fits the cache; and a
// cache too small for the index again sends the read through a small one.
void TestDataModule::page_cache_after_list_reads()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // i % 4 = 0 marks every fourth gage as out, so 10000 of the 40000 are listed.
    constexpr int gages = 40000, listed = gages / 4;
    // A recursive CTE counts from 1 to 40000, inserting every row in one statement.
    TDataFolderFixture::exec(
        fixture.gages_path(),
        QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
            " INSERT INTO GageMaster (Gage_ID, GageSN, GageUser, GageDescription,"
            " GageType, CheckedOutDate, CheckedOut, Active, CalibrationDue)"
            " SELECT i, 'SN-' || i, 'Holder ' || (i % 97), 'Outside micrometer ' || i,"
            " 'Micrometer', '2026-11-02 08:15:00', i % 4 = 0, 1, '2027-01-15' FROM n")
            .arg(gages));
    TDataModule1 module;
    module.DataModuleCreate();
    TGageTable &table = *module.GageMasterTable;
    table.TakeIn();
    sqlite3 *db = module.GagesConnection->sqlite_handle();
    QVERIFY(db);
    const auto pragma = [db](const char *sql) {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        const int value =
            sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
        sqlite3_finalize(statement);
        return value;
    };
    // SQLITE_DBSTATUS_CACHE_USED reports the bytes the connection's page cache currently holds.
    const auto cache_used = [db] {
        int used = 0, highest = 0;
        sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
        return used;
    };
    // Read at start-up in a small cache, which has its size again after.
    QVERIFY2(cache_used() <= 128 * 1024, qPrintable(QString::number(cache_used())));
    // A negative cache_size counts KiB, so -2000 is SQLite's default of about 2000 KiB.
    QCOMPARE(pragma("PRAGMA cache_size"), -2000);
    // The list's index, some 200 pages, fits the default cache: a refresh keeps its pages.
    table.Refresh();
    QCOMPARE(table.rowCount(), listed);
    // More than 600 KiB after the refresh shows that the pages were read into the normal cache and
    // kept.
    QVERIFY2(cache_used() > 600 * 1024, qPrintable(QString::number(cache_used())));

    // In a cache of 120 pages it does not fit: the read goes on in a small cache,
    // and the connection's own size comes back.
    QVERIFY(sqlite3_exec(db, "PRAGMA cache_size = 120", nullptr, nullptr, nullptr) == SQLITE_OK);
    table.Refresh();
    QCOMPARE(table.rowCount(), listed);
    // The connection's own setting of 120 pages survives the refresh.
    QCOMPARE(pragma("PRAGMA cache_size"), 120);
    QVERIFY2(cache_used() <= 128 * 1024, qPrintable(QString::number(cache_used())));
    // The last listed row is gage 40000, the highest multiple of four, so the rows are complete
    // and in id order.
    QCOMPARE(table.index(listed - 1, TGageTable::colGageSN).data().toString(),
             QStringLiteral("SN-%1").arg(gages));
    QCOMPARE(table.index(listed - 1, 0).data(TGageTable::CalibrationDueRole).toDate(),
             QDate(2027, 1, 15));
}

// A table imported without a key can hold the same Gage_ID twice; the check-in must refuse that id
// and still release the others in the batch.
void TestDataModule::duplicate_gage_id_is_not_released()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // An imported table without a key may hold one id twice.
    for (const char *sql :
         {"DROP TABLE GageMaster",
          "CREATE TABLE GageMaster (Gage_ID INTEGER, GageSN TEXT, GageUser TEXT,"
          " GageDescription TEXT, GageType TEXT, CheckedOutDate TEXT, CheckedOut INTEGER,"
          " Active INTEGER)",
          "INSERT INTO GageMaster VALUES (7, 'SN-7a', 'A', '', '', NULL, 1, 1)",
          "INSERT INTO GageMaster VALUES (7, 'SN-7b', 'B', '', '', NULL, 1, 1)",
          "INSERT INTO GageMaster VALUES (8, 'SN-8', 'C', '', '', NULL, 1, 1)"})
        TDataFolderFixture::exec(fixture.gages_path(), QLatin1String(sql));
    TDataModule1 module;
    module.DataModuleCreate();
    const auto outcomes = check_in_gages(module, {7, 8}, QStringLiteral("X")).outcomes;
    // Gage 7 is reported Duplicate and both of its rows stay checked out; gage 8 goes through, and
    // only 8 is logged.
    QCOMPARE(outcomes[0].result, TGageTable::TRelease::Duplicate);
    QCOMPARE(outcomes[1].result, TGageTable::TRelease::Released);
    QCOMPARE(TDataFolderFixture::exec(fixture.gages_path(),
                                      QStringLiteral("SELECT count(*) FROM GageMaster"
                                                     " WHERE Gage_ID = 7 AND CheckedOut = 1")),
             QVariantList{2});
    QCOMPARE(TDataFolderFixture::exec(fixture.checked_path(),
                                      QStringLiteral("SELECT GageID FROM Brenmoor")),
             QVariantList{8});
}

// Both rows point the checked-out setting at the gages file, once by the same name and once
// through a symbolic link.
void TestDataModule::one_file_for_both_databases_data()
{
    QTest::addColumn<QString>("checked_name");
    QTest::newRow("the same name") << "gages.mdb";
    QTest::newRow("a second name for the same file") << "alias.mdb";
}

void TestDataModule::one_file_for_both_databases()
{
    QFETCH(QString, checked_name);
    TDataFolderFixture fixture;
    fixture.create_databases();
    fixture.add_gage({5, QStringLiteral("SN-5"), QStringLiteral("H. Tanaka")});
    // The log table is created inside the gages file, so one file serves both roles.
    TDataFolderFixture::exec(
        fixture.gages_path(),
        QStringLiteral("CREATE TABLE Brenmoor (ID INTEGER PRIMARY KEY AUTOINCREMENT, GageID"
                       " INTEGER NOT NULL, CheckInTime TEXT NOT NULL, GageUser TEXT NOT NULL"
                       " DEFAULT '', SerialNumber TEXT NOT NULL DEFAULT '')"));
    // On this platform QFile::link makes a symbolic link, so alias.mdb reaches the same file by
    // another path.
    QVERIFY(QFile::link(fixture.gages_path(), fixture.folder() + QStringLiteral("alias.mdb")));
    save_database_paths(QStringLiteral("gages.mdb"), checked_name);

    TDataModule1 module;
    TPlainMessageCapture messages;
    module.DataModuleCreate();
    QVERIFY(messages.texts().isEmpty());
    // The module must treat both settings as one file, even when one of them goes through the
    // link.
    QVERIFY(module.OneUnitOfWork());
    // Four seconds is the limit the check-in must finish within.
    QElapsedTimer timer;
    timer.start();
    const auto outcomes = check_in_gages(module, {5}, QStringLiteral("X")).outcomes;
    // It does not wait for itself.
    QVERIFY(timer.elapsed() < 4000);
    QCOMPARE(outcomes[0].result, TGageTable::TRelease::Released);
    QCOMPARE(
        TDataFolderFixture::exec(fixture.gages_path(),
                                 QStringLiteral("SELECT GageID || SerialNumber FROM Brenmoor")),
        QVariantList{QStringLiteral("5SN-5")});
}

namespace {

// Whether another process could take the write lock now (no waiting).
bool other_process_may_write(const QString &path)
{
    // BEGIN IMMEDIATE asks for the write lock at once, and ROLLBACK releases it again; the shell
    // ends with a non-zero code when it cannot get the lock.
    QProcess other;
    other.start(QStringLiteral("sqlite3"), {path, QStringLiteral("BEGIN IMMEDIATE; ROLLBACK;")});
    // A shell that hangs stops the whole run with qFatal rather than being taken for a locked
    // file.
    if (!other.waitForFinished(30000))
        qFatal("sqlite3 did not finish");
    return other.exitStatus() == QProcess::NormalExit && other.exitCode() == 0;
}

} // namespace

// Closing a descriptor drops every POSIX lock the process holds on the file:
// looking at a database's head while a write is under way must not let
// another station write at the same time.
void TestDataModule::telling_the_store_keeps_the_database_locks()
{
    // Holds a write lock through its own handle, then checks that detect_store reading the file's
    // head leaves the lock in place, so no other process can write.
    TDataFolderFixture folder;
    folder.create_databases();
    sqlite3 *opened = nullptr;
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(folder.gages_path()).constData(), &opened,
                             SQLITE_OPEN_READWRITE, nullptr),
             SQLITE_OK);
    // Closes the handle when the test returns, after the commit or after an early return from a
    // failed check.
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> handle(opened, &sqlite3_close);
    // Before the transaction another process can write, so the later false results come from the
    // lock and not from the setup.
    QVERIFY(other_process_may_write(folder.gages_path()));
    QCOMPARE(sqlite3_exec(opened, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    QVERIFY(!other_process_may_write(folder.gages_path()));
    // detect_store runs while the lock is held, and another process must still be kept out after
    // it returns.
    QCOMPARE(detect_store(folder.gages_path()), TStoreKind::SQLite);
    QVERIFY(!other_process_may_write(folder.gages_path()));
    QCOMPARE(sqlite3_exec(opened, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
}

// In WAL mode the module does not use one unit of work: a check-in commits in two steps with notes
// in QuenbyOutbox, and any later reader completes what a stopped check-in left.
void TestDataModule::files_in_wal_mode_are_written_in_two_steps()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    for (int id : {1, 2, 3, 4})
        fixture.add_gage({id, QStringLiteral("SN-%1").arg(id), QStringLiteral("L. Petrov")});
    TDataFolderFixture::exec(fixture.gages_path(), QStringLiteral("PRAGMA journal_mode=WAL"));
    TDataModule1 module;
    module.DataModuleCreate();
    QVERIFY(!module.OneUnitOfWork());

    // Gage 2 is asked for twice in one batch; the second request finds it already in.
    const auto outcomes = check_in_gages(module, {1, 2, 2}, QStringLiteral("X")).outcomes;
    QCOMPARE(outcomes[0].result, TGageTable::TRelease::Released);
    QCOMPARE(outcomes[1].result, TGageTable::TRelease::Released);
    QCOMPARE(outcomes[2].result, TGageTable::TRelease::AlreadyIn);
    const auto logged = [&] {
        return TDataFolderFixture::exec(fixture.checked_path(),
                                        QStringLiteral("SELECT GageID FROM Brenmoor ORDER BY ID"));
    };
    QCOMPARE(logged(), (QVariantList{1, 2}));
    const auto notes = [&] {
        return TDataFolderFixture::exec(fixture.gages_path(),
                                        QStringLiteral("SELECT GageID FROM QuenbyOutbox"
                                                       " ORDER BY GageID"));
    };
    // A check-in that finished leaves no notes behind.
    QCOMPARE(notes(), QVariantList());

    // What two check-ins stopped between their commits leave: gages 3 and 4
    // released with notes of their rows, at a station one hour east of UTC;
    // the log has gage 3's row (and the mark of its check-in), not yet gage
    // 4's. A note of a kind this program does not know is left alone.
    TDataFolderFixture::exec(fixture.gages_path(),
                             QStringLiteral("UPDATE GageMaster SET GageUser = '', CheckedOut = 0"
                                            " WHERE Gage_ID IN (3, 4)"));
    // Notes for gages 3 and 4 hold the check-in time in UTC with a 3600-second offset, the former
    // holder, and the checked-out time with its own offset.
    for (int id : {3, 4})
        TDataFolderFixture::exec(
            fixture.gages_path(),
            QStringLiteral("INSERT INTO QuenbyOutbox VALUES (?, 0, 'return', ?,"
                           " '2026-12-13T09:00:00Z', 3600, 'X', ?, 'L. Petrov',"
                           " '2026-11-02T07:15:00Z', 3600)"),
            {id == 3 ? QStringLiteral("unit-a") : QStringLiteral("unit-c"), id,
             QStringLiteral("SN-%1").arg(id)});
    // A 'repair' note for gage 1, which finishing must neither act on nor delete.
    TDataFolderFixture::exec(
        fixture.gages_path(),
        QStringLiteral("INSERT INTO QuenbyOutbox VALUES ('unit-b', 0, 'repair',"
                       " 1, '2026-12-13T09:00:00Z', 0, 'X', '', NULL, NULL,"
                       " NULL)"));
    // Gage 3's log row and its unit-a mark are already present, so finishing must not log it a
    // second time.
    TDataFolderFixture::exec(fixture.checked_path(),
                             QStringLiteral("INSERT INTO Brenmoor (GageID, CheckInTime, GageUser,"
                                            " SerialNumber) VALUES (3, '2026-12-13 10:00:00',"
                                            " 'X', 'SN-3')"));
    // The mark is recent (marks older than a day are pruned).
    TDataFolderFixture::exec(fixture.checked_path(),
                             QStringLiteral("INSERT INTO QuenbyLogged VALUES ('unit-a', ?)"),
                             {QDateTime::currentDateTimeUtc().addSecs(-5).toString(Qt::ISODate)});
    // Any reader finishes it: here the list's re-read.
    module.RefreshList();
    // Gage 4 is logged once and gage 3 is not logged again; only the repair note, for gage 1, is
    // left.
    QCOMPARE(logged(), (QVariantList{1, 2, 3, 4}));
    QCOMPARE(notes(), QVariantList{1});
    // 09:00 UTC plus the 3600-second offset is written as 10:00, and the checked-out 07:15 UTC
    // likewise as 08:15, both as wall time with no zone.
    QCOMPARE(
        TDataFolderFixture::exec(fixture.checked_path(),
                                 QStringLiteral("SELECT CheckInTime || '|' || HeldBy || '|' ||"
                                                " CheckedOutDate FROM Brenmoor WHERE GageID = 4")),
        QVariantList{QStringLiteral("2026-12-13 10:00:00|L. Petrov|2026-11-02 08:15:00")});
    // The marks stay a while: a check-in is asked for by its id.
    QCOMPARE(TDataFolderFixture::exec(fixture.checked_path(),
                                      QStringLiteral("SELECT UnitID FROM QuenbyLogged"
                                                     " WHERE UnitID LIKE 'unit-%'"
                                                     " ORDER BY UnitID")),
             (QVariantList{QStringLiteral("unit-a"), QStringLiteral("unit-c")}));
    // Finishing a stopped check-in leaves nothing to tell the user.
    QVERIFY(module.PendingNotice().isEmpty());
}

QUENBY_TEST_MAIN(TestDataModule)
#include "test_data_module.moc"
