#pragma once

#include "GageTable.h"

#include <QString>

#include <stdexcept>
#include <vector>

class TDataModule1;

// A text that was to be read as a gage id and is none.
class EConvertError : public std::runtime_error
{
public:
    explicit EConvertError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

// One gage to check in: its id, and the serial number its log row carries.
struct id_rec
{
    qint64 gage_id;
    QString serial;
};

// The gage id a cell or an argument holds; EConvertError when it is not a
// whole number that fits 64 bits.
qint64 gage_id_of(const QString &text);

// What a check-in did with one gage. Only a released gage got a log row.
struct TCheckInOutcome
{
    id_rec gage;
    TGageTable::TRelease result;
    // Who had the gage, and when it is due for calibration (null where
    // nothing says), as the release found them.
    QString holder;
    QDate calibration_due;
};

// What a check-in stored.
struct TCheckInResult
{
    // The check-in's own id: its log rows are known by it, not by time and name.
    QString id;
    std::vector<TCheckInOutcome> outcomes;
    // Empty once the log holds the rows of the released gages. Otherwise the
    // releases are stored with a note of their rows, which the log could not
    // be given now (why, in the program's words): the next station that reads
    // or checks in gives it them.
    QString log_pending;
};

// For each gage in order: releases it when it is listed in the database as it
// is now, and gives the log its row exactly when it was released, once. When
// an error is thrown (EDatabaseError), nothing is stored.
TCheckInResult check_in_gages(TDataModule1 &data, const std::vector<qint64> &gage_ids,
                              const QString &user);
