#pragma once

class QWidget;
class TDataModule1;
struct TReport;

// The reports of the main window's menu, each shown in the print preview
// over parent.

// Every gage of the list by worker, with the days out.
void print_who_has_what(TDataModule1 *data, QWidget *parent);
// The gages of the list out longer than OverdueDays, oldest first.
void print_overdue(TDataModule1 *data, QWidget *parent);
// The receipt of the last check-in at this station (none: a message says so).
void print_receipt(const TReport *receipt, QWidget *parent);
