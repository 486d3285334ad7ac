/*
 * Runs the history command: its options are read into a THistoryFilter, with --since and --until
 * turned into local date-time bounds by history_bound, then THistoryQuery opens both databases and
 * writes the matching rows as CSV. "history import" is handed to command_history_import before any
 * option is read. Argument faults go through usage and give status 2; a database error gives
 * status 1.
 */
#include "HistoryCommand.h"

#include "RegisterCommands.h"
#include "common/CommandLine.h"
#include "data/CheckInOps.h"
#include "data/DatabaseConnection.h"
#include "data/GageCheckIn.h"
#include "data/HistoryQuery.h"

#include <QDateTime>

#include <optional>

namespace {

// A date-time format and the length of its finest unit, used to move an --until bound past that
// unit's end.
struct TBoundForm
{
    const char *format;
    qint64 length_seconds; // how long the text's last unit lasts
};

// A date alone is parsed before this table is tried, since its end is a day, not a count of
// seconds.
const TBoundForm bound_forms[] = {
    {"yyyy-MM-dd HH:mm:ss", 1},
    {"yyyy-MM-dd'T'HH:mm:ss", 1},
    {"yyyy-MM-dd HH:mm", 60},
    {"yyyy-MM-dd'T'HH:mm", 60},
};

int usage(TAdminContext &context, const QString &why)
{
    context.err << "quenby-admin: " << why << Qt::endl
                << "quenby-admin: usage: history [--gage ID] [--serial SN] [--user NAME]"
                   " [--since DATE] [--until DATE]"
                << Qt::endl;
    return StatusBadArguments;
}

// A date, or a date and time to the minute or second, in ISO form ("T" or a
// space between them), local time. For --since: its first second; for --until
// (end_of): the second after it ends, so that a day is taken whole. Nothing for
// any other text or a date that does not exist.
std::optional<QDateTime> history_bound(const QString &text, bool end_of)
{
    const QString trimmed = text.trimmed();
    const QDate day = QDate::fromString(trimmed, QStringLiteral("yyyy-MM-dd"));
    if (day.isValid())
        return (end_of ? day.addDays(1) : day).startOfDay();
    for (const TBoundForm &form : bound_forms) {
        // Example: "2024-01-01 10:30" with end_of matches the minute form and gives 10:31:00, so
        // the whole minute is taken.
        const QDateTime when = QDateTime::fromString(trimmed, QLatin1String(form.format));
        if (when.isValid())
            return end_of ? when.addSecs(form.length_seconds) : when;
    }
    return std::nullopt;
}

} // namespace

int command_history(TAdminContext &context)
{
    // The remaining arguments, "import" included, go to the import command unchanged.
    if (context.arguments.value(0) == QLatin1String("import"))
        return command_history_import(context);
    THistoryFilter filter;
    const QStringList &arguments = context.arguments;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &option = arguments[i];
        const bool known = option == QLatin1String("--gage") ||
                           option == QLatin1String("--serial") ||
                           option == QLatin1String("--user") ||
                           option == QLatin1String("--since") || option == QLatin1String("--until");
        if (!known)
            return usage(context, command_line::unknown_argument(option));
        // Every option needs a value that is not blank; an option with no value, or a bare word,
        // ends the command.
        if (i + 1 >= arguments.size() || arguments[i + 1].trimmed().isEmpty())
            return usage(context, QStringLiteral("%1 needs a value").arg(option));
        // The ++i makes the loop skip the value just used.
        const QString &value = arguments[++i];
        if (option == QLatin1String("--gage")) {
            try {
                filter.gage_id = gage_id_of(value);
            } catch (const EConvertError &error) {
                return usage(context, QString::fromUtf8(error.what()));
            }
        } else if (option == QLatin1String("--serial")) {
            filter.serial = value;
        } else if (option == QLatin1String("--user")) {
            filter.user = value;
        } else {
            const bool until = option == QLatin1String("--until");
            const std::optional<QDateTime> bound = history_bound(value, until);
            if (!bound)
                return usage(context,
                             QStringLiteral("%1 '%2' is not a date: write YYYY-MM-DD, optionally "
                                            "followed by HH:MM or HH:MM:SS")
                                 .arg(option, value));
            (until ? filter.until : filter.since) = *bound;
        }
    }
    // Equal bounds are rejected too, since they would match nothing.
    if (filter.since.isValid() && filter.until.isValid() && filter.since >= filter.until)
        return usage(context, QStringLiteral("--since must come before --until"));

    const auto [gages_path, checked_path] = load_database_paths();
    THistoryQuery history;
    try {
        history.Open(gages_path, checked_path);
        if (!history.PendingNotice().isEmpty())
            context.err << "quenby-admin: warning: " << history.PendingNotice() << Qt::endl;
        history.WriteCsv(filter, Qt::AscendingOrder, context.out);
    } catch (const EDatabaseError &error) {
        // Flushed first so any CSV already written comes before the error line.
        context.out.flush();
        context.err << "quenby-admin: " << error.text() << Qt::endl;
        return StatusFailed;
    }
    return StatusOk;
}
