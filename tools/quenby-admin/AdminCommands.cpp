/*
 * Runs quenby-admin's init, demo, list and checkin commands, each taking the two database paths
 * from load_database_paths, writing results to context.out and diagnostics to context.err, and
 * returning a TAdminStatus code. init and demo share create_databases, which makes folders for
 * file stores before creating both databases; demo then adds rows to the gages file. list goes
 * through open_checked_out_list, which warns of network shares and opens the filtered table;
 * checkin opens TDataModule1 and prints the warnings it reports. Outcomes are printed only after
 * the database work has returned without throwing.
 */
#include "AdminCommands.h"

#include "StationCommands.h"
#include "common/CsvText.h"
#include "data/CheckInOps.h"
#include "data/CheckInOutbox.h"
#include "data/CheckOutTable.h"
#include "data/DataUnit.h"
#include "data/DatabaseConnection.h"
#include "data/DateText.h"
#include "data/GageCheckIn.h"
#include "data/GageFilter.h"
#include "data/GageSchema.h"
#include "data/GageTable.h"
#include "data/StoreDetection.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Warns first, then makes each file store's folder; a folder that cannot be made stops the command
// before either database is created, with status 1.
int create_databases(TAdminContext &context)
{
    warn_of_network_share(context);
    const auto [gages_path, checked_path] = load_database_paths();
    for (const QString &path : {gages_path, checked_path}) {
        // A PostgreSQL path names a server, not a file, so it has no local folder to make.
        if (detect_store(path) == TStoreKind::PostgreSQL)
            continue;
        const QString folder = QFileInfo(path).absolutePath();
        // QDir::mkpath also returns true when the folder already exists, so running init again
        // passes this step.
        if (!QDir().mkpath(folder)) {
            context.err << "quenby-admin: cannot create the folder " << folder << Qt::endl;
            return StatusFailed;
        }
    }
    try {
        create_gage_databases(gages_path, checked_path);
    } catch (const EDatabaseError &error) {
        context.err << "quenby-admin: " << error.what() << Qt::endl;
        return StatusFailed;
    }
    // Reached only when create_gage_databases did not throw, so "created" is never printed for a
    // failed database.
    context.out << "created " << gages_path << Qt::endl << "created " << checked_path << Qt::endl;
    return StatusOk;
}

} // namespace

void warn_of_network_share(TAdminContext &context)
{
    const auto [gages_path, checked_path] = load_database_paths();
    // An empty warning means neither path lies on a network file system, and nothing is printed;
    // the caller goes on either way.
    if (const QString warning = network_share_warning({gages_path, checked_path});
        !warning.isEmpty())
        context.err << "quenby-admin: warning: " << warning << Qt::endl;
}

int command_init(TAdminContext &context)
{
    if (!context.arguments.isEmpty()) {
        context.err << "quenby-admin: init takes no arguments" << Qt::endl;
        return StatusBadArguments;
    }
    return create_databases(context);
}

// Accepts only "--gages COUNT" pairs; with no arguments the default count in TDemoOptions is used.
int command_demo(TAdminContext &context)
{
    TDemoOptions options;
    for (qsizetype i = 0; i < context.arguments.size(); ++i) {
        bool ok = false;
        // A lone "--gages", any other word, or a count that is not a number leaves ok false.
        // "--gages 5" sets 5; "--gages 0" parses but fails the check below.
        if (context.arguments[i] == QLatin1String("--gages") && i + 1 < context.arguments.size())
            options.gage_count = context.arguments[++i].toInt(&ok);
        if (!ok || options.gage_count < 1) {
            context.err << "quenby-admin: usage: demo [--gages COUNT]" << Qt::endl;
            return StatusBadArguments;
        }
    }
    // Demo rows are added only after the databases were created; any failing status is passed back
    // unchanged.
    if (const int status = create_databases(context); status != StatusOk)
        return status;
    try {
        // Only the gages file, the first of the two paths, gets the demo gages.
        fill_demo_gages(load_database_paths().first, options);
    } catch (const EDatabaseError &error) {
        context.err << "quenby-admin: " << error.what() << Qt::endl;
        return StatusFailed;
    }
    context.out << "added " << options.gage_count << " gages" << Qt::endl;
    return StatusOk;
}

bool open_checked_out_list(TAdminContext &context, TGageTable &table)
{
    warn_of_network_share(context);
    const auto [gages_path, checked_path] = load_database_paths();
    TDatabaseConnection &connection = table.Connection();
    // The database path, filter and Filtered flag are set before any Open, so the table opens
    // already limited to checked-out gages.
    connection.Database = gages_path;
    table.Filter = checked_out_filter();
    table.Filtered = true;
    try {
        connection.Open();
        table.RequireColumns();
        // As every reader: the log first gets the rows a check-in left noted.
        if (const QString notice = TOutbox::FinishForReader(connection, checked_path);
            !notice.isEmpty())
            context.err << "quenby-admin: warning: " << notice << Qt::endl;
        table.Open();
    } catch (const EDatabaseError &error) {
        // Only false is returned here; the caller turns it into an exit status.
        context.err << "quenby-admin: " << error.text() << Qt::endl;
        return false;
    }
    return true;
}

