/*
 * Tests the settings routines that read and write the shared CheckIn.ini in the program's data
 * folder: defaults, database path rules, user-name rules, value round trips, keeping foreign
 * lines, encodings and line ends, whole-file replacement, refused writes, and merging an edited
 * user list. Most tests build a TSettingsFolder, which points ProgramInfo.DataFolder at a fresh
 * temporary folder, write the file's bytes directly when they need a starting state, then call the
 * routines and compare loaded values or the file's exact bytes. The test object's own notice
 * capture is checked empty after every row. TPermissionBitsBind drops root's file-permission
 * capabilities for the one test that needs a folder to refuse new files.
 */
#include "../TestMain.h"
#include "common/MyAppData.h"
#include "common/PlainMessage.h"
#include "data/CheckInOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>

namespace {

// A data folder of its own for each test.
class TSettingsFolder
{
public:
    // Points the global data folder at this object's temporary folder, so every settings routine
    // called afterwards reads and writes CheckIn.ini there; m_dir is built before this body runs,
    // so its path is ready. A later TSettingsFolder takes the global over.
    TSettingsFolder() { ProgramInfo.DataFolder = folder(); }
    // The trailing slash lets callers append a file name directly, as in folder() + "gages.mdb".
    QString folder() const { return m_dir.path() + QLatin1Char('/'); }
    QString ini() const { return folder() + QStringLiteral("CheckIn.ini"); }

