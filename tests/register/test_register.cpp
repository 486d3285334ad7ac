/*
 * Tests the quenby-admin commands that import, export and retire gages and import the old return
 * log, together with the CSV reader and date reading they rely on. Most tests set up a
 * TDataFolderFixture with empty databases and add rows to it. They then run the admin program
 * through run_admin, with arguments and optional standard input, and check its exit status, its
 * printed text and the table contents afterwards. Table contents are read through quoted_rows, so
 * a NULL, an empty text and a number all compare differently. Across these tests, status 0 is
 * success, 2 is refused input with nothing written, and 1 is a refusal at run time, such as a busy
 * database or a gage that cannot be retired.
 */
#include "AdminProcess.h"
#include "Fixtures.h"
#include "TestMain.h"
#include "common/CsvText.h"
#include "data/DateText.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

const QString gage_header = QStringLiteral(
    "Gage_ID,GageSN,GageUser,GageDescription,GageType,CheckedOutDate,CheckedOut,Active\n");

// Every row of a table, each value with its SQLite type (quote()), in key order.
QStringList quoted_rows(const QString &path, const char *table, const QStringList &columns,
                        const char *key)
{
    // Each column is wrapped in SQLite's quote(). Text then comes back in single quotes with inner
    // single quotes doubled, NULL comes back as the bare word NULL, and numbers come back bare, so
    // an empty string and a missing value never look alike.
    QStringList quoted;
    for (const QString &column : columns)
        quoted << QStringLiteral("quote(%1)").arg(column);
    QStringList rows;
    // The quoted columns are joined with '|' in SQL, so each row arrives as one string such as
    // 8|'SN-8'|''|NULL|0|1, sorted by the key column so the order is fixed.
    for (const QVariant &row :
         TDataFolderFixture::exec(path, QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                                            .arg(quoted.join(QStringLiteral(" || '|' || ")),
                                                 QLatin1String(table), QLatin1String(key))))
        rows << row.toString();
    return rows;
}

// Reads only the eight register columns. Extra columns that a test adds to GageMaster are not part
// of this comparison.
QStringList gage_rows(const TDataFolderFixture &fixture)
{
    return quoted_rows(fixture.gages_path(), "GageMaster",
                       {"Gage_ID", "GageSN", "GageUser", "GageDescription", "GageType",
                        "CheckedOutDate", "CheckedOut", "Active"},
                       "Gage_ID");
}

// The log's own ID is used for ordering but is not among the listed columns, so rows can be
// compared by content alone.
QStringList log_rows(const TDataFolderFixture &fixture)
{
    return quoted_rows(
        fixture.checked_path(), "Brenmoor",
        {"GageID", "CheckInTime", "GageUser", "SerialNumber", "HeldBy", "CheckedOutDate"}, "ID");
}

// Collects records until next() returns false. The reader's error is not checked here, so callers
// check the record count instead.
QList<TCsvRecord> read_csv(const QString &text)
{
    TCsvReader reader(text);
    QList<TCsvRecord> records;
    TCsvRecord record;
    while (reader.next(record))
        records << record;
    return records;
}

// The register as mdb-export prints it from an Access file: the header bare,
// texts and dates in quotes (inner quotes doubled, line breaks kept), numbers
// bare, dates as MM/DD/YY HH:MM:SS, empty fields for nulls.
const QByteArray mdb_gages =
    "Gage_ID,GageSN,GageUser,GageDescription,GageType,CheckedOutDate,CheckedOut,Active\n"
    "1,\"CAL-0001\",\"\",\"Digital caliper 0-150 mm, \"\"shop\"\" grade\",\"Caliper\",,0,1\n"
    "2,\"MIC-0002\",\"J. Alvarez\",\"Outside micrometer\n25-50 mm\",\"Micrometer\","
    "\"11/02/26 08:15:00\",1,1\n"
    "3,\"TPG-0003\",\"\",\"Thread plug, M6x1.0\r\nsee drawer 4\",\"Thread plug\",,0,0\n"
    "4294967301,\"BIG-0004\",\"\",\"\",\"Pin gage\",\"12/31/99 23:59:59\",0,-1\n";

} // namespace

// Each private slot is a Qt Test case. A slot ending in _data supplies the rows for the slot of
// the same name without that suffix, and the test reads them with QFETCH.
class TestRegister : public QObject
{
    Q_OBJECT

private slots:
    void csv_reader_data();
    void csv_reader();
    void csv_faults_name_their_line_data();
    void csv_faults_name_their_line();
    void file_dates_data();
    void file_dates();