int command_list(TAdminContext &context)
{
    if (!context.arguments.isEmpty()) {
        context.err << "quenby-admin: list takes no arguments" << Qt::endl;
        return StatusBadArguments;
    }
    TDatabaseConnection connection(QStringLiteral("GagesConnection"),
                                   QStringLiteral("gages database"));
    TGageTable table(&connection);
    if (!open_checked_out_list(context, table))
        return StatusFailed;
    QStringList header;
    // The header holds the stored columns' field names, in the same order as each row's fields
    // below.
    for (int c = 0; c < TGageTable::StoredColumnCount; ++c)
        header << TGageTable::field_name(c);
    context.out << csv_record(header) << '\n';
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList fields;
        for (int c = 0; c < TGageTable::StoredColumnCount; ++c) {
            const QModelIndex cell = table.index(r, c);
            // Dates in one fixed form for programs; the list's form is for people.
            const QVariant when = cell.data(Qt::EditRole);
            // Cells whose EditRole holds no QDateTime use StoredTextRole text rather than the
            // table's display text.
            fields << (when.typeId() == QMetaType::QDateTime
                           ? file_date(when.toDateTime())
                           : cell.data(TGageTable::StoredTextRole).toString());
        }
        context.out << csv_record(fields) << '\n';
    }
    // Flushed before the status is returned so the whole CSV is written out.
    context.out.flush();
    return StatusOk;
}

// "--user" takes the next argument, and a later "--user" replaces an earlier one; a final "--user"
// with no value stays in rest. Example: "--user ann 12 --user bob" gives user "bob" and rest
// ["12"].
TUserArguments split_user_argument(const QStringList &arguments)
{
    TUserArguments result;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--user") && i + 1 < arguments.size())
            result.user = arguments[++i];
        else
            result.rest << arguments[i];
    }
    return result;
}

int command_checkin(TAdminContext &context)
{
    TUserArguments parsed = split_user_argument(context.arguments);
    // removeAll returns how many copies it took out, so any number of "--no-notify" turns
    // notification off, and none are left to be read as gage ids.
    const bool notify = parsed.rest.removeAll(QStringLiteral("--no-notify")) == 0;
    const QString user = parsed.user.trimmed();
    const QStringList &ids = parsed.rest;
    // The name is trimmed first, so a blank "--user" counts as missing.
    if (user.isEmpty() || ids.isEmpty()) {
        context.err << "quenby-admin: usage: checkin [--no-notify] --user NAME GAGE_ID..."
                    << Qt::endl;
        return StatusBadArguments;
    }
    // The names the settings window would take, no others.
    if (!valid_user_name(user)) {
        context.err << "quenby-admin: '" << user
                    << "' cannot be an operator name: it may not hold '=', a line break or "
                       "another control character, start with '[', ';' or '#', or be longer than "
                    << max_user_name_length << " characters" << Qt::endl;
        return StatusBadArguments;
    }
    std::vector<qint64> gage_ids;
    try {
        // Every id is converted before the database is opened, so one bad id ends the command with
        // nothing written.
        for (const QString &id : ids)
            gage_ids.push_back(gage_id_of(id));
    } catch (const EConvertError &error) {
        context.err << "quenby-admin: " << error.what() << Qt::endl;
        return StatusBadArguments;
    }

    TDataModule1 data;
    TCheckInResult checked;
    try {
        data.Open(false);
        for (const QString &warning : {data.StoreWarning(), data.PendingNotice()}) {
            if (!warning.isEmpty())
                context.err << "quenby-admin: warning: " << warning << Qt::endl;
        }
        checked = check_in_gages(data, gage_ids, user);
    } catch (const EDatabaseError &error) {
        // For OutcomeUnknown the message leaves out "nothing was checked in", since whether
        // anything was stored is not known.
        if (error.fault() == TDatabaseFault::OutcomeUnknown)
            context.err << "quenby-admin: " << error.text() << Qt::endl;
        else
            context.err << "quenby-admin: nothing was checked in: " << error.text() << Qt::endl;
        return StatusFailed;
    }
    // Printed once stored: nothing is told as done that could still be undone.
    bool all_released = true;
    for (const TCheckInOutcome &outcome : checked.outcomes) {
        context.out << outcome.gage.gage_id;
        switch (outcome.result) {
        case TGageTable::TRelease::Released:
            context.out << " checked in";
            break;
        case TGageTable::TRelease::AlreadyIn:
            context.out << " already checked in";
            break;
        // A duplicate gets its explanation on stderr but reads as "not found" on stdout, like Gone
        // and OutOfService.
        case TGageTable::TRelease::Duplicate:
            context.err << "quenby-admin: gage " << outcome.gage.gage_id
                        << " is on more than one row of GageMaster; remove the duplicate"
                        << Qt::endl;
            context.out << " not found";
            break;
        case TGageTable::TRelease::Gone:
        case TGageTable::TRelease::OutOfService:
            context.out << " not found";
            break;
        }
        context.out << '\n';
        // Any result but Released, AlreadyIn included, makes the exit status 1.
        all_released = all_released && outcome.result == TGageTable::TRelease::Released;
    }
    context.out.flush();
    // Log rows still pending also make the exit status 1, even when every gage was released.
    if (!checked.log_pending.isEmpty())
        context.err << "quenby-admin: the gages are checked in, but their log rows are not "
                       "written yet; the next station that can write them will: "
                    << checked.log_pending << Qt::endl;
    // Stations are told after the output is written, whether or not every gage was released.
    if (notify)
        notify_stations(context);
    return all_released && checked.log_pending.isEmpty() ? StatusOk : StatusFailed;
}
