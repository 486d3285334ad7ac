#include "DaysOut.h"

int days_out(const QDateTime &checked_out, const QDate &today)
{
    return int(checked_out.toLocalTime().date().daysTo(today));
}

bool out_too_long(int days, int limit)
{
    return limit > 0 && days > limit;
}
