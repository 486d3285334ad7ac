// The program's entry: creates the long-lived objects in order and runs the event loop.

#include "FontSetUp.h"
#include "Program.h"
#include "common/CommandLine.h"
#include "common/CrashReporter.h"

namespace {

const char help[] =
    "Usage: quenby [OPTION]...\n"
    "The check-in counter of a gage crib: shows the checked-out gages and checks\n"
    "returned ones back in.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the name, version and build date and exit\n"
    "\n"
    "Qt's own options are taken as well, for example -platform offscreen.\n"
    "The data folder, its settings file and databases are described in quenby(1).\n";

} // namespace

int main(int argc, char *argv[])
{
    // Answered before the application object connects to a display.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (const auto status = command_line::answer_help_or_version(
            QStringLiteral("Quenby"), arguments, QString::fromUtf8(help)))
        return *status;

    TFontSetUp fonts;
    TApplication application(argc, argv);
    // The application object has taken Qt's own options out; the program takes no others.
    if (const QStringList rest = TApplication::arguments().mid(1); !rest.isEmpty())
        return command_line::report_bad_usage(QStringLiteral("quenby"),
                                              command_line::unknown_argument(rest.first()));
    TApplication::setApplicationName(QStringLiteral("Quenby"));
    TApplication::setOrganizationName(QStringLiteral("Orrintek Software"));
    // Wayland matches the window to the menu entry by this name.
    TApplication::setDesktopFileName(QStringLiteral("quenby"));
    create_program_objects(&fonts);
    const int result = TApplication::exec();
    destroy_program_objects();
    return result;
}
