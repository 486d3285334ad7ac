// Start-up as the program does it, on a generated data folder of the given
// size: notes the list's first paint, then waits until the list holds every
// row (the program takes in the rest right after the first paint), notes that
// too and ends, so that the peak memory is that of the whole list.

#include "BenchData.h"
#include "FirstPaint.h"
#include "app/FontSetUp.h"
#include "app/GageGrid.h"
#include "app/MainUnit.h"
#include "app/Program.h"
#include "common/CrashReporter.h"
#include "common/MyAppData.h"
#include "data/DataUnit.h"
#include "data/GageTable.h"

int main(int argc, char *argv[])
{
    TFontSetUp fonts;
    TApplication application(argc, argv);
    TApplication::setApplicationName(QStringLiteral("Quenby"));
    TApplication::setOrganizationName(QStringLiteral("Orrintek Software"));
    const int gage_count = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    set_data_folder_lookups(lookups_for_folder(bench_data_folder(gage_count)));

    const TFirstPaint first_paint(
        [](QObject *watched) { return MainForm && watched == MainForm->TMSFMXGrid1->viewport(); },
        [] {
            DataModule1->GageMasterTable->RecordCount();
            note_time("list-whole");
        });
    create_program_objects(&fonts);
    return TApplication::exec();
}
