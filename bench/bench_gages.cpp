// In-process figures against the SQLite C API doing the same work:
// the list's refresh at each data size, and check-ins of 1, 50 and 1,000 gages.

#include "BenchData.h"
#include "app/GageGrid.h"
#include "app/MainUnit.h"
#include "app/Program.h"
#include "common/MyAppData.h"
#include "data/DataUnit.h"
#include "data/GageCheckIn.h"
#include "data/GageTable.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

const char list_sql[] = "SELECT GageSN, GageUser, GageDescription, GageType, CheckedOutDate, "
                        "Gage_ID FROM GageMaster WHERE CheckedOut = 1 AND Active <> 0 "
                        "ORDER BY Gage_ID";

// Steps through the list query reading every column, as the list does.
int step_list(sqlite3 *db)
{
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, list_sql, -1, &statement, nullptr);
    int rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int col = 0; col < 5; ++col)
            benchmark::DoNotOptimize(sqlite3_column_text(statement, col));
        benchmark::DoNotOptimize(sqlite3_column_int(statement, 5));
        ++rows;
    }
    sqlite3_finalize(statement);
    return rows;
}

void BM_RefreshList(benchmark::State &state)
{
    const QString folder = bench_data_folder(int(state.range(0)));
    set_data_folder_lookups(lookups_for_folder(folder));
    create_program_objects();
    for (auto _ : state) {
        MainForm->refresh_list();
        // The repaint it asks for draws the visible rows only, whatever the
        // list's length: left out of the figure, which is about fetching.
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = DataModule1->GageMasterTable->RecordCount();
    destroy_program_objects();
}

// The refresh with an operator's selection of 1,000 rows, every tenth row or
// so, found again by Gage_ID after every re-read; with sort on, the list is
// sorted by serial number as well.
void BM_RefreshListSelected(benchmark::State &state)
{
    const QString folder = bench_data_folder(int(state.range(0)));
    set_data_folder_lookups(lookups_for_folder(folder));
    create_program_objects();
    TGageGrid &grid = *MainForm->TMSFMXGrid1;
    if (state.range(1))
        grid.horizontalHeader()->setSortIndicator(TGageTable::colGageSN, Qt::AscendingOrder);
    const int rows = grid.model()->rowCount();
    QList<int> selected;
    for (int row = 1; row <= rows && selected.size() < 1000; row += std::max(1, rows / 1000))
        selected.append(row);
    grid.SelectRows(selected);
    for (auto _ : state) {
        MainForm->refresh_list();
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["selected"] = grid.SelectedRowCount();
    destroy_program_objects();
}

void BM_SqliteStepList(benchmark::State &state)
{
    const QString folder = bench_data_folder(int(state.range(0)));
    sqlite3 *db = nullptr;
    sqlite3_open_v2((folder + QStringLiteral("gages.mdb")).toUtf8().constData(), &db,
                    SQLITE_OPEN_READONLY, nullptr);
    int rows = 0;
    for (auto _ : state)
        rows = step_list(db);
    state.counters["rows"] = rows;
    sqlite3_close(db);
}

constexpr int checkin_data_size = 100000;

// The ids of the first n listed gages.
std::vector<int> listed_gages(sqlite3 *db, int n)
{
    std::vector<int> ids;
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, list_sql, -1, &statement, nullptr);
    while (int(ids.size()) < n && sqlite3_step(statement) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int(statement, 5));
    sqlite3_finalize(statement);
    return ids;
}

// Puts the gages back out, outside the timed part, so every round checks in the same gages.
void check_out_again(sqlite3 *db, const std::vector<int> &ids)
{
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(
        db, "UPDATE GageMaster SET GageUser = 'K. Brennan', CheckedOut = 1 WHERE Gage_ID = ?", -1,
        &statement, nullptr);
    for (int id : ids) {
        sqlite3_bind_int(statement, 1, id);
        sqlite3_step(statement);
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

struct TCheckInBench
{
    explicit TCheckInBench(const char *name, int n)
        : folder(bench_data_copy(checkin_data_size, QLatin1String(name)))
    {
        sqlite3_open((folder + QStringLiteral("gages.mdb")).toUtf8().constData(), &gages);
        sqlite3_open((folder + QStringLiteral("checkedout.mdb")).toUtf8().constData(), &checked);
        ids = listed_gages(gages, n);
    }
    ~TCheckInBench()
    {
        sqlite3_close(gages);
        sqlite3_close(checked);
    }
    TCheckInBench(const TCheckInBench &) = delete;
    TCheckInBench &operator=(const TCheckInBench &) = delete;

    QString folder;
    sqlite3 *gages = nullptr;
    sqlite3 *checked = nullptr;
    std::vector<int> ids;
};

void BM_CheckIn(benchmark::State &state)
{
    TCheckInBench bench("program", int(state.range(0)));
    set_data_folder_lookups(lookups_for_folder(bench.folder));
    create_program_objects();
    const std::vector<qint64> gages(bench.ids.begin(), bench.ids.end());
    for (auto _ : state) {
        check_in_gages(*DataModule1, gages, QStringLiteral("Counter"));
        MainForm->refresh_list();
        // As for the refresh: the repaint is the same for any check-in.
        state.PauseTiming();
        QApplication::processEvents();
        check_out_again(bench.gages, bench.ids);
        MainForm->refresh_list();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    destroy_program_objects();
}

void BM_SqliteCheckIn(benchmark::State &state)
{
    TCheckInBench bench("sqlite", int(state.range(0)));
    for (auto _ : state) {
        const QByteArray now =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        sqlite3_exec(bench.checked, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(bench.checked,
                           "INSERT INTO Brenmoor (GageID, CheckInTime, GageUser, SerialNumber)"
                           " VALUES (?, ?, ?, ?)",
                           -1, &insert, nullptr);
        for (int id : bench.ids) {
            const QByteArray serial = QByteArray("SN-") + QByteArray::number(id);
            sqlite3_bind_int(insert, 1, id);
            sqlite3_bind_text(insert, 2, now.constData(), int(now.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, "Counter", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 4, serial.constData(), int(serial.size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(bench.checked, "COMMIT", nullptr, nullptr, nullptr);

        sqlite3_exec(bench.gages, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt *update = nullptr;
        sqlite3_prepare_v2(bench.gages,
                           "UPDATE GageMaster SET GageUser = '', CheckedOut = 0 WHERE Gage_ID = ?",
                           -1, &update, nullptr);
        for (int id : bench.ids) {
            sqlite3_bind_int(update, 1, id);
            sqlite3_step(update);
            sqlite3_reset(update);
        }
        sqlite3_finalize(update);
        sqlite3_exec(bench.gages, "COMMIT", nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(step_list(bench.gages));
        state.PauseTiming();
        check_out_again(bench.gages, bench.ids);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_CheckIn)->Arg(1)->Arg(50)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteCheckIn)->Arg(1)->Arg(50)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshList)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshListSelected)
    ->ArgNames({"gages", "sorted"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteStepList)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