    // Replaces the file with exactly these bytes. On failure QVERIFY returns only from this
    // helper, recording the failure for the running test.
    void write(const QByteArray &text) const
    {
        QFile file(ini());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QByteArray read() const
    {
        QFile file(ini());
        // A missing or unreadable file reads as a null array, which equals the null content of the
        // "no file" row.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    // Removed with its contents when the object is destroyed, so each test starts with no settings
    // file.
    QTemporaryDir m_dir;
};

using TWrite = std::function<void()>;

// The file's text in the named encoding, as another station would write it.
QByteArray encoded(const QString &text, const QString &encoding)
{
    // One byte per character, taken from Latin-1.
    if (encoding == QLatin1String("Windows-1252"))
        return text.toLatin1(); // the letters used here are the same in both
    if (encoding == QLatin1String("UTF-16LE")) {
        // The little-endian byte-order mark comes first; each UTF-16 code unit then goes low byte
        // first, so 'A' (0x0041) becomes 0x41 0x00.
        QByteArray bytes("\xFF\xFE");
        for (const QChar c : text)
            bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        return bytes;
    }
    if (encoding == QLatin1String("UTF-8 with mark"))
        return "\xEF\xBB\xBF" + text.toUtf8();
    // Any other name, "UTF-8" included, gives UTF-8 with no mark.
    return text.toUtf8();
}

// Every settings routine that writes.
void write_everything()
{
    // Used where a file must come through all four writers byte for byte.
    save_auto_refresh(true);
    save_users({QStringLiteral("Ann"), QStringLiteral("Bob")});
    save_database_paths(QStringLiteral("a.mdb"), QStringLiteral("b.mdb"));
    write_column_states(QStringLiteral("AAAA"));
}

// While it lives, permission bits bind this thread: the tests run as root,
// who otherwise passes them by.
class TPermissionBitsBind
{
public:
    // Clears the three capabilities from the effective set at construction; m_bound records
    // whether both system calls succeeded, and a test checks it before relying on the bits.
    TPermissionBitsBind() : m_bound(set(false)) {}
    // Raises the same bits in the effective set again when the object goes out of scope.
    ~TPermissionBitsBind() { set(true); }
    TPermissionBitsBind(const TPermissionBitsBind &) = delete;
    TPermissionBitsBind &operator=(const TPermissionBitsBind &) = delete;
    bool bound() const { return m_bound; }

private:
    static bool set(bool passed_by)
    {
        // Version 3 takes two 32-bit data words; pid 0 means the calling thread.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0)
            return false;
        // All three capability numbers are below 32, so they lie in the first data word only.
        const unsigned bits = 1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH | 1u << CAP_FOWNER;
        data[0].effective = passed_by ? data[0].effective | bits : data[0].effective & ~bits;
        // Only the effective set changes; the permitted set keeps the bits, which is what lets the
        // destructor raise them again.
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    bool m_bound;
};

ino_t inode(const QString &path)
{
    struct stat info
    {
    };
    // Gives 0 when stat fails.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

// Lets a test-data column hold a TWrite, which refused_write fetches and calls.
Q_DECLARE_METATYPE(TWrite)

class TestSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs each private slot as a test; a slot ending in _data supplies the rows for the
    // slot of the same name without it, and cleanup runs after each row.
    void cleanup();
    void defaults_data();
    void defaults();
    void database_path_rules_data();
    void database_path_rules();
    void database_paths_saved_unchanged();
    void keys_without_regard_to_case();
    void auto_refresh_values_data();
    void auto_refresh_values();
    void auto_refresh_saved();
    void foreign_lines_and_order_kept();
    void users_replaced_data();
    void users_replaced();
    void users_keep_other_sections();
    void unusable_names_in_the_file_are_skipped();
    void valid_user_names_data();
    void valid_user_names();
    void column_states_not_cached();
    void refused_write_data();
    void refused_write();
    void cut_off_file();
    void windows_layout();
    void line_ends_kept();
    void replaced_not_rewritten();
    void code_pages_kept_data();
    void code_pages_kept();
    void windows_1252_beyond_latin_1();
    void values_read_back_as_written_data();
    void values_read_back_as_written();
    void not_text_never_rewritten_data();
    void not_text_never_rewritten();
    void not_text_told_by_the_console_tool();
    void in_place_when_the_folder_refuses_new_files();
    void edited_users_merged_with_the_file_data();
    void edited_users_merged_with_the_file();

private:
    // A test that expects the notice catches it with a capture of its own.
    TPlainMessageCapture m_unexpected_notices;
};

void TestSettingsFile::cleanup()
{
    // Read and clear before comparing: QCOMPARE returns on failure, and clearing first keeps one
    // row's notices from failing the next.
    const QStringList notices = m_unexpected_notices.texts();
    m_unexpected_notices.clear();
    QCOMPARE(notices, QStringList());
}

void TestSettingsFile::defaults_data()
{
    QTest::addColumn<QByteArray>("content");
    // A null array means no file is written; the empty literal below writes a file of zero bytes.
    QTest::newRow("no file") << QByteArray();
    QTest::newRow("empty file") << QByteArray("");
    QTest::newRow("other sections only") << QByteArray("[Station]\r\nName=A\r\n");
    QTest::newRow("empty values") << QByteArray(
        "[CheckIn]\r\nGagesDatabase=\r\nCheckedDatabase=\r\n"
        "AutoRefresh=\r\nColumnStates=\r\n[Users]\r\n");
    // An explicit length, since the leading NUL would end a plain literal at once.
    QTest::newRow("not an INI file") << QByteArray("\x00\x01garbage\xff\xfe", 10);
}

void TestSettingsFile::defaults()
{
    QFETCH(QByteArray, content);
    TSettingsFolder data;
    if (!content.isNull())
        data.write(content);
    // A row with unreadable content may raise a notice; this capture takes it rather than the
    // object's.
    const TPlainMessageCapture notices;
    const auto [gages, checked] = load_database_paths();
    // With nothing usable stored, both paths fall back to fixed names in the data folder.
    QCOMPARE(gages, data.folder() + QStringLiteral("gages.mdb"));
    QCOMPARE(checked, data.folder() + QStringLiteral("checkedout.mdb"));
    QCOMPARE(load_users(), QStringList());
    QCOMPARE(load_auto_refresh(), false);
    QCOMPARE(read_column_states(), QString());
    // Reading leaves the file alone.
    QCOMPARE(data.read(), content.isNull() ? QByteArray() : content);
}

void TestSettingsFile::database_path_rules_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("in_data_folder"); // empty: the stored value unchanged

    // A name with no folder part and no scheme is trimmed of spaces and surrounding quotes and
    // placed in the data folder, so "  my gages.mdb  " becomes data folder + "my gages.mdb";
    // anything with a folder, drive or address comes back as stored.
    QTest::newRow("bare name") << "shop.mdb"
                               << "shop.mdb";
    QTest::newRow("bare name with spaces") << "  my gages.mdb  "
                                           << "my gages.mdb";
    QTest::newRow("quoted bare name") << "\"quoted.mdb\""
                                      << "quoted.mdb";
    QTest::newRow("absolute path") << "/srv/shared/gages.mdb" << QString();
    QTest::newRow("relative path with folder") << "sub/gages.mdb" << QString();
    QTest::newRow("Windows path") << "C:\\Data\\gages.mdb" << QString();
    QTest::newRow("server address") << "postgresql://db.local/gages" << QString();
}

void TestSettingsFile::database_path_rules()
{
    QFETCH(QString, stored);
    QFETCH(QString, in_data_folder);
    TSettingsFolder data;
    // Both keys get the same stored text, so one expectation covers both.
    data.write("[CheckIn]\r\nGagesDatabase=" + stored.toUtf8() +
               "\r\nCheckedDatabase=" + stored.toUtf8() + "\r\n");
    const QString expected = in_data_folder.isEmpty() ? stored : data.folder() + in_data_folder;
    const auto [gages, checked] = load_database_paths();
    QCOMPARE(gages, expected);
    QCOMPARE(checked, expected);
}

void TestSettingsFile::database_paths_saved_unchanged()
{
    TSettingsFolder data;
    // A bare name is written as given; only loading places it in the data folder.
    save_database_paths(QStringLiteral("shop.mdb"), QStringLiteral("/srv/shared/out.mdb"));
    const QByteArray file = data.read();
    // The leading CR LF shows neither key is the file's first line.
    QVERIFY(file.contains("\r\nGagesDatabase=shop.mdb\r\n"));
    QVERIFY(file.contains("\r\nCheckedDatabase=/srv/shared/out.mdb\r\n"));
    const auto [gages, checked] = load_database_paths();
    QCOMPARE(gages, data.folder() + QStringLiteral("shop.mdb"));
    QCOMPARE(checked, QStringLiteral("/srv/shared/out.mdb"));
}

void TestSettingsFile::keys_without_regard_to_case()
{
    TSettingsFolder data;
    // Section and key names in other cases, a value that itself ends in '=', and a lower-case user
    // name.
    data.write("[checkin]\r\ngagesdatabase=/a/g.mdb\r\nAUTOREFRESH=1\r\n"
               "COLUMNSTATES=AAA=\r\n\r\n[USERS]\r\nann=\r\n");
    QCOMPARE(load_database_paths().first, QStringLiteral("/a/g.mdb"));
    QCOMPARE(load_auto_refresh(), true);
    // Only the first '=' splits key from value, so the value keeps its trailing '='.
    QCOMPARE(read_column_states(), QStringLiteral("AAA="));
    // User names keep the case written in the file.
    QCOMPARE(load_users(), QStringList{QStringLiteral("ann")});

    save_auto_refresh(false);
    save_database_paths(QStringLiteral("b.mdb"), QStringLiteral("c.mdb"));
    const QString file = QString::fromUtf8(data.read());
    // Each key replaced where it stood, never added a second time.
    QCOMPARE(file.count(QStringLiteral("autorefresh="), Qt::CaseInsensitive), 1);
    QCOMPARE(file.count(QStringLiteral("gagesdatabase="), Qt::CaseInsensitive), 1);
    QCOMPARE(file.count(QStringLiteral("[checkin]"), Qt::CaseInsensitive), 1);
    // The replaced keys keep their places: gagesdatabase stood before autorefresh, and so does its
    // new line.
    QVERIFY(file.indexOf(QStringLiteral("GagesDatabase=b.mdb"), 0, Qt::CaseInsensitive) <
            file.indexOf(QStringLiteral("AutoRefresh=0"), 0, Qt::CaseInsensitive));
    QCOMPARE(load_auto_refresh(), false);
    QCOMPARE(load_users(), QStringList{QStringLiteral("ann")});
}

// A name edited into the file by hand that no operator may have is left
// out of the list, and the user is told which, its control characters shown
// as codes.
void TestSettingsFile::unusable_names_in_the_file_are_skipped()
{
    TSettingsFolder data;
    // The literal is split after \x7f because a hex escape would otherwise take the following 'd'
    // as one more digit.
    data.write("[Users]\r\nann=\r\na\tb=\r\nbob=\r\nc\x7f"
               "d=\r\n");
    TPlainMessageCapture messages;
    // Valid names keep their order around the skipped ones.
    QCOMPARE(load_users(), (QStringList{"ann", "bob"}));
    // Both bad names go in a single notice, quoted, comma-separated and in file order.
    QCOMPARE(messages.texts().size(), 1);
    QVERIFY2(messages.texts().first().contains(QStringLiteral("\"a\\x09b\", \"c\\x7fd\"")),
             qPrintable(messages.texts().first()));
}

void TestSettingsFile::auto_refresh_values_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("on");
    // The value is trimmed and read as an integer: any nonzero number is on, while zero, "000",
    // text and empty are off.
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("other integer") << QByteArray("2") << true;
    QTest::newRow("negative") << QByteArray("-1") << true;
    QTest::newRow("zeros") << QByteArray("000") << false;
    QTest::newRow("spaces") << QByteArray("  1  ") << true;
    QTest::newRow("not a number") << QByteArray("yes") << false;
    QTest::newRow("empty") << QByteArray("") << false;
}

void TestSettingsFile::auto_refresh_values()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, on);
    TSettingsFolder data;
    data.write("[CheckIn]\r\nAutoRefresh=" + stored + "\r\n");
    QCOMPARE(load_auto_refresh(), on);
}

