/*
 * Checks gages in: check_in_gages takes one time and a new unit id, then hands store_unit_of_work
 * a callback that releases each gage, records every gage's outcome in the result and returns log
 * notes for the released ones only. Whatever store_unit_of_work returns becomes the result's
 * pending-log text. gage_id_of turns a cell's text into a gage id or throws EConvertError.
 */
#include "GageCheckIn.h"

#include "CheckInOutbox.h"
#include "DataUnit.h"
#include "DateText.h"
#include "UnitOfWork.h"

#include <QDateTime>

#include <limits>

namespace {

using TRelease = TGageTable::TRelease;

// A null text would be stored as NULL; the log's text columns take '' instead.
QString not_null(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// Releases each gage in the caller's transaction, and notes the log row of
// each one released.
std::vector<TLogNote> release(TDataModule1 &data, const std::vector<qint64> &gage_ids,
                              const QString &user, const QDateTime &now, TCheckInResult &result)
{
    result.outcomes.clear();
    std::vector<TLogNote> notes;
    TGageTable &gages = *data.GageMasterTable;
    gages.LockForRelease(gage_ids);
    for (const qint64 gage_id : gage_ids) {
        const TGageTable::TReleased released = gages.Release(gage_id);
        result.outcomes.push_back({{gage_id, released.serial},
                                   released.result,
                                   released.holder,
                                   released.calibration_due});
        if (released.result != TRelease::Released)
            continue;
        // A date cell that holds no date leaves the log's date empty.
        const QDateTime since = released.checked_out_date.typeId() == QMetaType::QByteArray
                                    ? QDateTime()
                                    : stored_date_time(released.checked_out_date);
        // The second field numbers the note within this check-in from the notes already made: the
        // released gages get 0, 1, 2 in order, and gages not released take no number.
        notes.push_back({result.id, int(notes.size()), return_note, gage_id, now, user,
                         not_null(released.serial), released.holder, since});
    }
    return notes;
}

} // namespace

qint64 gage_id_of(const QString &text)
{
    bool ok = false;
    // Base 10 after trimming: " 0042 " gives 42, while "4.2", empty text or a value beyond qint64
    // leaves ok false and throws.
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        throw EConvertError(
            QStringLiteral("'%1' is not a gage id: a gage id is a whole number from %2 to %3.")
                .arg(text)
                .arg(std::numeric_limits<qint64>::min())
                .arg(std::numeric_limits<qint64>::max()));
    return value;
}

TCheckInResult check_in_gages(TDataModule1 &data, const std::vector<qint64> &gage_ids,
                              const QString &user)
{
    // One time for the whole check-in, given both to the unit of work and to every log note.
    const QDateTime now = unit_time();
    TCheckInResult result;
    result.id = new_unit_id();
    result.log_pending = store_unit_of_work(
        data, result.id, now, [&] { return release(data, gage_ids, user, now, result); });
    return result;
}
