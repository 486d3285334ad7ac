#pragma once

#include <QString>
#include <QStringList>

// What the crash reporter asks of the operating system. Implemented once per
// platform.
namespace crash_platform {

QStringList loaded_modules();
QStringList running_processes();
QString cpu_description();
QString memory_description();

// Stores the file and the heading the fatal-signal handler writes, so the
// handler itself needs no allocation.
void prepare_fatal_report(const QString &bugreport_path, const QString &heading);

// Fatal signals append a short report with a stack trace to the prepared file,
// then end the process the way the signal would have.
void install_fatal_signal_handlers();

} // namespace crash_platform