    void bad_row_in_the_middle_writes_nothing_until_mended();
    void faults_are_named_by_line_data();
    void faults_are_named_by_line();
    void mdb_export_output_is_read_as_it_comes();
    void gage_that_is_out_keeps_its_holder();
    void dry_run_tells_and_writes_nothing();
    void export_then_import_changes_nothing();
    void retire_data();
    void retire();
    void busy_database_is_told_and_nothing_written();
    void history_import_passes_over_present_rows();
    void readme_commands_run_as_written();
};

// The lines column holds, for each record, the text line on which that record starts.
void TestRegister::csv_reader_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QStringList>>("records");
    QTest::addColumn<QList<qsizetype>>("lines");

    QTest::newRow("plain, LF") << "a,b\n1,2\n"
                               << QList<QStringList>{{"a", "b"}, {"1", "2"}}
                               << QList<qsizetype>{1, 2};
    QTest::newRow("CR LF, no line end at the end")
        << "a,b\r\n1,2" << QList<QStringList>{{"a", "b"}, {"1", "2"}} << QList<qsizetype>{1, 2};
    QTest::newRow("quotes doubled, comma inside")
        << "\"say \"\"hi\"\", then go\",x\n"
        << QList<QStringList>{{"say \"hi\", then go", "x"}} << QList<qsizetype>{1};
    QTest::newRow("line breaks inside quotes count as lines")
        << "\"a\nb\",\"c\r\nd\"\n\"e\rf\",g\nh,i\n"
        << QList<QStringList>{{"a\nb", "c\r\nd"}, {"e\rf", "g"}, {"h", "i"}}
        << QList<qsizetype>{1, 4, 6};
    QTest::newRow("blank lines passed over")
        << "a\n\n\r\nb\n"
        << QList<QStringList>{{"a"}, {"b"}} << QList<qsizetype>{1, 4};
    QTest::newRow("empty fields") << ",,\n\"\",x,\n"
                                  << QList<QStringList>{{"", "", ""}, {"", "x", ""}}
                                  << QList<qsizetype>{1, 2};
    // A quote counts as quoting only when it opens the field. A quote later in a bare field is
    // kept as ordinary text.
    QTest::newRow("a quote inside a bare field is text")
        << "5\" gage,x\n"
        << QList<QStringList>{{"5\" gage", "x"}} << QList<qsizetype>{1};
}

// Reads every record of the row's text and compares the fields and start lines with the expected
// lists.
void TestRegister::csv_reader()
{
    QFETCH(QString, text);
    QFETCH(QList<QStringList>, records);
    QFETCH(QList<qsizetype>, lines);

    TCsvReader reader(text);
    QList<QStringList> read;
    QList<qsizetype> read_lines;
    TCsvRecord record;
    while (reader.next(record)) {
        read << record.fields;
        read_lines << record.line;
    }
    // An empty error after the loop shows that next() stopped because the text ended, not because
    // of a fault.
    QCOMPARE(reader.error(), QString());
    QCOMPARE(read, records);
    QCOMPARE(read_lines, lines);
}

void TestRegister::csv_faults_name_their_line_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");

    QTest::newRow("quote not closed") << "a\nb,\"open\nstill\n"
                                      << "line 2: a quoted field is not closed";
    QTest::newRow("text after the closing quote")
        << "a\n\"x\ny\"z,1\n"
        << "line 3: text follows the closing quote of a field";
}

void TestRegister::csv_faults_name_their_line()
{
    QFETCH(QString, text);
    QFETCH(QString, error);

    TCsvReader reader(text);
    TCsvRecord record;
    // Drains the reader. next() returns false both at the end of the text and at the first fault,
    // and only error() tells the two apart.
    while (reader.next(record)) {
    }
    QCOMPARE(reader.error(), error);
}

