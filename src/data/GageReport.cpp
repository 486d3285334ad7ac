/*
 * Turns the rows of the checked-out list into report data, and that data into CSV and JSON.
 * report_gages reads each list row once into a TReportGage and works out its days out against
 * today. who_has_what_report and overdue_report take that vector by value, sort or filter it, and
 * format its fields as rows of text under fixed headings; receipt_report does the same for the
 * gages of one check-in. report_json and report_from_json carry a TReport through JSON and name
 * its kind by the text in kind_names.
 */
#include "GageReport.h"

#include "DateText.h"
#include "DaysOut.h"
#include "GageTable.h"
#include "common/CsvText.h"

#include <QAbstractItemModel>
#include <QCollator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

QString day_text(const QDate &day)
{
    return day.isValid() ? day.toString(Qt::ISODate) : QString();
}

// To the minute: what a sheet on a clipboard needs.
QString time_text(const QDateTime &when)
{
    return when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}

// Days out is shown only where a checked-out time was read; without one, days_out stays at 0,
// which would otherwise read as out for no days.
QString days_text(const TReportGage &gage)
{
    return gage.checked_out.isValid() ? QString::number(gage.days_out) : QString();
}

// A limit of 0 or less is taken as no limit; 14, for example, gives "Overdue: out longer than 14
// days".
QString limit_note(int overdue_days)
{
    return overdue_days > 0 ? QStringLiteral("Overdue: out longer than %1 days").arg(overdue_days)
                            : QStringLiteral("No overdue limit is set");
}

QString gages_text(size_t count)
{
    return count == 1 ? QStringLiteral("1 gage") : QStringLiteral("%1 gages").arg(count);
}

// Oldest first; gages without a date last.
bool older(const TReportGage &a, const TReportGage &b)
{
    // A gage with a date sorts before one without; between two dated gages, the earlier comes
    // first.
    if (a.checked_out.isValid() != b.checked_out.isValid())
        return a.checked_out.isValid();
    return a.checked_out < b.checked_out;
}

// Indexed by TReportKind's value both ways (report_json writes the name at the kind's index,
// report_from_json turns a name's index back into the kind), so the entries must follow the enum's
// order.
const char *const kind_names[] = {"who-has-what", "overdue", "receipt"};

} // namespace

std::vector<TReportGage> report_gages(const QAbstractItemModel &list)
{
    std::vector<TReportGage> gages;
    gages.reserve(size_t(list.rowCount()));
    for (int row = 0; row < list.rowCount(); ++row) {
        const auto text = [&](int column) {
            // Trimmed, so a field of only spaces reads as empty, and a name with padding sorts and
            // groups with the same name without it.
            return list.index(row, column).data(TGageTable::StoredTextRole).toString().trimmed();
        };
        // The calibration date comes from column 0's CalibrationDueRole rather than a column of
        // its own; days_out starts at 0 and is set only below.
        TReportGage gage{text(TGageTable::colGageSN),
                         text(TGageTable::colGageUser),
                         text(TGageTable::colGageDescription),
                         text(TGageTable::colGageType),
                         text(TGageTable::colGage_ID),
                         stored_date_time(text(TGageTable::colCheckedOutDate)),
                         0,
                         list.index(row, 0).data(TGageTable::CalibrationDueRole).toDate()};
        // Counted by days_out against today's date, so the same list gives other numbers on a
        // later day.
        if (gage.checked_out.isValid())
            gage.days_out = days_out(gage.checked_out, QDate::currentDate());
        gages.push_back(std::move(gage));
    }
    return gages;
}

TReport who_has_what_report(std::vector<TReportGage> gages, int overdue_days, const QDateTime &made)
{
    // Numeric mode puts "Bay 2" before "Bay 10"; ignoring case puts "ann" with "Ann", so each
    // worker's rows stay together for group_column 0.
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so gages equal by worker and by date keep their list order.
    std::stable_sort(gages.begin(), gages.end(), [&](const TReportGage &a, const TReportGage &b) {
        const int by_worker = collator.compare(a.worker, b.worker);
        return by_worker != 0 ? by_worker < 0 : older(a, b);
    });
    TReport report;
    report.kind = TReportKind::WhoHasWhat;
    report.title = QStringLiteral("Who has what");
    report.made = made;
    report.notes << gages_text(gages.size()) + QStringLiteral(" out") << limit_note(overdue_days);
    report.columns << QStringLiteral("Worker") << QStringLiteral("Serial")
                   << QStringLiteral("Description") << QStringLiteral("Type")
                   << QStringLiteral("Checked out") << QStringLiteral("Days out")
                   << QStringLiteral("Calibration due") << QStringLiteral("Overdue");
    report.group_column = 0;
    report.rows.reserve(gages.size());
    for (const TReportGage &gage : gages) {
        // A gage without a checked-out time is never marked late, whatever its days_out.
        const bool late = gage.checked_out.isValid() && out_too_long(gage.days_out, overdue_days);
        report.rows.push_back({gage.worker, gage.serial, gage.description, gage.type,
                               time_text(gage.checked_out), days_text(gage),
                               day_text(gage.calibration_due),
                               late ? QStringLiteral("yes") : QString()});
    }
    return report;
}

