/*
 * Tests two things: how the program chooses its data folder, and how it reads the version block of
 * an executable. resolve_data_folder gets its answers from a TDataFolderLookups, and each lookup
 * is replaced by a lambda, so every data row decides the documents folder, the stored setting,
 * which folders exist and whether the program folder is usable. The conf-file test instead points
 * QSettings' system scope at a temporary folder and calls system_lookups(). TEPInfoExe takes
 * ExeName and LangId, and Execute() fills its string fields. ProgramInfo is shared global state:
 * VersionPrefix must be set before resolving, and init_program_info fills the fields the
 * block-less test reads.
 */
#include "Fixtures.h"
#include "TestMain.h"
#include "common/MyAppData.h"
#include "common/verinfo2.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

class TestProgramInfo : public QObject
{
    Q_OBJECT

private slots:
    void resolve_data_folder_chain_data();
    void resolve_data_folder_chain();
    void stored_folder_read_from_the_conf_file();
    void version_block_of_the_program();
    void program_without_version_block();
    void unreadable_or_foreign_files_read_as_no_block_data();
    void unreadable_or_foreign_files_read_as_no_block();
};

// The rows show the chain. With a documents folder, the result is the family folder under it (the
// third argument), and the stored setting is never consulted. Without one, the stored folder plus
// the family folder is used. When the chosen folder is missing, the result falls back to the
// program folder, but only while that folder is usable.
void TestProgramInfo::resolve_data_folder_chain_data()
{
    QTest::addColumn<QString>("documents");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<bool>("program_usable");
    QTest::addColumn<QString>("expected");

    // The expected values carry a trailing slash. The program folder's lookup returns
    // "/opt/quenby/bin" without one, so resolve_data_folder must add it.
    const QString shared = QStringLiteral("/srv/Orrintek/Tarnwell/");
    const QString stored = QStringLiteral("/data/Orrintek/Tarnwell/");
    const QString program = QStringLiteral("/opt/quenby/bin/");
    QTest::newRow("documents folder with the family folder")
        << "/srv"
        << "" << QStringList{shared} << true << shared;
    // "/srv/" must give the same folder as "/srv": joining the family folder must not double the
    // slash.
    QTest::newRow("documents folder given with a trailing slash")
        << "/srv/"
        << "" << QStringList{shared} << true << shared;
    // "/data" is stored here but never read, because a documents folder was found. The missing
    // family folder therefore falls back to the program folder, not to the stored folder.
    QTest::newRow("documents folder without the family folder")
        << "/srv"
        << "/data" << QStringList{stored} << true << program;
    QTest::newRow("no documents folder: stored folder")
        << ""
        << "/data" << QStringList{stored} << true << stored;
    QTest::newRow("no documents folder: stored folder missing")
        << ""
        << "/data" << QStringList{} << true << program;
    QTest::newRow("no documents folder, nothing stored") << ""
                                                         << "" << QStringList{} << true << program;
    // An installed program, or one in a folder the user may not write, keeps
    // no data beside itself: the missing folder stays the answer.
    QTest::newRow("installed: documents folder without the family folder")
        << "/srv"
        << "" << QStringList{} << false << shared;
    QTest::newRow("installed: stored folder missing")
        << ""
        << "/data" << QStringList{} << false << stored;
    QTest::newRow("installed: family folder present")
        << "/srv"
        << "" << QStringList{shared} << false << shared;
}

void TestProgramInfo::resolve_data_folder_chain()
{
    QFETCH(QString, documents);
    QFETCH(QString, stored);
    QFETCH(QStringList, existing);
    QFETCH(bool, program_usable);
    QFETCH(QString, expected);

    QStringList asked_keys;
    TDataFolderLookups lookups;
    // Each lambda captures the fetched row by reference, so its answer is that row's value.
    lookups.common_documents = [&](const QString &) { return documents; };
    lookups.user_files_path = [&](const QString &company, const QString &family,
                                  const QString &version_prefix) {
        // Records each call to the stored-setting lookup as "company|family|prefix", so the test
        // can check how often it was asked and with which key.
        asked_keys << company + QLatin1Char('|') + family + QLatin1Char('|') + version_prefix;
        return stored;
    };
    lookups.program_folder = [] { return QStringLiteral("/opt/quenby/bin"); };
    lookups.program_folder_usable = [&](const QString &) { return program_usable; };
    lookups.directory_exists = [&](const QString &path) {
        // The slashed program folder always exists here, so a fallback to it is never refused for
        // being missing; refusals come only from program_folder_usable.
        return existing.contains(path) || path == QLatin1String("/opt/quenby/bin/");
    };
    // The stored-setting key carries this global prefix: the loop below expects "1.0" as its last
    // part.
    ProgramInfo.VersionPrefix = QStringLiteral("1.0");

    QCOMPARE(resolve_data_folder(QStringLiteral("Orrintek Software"), QStringLiteral("Tarnwell"),
                                 QStringLiteral("Orrintek"), lookups),
             expected);
    // The administrator's setting is only asked for when there is no documents folder.
    QCOMPARE(asked_keys.isEmpty(), !documents.isEmpty());
    for (const QString &key : std::as_const(asked_keys))
        QCOMPARE(key, QStringLiteral("Orrintek Software|Tarnwell|1.0"));
}