void TestSettingsFile::auto_refresh_saved()
{
    TSettingsFolder data;
    save_auto_refresh(true);
    // True is written as 1 and false as 0.
    QVERIFY(data.read().contains("AutoRefresh=1\r\n"));
    QCOMPARE(load_auto_refresh(), true);
    save_auto_refresh(false);
    QVERIFY(data.read().contains("AutoRefresh=0\r\n"));
    QCOMPARE(load_auto_refresh(), false);
}

void TestSettingsFile::foreign_lines_and_order_kept()
{
    TSettingsFolder data;
    // Comments, blank lines, a foreign section and key, a chosen user order and a value holding
    // '=' must all survive the writes below.
    const QByteArray before = "; Shared by the check-out stations\r\n"
                              "\r\n"
                              "[Station]\r\n"
                              "Printer=Counter 2\r\n"
                              "\r\n"
                              "[CheckIn]\r\n"
                              "ColumnStates=AAAA\r\n"
                              "Operator=Night shift\r\n"
                              "AutoRefresh=0\r\n"
                              "GagesDatabase=gages.mdb\r\n"
                              "\r\n"
                              "; names in the order the crib lead wants them\r\n"
                              "[Users]\r\n"
                              "Zed=\r\n"
                              "Ann=\r\n"
                              "Bob=\r\n"
                              "\r\n"
                              "[Later]\r\n"
                              "Key=Value with = sign\r\n";
    data.write(before);
    save_auto_refresh(true);
    QByteArray expected = before;
    // Changing one value touches only that line.
    expected.replace("AutoRefresh=0", "AutoRefresh=1");
    QCOMPARE(data.read(), expected);

    write_column_states(QStringLiteral("BBBB"));
    save_database_paths(QStringLiteral("gages.mdb"), QStringLiteral("out.mdb"));
    expected.replace("ColumnStates=AAAA", "ColumnStates=BBBB");
    // A key not yet in its section goes right after the section's last key line, ahead of the
    // blank line and comment before [Users].
    expected.replace("GagesDatabase=gages.mdb\r\n",
                     "GagesDatabase=gages.mdb\r\nCheckedDatabase=out.mdb\r\n");
    QCOMPARE(data.read(), expected);
    QCOMPARE(load_users(), (QStringList{"Zed", "Ann", "Bob"}));
}

