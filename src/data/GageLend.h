#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class TDataModule1;
class TDatabaseConnection;

// What a lend found for one gage in the database as it is now.
enum class TLend
{
    Lent,
    AlreadyOut,   // lent meanwhile (holder says to whom)
    Gone,         // no such gage
    OutOfService, // not active: left alone
    Duplicate,    // more than one row has the id: which one is meant is unknown
};

struct TLendOutcome
{
    qint64 gage_id;
    QString serial;
    TLend result;
    QString holder; // of a gage that is out: who has it
};

// What a lend stored.
struct TLendResult
{
    QString id; // the lend's own id, as a check-in's
    QDateTime time;
    std::vector<TLendOutcome> outcomes;
    // Empty once the lend log holds the rows; otherwise why it does not yet
    // (the gages are lent, their rows noted for the next station).
    QString log_pending;
};

// Why a text cannot be the name of a worker gages are lent to; empty when it can.
QString worker_name_problem(const QString &worker);

// Lends each gage (each id once, in order) to worker: sets GageUser,
// CheckedOutDate (now) and CheckedOut of a gage that is in the crib and
// active, and gives the lend log one row per gage lent, by user (the
// operator). A gage that is out, gone or out of service is reported and
// left alone. The same unit of work as a check-in: when EDatabaseError is
// thrown, nothing is stored.
TLendResult lend_gages(TDataModule1 &data, const std::vector<qint64> &gage_ids,
                       const QString &worker, const QString &user);

// The names of workers seen before, for the Lend window's completion: the
// holders in the gages table, the workers of the lend log and of the log of
// returns, each once, sorted. Throws EDatabaseError.
QStringList seen_worker_names(TDataModule1 &data);

// The gage a code names, as the scan box takes it: a serial number (any
// case) first, then a Gage_ID. Nothing when no gage has it. Throws EDatabaseError.
std::optional<qint64> find_gage_id(TDataModule1 &data, const QString &code);

// What the operator is warned of once gages are lent: those due for
// calibration ("Due for calibration since ..."). A lend warns and goes on, as
// the lab may have extended a date the register does not know yet. Throws
// EDatabaseError.
QStringList lent_calibration_notices(const TDatabaseConnection &gages, const TLendResult &lent);
