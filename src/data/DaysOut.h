#pragma once

#include <QDate>
#include <QDateTime>

// How long a gage has been out, and when that is too long.

// Out longer than this many days by default; 0 marks none.
inline constexpr int default_overdue_days = 14;

// Whole calendar days from the day the gage went out to today, in local time:
// 0 for a gage lent today, negative for a date after today (a station whose
// clock is ahead). The date must be valid.
int days_out(const QDateTime &checked_out, const QDate &today);
// The same from the local day the gage went out.
int days_out(const QDate &checked_out_day, const QDate &today);

// Today's local date. QDate::currentDate() looks the time zone's rules up at
// each call, and the list asks for every row it paints or sorts; this asks
// the clock and looks the rules up only when the day has changed.
QDate local_today();

// Whether a gage out for this many days is past the limit: out longer than
// limit days. A limit of 0 or less marks none.
bool out_too_long(int days, int limit);