void TestRegister::file_dates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("date");

    // Builds a local-time QDateTime. Omitted time parts default to zero, so at(y, m, d) is
    // midnight.
    const auto at = [](int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
    };
    QTest::newRow("stored form") << "2026-11-02 08:15:00" << at(2026, 11, 2, 8, 15);
    QTest::newRow("ISO with T") << "2026-11-02T08:15:30" << at(2026, 11, 2, 8, 15, 30);
    QTest::newRow("a day") << "2026-11-02" << at(2026, 11, 2);
    QTest::newRow("to the minute") << "2026-11-02 08:15" << at(2026, 11, 2, 8, 15);
    // A text with an offset is read in that zone and converted to local time, so the expected
    // value is built in UTC and then converted.
    QTest::newRow("with an offset")
        << "2026-11-02T08:15:00Z"
        << QDateTime(QDate(2026, 11, 2), QTime(8, 15), Qt::UTC).toLocalTime();
    // mdb-export's MM/DD/YY form. Two-digit years up to 29 land in the 2000s and 30 onward in the
    // 1900s, as the rows below pin down.
    QTest::newRow("mdb-export's day alone") << "11/02/26" << at(2026, 11, 2);
    QTest::newRow("mdb-export") << "11/02/26 08:15:00" << at(2026, 11, 2, 8, 15);
    QTest::newRow("mdb-export, last century")
        << "12/31/99 23:59:59" << at(1999, 12, 31, 23, 59, 59);
    QTest::newRow("mdb-export, 29 is 2029") << "01/01/29 00:00:00" << at(2029, 1, 1);
    QTest::newRow("mdb-export, 30 is 1930") << "01/01/30 00:00:00" << at(1930, 1, 1);
    QTest::newRow("four-digit year") << "7/4/2026 6:05:00" << at(2026, 7, 4, 6, 5);
    // The month always comes first, so 13/01 is read as month 13 and the result is a null
    // QDateTime, the same as for any text that is not a date.
    QTest::newRow("day and month swapped") << "13/01/26 00:00:00" << QDateTime();
    QTest::newRow("no such day") << "02/30/26 00:00:00" << QDateTime();
    QTest::newRow("not a date") << "next Tuesday" << QDateTime();
    QTest::newRow("a stray character") << "2026-11-02 08:15:00x" << QDateTime();
    QTest::newRow("no such hour") << "2026-11-02 24:00:00" << QDateTime();
}

void TestRegister::file_dates()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, date);
    QCOMPARE(read_file_date(text), date);
}

// Checks that a fault in one row stops the whole import, and that the same file imports once the
// fault is mended.
void TestRegister::bad_row_in_the_middle_writes_nothing_until_mended()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    fixture.add_gage({7, "SN-7", "", 0});
    const QStringList before = gage_rows(fixture);
    const QByteArray bad = gage_header.toUtf8() +
                           "7,SN-7,,Caliper 0-150 mm,Caliper,,0,1\n"
                           "8,SN-8,,Micrometer,Micrometer,,0,1\n"
                           "9,SN-9,,Bore gage,Bore gage,2026-13-45 08:00:00,0,1\n"
                           "10,SN-10,,Indicator,Indicator,,0,1\n";

    // The argument "-" makes the import read standard input, which run_admin fills from its third
    // argument.
    const TAdminRun refused = run_admin(fixture.folder(), {"gages", "import", "-"}, bad);
    QCOMPARE(refused.status, 2);
    QVERIFY2(refused.err.contains(QStringLiteral(
                 "standard input: line 4: CheckedOutDate \"2026-13-45 08:00:00\" is not a date")),
             qPrintable(refused.err));
    QVERIFY(refused.err.contains(QStringLiteral("nothing was imported")));
    // Gages 7 and 8 would have been valid, yet the table is unchanged, so the import is all or
    // nothing.
    QCOMPARE(gage_rows(fixture), before);

    QByteArray mended = bad;
    // Emptying the field leaves ",," in the row, which is stored as NULL.
    mended.replace("2026-13-45 08:00:00", "");
    const TAdminRun imported = run_admin(fixture.folder(), {"gages", "import", "-"}, mended);
    QCOMPARE(imported.status, 0);
    // Only gage 7's description is reported as changed. Its empty CheckedOutDate in the file does
    // not clear the date already stored, as the next comparison shows.
    QCOMPARE(imported.out, QStringLiteral("changed gage 7 (line 2): GageDescription \"Digital "
                                          "caliper 0-150 mm\" -> \"Caliper 0-150 mm\"\n"
                                          "added 3 gages, changed 1, 0 unchanged\n"));
    const QStringList after = gage_rows(fixture);
    QCOMPARE(after, (QStringList{
                        "7|'SN-7'|''|'Caliper 0-150 mm'|'Caliper'|'2026-11-02 08:15:00'|0|1",
                        "8|'SN-8'|''|'Micrometer'|'Micrometer'|NULL|0|1",
                        "9|'SN-9'|''|'Bore gage'|'Bore gage'|NULL|0|1",
                        "10|'SN-10'|''|'Indicator'|'Indicator'|NULL|0|1",
                    }));

    // Running the same file again changes nothing and counts all four rows as unchanged.
    const TAdminRun again = run_admin(fixture.folder(), {"gages", "import", "-"}, mended);
    QCOMPARE(again.status, 0);
    QCOMPARE(again.out, QStringLiteral("added 0 gages, changed 0, 4 unchanged\n"));
    QCOMPARE(gage_rows(fixture), after);
}

