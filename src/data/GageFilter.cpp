#include "GageFilter.h"

#include "DatabaseConnection.h"

namespace {

// Filters the program sets, in the store's SQL. Access stores yes as -1, hence "<> 0".
struct TKnownFilter
{
    const char *expression;
    const char *sql;
};
const TKnownFilter known_filters[] = {
    {"(CheckedOut=1) and (Active=True)", "CheckedOut = 1 AND Active <> 0"},
    // The crib: what a lend may take.
    {"(CheckedOut=0) and (Active=True)", "(CheckedOut IS NULL OR CheckedOut <> 1) AND Active <> 0"},
};

} // namespace

QString checked_out_filter()
{
    return QLatin1String(known_filters[0].expression);
}

QString crib_filter()
{
    return QLatin1String(known_filters[1].expression);
}

QString filter_sql(const QString &filter)
{
    for (const auto &known : known_filters) {
        if (filter.compare(QLatin1String(known.expression), Qt::CaseInsensitive) == 0)
            return QLatin1String(known.sql);
    }
    throw EDatabaseError(QStringLiteral("Unsupported filter: ") + filter);
}
