/*
 * Decides whether a gage is due at the calibration lab from an optional date column in GageMaster.
 * The stored value is read either as a native date or as stored date text. gage_calibration_due
 * chains the steps: check that the column exists, query the gage's value, convert it, and compare
 * it with today.
 */
#include "CalibrationDue.h"

#include "DatabaseConnection.h"
#include "DateText.h"
#include "StoreQuery.h"

#include <QSqlQuery>
#include <QSqlRecord>

bool has_calibration_due(const TDatabaseConnection &connection, const QString &table)
{
    return connection.Columns(table).contains(QLatin1String(calibration_due_column));
}

QDate stored_due_date(const QVariant &stored)
{
    if (stored.typeId() == QMetaType::QDate)
        return stored.toDate();
    // A null, or text that is blank after trimming, counts as no date.
    if (stored.isNull() || stored.toString().trimmed().isEmpty())
        return {};
    // Other text goes through stored_wall_time, whose date part is invalid when the text holds no
    // date.
    return stored_wall_time(stored.toString().trimmed()).date;
}

bool calibration_due(const QDate &due, const QDate &today)
{
    // An invalid (absent) date is never due, and a date equal to today is already due.
    return due.isValid() && due <= today;
}

QString calibration_notice(const QString &serial, const QDate &due)
{
    return QStringLiteral("Due for calibration since %1: send %2 to the lab")
        .arg(due.toString(Qt::ISODate), serial);
}

std::optional<QDate> gage_calibration_due(const TDatabaseConnection &gages, qint64 gage_id,
                                          const QDate &today)
{
    const QString table = QStringLiteral("GageMaster");
    if (!has_calibration_due(gages, table))
        return std::nullopt;
    // The column and table names are inserted into the SQL text; the gage id is bound as a
    // parameter.
    QSqlQuery query = run_query(gages,
                                QStringLiteral("SELECT %1 FROM %2 WHERE Gage_ID = ?")
                                    .arg(QLatin1String(calibration_due_column), table),
                                {gage_id});
    // A missing gage gives none, as does a due date still in the future.
    if (!query.next())
        return std::nullopt;
    const QDate due = stored_due_date(query.value(0));
    if (!calibration_due(due, today))
        return std::nullopt;
    return due;
}
