#include "ReportPrinting.h"

#include "WidgetTools.h"
#include "data/GageReport.h"
#include "report/ReportPainter.h"

#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QQueue>

namespace {

QQueue<QString> &next_pdfs()
{
    static QQueue<QString> queue;
    return queue;
}

} // namespace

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

void print_report(const TReport &report, QWidget *parent)
{
    if (!next_pdfs().isEmpty()) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(next_pdfs().dequeue());
        print_with_progress(report, printer, parent);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("Quenby ") + report.title);
    QPrintPreviewDialog preview(&printer, parent);
    named(&preview, "ReportPreview");
    preview.setWindowTitle(QStringLiteral("Quenby: ") + report.title);
    QObject::connect(
        &preview, &QPrintPreviewDialog::paintRequested, &preview,
        [&report, &preview](QPrinter *target) { print_with_progress(report, *target, &preview); });
    preview.exec();
}

void print_report_set_next_pdf(const QString &path)
{
    next_pdfs().enqueue(path);
}
