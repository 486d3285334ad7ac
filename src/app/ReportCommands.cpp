#include "ReportCommands.h"

#include "CheckInOpsUI.h"
#include "ReportPrinting.h"
#include "data/CheckInOps.h"
#include "data/DataUnit.h"
#include "data/GageReport.h"
#include "data/GageTable.h"

#include <QDateTime>

namespace {

// The whole list as read, whatever the filter box shows.
std::vector<TReportGage> listed_gages(TDataModule1 *data)
{
    if (!data)
        return {};
    // A failed read is told as the list tells it, and leaves the list empty.
    data->TakeInList();
    return report_gages(*data->GageMasterTable);
}

} // namespace

void print_who_has_what(TDataModule1 *data, QWidget *parent)
{
    print_report(
        who_has_what_report(listed_gages(data), load_overdue_days(), QDateTime::currentDateTime()),
        parent);
}

void print_overdue(TDataModule1 *data, QWidget *parent)
{
    print_report(
        overdue_report(listed_gages(data), load_overdue_days(), QDateTime::currentDateTime()),
        parent);
}

void print_receipt(const TReport *receipt, QWidget *parent)
{
    if (!receipt) {
        show_msg(QStringLiteral("No Receipt"),
                 QStringLiteral("No gages were checked in at this station since Quenby started."),
                 0);
        return;
    }
    print_report(*receipt, parent);
}