void TestRegister::faults_are_named_by_line_data()
{
    // Each row holds data rows placed after the header and the fault lines expected for them. The
    // table already holds gage 7 (in) and gage 8 (out).
    QTest::addColumn<QByteArray>("records");
    QTest::addColumn<QStringList>("faults");

    // The table holds gage 7 (SN-7, in) and gage 8 (SN-8, out with J. Alvarez).
    QTest::newRow("no id") << QByteArray(",SN-20,,a,b,,0,1\n") << QStringList{"line 2: no Gage_ID"};
    QTest::newRow("id not a number") << QByteArray("x7,SN-20,,a,b,,0,1\n")
                                     << QStringList{"line 2: Gage_ID \"x7\" is not a whole number"};
    // This value is one more than the largest signed 64-bit integer, so it fails as a whole number
    // rather than wrapping around.
    QTest::newRow("id beyond 64 bits")
        << QByteArray("9223372036854775808,SN-20,,a,b,,0,1\n")
        << QStringList{"line 2: Gage_ID \"9223372036854775808\" is not a whole number"};
    QTest::newRow("id twice") << QByteArray("20,SN-20,,a,b,,0,1\n21,SN-21,,a,b,,0,1\n"
                                            "20,SN-22,,a,b,,0,1\n")
                              << QStringList{"line 4: Gage_ID 20 is on line 2 too"};
    // Serials are compared ignoring case and surrounding spaces, while the message quotes the
    // field exactly as written, spaces included.
    QTest::newRow("serial twice in the file, any case")
        << QByteArray("20,SN-20,,a,b,,0,1\n21, sn-20 ,,a,b,,0,1\n")
        << QStringList{"line 3: serial \" sn-20 \" is gage 20's too, on line 2"};
    QTest::newRow("serial of a gage in the table")
        << QByteArray("20,SN-7,,a,b,,0,1\n")
        << QStringList{"line 2: serial \"SN-7\" belongs to gage 7 in GageMaster"};
    QTest::newRow("number that does not parse")
        << QByteArray("20,SN-20,,a,b,,one,1\n")
        << QStringList{"line 2: CheckedOut \"one\" is not a whole number"};
    QTest::newRow("yes/no that does not parse")
        << QByteArray("20,SN-20,,a,b,,0,maybe\n")
        << QStringList{"line 2: Active \"maybe\" is not yes or no"};
    // A row with fewer fields than the header is refused and the message gives both counts.
    QTest::newRow("fields missing")
        << QByteArray("20,SN-20,,a\n") << QStringList{"line 2: 4 fields where the header names 8"};
    // Gage 8 is checked out, so setting Active to 0 for it is refused and the message names its
    // holder.
    QTest::newRow("an out gage taken out of service")
        << QByteArray("8,SN-8,,a,b,,0,0\n")
        << QStringList{"line 2: gage 8 is out with J. Alvarez: check it in before taking it "
                       "out of service"};
    QTest::newRow("line after a text with line breaks")
        << QByteArray("20,SN-20,,\"two\nlines\",b,,0,1\n21,SN-21,,a,b,,x,1\n")
        << QStringList{"line 4: CheckedOut \"x\" is not a whole number"};
    // All faults are reported, one per row, in line order. The import does not stop at the first
    // one.
    QTest::newRow("several, in line order")
        << QByteArray("20,SN-7,,a,b,,0,1\n,SN-21,,a,b,,0,1\n22,SN-22,,a,b,soon,0,1\n")
        << QStringList{"line 2: serial \"SN-7\" belongs to gage 7 in GageMaster",
                       "line 3: no Gage_ID", "line 4: CheckedOutDate \"soon\" is not a date"};
}

