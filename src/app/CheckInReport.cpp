/*
 * Turns the outcomes of one check-in into the texts the window shows. gage_name picks each gage's
 * name and is shared by calibration_notices and confirmation. Each outcome's release result
 * decides which list or notice its gage lands in.
 */
#include "CheckInReport.h"

#include "CounterWork.h"
#include "data/CalibrationDue.h"
#include "data/DateText.h"
#include "data/GageCheckIn.h"

#include <QLocale>
#include <QStringList>

// Released has no reason and yields an empty string; of the other results only Duplicate names the
// Gage_ID.
QString not_released_reason(TGageTable::TRelease result, qint64 gage_id)
{
    switch (result) {
    case TGageTable::TRelease::AlreadyIn:
        return QStringLiteral("It was already checked in at another station.");
    case TGageTable::TRelease::Gone:
        return QStringLiteral("It is no longer in the gages database.");
    case TGageTable::TRelease::OutOfService:
        return QStringLiteral("It is out of service in the gages database and was left as it is.");
    case TGageTable::TRelease::Duplicate:
        return QStringLiteral("Gage_ID %1 is on more than one row of GageMaster, so it was not "
                              "checked in. Ask the administrator to remove the duplicate.")
            .arg(gage_id);
    case TGageTable::TRelease::Released:
        break;
    }
    return {};
}

QString gage_name(const TCheckInOutcome &outcome, const QHash<qint64, QString> &listed_serials)
{
    // Whitespace-only serials count as empty, so the name falls back from the serial read, to the
    // listed serial, to "Gage ID 57" for gage_id 57.
    QString name = outcome.gage.serial.trimmed();
    if (name.isEmpty())
        name = listed_serials.value(outcome.gage.gage_id).trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Gage ID %1").arg(outcome.gage.gage_id);
    return name;
}

QStringList calibration_notices(const std::vector<TCheckInOutcome> &outcomes,
                                const QHash<qint64, QString> &listed_serials)
{
    QStringList notices;
    const QDate today = QDate::currentDate();
    for (const TCheckInOutcome &outcome : outcomes) {
        // Only released gages are checked; due dates of gages that were not released raise no
        // notice. today is read once, so every outcome is compared with the same date.
        if (outcome.result == TGageTable::TRelease::Released &&
            calibration_due(outcome.calibration_due, today))
            notices << calibration_notice(gage_name(outcome, listed_serials),
                                          outcome.calibration_due);
    }
    return notices;
}

QString confirmation(const std::vector<TCheckInOutcome> &outcomes,
                     const QHash<qint64, QString> &listed_serials, const QString &user,
                     const QTime &when)
{
    QStringList released, already_in, not_found;
    for (const TCheckInOutcome &outcome : outcomes) {
        const QString name = gage_name(outcome, listed_serials);
        // Any result other than Released or AlreadyIn, such as Gone, OutOfService or Duplicate, is
        // listed as not found.
        switch (outcome.result) {
        case TGageTable::TRelease::Released:
            released.append(name);
            break;
        case TGageTable::TRelease::AlreadyIn:
            already_in.append(name);
            break;
        default:
            not_found.append(name);
            break;
        }
    }
    // Count wording: 0 released gives "no gages", 1 gives "1 gage", 3 gives "3 gages".
    QString text = QStringLiteral("Checked in %1 gages").arg(released.size());
    if (released.isEmpty())
        text = QStringLiteral("Checked in no gages");
    else if (released.size() == 1)
        text = QStringLiteral("Checked in 1 gage");
    text +=
        QStringLiteral(" for %1 at %2").arg(user, QLocale().toString(when, short_time_format()));
    // With A and B released and C already in, the text reads "Checked in 2 gages for U at <time>:
    // A, B. C was already checked in at another station."
    if (!released.isEmpty())
        text += QStringLiteral(": ") + gage_names(released);
    text += QLatin1Char('.');
    if (!already_in.isEmpty())
        text += QLatin1Char(' ') + gage_names(already_in) +
                QStringLiteral(" %1 already checked in at another station.")
                    .arg(already_in.size() == 1 ? QStringLiteral("was") : QStringLiteral("were"));
    // The not-found list closes with its own period after the sentence before it.
    if (!not_found.isEmpty())
        text += QStringLiteral(" Not found: ") + gage_names(not_found) + QLatin1Char('.');
    return text;
}
