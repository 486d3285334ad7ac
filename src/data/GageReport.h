#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

class QAbstractItemModel;

// The printed reports as plain data: a title, lines under it, column headings
// and rows of texts. The same data makes the CSV, and the page layout (drawn
// by the desktop side) groups the rows by one column when the report says so.

enum class TReportKind
{
    WhoHasWhat,
    Overdue,
    Receipt,
};

struct TReport
{
    TReportKind kind = TReportKind::WhoHasWhat;
    QString title;
    QDateTime made;
    QStringList notes;
    QStringList columns;
    // Rows come sorted so that the rows of a group follow each other; -1: no groups.
    int group_column = -1;
    std::vector<QStringList> rows;
};

// A listed gage as the reports need it.
struct TReportGage
{
    QString serial, worker, description, type, gage_id;
    QDateTime checked_out;
    int days_out = 0;
    QDate calibration_due;
};

// The rows of the checked-out list (a TGageTable, or a view of one).
std::vector<TReportGage> report_gages(const QAbstractItemModel &list);

// Every listed gage by worker (names in any case, as people sort them), each
// worker's oldest first.
TReport who_has_what_report(std::vector<TReportGage> gages, int overdue_days,
                            const QDateTime &made);
// The gages out longer than overdue_days, oldest first; none for a limit of 0.
TReport overdue_report(std::vector<TReportGage> gages, int overdue_days, const QDateTime &made);

// A return receipt: who returned what, to which operator, when.
struct TReceiptGage
{
    QString serial, worker, description;
    qint64 gage_id = 0;
};
TReport receipt_report(const std::vector<TReceiptGage> &gages, const QString &operator_name,
                       const QDateTime &when, const QString &check_in_id);

// One header line of the columns, then one record per row.
QString report_csv(const TReport &report);

// The report as JSON, for a program that draws it elsewhere, and back; a
// text that is no report reads as an empty report with ok false.
QByteArray report_json(const TReport &report);
TReport report_from_json(const QByteArray &json, bool *ok);
