/*
 * Runs the checkout command: it reads the options, settles the worker and operator names, then
 * looks up each gage argument with find_gage_id and lends the ones found with lend_gages inside
 * one try. Results are printed after the lend returns, one line per argument in the order given,
 * followed by calibration notices and any pending log rows on stderr. Stations are notified only
 * when at least one gage was lent. Argument faults give status 2, a database error or any gage not
 * lent gives 1.
 */
#include "LendCommand.h"

#include "StationCommands.h"
#include "data/CheckInOps.h"
#include "data/DataUnit.h"
#include "data/DatabaseConnection.h"
#include "data/GageLend.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

namespace {

int usage(TAdminContext &context, const QString &why)
{
    context.err << "quenby-admin: " << why << Qt::endl
                << "quenby-admin: usage: checkout [--no-notify] --worker NAME [--user OPERATOR] "
                   "GAGE..."
                << Qt::endl;
    return StatusBadArguments;
}

// What a lend stored for one gage, as one line.
QString outcome_text(const TLendOutcome &outcome, const QString &worker)
{
    const QString gage = QString::number(outcome.gage_id);
    switch (outcome.result) {
    case TLend::Lent:
        return QStringLiteral("%1 %2 lent to %3").arg(gage, outcome.serial, worker);
    case TLend::AlreadyOut:
        return outcome.holder.isEmpty()
                   ? QStringLiteral("%1 %2 not lent: it is out").arg(gage, outcome.serial)
                   : QStringLiteral("%1 %2 not lent: it is out with %3")
                         .arg(gage, outcome.serial, outcome.holder);
    case TLend::OutOfService:
        return QStringLiteral("%1 %2 not lent: out of service").arg(gage, outcome.serial);
    case TLend::Duplicate:
        return QStringLiteral("%1 not lent: on more than one row of GageMaster; remove the "
                              "duplicate")
            .arg(gage);
    case TLend::Gone:
        break;
    }
    return QStringLiteral("%1 not found").arg(gage);
}

} // namespace

int command_checkout(TAdminContext &context)
{
    QStringList rest;
    QString worker;
    std::optional<QString> user;
    bool notify = true;
    const QStringList &arguments = context.arguments;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // Options may stand anywhere among the gages; a repeated --worker or --user keeps its last
        // value.
        if (argument == QLatin1String("--no-notify")) {
            notify = false;
        } else if (argument == QLatin1String("--worker") || argument == QLatin1String("--user")) {
            if (i + 1 >= arguments.size())
                return usage(context, QStringLiteral("%1 needs a value").arg(argument));
            (argument == QLatin1String("--worker") ? worker : user.emplace()) = arguments[++i];
        } else if (argument.startsWith(QLatin1String("--"))) {
            // Any other word starting with "--" is an error, so a gage code cannot start with
            // "--".
            return usage(context, QStringLiteral("unknown option %1").arg(argument));
        } else {
            rest << argument;
        }
    }
    if (rest.isEmpty())
        return usage(context, QStringLiteral("no gage given"));
    if (const QString problem = worker_name_problem(worker); !problem.isEmpty())
        return usage(context, problem);
    // The operator is the account's user unless named; a name the settings
    // window would take, no other.
    const QString operator_name =
        user ? user->trimmed()
             : qEnvironmentVariable("USER", qEnvironmentVariable("LOGNAME")).trimmed();
    if (operator_name.isEmpty() || !valid_user_name(operator_name))
        return usage(context, QStringLiteral("'%1' cannot be an operator name: name one with "
                                             "--user")
                                  .arg(operator_name));

    TDataModule1 data;
    TLendResult lent;
    // Each argument's gage, or none; printed in the order given.
    std::vector<std::optional<qint64>> named;
    try {
        data.Open(false);
        for (const QString &warning : {data.StoreWarning(), data.PendingNotice()}) {
            if (!warning.isEmpty())
                context.err << "quenby-admin: warning: " << warning << Qt::endl;
        }
        std::vector<qint64> gage_ids;
        for (const QString &code : rest) {
            // An argument with no gage keeps its place as an empty entry, so the printed lines
            // follow the arguments.
            named.push_back(find_gage_id(data, code));
            if (named.back())
                gage_ids.push_back(*named.back());
        }
        // With nothing found, lend_gages is not called and lent has no outcomes, so every argument
        // prints "not found".
        if (!gage_ids.empty())
            lent = lend_gages(data, gage_ids, worker, operator_name);
    } catch (const EDatabaseError &error) {
        if (error.fault() == TDatabaseFault::OutcomeUnknown)
            context.err << "quenby-admin: " << error.text() << Qt::endl;
        else
            context.err << "quenby-admin: nothing was lent: " << error.text() << Qt::endl;
        return StatusFailed;
    }
    // Printed once stored: nothing is told as done that could still be undone.
    bool all_lent = true;
    bool any_lent = false;
    std::set<qint64> told;
    for (size_t i = 0; i < named.size(); ++i) {
        const auto outcome =
            std::find_if(lent.outcomes.begin(), lent.outcomes.end(), [&](const TLendOutcome &each) {
                // An argument with no gage never matches, so it is told "not found" below.
                return named[i] && each.gage_id == *named[i];
            });
        if (outcome == lent.outcomes.end()) {
            context.out << rest[qsizetype(i)].trimmed() << " not found" << '\n';
            all_lent = false;
            continue;
        }
        // A gage named twice is lent once, and told once.
        if (!told.insert(outcome->gage_id).second)
            continue;
        context.out << outcome_text(*outcome, worker.trimmed()) << '\n';
        // Any result but Lent makes the exit status 1.
        all_lent = all_lent && outcome->result == TLend::Lent;
        any_lent = any_lent || outcome->result == TLend::Lent;
    }
    context.out.flush();
    try {
        // The notices are read from the lend's outcomes after the lent lines are printed.
        for (const QString &notice : lent_calibration_notices(*data.GagesConnection, lent))
            context.err << "quenby-admin: warning: " << notice << Qt::endl;
    } catch (const EDatabaseError &) {
        // Only a warning: the gages are lent either way.
    }
    if (!lent.log_pending.isEmpty())
        context.err << "quenby-admin: the gages are lent, but their rows are not in the lend log "
                       "yet; the next station that can write them will: "
                    << lent.log_pending << Qt::endl;
    // Nothing is sent when every gage failed, as nothing changed.
    if (notify && any_lent)
        notify_stations(context, true);
    // Log rows still pending also give status 1, even when every gage was lent.
    return all_lent && lent.log_pending.isEmpty() ? StatusOk : StatusFailed;
}
