#pragma once

#include <QString>

class QWidget;
struct TReport;

// Shows the report in the print preview, from which the operator prints it
// or saves it as a PDF file. The preview and the printer are the print
// module's, opened at the first report; when it is missing or cannot be
// loaded, a message box says so and nothing is printed.
void print_report(const TReport &report, QWidget *parent);

// Tests queue PDF files here: the next print_report writes the report into
// the file, as the preview's PDF choice would, instead of showing the preview.
void print_report_set_next_pdf(const QString &path);

// Tests name another file as the print module of the next print_report (one
// missing, or no module), to see what the operator is told.
void print_report_set_next_module(const QString &path);
