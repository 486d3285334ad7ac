#pragma once

#include <QString>

// The filter of the gage list: the gages out of the crib that are in service,
// in the program's own words ("(CheckedOut=1) and (Active=True)").
QString checked_out_filter();
// The gages in the crib that are in service, what a lend may take
// ("(CheckedOut=0) and (Active=True)"; a CheckedOut that is not 1 is in).
QString crib_filter();
// A filter the program sets, in the store's SQL; EDatabaseError for one it
// does not know.
QString filter_sql(const QString &filter);
