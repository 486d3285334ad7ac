/*
 * Runs the gages subcommands (export, import, retire) and the history import against the data
 * layer. It turns their results into lines on standard output, and faults into lines on standard
 * error with an exit status. Both imports go through import_file, which parses the arguments first
 * and reads the whole file next. Only then does with_database open a connection and run the
 * import, so bad arguments or an unreadable file never open a database. Any EDatabaseError thrown
 * while opening or working is caught in with_database and becomes the failed status; import faults
 * go through report_faults instead.
 */
#include "RegisterCommands.h"

#include "common/CommandLine.h"
#include "common/TextFile.h"
#include "data/CheckInOps.h"
#include "data/DatabaseConnection.h"
#include "data/DateText.h"
#include "data/GageCheckIn.h"
#include "data/GageExport.h"
#include "data/GageRegister.h"
#include "data/HistoryImport.h"

#include <functional>

namespace {

// Faults past this many are counted, not listed: one wrong column can fault every line.
constexpr qsizetype listed_faults = 100;

// The parsed "[--dry-run] FILE". The file may be "-", which report_faults names standard input.
struct TImportArguments
{
    bool dry_run = false;
    QString file;
};

// "[--dry-run] FILE"; nothing when the arguments are not that (told on stderr).
std::optional<TImportArguments> import_arguments(TAdminContext &context, const QStringList &given,
                                                 const QString &usage)
{
    TImportArguments parsed;
    QStringList files;
    QString fault;
    // Every argument is looked at, even after a fault. A later unknown option overwrites fault, so
    // only the last one is told. "-" alone is taken as a file, not as an option.
    for (const QString &argument : given) {
        if (argument == QLatin1String("--dry-run"))
            parsed.dry_run = true;
        else if (argument.startsWith(QLatin1Char('-')) && argument != QLatin1String("-"))
            fault = command_line::unknown_argument(argument);
        else
            files << argument;
    }
    // The file count is checked only when no option was unknown, so that message wins. For
    // example, "a.csv b.csv" gives "one file at a time", and "--dry-run" alone gives "no file
    // given".
    if (fault.isEmpty() && files.size() != 1)
        fault = files.isEmpty() ? QStringLiteral("no file given (\"-\" reads standard input)")
                                : QStringLiteral("one file at a time");
    if (!fault.isEmpty()) {
        context.err << "quenby-admin: " << fault << Qt::endl
                    << "quenby-admin: usage: " << usage << Qt::endl;
        return std::nullopt;
    }
    // files holds exactly one entry here.
    parsed.file = files.first();
    return parsed;
}

// The file's text; nothing when it cannot be read (told on stderr).
std::optional<QString> file_text(TAdminContext &context, const QString &file)
{
    TTextFile read = read_utf8_text(file);
    // A non-empty error is the only sign that the read failed; the text is then not used.
    if (!read.error.isEmpty()) {
        context.err << "quenby-admin: " << read.error << Qt::endl;
        return std::nullopt;
    }
    return std::move(read.text);
}

// Lists the faults of an import, prefixed by the file's name, and returns the bad-arguments
// status. For example, 250 faults print the first 100, then "and 150 more faults", then "nothing
// was imported".
int report_faults(TAdminContext &context, const QString &file, const QStringList &faults)
{
    // "-" is shown as standard input, so the prefix reads as a place and not as a bare dash.
    const QString name = file == QLatin1String("-") ? QStringLiteral("standard input") : file;
    for (qsizetype i = 0; i < faults.size() && i < listed_faults; ++i)
        context.err << "quenby-admin: " << name << ": " << faults[i] << Qt::endl;
    if (faults.size() > listed_faults)
        context.err << "quenby-admin: " << name << ": and " << faults.size() - listed_faults
                    << " more faults" << Qt::endl;
    context.err << "quenby-admin: nothing was imported" << Qt::endl;
    return StatusBadArguments;
}

// Opens the database at path and runs work on it; a database fault is told
// on stderr with status 1.
int with_database(TAdminContext &context, const QString &path, const QString &role,
                  const std::function<int(const TDatabaseConnection &)> &work)
{
    // Called before each connection is opened, for every register command that touches a database.
    warn_of_network_share(context);
    TDatabaseConnection connection(QStringLiteral("RegisterConnection"), role);
    connection.Database = path;
    try {
        // Open sits inside the try, so a failure to open and a failure inside work both end as the
        // failed status.
        connection.Open();
        return work(connection);
    } catch (const EDatabaseError &error) {
        // Standard output is flushed before the error is written, so lines already printed come
        // before the error when both streams share a terminal.
        context.out.flush();
        context.err << "quenby-admin: " << error.text() << Qt::endl;
        return StatusFailed;
    }
}

// Writes GageMaster as CSV to standard output through the gages database, which is the first of
// the two loaded paths. Any argument at all is refused before a database is opened.
int gages_export(TAdminContext &context, const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        context.err << "quenby-admin: gages export takes no arguments" << Qt::endl;
        return StatusBadArguments;
    }
    return with_database(context, load_database_paths().first, QStringLiteral("gages database"),
                         [&](const TDatabaseConnection &gages) -> int {
                             write_gages_csv(gages, context.out);
                             return StatusOk;
                         });
}

