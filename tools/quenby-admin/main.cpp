// quenby-admin: creates, fills and inspects the databases of a data folder.

#include "AdminCommands.h"
#include "HistoryCommand.h"
#include "LendCommand.h"
#include "RegisterCommands.h"
#include "ReportCommand.h"
#include "SetupCommand.h"
#include "StationCommands.h"
#include "TerminalOutput.h"
#include "common/CommandLine.h"
#include "common/MyAppData.h"
#include "common/PlainMessage.h"
#include "data/DataFolderCheck.h"

#include <QCoreApplication>
#include <QDir>

#include <map>

namespace {

// answer_help_or_version prints this text for -h or --help. Each command it lists must also appear
// in the commands table below, because only that table dispatches.
const char help[] = "Usage: quenby-admin [--data-folder DIR] COMMAND [ARGS]\n"
                    "Creates, fills and inspects the databases of Quenby's data folder.\n"
                    "\n"
                    "Options:\n"
                    "  --data-folder DIR    work on DIR instead of the folder Quenby itself uses\n"
                    "  -h, --help           print this help and exit\n"
                    "      --version        print the name, version and build date and exit\n"
                    "\n"
                    "Commands:\n"
                    "  setup [--folder DIR] [--group NAME]\n"
                    "                       as root, once per computer: create the data folder\n"
                    "                       for the group of operators (default quenby), its\n"
                    "                       databases and CheckIn.ini; --folder names the\n"
                    "                       shared folder (data in DIR/Orrintek/Tarnwell) and\n"
                    "                       writes it into the administrator's file\n"
                    "  init                 create empty gages and checked-out databases\n"
                    "  demo [--gages N]     create them filled with demo gages\n"
                    "  list                 print the checked-out list as CSV\n"
                    "  checkin [--no-notify] --user NAME GAGE_ID...\n"
                    "                       check gages in as the check-in button does; with\n"
                    "                       auto refresh on, then broadcast \"refreshout\"\n"
                    "                       to mailslot CheckOut (not with --no-notify)\n"
                    "  checkout [--no-notify] --worker NAME [--user OPERATOR] GAGE...\n"
                    "                       lend gages (ids or serial numbers) to a worker as\n"
                    "                       the Lend window does (OPERATOR: the account's user\n"
                    "                       unless named); with auto refresh on, then\n"
                    "                       broadcast \"refreshin\" and \"refreshout\"\n"
                    "  history [--gage ID] [--serial SN] [--user NAME]\n"
                    "          [--since DATE] [--until DATE]\n"
                    "                       print the returns that match, oldest first, as CSV;\n"
                    "                       NAME is the operator or the worker, DATE is\n"
                    "                       YYYY-MM-DD [HH:MM[:SS]] (--until takes it whole)\n"
                    "  history import [--dry-run] FILE\n"
                    "                       add returns from CSV (\"-\": standard input), such\n"
                    "                       as mdb-export's output of Brenmoor, passing over\n"
                    "                       those the log holds already\n"
                    "  gages export         print GageMaster, every column, as CSV\n"
                    "  gages import [--dry-run] FILE\n"
                    "                       add and update gages from CSV (\"-\": standard\n"
                    "                       input), such as mdb-export's output of GageMaster;\n"
                    "                       a fault is named by line, and nothing is written\n"
                    "  gages retire GAGE_ID...\n"
                    "                       take gages in the crib out of service\n"
                    "  report who-has-what|overdue [--days N] --csv|--pdf FILE\n"
                    "                       the checked-out gages by worker, or those out\n"
                    "                       longer than N days (default: OverdueDays of\n"
                    "                       CheckIn.ini), as CSV or drawn into a PDF file\n"
                    "  station checkout --user NAME GAGE_ID\n"
                    "                       lend a gage as a check-out station does, then\n"
                    "                       broadcast \"refreshin\" to mailslot CheckOut\n"
                    "  station listen [--seconds N]\n"
                    "                       print every frame sent to mailslot CheckOut\n"
                    "\n"
                    "Exit status: 0 on success, 1 when a gage was not found or a database failed,\n"
                    "2 on bad arguments or a file with faults. See quenby-admin(1).\n";

// Used as the prefix of every message and as the name passed to the command_line helpers.
const QString program = QStringLiteral("quenby-admin");

} // namespace