void TestRegister::faults_are_named_by_line()
{
    QFETCH(QByteArray, records);
    QFETCH(QStringList, faults);

    TDataFolderFixture fixture;
    fixture.create_databases();
    fixture.add_gage({7, "SN-7", "", 0});
    fixture.add_gage({8, "SN-8", "J. Alvarez", 1});
    const QStringList before = gage_rows(fixture);
    QFile file(fixture.folder() + QStringLiteral("register.csv"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(gage_header.toUtf8() + records);
    file.close();

    const TAdminRun run = run_admin(fixture.folder(), {"gages", "import", file.fileName()});
    QCOMPARE(run.status, 2);
    // Standard error is split into lines. The last line must say that nothing was imported, and
    // each line before it must start with the program name, the file path and the expected fault,
    // in the same order.
    QStringList told = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(told.takeLast(), QStringLiteral("quenby-admin: nothing was imported"));
    QCOMPARE(told.size(), faults.size());
    for (qsizetype i = 0; i < faults.size(); ++i)
        QVERIFY2(told[i].startsWith(QStringLiteral("quenby-admin: ") + file.fileName() +
                                    QStringLiteral(": ") + faults[i]),
                 qPrintable(told[i]));
    // However many faults there are, the table stays exactly as it was.
    QCOMPARE(gage_rows(fixture), before);
}

void TestRegister::mdb_export_output_is_read_as_it_comes()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // mdb_gages is fed unchanged, exactly as mdb-export would print it.
    const TAdminRun run = run_admin(fixture.folder(), {"gages", "import", "-"}, mdb_gages);
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, QStringLiteral("added 4 gages, changed 0, 0 unchanged\n"));
    // Doubled quotes are undone, LF and CRLF inside descriptions are kept, empty dates become
    // NULL, MM/DD/YY dates are rewritten in the stored form, Active -1 is stored as 1, and an id
    // above the 32-bit range is kept whole.
    QCOMPARE(gage_rows(fixture),
             (QStringList{
                 "1|'CAL-0001'|''|'Digital caliper 0-150 mm, \"shop\" grade'|'Caliper'|NULL|0|1",
                 "2|'MIC-0002'|'J. Alvarez'|'Outside micrometer\n25-50 mm'|'Micrometer'|"
                 "'2026-11-02 08:15:00'|1|1",
                 "3|'TPG-0003'|''|'Thread plug, M6x1.0\r\nsee drawer 4'|'Thread plug'|NULL|0|0",
                 "4294967301|'BIG-0004'|''|''|'Pin gage'|'1999-12-31 23:59:59'|0|1",
             }));

    // mdb-export -B writes yes/no as words; the values are the same.
    QByteArray words = mdb_gages;
    // Traced: rows 1 and 3 end in ",0,1" and ",0,0" and become TRUE and FALSE. Row 2 ends ",1,1"
    // and row 4 ends ",0,-1", so those two keep their numbers. All four rows still count as
    // unchanged.
    words.replace(",0,1\n", ",0,TRUE\n").replace(",0,0\n", ",0,FALSE\n");
    const TAdminRun again = run_admin(fixture.folder(), {"gages", "import", "-"}, words);
    QCOMPARE(again.status, 0);
    QCOMPARE(again.out, QStringLiteral("added 0 gages, changed 0, 4 unchanged\n"));
}

void TestRegister::gage_that_is_out_keeps_its_holder()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // The table's copy of gage 2 is checked out, with a holder and a checkout date.
    fixture.add_gage(
        {2, "MIC-0002", "R. Okafor", 1, 1, "2026-12-01 07:30:00", "Micrometer", "Micrometer"});
    // The old register still shows the gage with its former holder, or in the crib.
    for (const QByteArray &row :
         {QByteArray("2,\"MIC-0002\",\"J. Alvarez\",\"Micrometer 0-25\",\"Micrometer\","
                     "\"11/02/26 08:15:00\",1,1\n"),
          QByteArray("2,\"MIC-0002\",\"\",\"Micrometer 0-25\",\"Micrometer\",,0,1\n")}) {
        // Whether the file shows the gage as out with another holder or as in the crib, the table
        // keeps its own holder, date and CheckedOut flag, while the description is still taken
        // from the file.
        const TAdminRun run =
            run_admin(fixture.folder(), {"gages", "import", "-"}, gage_header.toUtf8() + row);
        QCOMPARE(run.status, 0);
        QCOMPARE(gage_rows(fixture),
                 QStringList{"2|'MIC-0002'|'R. Okafor'|'Micrometer 0-25'|'Micrometer'|"
                             "'2026-12-01 07:30:00'|1|1"});
    }
}

void TestRegister::dry_run_tells_and_writes_nothing()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    fixture.add_gage({7, "SN-7", "", 0});
    const QStringList before = gage_rows(fixture);
    // --dry-run comes before "-" here, and both the planned changes and the counts are printed
    // with "would".
    const TAdminRun run = run_admin(fixture.folder(), {"gages", "import", "--dry-run", "-"},
                                    gage_header.toUtf8() + "7,SN-7b,,Digital caliper 0-150 mm,"
                                                           "Caliper,,0,0\n"
                                                           "9,SN-9,,Bore gage,Bore gage,,0,1\n");
    QCOMPARE(run.status, 0);
    // Gage 7 is in the crib, so changing its serial and setting Active to 0 is allowed. Gage 9 is
    // new.
    QCOMPARE(run.out, QStringLiteral("would change gage 7 (line 2): GageSN \"SN-7\" -> \"SN-7b\", "
                                     "Active 1 -> 0\n"
                                     "would add gage 9 (line 3)\n"
                                     "would add 1 gages, would change 1, 0 unchanged\n"));
    QCOMPARE(gage_rows(fixture), before);
}

