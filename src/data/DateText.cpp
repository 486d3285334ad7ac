#include "DateText.h"

#include <QLocale>

namespace {

// The numbers of a text in the stored form, as SQLite files hold dates
// ("2026-11-02 08:15:00": year, month, day, hour, minute, second); false for
// any other text. Read by hand: QDateTime's parser and formatter go through
// the calendar and the locale, microseconds a date, and a check-in or an
// export handles one or two dates a row.
bool stored_form_numbers(QStringView text, int (&numbers)[6])
{
    static const QString form = QLatin1String(stored_date_format);
    if (text.size() != form.size())
        return false;
    int count = 0;
    bool in_number = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!form[i].isLetter()) {
            if (c != form[i].unicode())
                return false;
            in_number = false;
            continue;
        }
        if (c < u'0' || c > u'9')
            return false;
        if (!in_number)
            numbers[count++] = 0;
        in_number = true;
        numbers[count - 1] = numbers[count - 1] * 10 + (c - u'0');
    }
    return true;
}

// The date and time of a text in the stored form; invalid for any other text
// or a date that does not exist.
TWallTime stored_form(QStringView text)
{
    int n[6];
    if (!stored_form_numbers(text, n))
        return {};
    const QDate date(n[0], n[1], n[2]);
    const QTime time(n[3], n[4], n[5]);
    if (!date.isValid() || !time.isValid())
        return {};
    return {date, time};
}

} // namespace

QDateTime stored_date_time(const QVariant &stored)
{
    // A server gives a point in time with its offset (its session runs in
    // UTC); it is shown in local time.
    if (stored.typeId() == QMetaType::QDateTime)
        return stored.toDateTime().toLocalTime();
    if (stored.isNull())
        return {};
    const QString text = stored.toString();
    // The stored form is what the ISO parser below reads it as, a local time.
    if (const TWallTime when = stored_form(text); when.isValid())
        return QDateTime(when.date, when.time);
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, QLatin1String(stored_date_format));
    return parsed.toLocalTime();
}

TWallTime stored_wall_time(const QVariant &stored)
{
    if (stored.typeId() == QMetaType::QString) {
        const QString text = stored.toString();
        if (const TWallTime when = stored_form(text); when.isValid())
            return when;
        // A date alone, as a calibration's due date is kept.
        if (text.size() == 10) {
            if (const QDate date = QDate::fromString(text, Qt::ISODate); date.isValid())
                return {date, QTime(0, 0)};
        }
    }
    const QDateTime when = stored_date_time(stored);
    return {when.date(), when.time()};
}

QString short_time_format()
{
    QString time = QLocale().timeFormat(QLocale::ShortFormat);
    time.remove(QStringLiteral(":ss"));
    return time;
}

QString display_date(const TWallTime &when)
{
    static const QString date_format = QLocale().dateFormat(QLocale::ShortFormat);
    static const QString time_format = short_time_format();
    const QLocale locale;
    return locale.toString(when.date, date_format) + QLatin1Char(' ') +
           locale.toString(when.time, time_format);
}

QString file_date(const QDateTime &when)
{
    const QDate date = when.date();
    const QTime time = when.time();
    if (!when.isValid() || date.year() < 1 || date.year() > 9999)
        return when.toString(QLatin1String(stored_date_format));
    // The stored form, written by hand.
    char text[] = "0000-00-00 00:00:00";
    static_assert(sizeof text == sizeof stored_date_format);
    const auto put = [&text](int last, int value) {
        for (int at = last; value > 0; value /= 10)
            text[at--] = char('0' + value % 10);
    };
    put(3, date.year());
    put(6, date.month());
    put(9, date.day());
    put(12, time.hour());
    put(15, time.minute());
    put(18, time.second());
    return QString::fromLatin1(text, sizeof text - 1);
}

QString file_text(const QVariant &stored)
{
    // An export of a long log writes two dates a row: reading them as dates
    // in the local time zone would cost more than all the rest.
    if (int numbers[6];
        stored.typeId() == QMetaType::QString && stored_form_numbers(stored.toString(), numbers))
        return stored.toString();
    const QDateTime when = stored_date_time(stored);
    return when.isValid() ? file_date(when) : stored.toString();
}

namespace {

// The numbers of a date's text and what stands between them: "2026-11-02
// 08:15:00" is 2026 '-' 11 '-' 2 ' ' 8 ':' 15 ':' 0. Read by hand, as a
// register holds a date on every tenth line and QDateTime's parser costs
// microseconds each.
struct TDateParts
{
    int numbers[6] = {};
    int digits[6] = {};
    QChar separators[5];
    int count = 0;
};

bool split_date(QStringView text, TDateParts &parts)
{
    qsizetype at = 0;
    while (at < text.size()) {
        if (parts.count == 6)
            return false;
        int value = 0, digits = 0;
        while (at < text.size() && text[at].isDigit() && digits < 5) {
            value = value * 10 + text[at].digitValue();
            ++digits;
            ++at;
        }
        if (digits == 0 || digits == 5)
            return false;
        parts.numbers[parts.count] = value;
        parts.digits[parts.count] = digits;
        if (at < text.size()) {
            if (parts.count == 5)
                return false;
            parts.separators[parts.count] = text[at++];
        }
        ++parts.count;
    }
    return parts.count >= 3;
}

} // namespace

QDateTime read_file_date(const QString &text)
{
    const QStringView trimmed = QStringView(text).trimmed();
    TDateParts parts;
    if (split_date(trimmed, parts)) {
        const auto separator = [&](int i) { return parts.separators[i].unicode(); };
        const bool iso = parts.digits[0] == 4 && separator(0) == u'-' && separator(1) == u'-';
        const bool american = separator(0) == u'/' && separator(1) == u'/' &&
                              parts.digits[0] <= 2 && parts.digits[1] <= 2 &&
                              (parts.digits[2] == 2 || parts.digits[2] == 4);
        // Then a time, to the minute or second, after a space (or ISO's "T").
        const bool time_follows =
            parts.count == 3 ||
            ((separator(2) == u' ' || (iso && separator(2) == u'T')) && parts.count >= 5 &&
             separator(3) == u':' && (parts.count == 5 || separator(4) == u':'));
        if ((iso || american) && time_follows) {
            int year = parts.numbers[iso ? 0 : 2];
            // Two-digit years as Access reads them: 30 to 99 are 1930 to 1999.
            if (!iso && parts.digits[2] == 2)
                year += year < 30 ? 2000 : 1900;
            const QDate day(year, parts.numbers[iso ? 1 : 0], parts.numbers[iso ? 2 : 1]);
            const QTime time(parts.numbers[3], parts.numbers[4], parts.numbers[5]);
            if (!day.isValid() || !time.isValid())
                return {};
            return QDateTime(day, time);
        }
    }
    // With fractions of a second or an offset: a point in time, shown locally.
    const QDateTime iso = QDateTime::fromString(trimmed.toString(), Qt::ISODateWithMs);
    return iso.isValid() ? iso.toLocalTime() : QDateTime();
}
