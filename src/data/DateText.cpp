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