void TestRegister::export_then_import_changes_nothing()
{
    // The calibration date travels, and so do columns the program does not
    // know: a number, a text.
    const auto add_columns = [](const TDataFolderFixture &fixture) {
        // Both the source and the target get these columns, so the import has somewhere to put
        // Cost and Notes.
        for (const char *sql : {"ALTER TABLE GageMaster ADD COLUMN Cost REAL",
                                "ALTER TABLE GageMaster ADD COLUMN Notes TEXT"})
            TDataFolderFixture::exec(fixture.gages_path(), QLatin1String(sql));
    };
    TDataFolderFixture source;
    // The demo command fills the source folder with 200 gages.
    QCOMPARE(run_admin(source.folder(), {"demo", "--gages", "200"}).status, 0);
    add_columns(source);
    // Gage_ID % 7 = 0 picks 28 of the 200 gages. Their Notes contain a comma, a double quote and a
    // line break, the three things that force CSV quoting.
    TDataFolderFixture::exec(source.gages_path(),
                             QStringLiteral("UPDATE GageMaster SET CalibrationDue = "
                                            "'2027-03-01 00:00:00', Cost = 12.5, Notes = "
                                            "'drawer 3, \"top\"' || char(10) || 'left' WHERE "
                                            "Gage_ID % 7 = 0"));
    const TAdminRun exported = run_admin(source.folder(), {"gages", "export"});
    QCOMPARE(exported.status, 0);
    QList<TCsvRecord> records = read_csv(exported.out);
    // 201 records are the header plus 200 gages.
    QCOMPARE(records.size(), 201);
    QCOMPARE(
        records.first().fields,
        (QStringList{"Gage_ID", "GageSN", "GageUser", "GageDescription", "GageType",
                     "CheckedOutDate", "CheckedOut", "Active", "CalibrationDue", "Cost", "Notes"}));

    // Into its own table: nothing changes.
    const QStringList before = gage_rows(source);
    const TAdminRun same =
        run_admin(source.folder(), {"gages", "import", "-"}, exported.out.toUtf8());
    // Imported into its own table, every one of the 200 rows is unchanged.
    QCOMPARE(same.out, QStringLiteral("added 0 gages, changed 0, 200 unchanged\n"));
    QCOMPARE(gage_rows(source), before);

    // Into a new one: the same rows, and the same export.
    TDataFolderFixture target;
    target.create_databases();
    add_columns(target);
    const TAdminRun imported =
        run_admin(target.folder(), {"gages", "import", "-"}, exported.out.toUtf8());
    QCOMPARE(imported.status, 0);
    // gage_rows compares only the eight register columns. The byte-for-byte export comparison
    // below is what covers CalibrationDue, Cost and Notes.
    QCOMPARE(gage_rows(target), before);
    QCOMPARE(run_admin(target.folder(), {"gages", "export"}).out, exported.out);
}

void TestRegister::retire_data()
{
    // The active column lists Active for gages 1, 2 and 3, in id order, after the run.
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QList<int>>("active");

    // Gages 1 (in), 2 (out with J. Alvarez), 3 (retired); 4 is not there.
    QTest::newRow("in the crib") << QStringList{"1"} << 0 << "1 retired\n" << QList<int>{0, 1, 0};
    QTest::newRow("already retired") << QStringList{"3"} << 0 << "3 already retired\n"
                                     << QList<int>{1, 1, 0};
    // Gage 2 is checked out, so retiring it is refused with status 1, and the message gives its
    // holder and checkout time.
    QTest::newRow("out, refused with its holder")
        << QStringList{"2"} << 1
        << "2 not retired: it is out with J. Alvarez since 2026-11-02 08:15:00; check it in first\n"
        << QList<int>{1, 1, 0};
    // Output follows the order of the arguments. A refused or missing id makes the status 1, but
    // the other ids are still processed: gage 1 is retired.
    QTest::newRow("the others go on")
        << QStringList{"2", "1", "4"} << 1
        << "2 not retired: it is out with J. Alvarez since 2026-11-02 08:15:00; check it in "
           "first\n1 retired\n4 not found\n"
        << QList<int>{0, 1, 0};
}

void TestRegister::retire()
{
    QFETCH(QStringList, ids);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QList<int>, active);

    TDataFolderFixture fixture;
    fixture.create_databases();
    fixture.add_gage({1, "SN-1", "", 0});
    fixture.add_gage({2, "SN-2", "J. Alvarez", 1});
    // The fifth value given here makes gage 3 inactive, as the expected Active lists show.
    fixture.add_gage({3, "SN-3", "", 0, 0});
    const TAdminRun run = run_admin(fixture.folder(), QStringList{"gages", "retire"} + ids);
    QCOMPARE(run.status, status);
    QCOMPARE(run.out, out);
    QCOMPARE(ints(TDataFolderFixture::exec(
                 fixture.gages_path(),
                 QStringLiteral("SELECT Active FROM GageMaster ORDER BY Gage_ID"))),
             active);
    // CheckedOut is the same after every case, so retiring never checks a gage in.
    QCOMPARE(ints(TDataFolderFixture::exec(fixture.gages_path(),
                                           QStringLiteral("SELECT CheckedOut FROM GageMaster "
                                                          "ORDER BY Gage_ID"))),
             (QList<int>{0, 1, 0}));
}

