#include "Fixtures.h"
#include "ProgramFixture.h"
#include "TestMain.h"
#include "common/PlainMessage.h"
#include "data/CheckInOps.h"
#include "data/DatabaseConnection.h"
#include "data/StoreDetection.h"

#include <QLabel>
#include <QProcess>

namespace {

// Files under this folder lie on NFS, as far as statfs tells (fake_nfs_statfs.c).
class TFakeNetworkFolder
{
public:
    explicit TFakeNetworkFolder(const QString &folder)
    {
        qputenv("QUENBY_FAKE_NFS_FOLDER", QFile::encodeName(folder));
    }
    ~TFakeNetworkFolder() { qunsetenv("QUENBY_FAKE_NFS_FOLDER"); }
    TFakeNetworkFolder(const TFakeNetworkFolder &) = delete;
    TFakeNetworkFolder &operator=(const TFakeNetworkFolder &) = delete;
};

// Where the databases lie: in the data folder, on the share or not.
enum class TPlace
{
    Local,
    BothShared,
    GagesShared,
    ServerLogShared, // the gages file on the share, the log on a server
};

} // namespace

Q_DECLARE_METATYPE(TPlace)

class TestStoreWarning : public QObject
{
    Q_OBJECT

private slots:
    void warning_data();
    void warning();
    void only_network_file_systems_warn();
};

void TestStoreWarning::warning_data()
{
    QTest::addColumn<TPlace>("place");
    QTest::addColumn<QStringList>("named"); // the files the warning names; none: no warning

    QTest::newRow("local files") << TPlace::Local << QStringList{};
    QTest::newRow("both files on NFS")
        << TPlace::BothShared << QStringList{"gages.mdb", "checkedout.mdb"};
    QTest::newRow("gages file on NFS") << TPlace::GagesShared << QStringList{"gages.mdb"};
    QTest::newRow("log on a server") << TPlace::ServerLogShared << QStringList{"gages.mdb"};
}

void TestStoreWarning::warning()
{
    QFETCH(TPlace, place);
    QFETCH(QStringList, named);

    TDataFolderFixture fixture;
    QTemporaryDir local;
    fixture.create_databases();
    fixture.add_gage({4, QStringLiteral("SN-4"), QStringLiteral("B. Nguyen")});
    QString checked = fixture.checked_path();
    if (place == TPlace::GagesShared) {
        checked = local.filePath(QStringLiteral("checkedout.mdb"));
        QVERIFY(QFile::rename(fixture.checked_path(), checked));
    }
    if (place == TPlace::ServerLogShared)
        checked = QStringLiteral("postgresql://quenby@%2Frun%2Fno-server/crib");
    save_database_paths(fixture.gages_path(), checked);
    const TFakeNetworkFolder share(place == TPlace::Local ? local.path() : fixture.folder());

    // One line in the program's status text, naming the files and the way
    // out; a log on a server that cannot be reached changes nothing in it.
    {
        TPlainMessageCapture messages;
        TProgramFixture program(fixture);
        const QString text = program.main().StoreStatusLabel->text();
        if (named.isEmpty()) {
            QCOMPARE(text, QString());
        } else {
            QVERIFY2(!text.contains(QLatin1Char('\n')), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("network file system (NFS)")) &&
                         text.contains(QStringLiteral("PostgreSQL")),
                     qPrintable(text));
            for (const QString &file :
                 {QStringLiteral("gages.mdb"), QStringLiteral("checkedout.mdb")})
                QCOMPARE(text.contains(file), named.contains(file));
            QVERIFY(program.main().StoreStatusLabel->isVisible());
        }
    }

    // And one line on quenby-admin's stderr; the command itself goes on.
    QProcess tool;
    tool.start(QStringLiteral(QUENBY_ADMIN),
               {QStringLiteral("--data-folder"), fixture.folder(), QStringLiteral("list")});
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY(QString::fromUtf8(tool.readAllStandardOutput()).contains(QStringLiteral("SN-4")));
    const QStringList lines =
        QString::fromUtf8(tool.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (named.isEmpty()) {
        QCOMPARE(lines, QStringList());
    } else {
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(QStringLiteral("quenby-admin: warning: ")) &&
                     lines[0].contains(QStringLiteral("(NFS)")) &&
                     lines[0].contains(QStringLiteral("PostgreSQL")),
                 qPrintable(lines[0]));
    }
}

void TestStoreWarning::only_network_file_systems_warn()
{
    // The real file systems here are local; a file still to be made is
    // judged by its folder.
    QTemporaryDir folder;
    QCOMPARE(network_file_system(folder.path()), QString());
    QCOMPARE(network_file_system(folder.filePath(QStringLiteral("new/gages.mdb"))), QString());
    QCOMPARE(network_share_warning({folder.filePath(QStringLiteral("gages.mdb"))}), QString());
    const TFakeNetworkFolder share(folder.path());
    QCOMPARE(network_file_system(folder.filePath(QStringLiteral("new/gages.mdb"))),
             QStringLiteral("NFS"));
    QVERIFY(network_share_warning({QStringLiteral("postgresql://quenby@db/crib")}).isEmpty());
}

QUENBY_TEST_MAIN(TestStoreWarning)
#include "test_store_warning.moc"
