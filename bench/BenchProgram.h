#pragma once

// What the in-process benchmarks share: the program's refresh timed over a
// data folder, and a main on the offscreen platform.

#include "app/MainUnit.h"
#include "app/Program.h"
#include "common/MyAppData.h"
#include "data/DataUnit.h"
#include "data/GageTable.h"

#include <QApplication>

#include <benchmark/benchmark.h>

// The list's refresh over the given data folder. The repaint it asks for draws
// the visible rows only, whatever the list's length: left out of the figure,
// which is about fetching.
inline void time_refresh_list(benchmark::State &state, const QString &folder)
{
    set_data_folder_lookups(lookups_for_folder(folder));
    create_program_objects();
    for (auto _ : state) {
        MainForm->refresh_list();
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = DataModule1->GageMasterTable->RecordCount();
    destroy_program_objects();
}

inline int run_benchmarks(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
