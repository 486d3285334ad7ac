// --help, --version and bad arguments of both programs, run as separate processes.

#include "TestMain.h"
#include "common/verinfo2.h"

#include <QProcess>
#include <QRegularExpression>

// Each row of answers_data starts one program as a child process;
// version_matches_the_version_block checks the same programs' --version output against the version
// stored in the executable.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void version_matches_the_version_block_data();
    void version_matches_the_version_block();
};

void TestCommandLine::answers_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    // In both patterns, an empty string matches only empty output, because answers() anchors them
    // to the whole text.
    QTest::addColumn<QString>("out"); // pattern the whole of stdout matches
    QTest::addColumn<QString>("err"); // pattern the whole of stderr matches

    // Both macros give the program to start, and QProcess::start is given them as they stand.
    const QString quenby = QStringLiteral(QUENBY_PROGRAM);
    const QString admin = QStringLiteral(QUENBY_ADMIN);
    // A space, a number with two or more dot-separated parts, a space, then the build date as
    // four, two and two digits in parentheses, and a newline.
    const QString version = QStringLiteral(R"( \d+(\.\d+)+ \(built \d{4}-\d\d-\d\d\)\n)");
    // The usage line must come first. `(.*\n)*` then takes any number of whole lines, so the
    // output must end with a newline.
    const QString quenby_help = QStringLiteral(R"(Usage: quenby \[OPTION\]\.\.\.\n(.*\n)*)");
    const QString admin_help = QStringLiteral(R"(Usage: quenby-admin (.*\n)*)");
    // Qt's own warnings (a missing runtime folder, say) may come first.
    const auto refusal = [](const QString &program, const QString &what) {
        // Any lines first, then "program: what" escaped so that its quotes and hyphens match
        // literally. For refusal("quenby-admin", "no command given") the text must end
        // "quenby-admin: no command given\nTry 'quenby-admin --help' for more information.\n".
        return QStringLiteral(R"((.*\n)*)") +
               QRegularExpression::escape(program + QStringLiteral(": ") + what) +
               QStringLiteral(R"(\nTry '%1 --help' for more information\.\n)").arg(program);
    };

    // The program answers these before it reaches a display: the test runs it without one.
    QTest::newRow("quenby --help") << quenby << QStringList{"--help"} << 0 << quenby_help << "";
    QTest::newRow("quenby -h") << quenby << QStringList{"-h"} << 0 << quenby_help << "";
    QTest::newRow("quenby --version")
        << quenby << QStringList{"--version"} << 0 << "Quenby" + version << "";
    // QApplication consumes -platform offscreen before the program parses its own options, so
    // --version is still seen and answered with status 0.
    QTest::newRow("quenby, Qt option then --version")
        << quenby << QStringList{"-platform", "offscreen", "--version"} << 0 << "Quenby" + version
        << "";
    // Qt's own options are taken by the application object; what is left is named.
    QTest::newRow("quenby, unknown option after a Qt option")
        << quenby << QStringList{"-platform", "offscreen", "--bogus"} << 2 << ""
        << refusal("quenby", "unknown option '--bogus'");
    // Usage errors leave stdout empty and exit with 2.
    QTest::newRow("quenby, stray argument")
        << quenby << QStringList{"-platform", "offscreen", "gages.mdb"} << 2 << ""
        << refusal("quenby", "unexpected argument 'gages.mdb'");

    QTest::newRow("admin --help") << admin << QStringList{"--help"} << 0 << admin_help << "";
    // --help is honoured even after a command.
    QTest::newRow("admin, --help after the command")
        << admin << QStringList{"list", "--help"} << 0 << admin_help << "";
    QTest::newRow("admin --version")
        << admin << QStringList{"--version"} << 0 << "quenby-admin" + version << "";
    QTest::newRow("admin, unknown command")
        << admin << QStringList{"frobnicate"} << 2 << ""
        << refusal("quenby-admin", "unknown command 'frobnicate'");
    QTest::newRow("admin, unknown option") << admin << QStringList{"--frob", "list"} << 2 << ""
                                           << refusal("quenby-admin", "unknown option '--frob'");
    // An empty argument list is refused, not taken as a default command.
    QTest::newRow("admin, no command")
        << admin << QStringList{} << 2 << "" << refusal("quenby-admin", "no command given");
    QTest::newRow("admin, data folder without a folder")
        << admin << QStringList{"--data-folder"} << 2 << ""
        << refusal("quenby-admin", "--data-folder needs a folder");
}

void TestCommandLine::answers()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QProcess process;
    // The display variables are removed so the child has no display named to it; the rows that
    // pass prove their answers come before any display is needed.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(display));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // The child gets 30 seconds to finish, or the row fails.
    QVERIFY(process.waitForFinished(30000));
    // Both streams are read before any check, so a failing check can print them.
    const QString stdout_text = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString stderr_text = QString::fromLocal8Bit(process.readAllStandardError());
    // A crash fails here, before the exit code is compared.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == status, qPrintable(stderr_text));
    QVERIFY2(
        QRegularExpression(QRegularExpression::anchoredPattern(out)).match(stdout_text).hasMatch(),
        qPrintable(stdout_text));
    QVERIFY2(
        QRegularExpression(QRegularExpression::anchoredPattern(err)).match(stderr_text).hasMatch(),
        qPrintable(stderr_text));
}

void TestCommandLine::version_matches_the_version_block_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("quenby") << QStringLiteral(QUENBY_PROGRAM);
    QTest::newRow("quenby-admin") << QStringLiteral(QUENBY_ADMIN);
}

void TestCommandLine::version_matches_the_version_block()
{
    QFETCH(QString, program);
    // The version is read from the executable's version block. It must not be empty, or the
    // comparison below would prove nothing.
    TEPInfoExe reader;
    reader.ExeName = program;
    reader.Execute();
    QVERIFY(!reader.FileVersion.isEmpty());

    QProcess process;
    process.start(program, {QStringLiteral("--version")});
    QVERIFY(process.waitForFinished(30000));
    // "Quenby 1.2.3 (built ...)" splits on spaces into words whose second is "1.2.3". At least two
    // words are required before indexing.
    const QStringList words = QString::fromLocal8Bit(process.readAllStandardOutput()).split(' ');
    QVERIFY(words.size() > 1);
    QCOMPARE(words[1], reader.FileVersion);
}

QUENBY_TEST_MAIN(TestCommandLine)
#include "test_command_line.moc"