TReport overdue_report(std::vector<TReportGage> gages, int overdue_days, const QDateTime &made)
{
    // Keeps only the gages with a time that out_too_long reports past the limit.
    std::erase_if(gages, [overdue_days](const TReportGage &gage) {
        return !gage.checked_out.isValid() || !out_too_long(gage.days_out, overdue_days);
    });
    std::stable_sort(gages.begin(), gages.end(), older);
    TReport report;
    report.kind = TReportKind::Overdue;
    report.title = QStringLiteral("Overdue");
    report.made = made;
    // The count is taken after the filter, so it is the number of overdue gages, not of listed
    // ones.
    report.notes << limit_note(overdue_days) << gages_text(gages.size());
    report.columns << QStringLiteral("Days out") << QStringLiteral("Serial")
                   << QStringLiteral("Worker") << QStringLiteral("Description")
                   << QStringLiteral("Type") << QStringLiteral("Checked out");
    report.rows.reserve(gages.size());
    for (const TReportGage &gage : gages)
        report.rows.push_back({days_text(gage), gage.serial, gage.worker, gage.description,
                               gage.type, time_text(gage.checked_out)});
    return report;
}

TReport receipt_report(const std::vector<TReceiptGage> &gages, const QString &operator_name,
                       const QDateTime &when, const QString &check_in_id)
{
    std::vector<TReceiptGage> sorted = gages;
    // A plain case-insensitive comparison rather than the collator, so here "Bay 10" sorts before
    // "Bay 2".
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TReceiptGage &a, const TReceiptGage &b) {
                         return a.worker.compare(b.worker, Qt::CaseInsensitive) < 0;
                     });
    TReport report;
    report.kind = TReportKind::Receipt;
    report.title = QStringLiteral("Return receipt");
    report.made = when;
    report.notes << QStringLiteral("Received by %1 at %2").arg(operator_name, time_text(when))
                 << gages_text(gages.size()) + QStringLiteral(" returned");
    // The check-in line appears only when an id is given.
    if (!check_in_id.isEmpty())
        report.notes << QStringLiteral("Check-in %1").arg(check_in_id);
    report.columns << QStringLiteral("Worker") << QStringLiteral("Serial")
                   << QStringLiteral("Description") << QStringLiteral("Gage_ID");
    report.group_column = 0;
    for (const TReceiptGage &gage : sorted)
        report.rows.push_back(
            {gage.worker, gage.serial, gage.description, QString::number(gage.gage_id)});
    return report;
}

QString report_csv(const TReport &report)
{
    // Every record, the header included, ends in a newline, so an empty report is the header line
    // alone.
    QString text = csv_record(report.columns) + QLatin1Char('\n');
    for (const QStringList &row : report.rows)
        text += csv_record(row) + QLatin1Char('\n');
    return text;
}

QByteArray report_json(const TReport &report)
{
    QJsonArray rows;
    for (const QStringList &row : report.rows)
        rows.append(QJsonArray::fromStringList(row));
    // An invalid made time is written as an empty string, which reads back as an invalid
    // QDateTime.
    const QJsonObject object{
        {QStringLiteral("kind"), QLatin1String(kind_names[int(report.kind)])},
        {QStringLiteral("title"), report.title},
        {QStringLiteral("made"), report.made.toString(Qt::ISODate)},
        {QStringLiteral("notes"), QJsonArray::fromStringList(report.notes)},
        {QStringLiteral("columns"), QJsonArray::fromStringList(report.columns)},
        {QStringLiteral("group_column"), report.group_column},
        {QStringLiteral("rows"), rows},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

TReport report_from_json(const QByteArray &json, bool *ok)
{
    *ok = false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonObject object = document.object();
    // Items that are not strings read as empty texts, and a value that is not an array reads as an
    // empty list.
    const auto strings = [](const QJsonValue &value) {
        QStringList list;
        for (const QJsonValue &item : value.toArray())
            list << item.toString();
        return list;
    };
    TReport report;
    const QString kind = object.value(QStringLiteral("kind")).toString();
    const auto *found =
        std::find_if(std::begin(kind_names), std::end(kind_names),
                     [&kind](const char *name) { return kind == QLatin1String(name); });
    if (found == std::end(kind_names))
        return {};
    // The index of the matching name is the kind: "overdue", at index 1, gives
    // TReportKind::Overdue.
    report.kind = TReportKind(found - std::begin(kind_names));
    report.title = object.value(QStringLiteral("title")).toString();
    report.made =
        QDateTime::fromString(object.value(QStringLiteral("made")).toString(), Qt::ISODate);
    report.notes = strings(object.value(QStringLiteral("notes")));
    report.columns = strings(object.value(QStringLiteral("columns")));
    // A missing group_column reads as -1, meaning no groups; one that names a column past the
    // headings rejects the whole text.
    report.group_column = object.value(QStringLiteral("group_column")).toInt(-1);
    if (report.group_column >= report.columns.size())
        return {};
    for (const QJsonValue &row : object.value(QStringLiteral("rows")).toArray())
        report.rows.push_back(strings(row));
    *ok = true;
    return report;
}
