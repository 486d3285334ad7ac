#pragma once

// The answers both programs give on their command line: --help and --version
// on stdout with exit status 0, a bad argument named on stderr with status 2.

#include <QString>
#include <QStringList>

#include <optional>

namespace command_line {

constexpr int StatusBadUsage = 2;

// "<program> <version> (built <yyyy-mm-dd>)": the project's version and the
// day the build was configured.
QString version_text(const QString &program);

// When the arguments (without the program's own path) ask for --help (-h) or
// --version, prints the answer on stdout and returns 0 for the caller to exit
// with. Needs no application object, so it works without a display.
std::optional<int> answer_help_or_version(const QString &program, const QStringList &arguments,
                                          const QString &help);

// Names what was wrong on stderr, points at --help and returns StatusBadUsage.
int report_bad_usage(const QString &program, const QString &what);

// "unknown option '-x'" for an argument that starts with '-', else
// "unexpected argument 'x'".
QString unknown_argument(const QString &argument);

} // namespace command_line
