#pragma once

#include "AdminCommands.h"

// report who-has-what|overdue [--days N] (--csv | --pdf FILE): the report of
// the checked-out list as CSV on standard output, or drawn into a PDF file by
// quenby-report-pdf. --days sets the overdue limit (default: OverdueDays of
// the settings file). Exit status 2 on bad arguments, 1 when a database or
// the PDF fails.
int command_report(TAdminContext &context);
