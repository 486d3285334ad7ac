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
};

// For each gage in order: releases it when it is listed in the database as it
// is now, and appends its log row to Brenmoor exactly when it was released.
// All of it is one unit: it is stored whole, or, when an error is thrown
// (EDatabaseError), not at all. The outcomes tell what is stored.
std::vector<TCheckInOutcome> check_in_gages(TDataModule1 &data,
                                            const std::vector<qint64> &gage_ids,
                                            const QString &user);

// Puts right what a check-in that stopped between its two databases' commits
// left behind (where they are written in two transactions); check_in_gages
// does it first. Throws EDatabaseError.
void recover_check_ins(TDataModule1 &data);
