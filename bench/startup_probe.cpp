// Start-up as the program does it, on a generated data folder of the given
// size, ending after the main window's list has first been painted.

#include "BenchData.h"
#include "QuitAfterPaint.h"
#include "app/GageGrid.h"
#include "app/MainUnit.h"
#include "app/Program.h"
#include "common/CrashReporter.h"
#include "common/MyAppData.h"

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    TApplication::setApplicationName(QStringLiteral("Quenby"));
    TApplication::setOrganizationName(QStringLiteral("Orrintek Software"));
    const int gage_count = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    set_data_folder_lookups(lookups_for_folder(bench_data_folder(gage_count)));

    create_program_objects();
    TQuitAfterPaint quit_after_paint;
    MainForm->TMSFMXGrid1->viewport()->installEventFilter(&quit_after_paint);
    return TApplication::exec();
}
