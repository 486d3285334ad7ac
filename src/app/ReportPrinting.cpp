#include "ReportPrinting.h"

#include "CheckInOpsUI.h"
#include "report/ReportPrinter.h"

#include <QCoreApplication>
#include <QDir>
#include <QPluginLoader>
#include <QPointer>
#include <QQueue>

namespace {

QQueue<QString> &next_pdfs()
{
    static QQueue<QString> queue;
    return queue;
}

QQueue<QString> &next_modules()
{
    static QQueue<QString> queue;
    return queue;
}

// The module sits where the package installs it relative to the program's
// folder; a build lays it out the same way.
QString module_path()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                           QStringLiteral(QUENBY_PRINT_MODULE));
}

// The module's object, loaded from path, when it is a print module of this
// build; nullptr after telling the operator why not.
QObject *load_module(const QString &path)
{
    QPluginLoader loader(path);
    QObject *module = loader.instance();
    if (qobject_cast<TReportPrinter *>(module))
        return module;
    const QString why = module ? QStringLiteral("It is not the print module of this Quenby.")
                               : loader.errorString();
    show_msg(QStringLiteral("Cannot Print"),
             QStringLiteral("Quenby could not load its print module %1:\n%2\n"
                            "Reinstall Quenby to print reports.")
                 .arg(QDir::toNativeSeparators(path), why),
             0);
    return nullptr;
}

TReportPrinter *printer()
{
    if (!next_modules().isEmpty())
        return qobject_cast<TReportPrinter *>(load_module(next_modules().dequeue()));
    // A loaded module stays for the rest of the run.
    static QPointer<QObject> loaded;
    if (!loaded)
        loaded = load_module(module_path());
    return qobject_cast<TReportPrinter *>(loaded.data());
}

} // namespace

void print_report(const TReport &report, QWidget *parent)
{
    const QString pdf = next_pdfs().isEmpty() ? QString() : next_pdfs().dequeue();
    TReportPrinter *module = printer();
    if (!module)
        return;
    if (!pdf.isEmpty())
        module->write_pdf(report, pdf, parent);
    else
        module->preview(report, parent);
}

void print_report_set_next_pdf(const QString &path)
{
    next_pdfs().enqueue(path);
}

void print_report_set_next_module(const QString &path)
{
    next_modules().enqueue(path);
}
