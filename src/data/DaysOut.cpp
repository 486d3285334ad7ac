/*
 * Counts the local calendar days a gage has been out, caches today's local date per thread, and
 * compares a count against an overdue limit.
 */
#include "DaysOut.h"

int days_out(const QDateTime &checked_out, const QDate &today)
{
    return days_out(checked_out.toLocalTime().date(), today);
}

int days_out(const QDate &checked_out_day, const QDate &today)
{
    return int(checked_out_day.daysTo(today));
}

QDate local_today()
{
    thread_local QDate today;
    thread_local qint64 from = 0;
    thread_local qint64 until = 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Recomputes only once now leaves [from, until), the epoch span of the cached day; a clock set
    // back falls before from and is caught too.
    if (!today.isValid() || now < from || now >= until) {
        today = QDate::currentDate();
        from = today.startOfDay().toMSecsSinceEpoch();
        until = today.addDays(1).startOfDay().toMSecsSinceEpoch();
    }
    return today;
}

bool out_too_long(int days, int limit)
{
    return limit > 0 && days > limit;
}