void TestRegister::busy_database_is_told_and_nothing_written()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    const QString name = QStringLiteral("other station");
    {
        // Another station's write, under way for longer than the import waits.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        other.setDatabaseName(fixture.gages_path());
        QVERIFY(other.open());
        QSqlQuery lock(other);
        // BEGIN IMMEDIATE takes SQLite's write lock straight away and holds it until ROLLBACK, so
        // the admin program cannot start its own write.
        QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        const TAdminRun run = run_admin(fixture.folder(), {"gages", "import", "-"},
                                        gage_header.toUtf8() + "9,SN-9,,a,b,,0,1\n");
        // Status 1 rather than 2: the input is valid, but the database is in use.
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains(QStringLiteral("is in use at another station")),
                 qPrintable(run.err));
        // Retire also gives status 1 while the lock is held.
        const TAdminRun retire = run_admin(fixture.folder(), {"gages", "retire", "9"});
        QCOMPARE(retire.status, 1);
        // The rollback happens inside the block. When the block ends, the query and the database
        // handle are destroyed before removeDatabase, which Qt requires before a connection can be
        // removed.
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
    }
    QSqlDatabase::removeDatabase(name);
    // The table is still empty: the refused import added nothing.
    QCOMPARE(gage_rows(fixture), QStringList());
}

void TestRegister::history_import_passes_over_present_rows()
{
    TDataFolderFixture fixture;
    fixture.create_databases();
    // This return is already in the new log before the import runs.
    TDataFolderFixture::exec(fixture.checked_path(),
                             QStringLiteral("INSERT INTO Brenmoor (GageID, CheckInTime, GageUser, "
                                            "SerialNumber) VALUES (5, '2026-10-01 09:00:00', "
                                            "'S. Meyer', 'CAL-0005')"));
    // The old log as mdb-export prints it: its own IDs, dates in its form,
    // one return logged twice, one already moved in.
    const QByteArray old_log = "ID,GageID,CheckInTime,GageUser,SerialNumber\n"
                               "101,5,\"10/01/26 09:00:00\",\"S. Meyer\",\"CAL-0005\"\n"
                               "102,6,\"10/02/26 10:30:00\",\"S. Meyer\",\"MIC-0006\"\n"
                               "103,6,\"10/02/26 10:30:00\",\"S. Meyer\",\"MIC-0006\"\n"
                               "104,7,\"10/03/26 11:00:00\",\"O'Brien, \"\"Pat\"\"\",\"\"\n";

    // The dry run reports its counts, but the log still holds only its one row.
    const TAdminRun dry =
        run_admin(fixture.folder(), {"history", "import", "--dry-run", "-"}, old_log);
    QCOMPARE(dry.status, 0);
    QCOMPARE(dry.out, QStringLiteral("would add 3 returns, 1 already present\n"));
    QCOMPARE(log_rows(fixture).size(), 1);

    const TAdminRun first = run_admin(fixture.folder(), {"history", "import", "-"}, old_log);
    QCOMPARE(first.status, 0);
    QCOMPARE(first.out, QStringLiteral("added 3 returns, 1 already present\n"));
    const QStringList rows = log_rows(fixture);
    // Rows 102 and 103 are identical and both are added, so "already present" is checked against
    // the table as it stood before the import, not against earlier rows of the same file. The old
    // IDs are not kept, HeldBy and CheckedOutDate stay NULL, and quote() shows the apostrophe
    // doubled.
    QCOMPARE(rows, (QStringList{
                       "5|'2026-10-01 09:00:00'|'S. Meyer'|'CAL-0005'|NULL|NULL",
                       "6|'2026-10-02 10:30:00'|'S. Meyer'|'MIC-0006'|NULL|NULL",
                       "6|'2026-10-02 10:30:00'|'S. Meyer'|'MIC-0006'|NULL|NULL",
                       "7|'2026-10-03 11:00:00'|'O''Brien, \"Pat\"'|''|NULL|NULL",
                   }));

    const TAdminRun second = run_admin(fixture.folder(), {"history", "import", "-"}, old_log);
    // On the second run all four rows match rows now in the table, including both twins.
    QCOMPARE(second.out, QStringLiteral("added 0 returns, 4 already present\n"));
    QCOMPARE(log_rows(fixture), rows);

    // A fault anywhere: nothing is added.
    const TAdminRun bad = run_admin(fixture.folder(), {"history", "import", "-"},
                                    old_log + "105,8,\"yesterday\",\"S. Meyer\",\"X\"\n"
                                              "106,9,\"10/04/26 08:00:00\",\"S. Meyer\",\"Y\"\n");
    QCOMPARE(bad.status, 2);
    QVERIFY2(bad.err.contains(QStringLiteral("line 6: CheckInTime \"yesterday\" is not a date")),
             qPrintable(bad.err));
    QCOMPARE(log_rows(fixture), rows);
}

