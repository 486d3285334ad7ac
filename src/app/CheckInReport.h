#pragma once

#include "data/GageTable.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTime>

#include <vector>

struct TCheckInOutcome;

// The words a check-in ends with, in the window.

// Why a gage was not checked in, for the body of its "Gage Not Found" box.
QString not_released_reason(TGageTable::TRelease result, qint64 gage_id);

// A gage's name in what the operator is told: the serial number the release
// read, else the one listed when the check-in began, else its Gage_ID.
QString gage_name(const TCheckInOutcome &outcome, const QHash<qint64, QString> &listed_serials);

// One line for each released gage that is due for calibration: "Due for
// calibration since 2026-11-30: send CAL-000048 to the lab".
QStringList calibration_notices(const std::vector<TCheckInOutcome> &outcomes,
                                const QHash<qint64, QString> &listed_serials);

// "Checked in 3 gages for Bob Smith at 14:02: CAL-000018, ...", the gages
// another station checked in first, and the gages that were not found. A
// gage is named by its serial number: the one the release read, else the one
// listed when the check-in began.
QString confirmation(const std::vector<TCheckInOutcome> &outcomes,
                     const QHash<qint64, QString> &listed_serials, const QString &user,
                     const QTime &when);