int main(int argc, char *argv[])
{
    // QCoreApplication must exist before arguments() is read; station listen later runs its event
    // loop.
    QCoreApplication application(argc, argv);
    // A console has no message dialog.
    set_plain_message_hook(write_plain_message_to_stderr);
    // Drops the program's own path, so the list holds only options and the command.
    QStringList arguments = QCoreApplication::arguments().mid(1);
    // When help or version is asked for, the returned status becomes the exit code and no command
    // runs.
    if (const auto status =
            command_line::answer_help_or_version(program, arguments, QString::fromUtf8(help)))
        return *status;

    // Both streams drop carriage returns and flush on every write; each command reaches them
    // through the context.
    TTerminalOutput out_file(stdout), err_file(stderr);
    QTextStream out(&out_file);
    QTextStream err(&err_file);
    // This runs before ProgramInfo.DataFolder is set from --data-folder, so the given folder is
    // written last.
    init_program_info();
    // The option is found anywhere in the list, even after the command word. "list --data-folder
    // /tmp/x" leaves ["list"] and the folder "/tmp/x/", and only the first occurrence is taken.
    const qsizetype at = arguments.indexOf(QStringLiteral("--data-folder"));
    const bool folder_given = at >= 0;
    if (folder_given) {
        if (at + 1 >= arguments.size())
            return command_line::report_bad_usage(program,
                                                  QStringLiteral("--data-folder needs a folder"));
        // Made absolute and given a trailing slash; "data" run from /home/op becomes
        // "/home/op/data/".
        ProgramInfo.DataFolder = QDir(arguments[at + 1]).absolutePath() + QLatin1Char('/');
        share_new_files_with_group(ProgramInfo.DataFolder);
        // Both the option and its value are removed, so no command ever sees them.
        arguments.remove(at, 2);
    }
    if (arguments.isEmpty())
        return command_line::report_bad_usage(program, QStringLiteral("no command given"));

    // Maps each command word to its handler; a word missing here is rejected even if the help text
    // lists it.
    const std::map<QString, int (*)(TAdminContext &)> commands = {
        {QStringLiteral("init"), command_init},
        {QStringLiteral("demo"), command_demo},
        {QStringLiteral("list"), command_list},
        {QStringLiteral("checkin"), command_checkin},
        {QStringLiteral("station"), command_station},
        {QStringLiteral("history"), command_history},
        {QStringLiteral("setup"), command_setup},
        {QStringLiteral("gages"), command_gages},
        {QStringLiteral("checkout"), command_checkout},
        {QStringLiteral("report"), command_report},
    };
    // Handlers get only the words after the command. For "station listen", context.arguments is
    // ["listen"].
    const QString word = arguments.takeFirst();
    const auto command = commands.find(word);
    // A leading dash is reported as an unknown option, and any other word as an unknown command.
    if (command == commands.end())
        return command_line::report_bad_usage(
            program, word.startsWith(QLatin1Char('-'))
                         ? command_line::unknown_argument(word)
                         : QStringLiteral("unknown command '%1'").arg(word));
    // The folder Quenby itself would use must be set up first; init and demo
    // may fill one that has no databases yet, never the installed program's own.
    const bool creates = word == QLatin1String("init") || word == QLatin1String("demo");
    // Skipped when --data-folder is given and for setup. A non-empty problem ends the run with
    // status 1 before any command starts. The check gets false only for init and demo.
    if (!folder_given && word != QLatin1String("setup")) {
        if (const QString problem = data_folder_problem(!creates); !problem.isEmpty()) {
            err << program << ": " << problem << Qt::endl;
            return 1;
        }
    }
    // The context refers to the streams above, which stay alive until the handler returns.
    TAdminContext context{arguments, out, err};
    // The handler's status is the exit status: 0, 1 or 2, as the help text describes.
    return command->second(context);
}
