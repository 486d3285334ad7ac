#pragma once

#include "CheckInOutbox.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

class TDataModule1;

// The writes of one unit of work on the gages database (a check-in, a lend),
// run in its transaction, and the log rows they call for. It may run more
// than once (after a lost connection); each run starts from nothing.
using TUnitWork = std::function<std::vector<TLogNote>()>;

// One moment for a whole unit: every gage of it gets the same time, read
// once; the logs keep whole seconds.
QDateTime unit_time();
// A unit's own id: its log rows are known by it, not by time and name.
QString new_unit_id();

// Stores the work and its log rows as one unit, whatever the stores: both or
// neither (one transaction where the stores allow it, else through the
// outbox). Returns empty once the log holds the rows; otherwise the writes
// are stored with a note of their rows, and the text says why the log could
// not be given them now. Throws EDatabaseError, and nothing is stored then
// (fault OutcomeUnknown: a lost server could not tell).
QString store_unit_of_work(TDataModule1 &data, const QString &unit_id, const QDateTime &now,
                           const TUnitWork &work);
