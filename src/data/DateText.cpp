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

QString file_date(const QDateTime &when)
{
    return when.toString(QLatin1String(stored_date_format));
}

namespace {

struct TFileDateForm
{
    const char *format;
    bool two_digit_year; // Qt reads "yy" as 1900 to 1999
    bool day_only;
};

const TFileDateForm file_date_forms[] = {
    {"yyyy-MM-dd HH:mm:ss", false, false},
    {"yyyy-MM-dd'T'HH:mm:ss", false, false},
    {"yyyy-MM-dd HH:mm", false, false},
    {"yyyy-MM-dd'T'HH:mm", false, false},
    {"yyyy-MM-dd", false, true},
    {"M/d/yy H:mm:ss", true, false},
    {"M/d/yyyy H:mm:ss", false, false},
    {"M/d/yy H:mm", true, false},
    {"M/d/yyyy H:mm", false, false},
    {"M/d/yy", true, true},
    {"M/d/yyyy", false, true},
};

} // namespace

QDateTime read_file_date(const QString &text)
{
    const QString trimmed = text.trimmed();
    for (const TFileDateForm &form : file_date_forms) {
        QDateTime when = form.day_only
                             ? QDate::fromString(trimmed, QLatin1String(form.format)).startOfDay()
                             : QDateTime::fromString(trimmed, QLatin1String(form.format));
        if (!when.isValid())
            continue;
        if (form.two_digit_year && when.date().year() < 1930)
            when = when.addYears(100);
        return when;
    }
    // With fractions of a second or an offset: a point in time, shown locally.
    const QDateTime iso = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    return iso.isValid() ? iso.toLocalTime() : QDateTime();
}