// Reads "[--dry-run] FILE" and the file, opens the database and runs import:
// its faults are told by line with status 2, nothing written.
int import_file(TAdminContext &context, const QStringList &arguments, const QString &usage,
                const QString &path, const QString &role,
                const std::function<QStringList(const TDatabaseConnection &, const QString &text,
                                                bool dry_run)> &import)
{
    const auto parsed = import_arguments(context, arguments, usage);
    if (!parsed)
        return StatusBadArguments;
    // The file is read before the database is opened, so an unreadable file opens nothing.
    const std::optional<QString> text = file_text(context, parsed->file);
    if (!text)
        return StatusBadArguments;
    return with_database(context, path, role, [&](const TDatabaseConnection &database) -> int {
        const QStringList faults = import(database, *text, parsed->dry_run);
        // The status is OK only when the import returns no faults. Otherwise the faults decide the
        // status, through report_faults.
        return faults.isEmpty() ? StatusOk : report_faults(context, parsed->file, faults);
    });
}

// import_gages' own errors are handed back unchanged so import_file reports them. Otherwise each
// row is told on standard output, followed by a summary.
int gages_import(TAdminContext &context, const QStringList &arguments)
{
    return import_file(context, arguments, QStringLiteral("gages import [--dry-run] FILE"),
                       load_database_paths().first, QStringLiteral("gages database"),
                       [&](const TDatabaseConnection &gages, const QString &text, bool dry_run) {
                           const TGageImport result = import_gages(gages, text, dry_run);
                           if (!result.errors.isEmpty())
                               return result.errors;
                           // rows holds the added and the changed gages; the unchanged ones are
                           // only counted in result.unchanged.
                           qsizetype added = 0;
                           for (const TGageImportRow &row : result.rows) {
                               // A true added counts as one. For example, 5 rows with 2 additions
                               // print "added 2 gages, changed 3, …".
                               added += row.added;
                               // Additions are counted; each one is named only in a dry run.
                               if (row.added && dry_run)
                                   context.out << "would add gage " << row.gage_id << " (line "
                                               << row.line << ")\n";
                               else if (!row.added)
                                   context.out << (dry_run ? "would change" : "changed") << " gage "
                                               << row.gage_id << " (line " << row.line
                                               << "): " << row.changes.join(QStringLiteral(", "))
                                               << '\n';
                           }
                           context.out << (dry_run ? "would add " : "added ") << added << " gages, "
                                       << (dry_run ? "would change " : "changed ")
                                       << qsizetype(result.rows.size()) - added << ", "
                                       << result.unchanged << " unchanged" << Qt::endl;
                           // An empty list tells import_file that the import succeeded.
                           return QStringList();
                       });
}

