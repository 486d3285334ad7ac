#include "DateText.h"

#include <QLocale>

QDateTime stored_date_time(const QVariant &stored)
{
    // A server gives a point in time with its offset (its session runs in
    // UTC); it is shown in local time.
    if (stored.typeId() == QMetaType::QDateTime)
        return stored.toDateTime().toLocalTime();
    if (stored.isNull())
        return {};
    const QString text = stored.toString();
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, QLatin1String(stored_date_format));
    return parsed.toLocalTime();
}

QString short_time_format()
{
    QString time = QLocale().timeFormat(QLocale::ShortFormat);
    time.remove(QStringLiteral(":ss"));
    return time;
}

QString display_date(const QDateTime &when)
{
    static const QString format =
        QLocale().dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + short_time_format();
    return QLocale().toString(when, format);
}

namespace {

// Text already in the stored form, as SQLite files hold dates.
bool in_stored_form(const QString &text)
{
    static const QString form = QLatin1String(stored_date_format);
    if (text.size() != form.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool digit = form[i].isLetter();
        if (digit ? !text[i].isDigit() : text[i] != form[i])
            return false;
    }
    return true;
}

} // namespace

QString file_date(const QDateTime &when)
{
    return when.toString(QLatin1String(stored_date_format));
}

QString file_text(const QVariant &stored)
{
    // An export of a long log writes two dates a row: reading them as dates
    // in the local time zone would cost more than all the rest.
    if (stored.typeId() == QMetaType::QString && in_stored_form(stored.toString()))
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
