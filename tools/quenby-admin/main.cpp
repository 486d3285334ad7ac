// quenby-admin: creates, fills and inspects the databases of a data folder.

#include "AdminCommands.h"
#include "StationCommands.h"
#include "common/MyAppData.h"
#include "common/PlainMessage.h"

#include <QCoreApplication>
#include <QDir>

#include <map>

namespace {

const char usage[] = "usage: quenby-admin [--data-folder DIR] COMMAND [ARGS]\n"
                     "commands:\n"
                     "  init                 create empty gages and checked-out databases\n"
                     "  demo [--gages N]     create them filled with demo gages\n"
                     "  list                 print the checked-out list as CSV\n"
                     "  checkin [--no-notify] --user NAME GAGE_ID...\n"
                     "                       check gages in as the check-in button does; with\n"
                     "                       auto refresh on, then broadcast \"refreshout\"\n"
                     "                       to mailslot CheckOut (not with --no-notify)\n"
                     "  station checkout --user NAME GAGE_ID\n"
                     "                       lend a gage as a check-out station does, then\n"
                     "                       broadcast \"refreshin\" to mailslot CheckOut\n"
                     "  station listen [--seconds N]\n"
                     "                       print every frame sent to mailslot CheckOut\n";

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // A console has no message dialog.
    set_plain_message_hook(write_plain_message_to_stderr);
    QTextStream out(stdout);
    QTextStream err(stderr);

    QStringList arguments = QCoreApplication::arguments().mid(1);
    init_program_info();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--data-folder")); at >= 0) {
        if (at + 1 >= arguments.size()) {
            err << usage;
            return StatusBadArguments;
        }
        ProgramInfo.DataFolder = QDir(arguments[at + 1]).absolutePath() + QLatin1Char('/');
        arguments.remove(at, 2);
    }
    if (arguments.isEmpty()) {
        err << usage;
        return StatusBadArguments;
    }

    const std::map<QString, int (*)(TAdminContext &)> commands = {
        {QStringLiteral("init"), command_init},       {QStringLiteral("demo"), command_demo},
        {QStringLiteral("list"), command_list},       {QStringLiteral("checkin"), command_checkin},
        {QStringLiteral("station"), command_station},
    };
    const auto command = commands.find(arguments.takeFirst());
    if (command == commands.end()) {
        err << usage;
        return StatusBadArguments;
    }
    TAdminContext context{arguments, out, err};
    return command->second(context);
}
