#pragma once

#include <QString>

class QPrinter;
class QWidget;
struct TReport;

// Shows the report in the print preview, from which the operator prints it
// or saves it as a PDF file. Pages are drawn one at a time under a progress
// box, so a long report leaves the window answering and can be stopped.
void print_report(const TReport &report, QWidget *parent);

// Draws the report on the printer under the progress box; false when stopped
// or the printer failed.
bool print_with_progress(const TReport &report, QPrinter &printer, QWidget *parent);

// Tests queue PDF files here: the next print_report writes the report into
// the file, as the preview's PDF choice would, instead of showing the preview.
void print_report_set_next_pdf(const QString &path);