// Every argument is converted with gage_id_of before the database is opened, so one unreadable id
// stops the whole command with nothing retired.
int gages_retire(TAdminContext &context, const QStringList &arguments)
{
    std::vector<qint64> gage_ids;
    try {
        for (const QString &id : arguments)
            gage_ids.push_back(gage_id_of(id));
    } catch (const EConvertError &error) {
        context.err << "quenby-admin: " << error.what() << Qt::endl;
        return StatusBadArguments;
    }
    if (gage_ids.empty()) {
        context.err << "quenby-admin: usage: gages retire GAGE_ID..." << Qt::endl;
        return StatusBadArguments;
    }
    return with_database(
        context, load_database_paths().first, QStringLiteral("gages database"),
        [&](const TDatabaseConnection &gages) -> int {
            // all stays true only while every outcome is Retired or AlreadyRetired. An outcome of
            // Out, NotFound or Duplicate gives the failed status, but every outcome is still
            // printed.
            bool all = true;
            for (const TRetirement &outcome : retire_gages(gages, gage_ids)) {
                context.out << outcome.gage_id;
                switch (outcome.result) {
                case TRetirement::Retired:
                    context.out << " retired";
                    break;
                case TRetirement::AlreadyRetired:
                    context.out << " already retired";
                    break;
                case TRetirement::NotFound:
                    context.out << " not found";
                    break;
                case TRetirement::Out: {
                    // When the stored time does not convert to a valid date, the " since …" part
                    // is left out. A blank holder is printed as "nobody named".
                    const QDateTime since = stored_date_time(outcome.since);
                    context.out << " not retired: it is out with "
                                << (outcome.holder.trimmed().isEmpty()
                                        ? QStringLiteral("nobody named")
                                        : outcome.holder)
                                << (since.isValid() ? QStringLiteral(" since ") + file_date(since)
                                                    : QString())
                                << "; check it in first";
                    break;
                }
                case TRetirement::Duplicate:
                    context.out << " not retired: it is on more than one row of GageMaster";
                    break;
                }
                context.out << '\n';
                all = all && (outcome.result == TRetirement::Retired ||
                              outcome.result == TRetirement::AlreadyRetired);
            }
            // The lines are flushed before the status is returned.
            context.out.flush();
            return all ? StatusOk : StatusFailed;
        });
}

} // namespace

// The first argument picks the subcommand and the rest go to it. value(0) yields an empty word
// when there are no arguments, which gives the "needs export, import or retire" message.
int command_gages(TAdminContext &context)
{
    const QStringList &arguments = context.arguments;
    const QString word = arguments.value(0);
    const QStringList rest = arguments.mid(1);
    if (word == QLatin1String("export"))
        return gages_export(context, rest);
    if (word == QLatin1String("import"))
        return gages_import(context, rest);
    if (word == QLatin1String("retire"))
        return gages_retire(context, rest);
    context.err << "quenby-admin: "
                << (word.isEmpty() ? QStringLiteral("gages needs export, import or retire")
                                   : QStringLiteral("unknown gages command '%1'").arg(word))
                << Qt::endl
                << "quenby-admin: usage: gages export | gages import [--dry-run] FILE | "
                   "gages retire GAGE_ID..."
                << Qt::endl;
    return StatusBadArguments;
}

// The first argument is dropped before "[--dry-run] FILE" is parsed. The import runs against the
// checked-out database, which is the second of the loaded paths. The summary is printed only when
// the import returns no errors; otherwise the errors go to report_faults.
int command_history_import(TAdminContext &context)
{
    return import_file(context, context.arguments.mid(1),
                       QStringLiteral("history import [--dry-run] FILE"),
                       load_database_paths().second, QStringLiteral("checked-out database"),
                       [&](const TDatabaseConnection &log, const QString &text, bool dry_run) {
                           const THistoryImport result = import_history(log, text, dry_run);
                           if (result.errors.isEmpty())
                               context.out << (dry_run ? "would add " : "added ") << result.added
                                           << " returns, " << result.present << " already present"
                                           << Qt::endl;
                           return result.errors;
                       });
}