void TestProgramInfo::stored_folder_read_from_the_conf_file()
{
    // The system-wide settings folder (/etc/xdg) moved to a folder of the test's.
    QTemporaryDir etc_xdg;
    // Both formats are redirected, so the conf file is found whichever format the lookup opens.
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, etc_xdg.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, etc_xdg.path());
    QVERIFY(QDir(etc_xdg.path()).mkdir(QStringLiteral("Orrintek Software")));
    const auto write = [&](const char *name, const QByteArray &text) {
        QFile file(etc_xdg.filePath(QStringLiteral("Orrintek Software/")) + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    // The section name is the version prefix; under it, UserFilesPath holds the stored folder.
    write("Tarnwell.conf", "[1.0]\nUserFilesPath=/mnt/crib\n");
    // The name the README does not give is not read.
    write("Tarnwell.ini", "[1.0]\nUserFilesPath=/mnt/other\n");

    const auto user_files_path = system_lookups().user_files_path;
    QCOMPARE(user_files_path(QStringLiteral("Orrintek Software"), QStringLiteral("Tarnwell"),
                             QStringLiteral("1.0")),
             QStringLiteral("/mnt/crib"));
    // With no section for "2.0", the lookup returns a null QString rather than a fallback.
    QCOMPARE(user_files_path(QStringLiteral("Orrintek Software"), QStringLiteral("Tarnwell"),
                             QStringLiteral("2.0")),
             QString());
    // The file's entry stands for the documents folder, also where /srv exists;
    // without an entry for the version, /srv (where there is one) does.
    const auto documents = system_lookups().common_documents;
    QCOMPARE(documents(QStringLiteral("1.0")), QStringLiteral("/mnt/crib"));
    // The expected value depends on the machine running the test: "/srv" only when that directory
    // exists there.
    QCOMPARE(documents(QStringLiteral("2.0")),
             QFileInfo(QStringLiteral("/srv")).isDir() ? QStringLiteral("/srv") : QString());
}

void TestProgramInfo::version_block_of_the_program()
{
    TEPInfoExe reader;
    // A new reader defaults to language "0409" before anything is set.
    QCOMPARE(reader.LangId, QStringLiteral("0409"));
    // The build defines QUENBY_MARKED_EXE as the path of an executable that carries a version
    // block.
    reader.ExeName = QStringLiteral(QUENBY_MARKED_EXE);
    reader.Execute();
    QCOMPARE(reader.ProductName, QStringLiteral("Quenby"));
    QCOMPARE(reader.FileVersion, QStringLiteral(QUENBY_PROJECT_VERSION));
    QCOMPARE(reader.FileDescription, QStringLiteral("Quenby"));
    QCOMPARE(reader.Comments, QStringLiteral(QUENBY_WEB_ADDRESS));
    QCOMPARE(reader.CompanyName, QStringLiteral("Orrintek Software"));
    // The block has no entries for these fields, so they stay empty rather than taking another
    // field's value.
    QVERIFY(reader.LegalTradeMarks.isEmpty());
    QVERIFY(reader.OriginalFilename.isEmpty());
    QVERIFY(reader.ProductVersion.isEmpty());

    // Another language has no string table.
    TEPInfoExe german;
    // LangId must be set before Execute. The block has no string table for "0407", so every field
    // reads empty.
    german.LangId = QStringLiteral("0407");
    german.ExeName = reader.ExeName;
    german.Execute();
    QVERIFY(german.ProductName.isEmpty());
    QVERIFY(german.FileVersion.isEmpty());
}

void TestProgramInfo::program_without_version_block()
{
    // This test executable carries no version block.
    TDataFolderFixture fixture;
    // init_program_info must still succeed without a block: ProductName gets a fixed name, the
    // version fields stay empty, and DataFolder resolves to the fixture's folder.
    init_program_info();
    QCOMPARE(ProgramInfo.ProductName, QStringLiteral("Quenby"));
    QVERIFY(ProgramInfo.FileVersion.isEmpty());
    QVERIFY(ProgramInfo.VersionPrefix.isEmpty());
    QCOMPARE(ProgramInfo.WebAddress, QStringLiteral(QUENBY_WEB_ADDRESS));
    QCOMPARE(ProgramInfo.DataFolder, fixture.folder());
}

void TestProgramInfo::unreadable_or_foreign_files_read_as_no_block_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("text file") << QByteArray("[CheckIn]\r\nAutoRefresh=0\r\n");
    // The literal is split so the hex escape ends after "7f" and does not swallow the following
    // letters. The size of 7 is passed explicitly.
    QTest::newRow("cut-off ELF header") << QByteArray("\x7f"
                                                      "ELF\x02\x01\x01",
                                                      7);
    // The first 8192 bytes of this running test executable give a real header whose remainder is
    // cut off.
    QFile self(QCoreApplication::applicationFilePath());
    QVERIFY(self.open(QIODevice::ReadOnly));
    QTest::newRow("cut-off executable") << self.read(8192);
}

void TestProgramInfo::unreadable_or_foreign_files_read_as_no_block()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("program")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    TEPInfoExe reader;
    reader.ExeName = file.fileName();
    reader.Execute();
    QVERIFY(reader.ProductName.isEmpty());
    QVERIFY(reader.FileVersion.isEmpty());

    // The same reader is reused on a path that does not exist, and that also reads as having no
    // block.
    reader.ExeName = dir.filePath(QStringLiteral("missing"));
    reader.Execute();
    QVERIFY(reader.ProductName.isEmpty());
}

QUENBY_TEST_MAIN(TestProgramInfo)
#include "test_program_info.moc"
