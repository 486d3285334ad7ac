/*
 * Builds the who-has-what or overdue report from the checked-out list. It writes the report either
 * as CSV on standard output or as a PDF drawn by a separate helper program. command_report parses
 * the report name, then the options, then opens the list through a TGageTable. It builds the
 * report with one overdue limit and one "now". For a PDF, write_pdf pipes report_json's output
 * into the helper's standard input and passes the target path as the helper's argument.
 */
#include "ReportCommand.h"

#include "data/CheckInOps.h"
#include "data/DatabaseConnection.h"
#include "data/GageReport.h"
#include "data/GageTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

// The helper that draws PDFs sits beside quenby-admin in a build, in the
// package's private folder once installed.
QString pdf_helper()
{
    const QString beside =
        QCoreApplication::applicationDirPath() + QStringLiteral("/quenby-report-pdf");
    // The copy beside the executable is used only when it is there and executable; otherwise the
    // path built in as QUENBY_REPORT_PDF_HELPER is used.
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStringLiteral(QUENBY_REPORT_PDF_HELPER);
}

// Draws the report into the file; the helper's own words on failure.
QString write_pdf(const TReport &report, const QString &path)
{
    QProcess helper;
    helper.setProgram(pdf_helper());
    // A relative path is resolved against the current folder, so the helper always receives an
    // absolute path.
    helper.setArguments({QDir::current().absoluteFilePath(path)});
    helper.setProcessChannelMode(QProcess::SeparateChannels);
    helper.start();
    if (!helper.waitForStarted())
        return QStringLiteral("cannot run %1: %2").arg(helper.program(), helper.errorString());
    helper.write(report_json(report));
    // Closing the write channel ends the helper's input, so it knows the JSON is complete.
    helper.closeWriteChannel();
    // -1 waits with no time limit.
    helper.waitForFinished(-1);
    // A crash or a non-zero exit gives the helper's trimmed standard error, or a generic message
    // when the helper said nothing.
    if (helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0) {
        const QString said = QString::fromLocal8Bit(helper.readAllStandardError()).trimmed();
        return said.isEmpty() ? QStringLiteral("the PDF could not be written") : said;
    }
    return {};
}

} // namespace

int command_report(TAdminContext &context)
{
    // A copy, because takeFirst consumes the arguments as they are parsed.
    QStringList arguments = context.arguments;
    const auto bad = [&context](const QString &why) {
        context.err << "quenby-admin: report: " << why << Qt::endl;
        return StatusBadArguments;
    };
    if (arguments.isEmpty())
        return bad(QStringLiteral("name the report: who-has-what or overdue"));
    const QString name = arguments.takeFirst();
    if (name != QLatin1String("who-has-what") && name != QLatin1String("overdue"))
        return bad(QStringLiteral("unknown report '%1'").arg(name));
    std::optional<int> days;
    bool csv = false;
    QString pdf;
    while (!arguments.isEmpty()) {
        const QString option = arguments.takeFirst();
        if (option == QLatin1String("--csv")) {
            csv = true;
        } else if (option == QLatin1String("--pdf") && !arguments.isEmpty()) {
            pdf = arguments.takeFirst();
        } else if (option == QLatin1String("--days") && !arguments.isEmpty()) {
            bool ok = false;
            // A failed conversion leaves ok false, so for example "--days 7x" and "--days -1" are
            // both refused.
            days = arguments.takeFirst().toInt(&ok);
            if (!ok || *days < 0)
                return bad(QStringLiteral("--days needs a whole number of days, 0 or more"));
        } else {
            return bad(QStringLiteral("unknown or incomplete option '%1'").arg(option));
        }
    }
    // Exactly one output is required: --csv together with --pdf gives true == true, and neither
    // gives false == false; both are refused.
    if (csv == !pdf.isEmpty())
        return bad(QStringLiteral("give either --csv or --pdf FILE"));

    TDatabaseConnection connection(QStringLiteral("GagesConnection"),
                                   QStringLiteral("gages database"));
    TGageTable table(&connection);
    // A false result ends the command with the failed status.
    if (!open_checked_out_list(context, table))
        return StatusFailed;
    // An explicit --days, 0 included, overrides load_overdue_days.
    const int limit = days ? *days : load_overdue_days();
    const QDateTime now = QDateTime::currentDateTime();
    const TReport report = name == QLatin1String("overdue")
                               ? overdue_report(report_gages(table), limit, now)
                               : who_has_what_report(report_gages(table), limit, now);
    if (csv) {
        context.out << report_csv(report);
        context.out.flush();
        return StatusOk;
    }
    if (const QString failure = write_pdf(report, pdf); !failure.isEmpty()) {
        context.err << "quenby-admin: " << failure << Qt::endl;
        return StatusFailed;
    }
    context.out << "wrote " << pdf << " (" << report.rows.size() << " gages)" << Qt::endl;
    return StatusOk;
}
