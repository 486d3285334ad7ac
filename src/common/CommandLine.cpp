/*
 * Shared command-line answers: help and version go to stdout with status 0, and a bad argument is
 * named on stderr with status 2. The caller exits with whatever value is returned.
 */
#include "CommandLine.h"

#include <QTextStream>

namespace command_line {

QString version_text(const QString &program)
{
    return QStringLiteral("%1 %2 (built %3)")
        .arg(program, QStringLiteral(QUENBY_VERSION), QStringLiteral(QUENBY_BUILD_DATE));
}

std::optional<int> answer_help_or_version(const QString &program, const QStringList &arguments,
                                          const QString &help)
{
    QTextStream out(stdout);
    // Help is checked first, so "--version --help" prints the help text.
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        out << help;
        return 0;
    }
    if (arguments.contains(QStringLiteral("--version"))) {
        out << version_text(program) << '\n';
        return 0;
    }
    return std::nullopt;
}

int report_bad_usage(const QString &program, const QString &what)
{
    // With program "x" and what "unknown option '-q'", prints "x: unknown option '-q'" and then
    // "Try 'x --help' for more information."
    QTextStream(stderr) << program << ": " << what << "\nTry '" << program
                        << " --help' for more information.\n";
    return StatusBadUsage;
}

QString unknown_argument(const QString &argument)
{
    // Only a leading '-' counts, so "-" alone is reported as an unknown option.
    return (argument.startsWith(QLatin1Char('-')) ? QStringLiteral("unknown option '%1'")
                                                  : QStringLiteral("unexpected argument '%1'"))
        .arg(argument);
}

} // namespace command_line
