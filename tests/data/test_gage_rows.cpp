#include "TestMain.h"
#include "data/GageRows.h"
#include "data/SharedTexts.h"

#include <QByteArray>

namespace {

struct TRowTexts
{
    QByteArray texts[gage_field_count];
};

// A row with the date in both date fields and texts around them, so that a
// date kept in the wrong number of bytes shows in its neighbours.
TRowTexts row_with_date(const QByteArray &date, int n)
{
    TRowTexts row;
    row.texts[colGageSN] = "SN-" + QByteArray::number(n);
    row.texts[colGageUser] = "D. Schmidt";
    row.texts[colGageDescription] = QByteArray(n % 200, 'x');
    row.texts[colGageType] = "Caliper";
    row.texts[colCheckedOutDate] = date;
    row.texts[colGage_ID] = n % 3 == 0 ? "ID-" + QByteArray::number(n) : QByteArray();
    row.texts[gage_field_calibration_due] = date;
    return row;
}

void append(TGageRows &rows, const TRowTexts &row, int n)
{
    QByteArrayView fields[gage_field_count];
    for (int c = 0; c < gage_field_count; ++c)
        fields[c] = row.texts[c];
    rows.append(row.texts[colGage_ID].isEmpty() ? std::optional<qint64>(n) : std::nullopt, fields);
}

// A row whose holder, description and type repeat: holders one of distinct,
// the description at times the holder's very bytes, the type one of a few
// texts at and around the bounds of what is kept once. round changes every
// text, as a refresh of another list would.
TRowTexts row_with_repeats(int n, int distinct, int round)
{
    static const QByteArray types[] = {"Caliper",
                                       "X",
                                       "",
                                       QByteArray(TSharedTexts::max_size, 't'),
                                       QByteArray(TSharedTexts::max_size + 1, 't'),
                                       QByteArray("Micrometer\0inside", 17)};
    const QByteArray prefix = "R" + QByteArray::number(round) + " ";
    TRowTexts row = row_with_date("2026-11-02 08:15:00", n);
    row.texts[colGageUser] = prefix + "Holder " + QByteArray::number(n % distinct);
    // Texts alike but in their middle bytes, short and long.
    const char set = char('A' + n % 3);
    row.texts[colGageDescription] = n % 5 == 0 ? row.texts[colGageUser]
                                    : n % 7 == 1
                                        ? prefix + "Micrometer 0-25 mm, set " + set + ", calibrated"
                                    : n % 7 == 2 ? prefix + "Set " + set + " 150"
                                                 : prefix + "Gage " + QByteArray::number(n % 40);
    row.texts[colGageType] = prefix.first(round % 2 ? prefix.size() : 0) + types[n % 6];
    return row;
}

void compare_rows(const TGageRows &rows, const std::vector<TRowTexts> &expected)
{
    QCOMPARE(rows.size(), expected.size());
    for (size_t n = 0; n < expected.size(); ++n) {
        for (int c = 0; c < gage_field_count; ++c) {
            const TGageField field = rows.field(n, c);
            QCOMPARE(field.bytes(), QByteArrayView(expected[n].texts[c]));
        }
    }
}

} // namespace

class TestGageRows : public QObject
{
    Q_OBJECT

private slots:
    void dates_come_back_as_stored_data();
    void dates_come_back_as_stored();
    void recycled_rows_hold_only_what_is_appended_after();
    void repeated_texts_come_back_as_stored_data();
    void repeated_texts_come_back_as_stored();
};

void TestGageRows::dates_come_back_as_stored_data()
{
    QTest::addColumn<QByteArray>("date");
    QTest::newRow("date and time") << QByteArray("2026-11-02 08:15:00");
    QTest::newRow("date only") << QByteArray("2026-11-02");
    QTest::newRow("fractions of a second") << QByteArray("2026-11-02 08:15:00.250");
    QTest::newRow("ISO with T") << QByteArray("2026-11-02T08:15:00");
    QTest::newRow("with offset") << QByteArray("2026-11-02 08:15:00+00");
    QTest::newRow("far past") << QByteArray("0001-01-01 00:00:00");
    QTest::newRow("far future") << QByteArray("9999-12-31 23:59:59");
    QTest::newRow("all zero") << QByteArray("0000-00-00 00:00:00");
    QTest::newRow("no such day, kept") << QByteArray("2026-02-30 25:61:61");
    QTest::newRow("month too large to pack") << QByteArray("2026-16-02 08:15:00");
    QTest::newRow("day too large to pack") << QByteArray("2026-11-32");
    QTest::newRow("minute too large to pack") << QByteArray("2026-11-02 08:64:00");
    QTest::newRow("letter for a digit") << QByteArray("2026-11-02 08:15:0x");
    QTest::newRow("other separators") << QByteArray("2026/11/02 08.15.00");
    QTest::newRow("American") << QByteArray("11/02/26");
    QTest::newRow("leading space") << QByteArray(" 2026-11-02");
    QTest::newRow("trailing space") << QByteArray("2026-11-02 08:15:00 ");
    QTest::newRow("wide digits") << QString::fromUtf8("２０２６-11-02").toUtf8();
    QTest::newRow("words") << QByteArray("yesterday");
    QTest::newRow("empty") << QByteArray();
}