void TestRegister::readme_commands_run_as_written()
{
    // The README path comes from the QUENBY_README build macro.
    QFile readme(QStringLiteral(QUENBY_README));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    // Searching for the heading with its surrounding line breaks makes only a real heading match.
    const qsizetype section = text.indexOf(QStringLiteral("\n## Moving from Access files\n"));
    QVERIFY(section >= 0);
    // The lazy .*? with DotMatchesEverythingOption takes one sh block, up to its first closing
    // fence. Matching starts at the section's offset, so the block comes from that section.
    const QRegularExpression block(QStringLiteral("```sh\n(.*?)```"),
                                   QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch commands = block.match(text, section);
    QVERIFY(commands.hasMatch());

    // A stand-in for mdb-export prints the two tables as the real one would;
    // the data folder is set up, with its databases empty.
    TDataFolderFixture fixture;
    fixture.create_databases();
    QTemporaryDir work;
    const QDir dir(work.path());
    QVERIFY(dir.mkpath(QStringLiteral("bin")));
    const QByteArray old_log = "ID,GageID,CheckInTime,GageUser,SerialNumber\n"
                               "1,2,\"10/02/26 10:30:00\",\"S. Meyer\",\"MIC-0002\"\n";
    // Writes the two table exports into the work folder. Each QFile is closed when it is destroyed
    // at the end of its loop pass.
    for (const auto &[name, content] :
         {std::pair{"GageMaster.csv", mdb_gages}, std::pair{"Brenmoor.csv", old_log}}) {
        QFile file(dir.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QFile stand_in(dir.filePath(QStringLiteral("bin/mdb-export")));
    QVERIFY(stand_in.open(QIODevice::WriteOnly));
    // The script exits 1 unless its first argument names an existing .mdb file. Otherwise it
    // prints the CSV named by its second argument, taken from the folder given in STAND_IN.
    stand_in.write("#!/bin/sh\n"
                   "case \"$1\" in *.mdb) test -f \"$1\" || exit 1 ;; *) exit 1 ;; esac\n"
                   "exec cat \"$STAND_IN/$2.csv\"\n");
    stand_in.close();
    // Sets the owner's execute bit so the shell can run the script by name.
    stand_in.setPermissions(stand_in.permissions() | QFileDevice::ExeOwner);
    // Empty .mdb files whose only job is to pass the script's existence test.
    for (const char *old : {"gages.mdb", "checkedout.mdb"}) {
        QFile file(dir.filePath(QLatin1String("old/") + QLatin1String(old)));
        QVERIFY(dir.mkpath(QStringLiteral("old")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    QProcess shell;
    shell.setWorkingDirectory(work.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The bin folder goes first on PATH, so the script is found before any installed mdb-export.
    environment.insert(QStringLiteral("PATH"), dir.filePath(QStringLiteral("bin")) +
                                                   QLatin1Char(':') + environment.value("PATH"));
    environment.insert(QStringLiteral("STAND_IN"), work.path());
    shell.setProcessEnvironment(environment);
    // quenby-admin works on the test's data folder.
    const QString script = QStringLiteral("set -e -o pipefail\n"
                                          "quenby-admin() { '%1' --data-folder '%2' \"$@\"; }\n")
                               .arg(QStringLiteral(QUENBY_ADMIN), fixture.folder()) +
                           commands.captured(1);
    // The script first defines a shell function quenby-admin that runs the built program with
    // --data-folder set to the fixture. With set -e -o pipefail, any failing command, even one
    // inside a pipe, ends the script with a non-zero exit.
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), script});
    // Waits up to 120 seconds for the script.
    QVERIFY(shell.waitForFinished(120000));
    // On failure, the script's standard error is shown as the message.
    QVERIFY2(shell.exitCode() == 0, qPrintable(QString::fromUtf8(shell.readAllStandardError())));
    // Four gages came from mdb_gages, and one return came from the log.
    QCOMPARE(gage_rows(fixture).size(), 4);
    QCOMPARE(log_rows(fixture),
             QStringList{"2|'2026-10-02 10:30:00'|'S. Meyer'|'MIC-0002'|NULL|NULL"});
}

QUENBY_TEST_MAIN(TestRegister)
#include "test_register.moc"
