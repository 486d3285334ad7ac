#pragma once

#include <QString>
#include <QtPlugin>

class QWidget;
struct TReport;

// What the print module offers the program: the reports on a printer or in a
// PDF file, through Qt Print Support. The program opens the module when the
// operator first asks for a report, so a start maps none of Qt Print Support.
class TReportPrinter
{
public:
    virtual ~TReportPrinter() = default;

    // Shows the report in the print preview over parent, from which the
    // operator prints it or saves it as a PDF file. Pages are drawn one at a
    // time under a progress box, so a long report leaves the window answering
    // and can be stopped.
    virtual void preview(const TReport &report, QWidget *parent) = 0;

    // Writes the report into a PDF file under the same progress box, as the
    // preview's PDF choice would; false when stopped or the file failed.
    virtual bool write_pdf(const TReport &report, const QString &path, QWidget *parent) = 0;
};

// The version names the interface and TReport as this build has them.
#define TReportPrinter_iid "com.orrintek.Quenby.TReportPrinter/1"
Q_DECLARE_INTERFACE(TReportPrinter, TReportPrinter_iid)