void TestSettingsFile::users_replaced_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("stored");

    // Each row starts from Ann, Bob, Cy; the list given replaces the section outright, so names
    // left out are gone.
    QTest::newRow("removed names stay removed")
        << QStringList{"Bob", "Dee"} << QStringList{"Bob", "Dee"};
    QTest::newRow("new order") << QStringList{"Cy", "Ann", "Bob"}
                               << QStringList{"Cy", "Ann", "Bob"};
    // Names are trimmed, blanks dropped and later repeats dropped regardless of case, keeping the
    // first spelling: "bob" stays and "BOB" goes.
    QTest::newRow("blank lines, spaces, repeats")
        << QStringList{"  Ann  ", "", "   ", "bob", "BOB", "Ann", "\tCy"}
        << QStringList{"Ann", "bob", "Cy"};
    // Names that valid_user_name refuses are dropped, with no notice, since cleanup would catch
    // one.
    QTest::newRow("names a key cannot hold")
        << QStringList{"Ann", "a=b", "[Boss]", ";Cy", "#1"} << QStringList{"Ann"};
    // Case folding covers non-ASCII letters: "ZOË" repeats "Zoë".
    QTest::newRow("non-ASCII") << QStringList{"Zoë", "Jürgen", "ZOË"}
                               << QStringList{"Zoë", "Jürgen"};
    QTest::newRow("no names") << QStringList{} << QStringList{};
}

void TestSettingsFile::users_replaced()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, stored);
    TSettingsFolder data;
    data.write("[Users]\r\nAnn=\r\nBob=\r\nCy=\r\n");
    save_users(lines);
    QCOMPARE(load_users(), stored);

    const QByteArray file = data.read();
    QVERIFY(file.startsWith("[Users]\r\n"));
    QByteArray expected_section = "[Users]\r\n";
    // The file was plain ASCII: Windows stations read it in their code page,
    // Windows-1252, which agrees with Latin-1 for these names.
    for (const QString &name : stored)
        expected_section += name.toLatin1() + "=\r\n";
    // The file held only the section, so afterwards it is exactly the header and one "name=" line
    // per stored name; with no names the header stays alone.
    QCOMPARE(file, expected_section);
}

void TestSettingsFile::users_keep_other_sections()
{
    TSettingsFolder data;
    // The section is replaced where it stands; the blank lines around it and the sections before
    // and after are kept.
    data.write("[CheckIn]\r\nAutoRefresh=1\r\n\r\n[Users]\r\nAnn=\r\n\r\n[Station]\r\nA=1\r\n");
    save_users({QStringLiteral("Bob")});
    QCOMPARE(data.read(),
             QByteArray(
                 "[CheckIn]\r\nAutoRefresh=1\r\n\r\n[Users]\r\nBob=\r\n\r\n[Station]\r\nA=1\r\n"));
}

void TestSettingsFile::valid_user_names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    // Rows trace the rules: no '=' and no control character anywhere, tab, CR and LF included; no
    // '[' first even after spaces, and no ';' or '#' first; those characters further in are
    // allowed.
    QTest::newRow("plain") << "Ann Smith" << true;
    QTest::newRow("non-ASCII") << "Zoë" << true;
    QTest::newRow("inner bracket and semicolon") << "Ann [B;2]" << true;
    QTest::newRow("surrounding spaces") << "  Ann  " << true;
    QTest::newRow("equals sign") << "a=b" << false;
    QTest::newRow("line feed") << "a\nb" << false;
    QTest::newRow("carriage return") << "a\rb" << false;
    QTest::newRow("control character") << "a\x01b" << false;
    QTest::newRow("tab") << "a\tb" << false;
    QTest::newRow("leading bracket") << "[Boss]" << false;
    QTest::newRow("leading bracket after spaces") << "  [Boss" << false;
    QTest::newRow("leading semicolon") << ";Cy" << false;
    QTest::newRow("leading hash") << "#1" << false;
}

void TestSettingsFile::valid_user_names()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(valid_user_name(name), valid);
}

void TestSettingsFile::column_states_not_cached()
{
    TSettingsFolder data;
    const QString state = QStringLiteral("AAAA/w8AAAAAAQ==");
    write_column_states(state);
    QCOMPARE(read_column_states(), state);
    // Another station writes the file: the next read sees it.
    data.write("[CheckIn]\r\nColumnStates=CCCC\r\n");
    // The read goes to the file again rather than returning the value written before.
    QCOMPARE(read_column_states(), QStringLiteral("CCCC"));
}

void TestSettingsFile::refused_write_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<TWrite>("write");

    // Three broken places times four writers give twelve rows, each named place then writer.
    const QStringList places{QStringLiteral("missing data folder"),
                             QStringLiteral("data folder is a file"),
                             QStringLiteral("settings file is a folder")};
    // Each writer is wrapped in a TWrite so one test body can call any of them.
    const QList<QPair<const char *, TWrite>> writes{
        {"save_database_paths", [] { save_database_paths("a.mdb", "b.mdb"); }},
        {"save_users", [] { save_users({"Ann"}); }},
        {"save_auto_refresh", [] { save_auto_refresh(true); }},
        {"write_column_states", [] { write_column_states("AAAA"); }},
    };
    for (const QString &place : places)
        for (const auto &[name, write] : writes)
            QTest::addRow("%s, %s", qPrintable(place), name) << place << write;
}

