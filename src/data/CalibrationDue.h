#pragma once

#include <QDate>
#include <QString>
#include <QVariant>

#include <optional>

class TDatabaseConnection;

// When a gage is due at the calibration lab. GageMaster may hold the date in
// an optional column, CalibrationDue; tables without it work as before.

inline constexpr char calibration_due_column[] = "CalibrationDue";

// Whether the table has the CalibrationDue column. Throws EDatabaseError.
bool has_calibration_due(const TDatabaseConnection &connection, const QString &table);

// The date a stored CalibrationDue value holds (a native date, or text as
// dates are stored); null for none or for text that is no date.
QDate stored_due_date(const QVariant &stored);

// Due on the date itself and every day after it.
bool calibration_due(const QDate &due, const QDate &today);

// What the operator is told of a due gage: "Due for calibration since
// 2026-11-30: send CAL-000048 to the lab".
QString calibration_notice(const QString &serial, const QDate &due);

// The date the gage has been due since, if it is due today; none when it is
// not, when the table has no CalibrationDue column or no such gage. For any
// code that hands gages out: it asks before a gage leaves the crib. Throws
// EDatabaseError.
std::optional<QDate> gage_calibration_due(const TDatabaseConnection &gages, qint64 gage_id,
                                          const QDate &today);
