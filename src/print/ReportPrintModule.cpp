// The print module: Qt Print Support's preview and printer for the reports.
// The program opens it when a report is asked for (app/ReportPrinting.cpp).

#include "report/ReportPainter.h"
#include "report/ReportPrinter.h"

#include "data/GageReport.h"

#include <QObject>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>

namespace {

// Draws the report on the printer under the progress box; false when stopped
// or the printer failed.
bool print_with_progress(const TReport &report, QPrinter &printer, QWidget *parent)
{
    QProgressDialog progress(QStringLiteral("Drawing the pages of \"%1\"...").arg(report.title),
                             QStringLiteral("Stop"), 0, 1, parent);
    progress.setObjectName(QStringLiteral("ReportProgress"));
    progress.setWindowTitle(QStringLiteral("Quenby"));
    progress.setWindowModality(Qt::WindowModal);
    // A short report is drawn before the box would show.
    progress.setMinimumDuration(500);
    return paint_report(report, printer, [&progress](int done, int pages) {
        progress.setMaximum(pages);
        // A modal box takes the window's events as it moves on.
        progress.setValue(done);
        return !progress.wasCanceled();
    });
}

} // namespace

class TReportPrintModule : public QObject, public TReportPrinter
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TReportPrinter_iid)
    Q_INTERFACES(TReportPrinter)

public:
    void preview(const TReport &report, QWidget *parent) override
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(QStringLiteral("Quenby ") + report.title);
        QPrintPreviewDialog preview(&printer, parent);
        preview.setObjectName(QStringLiteral("ReportPreview"));
        preview.setWindowTitle(QStringLiteral("Quenby: ") + report.title);
        connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                [&report, &preview](QPrinter *target) {
                    print_with_progress(report, *target, &preview);
                });
        preview.exec();
    }

    bool write_pdf(const TReport &report, const QString &path, QWidget *parent) override
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        return print_with_progress(report, printer, parent);
    }
};

#include "ReportPrintModule.moc"
