#pragma once

#include <QString>

#include <functional>
#include <stdexcept>
#include <vector>

class TDataModule1;

// A text that was to be read as a number and is none.
class EConvertError : public std::runtime_error
{
public:
    explicit EConvertError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

// One gage to check in.
struct id_rec
{
    qint32 gage_id;
    QString serial;
};

// The gage id a cell or an argument holds; EConvertError when it is not a
// 32-bit integer.
qint32 gage_id_of(const QString &text);

// The serial number GageMaster holds for a gage, empty when it has none.
QString gage_serial(TDataModule1 &data, qint32 gage_id);

// Told once per gage whose check-in completed: found is false when the gage
// was not in the list and so was logged but not released.
using TCheckInReport = std::function<void(const id_rec &gage, bool found)>;

// For each gage in order: appends its log row to Brenmoor, locates it in
// GageMaster and, when found, releases it. Several gages are written in one
// transaction per database; when a write fails, everything written before it
// stays and the error is rethrown. Reports come after the writes are
// committed, so that no lock is held while a report waits for the user.
void check_in_gages(TDataModule1 &data, const std::vector<id_rec> &gages, const QString &user,
                    const TCheckInReport &report);