void TestSettingsFile::refused_write()
{
    QFETCH(QString, where);
    QFETCH(TWrite, write);
    TSettingsFolder data;
    if (where == QLatin1String("missing data folder")) {
        // A data folder path that does not exist.
        ProgramInfo.DataFolder = data.folder() + QStringLiteral("gone/");
    } else if (where == QLatin1String("settings file is a folder")) {
        // The data folder stays, but a directory occupies the settings file's name.
        QVERIFY(QDir(data.folder()).mkdir(QStringLiteral("CheckIn.ini")));
    } else {
        // A regular file named plain is then used as the data folder, so the settings path runs
        // through a file.
        QFile blocker(data.folder() + QStringLiteral("plain"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        ProgramInfo.DataFolder = data.folder() + QStringLiteral("plain/");
    }
    // Built after the branches, since two of them moved the data folder.
    const QString path = ProgramInfo.DataFolder + QStringLiteral("CheckIn.ini");
    try {
        write();
        // Reached only if the write returned normally.
        QFAIL("the write was not refused");
    } catch (const EIniWriteError &error) {
        // The message names the full settings path; cause() holds the underlying reason and must
        // not be empty.
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Unable to write to ") + path);
        QVERIFY(!error.cause().isEmpty());
    }
    // No regular file appears at the path, not even a partial one.
    QVERIFY(!QFileInfo(path).isFile());
    // Reading the same place still gives the defaults.
    QCOMPARE(load_users(), QStringList());
    // The default path still follows the moved data folder.
    QCOMPARE(load_database_paths().first, ProgramInfo.DataFolder + QStringLiteral("gages.mdb"));
}

void TestSettingsFile::cut_off_file()
{
    // A file cut off anywhere (a crash of an older writer, a full disk) reads
    // as far as it goes, and the next write keeps what was whole.
    const QByteArray whole = "[CheckIn]\r\nGagesDatabase=/srv/g.mdb\r\nAutoRefresh=1\r\n\r\n"
                             "[Users]\r\nAnn=\r\nZoë=\r\nBob=\r\n";
    const QStringList names{"Ann", "Zoë", "Bob"};
    // Every prefix length from nothing to the whole file, so the cut falls inside section names,
    // keys, values and line ends; the cut is printed when a check fails.
    for (qsizetype cut = 0; cut <= whole.size(); ++cut) {
        TSettingsFolder data;
        data.write(whole.left(cut));
        const QStringList users = load_users();
        // The users read must be the first so many of Ann, Zoë, Bob, in that order.
        QVERIFY2(names.mid(0, users.size()) == users, qPrintable(QString::number(cut)));
        const QString gages = load_database_paths().first;
        // A cut inside the path value leaves a leading part of it, such as "/sr"; a cut before the
        // value gives the default.
        QVERIFY2(QStringLiteral("/srv/g.mdb").startsWith(gages) ||
                     gages == data.folder() + QStringLiteral("gages.mdb"),
                 qPrintable(QString::number(cut)));

        // Writing then keeps what was read and adds the new value.
        save_auto_refresh(false);
        QCOMPARE(load_users(), users);
        QCOMPARE(load_database_paths().first, gages);
        QCOMPARE(load_auto_refresh(), false);
    }
}

void TestSettingsFile::windows_layout()
{
    // What a Windows private-profile reader expects: no byte-order mark,
    // CR LF line ends, "[Section]" lines and "key=value" with no spaces
    // around '='; operator names as "name=".
    TSettingsFolder data;
    save_database_paths(QStringLiteral("gages.mdb"), QStringLiteral("/srv/shared/out.mdb"));
    save_users({QStringLiteral("Ann Smith"), QStringLiteral("Bob")});
    save_auto_refresh(true);
    write_column_states(QStringLiteral("AAAA/w8AAAAAAQ=="));

    const QByteArray file = data.read();
    QVERIFY(!file.startsWith("\xEF\xBB\xBF"));
    QVERIFY(file.endsWith("\r\n"));
    // Every LF belongs to a CR LF pair and so does every CR, so neither appears alone.
    QCOMPARE(file.count("\n"), file.count("\r\n"));
    QCOMPARE(file.count("\r"), file.count("\r\n"));

    const QRegularExpression section(QStringLiteral("^\\[[^\\]]+\\]$"));
    // Key lines: the first character is not '=', space, '[' or ';', and the value, if any, starts
    // and ends with a non-space character.
    const QRegularExpression key(QStringLiteral("^[^=\\s\\[;][^=]*[^=\\s]?=(\\S.*\\S|\\S)?$"));
    QStringList sections;
    QStringList lines = QString::fromUtf8(file).split(QStringLiteral("\r\n"));
    // Splitting leaves an empty string after the final CR LF; dropping it keeps the line list
    // exact.
    lines.removeLast();
    for (const QString &line : lines) {
        if (line.isEmpty())
            continue;
        if (section.match(line).hasMatch())
            sections.append(line);
        else
            QVERIFY2(key.match(line).hasMatch(), qPrintable(line));
    }
    QCOMPARE(sections, (QStringList{"[CheckIn]", "[Users]"}));
    // A new file lists the keys in the order they were first written, with one blank line between
    // sections.
    QCOMPARE(lines,
             (QStringList{"[CheckIn]", "GagesDatabase=gages.mdb",
                          "CheckedDatabase=/srv/shared/out.mdb", "AutoRefresh=1",
                          "ColumnStates=AAAA/w8AAAAAAQ==", "", "[Users]", "Ann Smith=", "Bob="}));
}

void TestSettingsFile::line_ends_kept()
{
    TSettingsFolder data;
    // A file with LF line ends keeps them when a value changes.
    data.write("[CheckIn]\nAutoRefresh=0\n");
    save_auto_refresh(true);
    QCOMPARE(data.read(), QByteArray("[CheckIn]\nAutoRefresh=1\n"));
}

void TestSettingsFile::replaced_not_rewritten()
{
    // The new file is renamed over the old one: a reader never meets a
    // half-written file, and nothing is left beside it.
    TSettingsFolder data;
    data.write("[CheckIn]\r\nAutoRefresh=0\r\n");
    struct stat before
    {
    };
    QCOMPARE(::stat(QFile::encodeName(data.ini()).constData(), &before), 0);
    save_auto_refresh(true);
    struct stat after
    {
    };
    QCOMPARE(::stat(QFile::encodeName(data.ini()).constData(), &after), 0);
    // A different inode shows a new file took the old one's name rather than the old file being
    // written over.
    QVERIFY(before.st_ino != after.st_ino);
    // Hidden files are listed too, so no temporary file is left beside it.
    QCOMPARE(QDir(data.folder()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("CheckIn.ini")});
}

void TestSettingsFile::code_pages_kept_data()
{
    QTest::addColumn<QString>("encoding");
    // Row names are the encodings that encoded() knows.
    for (const char *encoding : {"Windows-1252", "UTF-16LE", "UTF-8 with mark", "UTF-8"})
        QTest::newRow(encoding) << QString::fromLatin1(encoding);
}

void TestSettingsFile::code_pages_kept()
{
    // Another station's file: read in its encoding, and written back in it
    // with only the changed keys' lines different.
    QFETCH(QString, encoding);
    TSettingsFolder data;
    // Spaces around '=', a quoted value, a padded key and value, one LF-only line and a last line
    // with no line end must all be kept as written.
    QString text = QStringLiteral("; Prüfmittelausgabe Halle 2\r\n"
                                  "[CheckIn]\r\n"
                                  "GagesDatabase=Prüfmittel.mdb\r\n"
                                  "AutoRefresh = 0\r\n"
                                  "foo = \"quoted value\"\r\n"
                                  "  Bemerkung =  Schränke links   \r\n"
                                  "\n"
                                  "[Fremd]\r\n"
                                  "Zähler=3\r\n"
                                  "\r\n"
                                  "[Users]\r\n"
                                  "Müller=\r\n"
                                  "José=");
    data.write(encoded(text, encoding));
    // All four encodings read to the same names and values.
    QCOMPARE(load_users(), (QStringList{"Müller", "José"}));
    QCOMPARE(load_database_paths().first, data.folder() + QStringLiteral("Prüfmittel.mdb"));
    QCOMPARE(load_auto_refresh(), false);

    save_auto_refresh(true);
    // Only the value changes; the spaces around '=' stay.
    text.replace(QStringLiteral("AutoRefresh = 0"), QStringLiteral("AutoRefresh = 1"));
    QCOMPARE(data.read(), encoded(text, encoding));

    save_users({QStringLiteral("Müller"), QStringLiteral("José"), QStringLiteral("Ådne")});
    // The last line had no line end, so a CR LF is added to it before the new name, which ends
    // with one of its own.
    text.append(QStringLiteral("\r\nÅdne=\r\n"));
    QCOMPARE(data.read(), encoded(text, encoding));

    save_database_paths(QStringLiteral("Prüfmittel.mdb"), QStringLiteral("Ablage/Geräte.mdb"));
    // The new key goes after the last key line of [CheckIn], the padded one, ahead of the LF-only
    // blank line.
    text.replace(QStringLiteral("links   \r\n"),
                 QStringLiteral("links   \r\nCheckedDatabase=Ablage/Geräte.mdb\r\n"));
    QCOMPARE(data.read(), encoded(text, encoding));

    QCOMPARE(load_users(), (QStringList{"Müller", "José", "Ådne"}));
    // A path with a folder part comes back as stored, not placed in the data folder.
    QCOMPARE(load_database_paths().second, QStringLiteral("Ablage/Geräte.mdb"));
    QCOMPARE(load_auto_refresh(), true);
}

void TestSettingsFile::windows_1252_beyond_latin_1()
{
    TSettingsFolder data;
    // The euro sign is 0x80; 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no letter.
    QByteArray bytes = "[CheckIn]\r\nGagesDatabase=\x80-Lager.mdb\r\nNotiz=\x81\x8D\x8F\x90\x9D\r\n"
                       "\r\n[Users]\r\nM\xFCller=\r\n";
    data.write(bytes);
    QCOMPARE(load_database_paths().first, data.folder() + QStringLiteral("€-Lager.mdb"));
    QCOMPARE(load_users(), QStringList{QStringLiteral("Müller")});

    // The code page has no Ł: refused, nothing written.
    QCOMPARE(settings_cannot_hold({QStringLiteral("Müller"), QStringLiteral("€"),
                                   QStringLiteral("Łukasz"), QStringLiteral("Zoë")}),
             QStringLiteral("Łukasz"));
    // settings_cannot_hold returns the first name the file's encoding lacks, here Łukasz ahead of
    // the acceptable Zoë, and an empty string when all fit.
    QCOMPARE(settings_cannot_hold({QStringLiteral("Müller"), QStringLiteral("€")}), QString());
    QVERIFY_THROWS_EXCEPTION(EIniWriteError,
                             save_users({QStringLiteral("Müller"), QStringLiteral("Łukasz")}));
    // The refused save left every byte in place.
    QCOMPARE(data.read(), bytes);

    save_users({QStringLiteral("Müller"), QStringLiteral("Zoë")});
    save_auto_refresh(true);
    // The bytes with no letter in Notiz are written back as they were, the new key follows them,
    // and Zoë ends the file as one byte per letter.
    bytes.replace("\x9D\r\n", "\x9D\r\nAutoRefresh=1\r\n");
    bytes.append("Zo\xEB=\r\n");
    QCOMPARE(data.read(), bytes);

    // UTF-8, and so a new file, holds every letter.
    TSettingsFolder fresh;
    // fresh now owns the global data folder; with no file there, nothing is refused, not even
    // Japanese.
    QCOMPARE(settings_cannot_hold({QStringLiteral("Łukasz"), QStringLiteral("渡辺")}), QString());
    save_users({QStringLiteral("Łukasz")});
    // The new file is UTF-8 with no mark.
    QCOMPARE(fresh.read(), QByteArray("[Users]\r\n\xC5\x81ukasz=\r\n"));
}

void TestSettingsFile::values_read_back_as_written_data()
{
    QTest::addColumn<QString>("text");
    // Values with spaces at either end, quotes, '=' and ';' must read back exactly as given.
    QTest::newRow("plain") << "AAAA/w8AAAAAAQ==";
    QTest::newRow("leading spaces") << "  C:\\Data\\g.mdb";
    QTest::newRow("trailing spaces") << "g.mdb  ";
    QTest::newRow("quoted") << "\"g.mdb\"";
    QTest::newRow("one quote") << "\"g.mdb";
    QTest::newRow("equals signs") << "a = b == c";
    QTest::newRow("semicolon") << "; not a comment";
    QTest::newRow("non-ASCII") << "Prüfmittel.mdb";
    QTest::newRow("empty") << "";
}

void TestSettingsFile::values_read_back_as_written()
{
    QFETCH(QString, text);
    TSettingsFolder data;
    write_column_states(text); // a new line
    QCOMPARE(read_column_states(), text);
    write_column_states(QStringLiteral("other"));
    write_column_states(text); // a changed line
    QCOMPARE(read_column_states(), text);

    // A line end would make two lines of one value.
    const QByteArray before = data.read();
    QVERIFY_THROWS_EXCEPTION(EIniWriteError, write_column_states(text + QStringLiteral("\nX=1")));
    // The refused value left the file as before.
    QCOMPARE(data.read(), before);
}

void TestSettingsFile::not_text_never_rewritten_data()
{
    QTest::addColumn<QByteArray>("content");
    // The UTF-16 rows start from this little-endian text with its mark.
    const QByteArray users = encoded(QStringLiteral("[Users]\r\nAnn=\r\n"), "UTF-16LE");
    QTest::newRow("NUL byte") << QByteArray("[CheckIn]\r\nGagesDatabase=/srv/g.mdb\r\n") + '\0' +
                                     QByteArray("\r\n[Users]\r\nAnn=\r\n");
    QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\x01\0", 20);
    QTest::newRow("control character") << QByteArray("[Users]\r\nAnn=\r\nB\x01ob=\r\n");
    // Dropping the mark leaves bytes full of NULs.
    QTest::newRow("UTF-16 without its mark") << users.mid(2);
    QTest::newRow("UTF-16 of odd length") << users + 'x';
    QTest::newRow("UTF-16 lone surrogate") << users + QByteArray("\x00\xD8=\0", 4);
    // Bytes after the mark that do not form UTF-8.
    QTest::newRow("UTF-8 mark, not UTF-8") << QByteArray("\xEF\xBB\xBF[Users]\r\nM\xFCller=\r\n");
}

void TestSettingsFile::not_text_never_rewritten()
{
    QFETCH(QByteArray, content);
    TSettingsFolder data;
    data.write(content);
    const TPlainMessageCapture notices;

    // Defaults for this run, said once.
    QCOMPARE(load_users(), QStringList());
    QCOMPARE(load_database_paths().first, data.folder() + QStringLiteral("gages.mdb"));
    QCOMPARE(load_auto_refresh(), false);
    QCOMPARE(read_column_states(), QString());
    // No name is reported as unholdable for such a file.
    QCOMPARE(settings_cannot_hold({QStringLiteral("Łukasz")}), QString());
    // All four writers return normally yet leave the bytes untouched.
    write_everything();
    QCOMPARE(data.read(), content);
    // One notice for the whole run of reads and writes, naming the file's path.
    QCOMPARE(notices.texts().size(), 1);
    QVERIFY(notices.texts().front().contains(data.ini()));
}

void TestSettingsFile::not_text_told_by_the_console_tool()
{
    // No window to show the notice in: it goes to stderr, and the tool works
    // with the defaults.
    TSettingsFolder data;
    const QByteArray content = QByteArray("[CheckIn]\r\nGagesDatabase=/srv/g.mdb\r\n") + '\0';
    data.write(content);
    QProcess tool;
    // The tool gets the data folder on its command line and has up to 30 seconds to finish.
    tool.start(QStringLiteral(QUENBY_ADMIN), {"--data-folder", data.folder(), "init"});
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY(QString::fromLocal8Bit(tool.readAllStandardError()).contains(data.ini()));
    // It went on with the default database name in the data folder.
    QVERIFY(QFile::exists(data.folder() + QStringLiteral("gages.mdb")));
    // The unreadable file itself is left as it was.
    QCOMPARE(data.read(), content);
}

void TestSettingsFile::in_place_when_the_folder_refuses_new_files()
{
    TSettingsFolder data;
    data.write("[CheckIn]\r\nAutoRefresh=0\r\n");
    // Kept to show later that the file was written in place.
    const ino_t before = inode(data.ini());
    // The owner may list and enter the folder but not create files in it.
    QVERIFY(QFile::setPermissions(data.folder(), QFile::ReadOwner | QFile::ExeOwner));
    {
        const TPermissionBitsBind bind;
        // Without the bits bound, root would still create files and the test would prove nothing.
        QVERIFY(bind.bound());
        QFile probe(data.folder() + QStringLiteral("probe"));
        // Confirms the folder refuses a new file before the writers are tried.
        QVERIFY2(!probe.open(QIODevice::WriteOnly), "the folder takes new files");

        save_auto_refresh(true);
        write_column_states(QStringLiteral("AAAA"));
        // Both writes went through by rewriting the existing file, since no new file could be made
        // beside it; the new key follows the last one.
        QCOMPARE(data.read(), QByteArray("[CheckIn]\r\nAutoRefresh=1\r\nColumnStates=AAAA\r\n"));

        // Neither the folder nor the file: refused, the file as it was.
        QVERIFY(QFile::setPermissions(data.ini(), QFile::ReadOwner));
        try {
            save_auto_refresh(false);
            QFAIL("the write was not refused");
        } catch (const EIniWriteError &error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("Unable to write to ") + data.ini());
        }
    }
    // After the bind ends, the file holds the last accepted content.
    QCOMPARE(data.read(), QByteArray("[CheckIn]\r\nAutoRefresh=1\r\nColumnStates=AAAA\r\n"));
    // Same inode: the same file was written in place.
    QCOMPARE(inode(data.ini()), before);
    // No temporary file was left by the accepted or refused attempts.
    QCOMPARE(QDir(data.folder()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("CheckIn.ini")});
}

void TestSettingsFile::edited_users_merged_with_the_file_data()
{
    QTest::addColumn<QStringList>("opened"); // when the edit began
    QTest::addColumn<QStringList>("stored"); // in the file at the save
    QTest::addColumn<QStringList>("lines");  // the edit
    QTest::addColumn<QStringList>("result");

    // Rows trace a merge of three lists: names dropped in the edit go, names added to the file
    // meanwhile are kept after the edited ones, and names removed meanwhile stay removed even if
    // the edit still holds them.
    const QStringList abc{"Ann", "Bob", "Cy"};
    QTest::newRow("nothing meanwhile")
        << abc << abc << QStringList{"Bob", "Ann", "Dee"} << QStringList{"Bob", "Ann", "Dee"};
    // Bob was dropped in the edit and Eve added meanwhile: Ann, Cy, Dee from the edit, then Eve.
    QTest::newRow("added meanwhile stays, after the edited ones")
        << abc << QStringList{"Ann", "Eve", "Bob", "Cy"} << QStringList{"Ann", "Cy", "Dee"}
        << QStringList{"Ann", "Cy", "Dee", "Eve"};
    // Bob was removed meanwhile; the edit still lists him but he is not restored.
    QTest::newRow("removed meanwhile goes")
        << abc << QStringList{"Ann", "Cy"} << abc << QStringList{"Ann", "Cy"};
    // DEE added meanwhile and dee added here are one name, kept once in the edit's spelling.
    QTest::newRow("added here and meanwhile, any case, once")
        << abc << QStringList{"Ann", "Bob", "Cy", "DEE"} << QStringList{"Ann", "Bob", "Cy", "dee"}
        << QStringList{"Ann", "Bob", "Cy", "dee"};
    // An edit of one blank line removes all three opened names; Eve, added meanwhile, remains.
    QTest::newRow("all removed here")
        << abc << QStringList{"Ann", "Bob", "Cy", "Eve"} << QStringList{""} << QStringList{"Eve"};
    // With nothing opened or stored, the edit is cleaned as save_users always cleans a list.
    QTest::newRow("lines as always: trimmed, no blanks, no repeats")
        << QStringList{} << QStringList{} << QStringList{"  Ann ", "", "ann", "Bob"}
        << QStringList{"Ann", "Bob"};
}

void TestSettingsFile::edited_users_merged_with_the_file()
{
    QFETCH(QStringList, opened);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, result);
    TSettingsFolder data;
    data.write("[CheckIn]\r\nAutoRefresh=1\r\n");
    // The plain save sets up the file as another station left it; the second save merges the edit
    // against the list that was opened.
    save_users(stored);
    save_users(lines, opened);
    QCOMPARE(load_users(), result);
    // The merge changes only the [Users] section; the section before it stays first and unchanged.
    QVERIFY(data.read().startsWith("[CheckIn]\r\nAutoRefresh=1\r\n"));
}

QUENBY_TEST_MAIN(TestSettingsFile)

#include "test_settings_file.moc"