void TestGageRows::dates_come_back_as_stored()
{
    QFETCH(QByteArray, date);
    // Enough rows to fill several blocks, each date between other fields.
    constexpr int count = 3000;
    std::vector<TRowTexts> expected;
    TGageRows first, rest;
    for (int n = 0; n < count; ++n) {
        expected.push_back(row_with_date(n % 2 ? date : QByteArray("2025-01-31 12:00:00"), n));
        append(n < 10 ? first : rest, expected.back(), n);
    }
    first.append(std::move(rest));
    QCOMPARE(first.size(), size_t(count));
    for (int n = 0; n < count; ++n) {
        const TRowTexts &row = expected[size_t(n)];
        if (row.texts[colGage_ID].isEmpty())
            QCOMPARE(first.gage_id(size_t(n)), std::optional<qint64>(n));
        else
            QCOMPARE(first.gage_id(size_t(n)), std::nullopt);
        for (int c = 0; c < gage_field_count; ++c) {
            const TGageField field = first.field(size_t(n), c);
            QCOMPARE(field.bytes(), QByteArrayView(row.texts[c]));
        }
    }
}

void TestGageRows::recycled_rows_hold_only_what_is_appended_after()
{
    // Each round fills the blocks of the one before: fewer rows, more rows, and
    // a row too long for a block among them.
    TGageRows rows;
    for (const int count : {5000, 700, 9000, 0, 3000}) {
        rows.recycle();
        std::vector<TRowTexts> expected;
        for (int n = 0; n < count; ++n) {
            expected.push_back(row_with_date("2026-11-02", n + count));
            if (n == count / 2)
                expected.back().texts[colGageDescription] =
                    QByteArray(100000, char('a' + count % 26));
            append(rows, expected.back(), n + count);
        }
        rows.drop_spare();
        // Rows read apart and put after these, as the rest of a read follows its first rows.
        TGageRows more;
        for (int n = count; n < count + 20; ++n) {
            expected.push_back(row_with_date("2026-11-02 08:15:00", n + count));
            append(more, expected.back(), n + count);
        }
        rows.append(std::move(more));
        QCOMPARE(rows.size(), expected.size());
        for (size_t n = 0; n < expected.size(); ++n) {
            for (int c = 0; c < gage_field_count; ++c) {
                const TGageField field = rows.field(n, c);
                QCOMPARE(field.bytes(), QByteArrayView(expected[n].texts[c]));
            }
        }
    }
}

void TestGageRows::repeated_texts_come_back_as_stored_data()
{
    QTest::addColumn<int>("distinct");
    QTest::addColumn<bool>("first_shared");
    QTest::newRow("a few holders") << 12 << false;
    QTest::newRow("more holders than are kept once") << int(TSharedTexts::max_texts) + 500 << false;
    QTest::newRow("first rows and the rest each keep texts once") << 12 << true;
}

void TestGageRows::repeated_texts_come_back_as_stored()
{
    QFETCH(int, distinct);
    QFETCH(bool, first_shared);
    // As a read builds them: the first rows apart, the rest put after them;
    // then refreshes that write other texts where these were.
    // Each set long enough to keep texts once after its first rows.
    const int first_count = first_shared ? int(TGageRows::rows_before_sharing) + distinct : 256;
    const int count = first_count + int(TGageRows::rows_before_sharing) + 2 * distinct + 300;
    TGageRows rows;
    for (int round = 0; round < 3; ++round) {
        rows.recycle();
        rows.share_texts(first_shared);
        TGageRows rest;
        std::vector<TRowTexts> expected;
        for (int n = 0; n < count; ++n) {
            expected.push_back(row_with_repeats(n, distinct, round));
            append(n < first_count ? rows : rest, expected.back(), n);
        }
        rows.append(std::move(rest));
        compare_rows(rows, expected);
    }
}

QUENBY_TEST_MAIN(TestGageRows)

#include "test_gage_rows.moc"
