#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

// Dates as the databases hold them, as people read them and as programs read them.

// How SQLite files hold a date: local time as text. Other stores take native values.
inline constexpr char stored_date_format[] = "yyyy-MM-dd HH:mm:ss";

// The date a stored value holds: a native date-time as it is, text in ISO
// form or in stored_date_format; invalid for anything else.
QDateTime stored_date_time(const QVariant &stored);

// A stored date and time as the clock on the wall read it. The list shows and
// counts days from it for every row it paints: unlike a QDateTime in local
// time it needs no look-up in the time zone's rules (and Qt's look-up reads
// the zone file's state each time). A server's point in time is turned to
// local time first.
struct TWallTime
{
    QDate date;
    QTime time;
    bool isValid() const { return date.isValid(); }
};
TWallTime stored_wall_time(const QVariant &stored);

// The user's short time format, to the minute, as the list shows times.
QString short_time_format();

// The user's short date and time, to the minute.
QString display_date(const TWallTime &when);

// The fixed form files for programs carry (CSV): ISO 8601 date and time,
// separated by a space, to the second.
QString file_date(const QDateTime &when);
// A stored date in that form; text that is no date as it is.
QString file_text(const QVariant &stored);

// The date a file's field gives, in local time: YYYY-MM-DD (as ISO 8601,
// with "T" or a space before the time) or mdb-export's MM/DD/YY, with a year
// of two or four digits (two-digit years 30 to 99 are 1930 to 1999, the
// others 2000 to 2029, as Access reads them), each alone or followed by a time
// HH:MM or HH:MM:SS; or ISO 8601 with fractions of a second or an offset.
// Invalid for any other text or a date that does not exist.
QDateTime read_file_date(const QString &text);
