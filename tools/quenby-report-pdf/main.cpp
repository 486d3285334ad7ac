// Draws a report, given as JSON on standard input, into the PDF file named by
// its argument. quenby-admin runs it: the console tool itself loads no GUI
// module, and this one needs no display (the offscreen platform).

#include "data/GageReport.h"
#include "report/ReportPainter.h"

#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QPageSize>
#include <QPdfWriter>

#include <cstdio>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() != 2) {
        std::fputs("usage: quenby-report-pdf FILE < report.json\n", stderr);
        return 2;
    }
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        std::fputs("quenby-report-pdf: cannot read standard input\n", stderr);
        return 1;
    }
    bool ok = false;
    const TReport report = report_from_json(input.readAll(), &ok);
    if (!ok) {
        std::fputs("quenby-report-pdf: standard input holds no report\n", stderr);
        return 2;
    }
    const QString path = arguments[1];
    {
        QPdfWriter writer(path);
        writer.setTitle(QStringLiteral("Quenby: ") + report.title);
        writer.setCreator(QStringLiteral("Quenby"));
        writer.setPageSize(QPageSize(QLocale().measurementSystem() == QLocale::ImperialUSSystem
                                         ? QPageSize::Letter
                                         : QPageSize::A4));
        writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        if (paint_report(report, writer))
            return 0;
    }
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return 1;
}
