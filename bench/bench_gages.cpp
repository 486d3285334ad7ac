// In-process figures against the SQLite C API doing the same work:
// the list's refresh at each data size, check-ins of 1, 50 and 1,000 gages,
// a lend of 50, and a repaint of the list.

#include "BenchData.h"
#include "BenchProgram.h"
#include "app/GageGrid.h"
#include "app/MainUnit.h"
#include "app/Program.h"
#include "common/MyAppData.h"
#include "data/DataUnit.h"
#include "data/GageCheckIn.h"
#include "data/GageLend.h"
#include "data/GageTable.h"
#include "data/LendLog.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QImage>
#include <QUuid>

#include <algorithm>
#include <functional>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

constexpr int list_id_column = 5;

// The list query as the program asks it: with CalibrationDue where the table has one.
QByteArray list_sql(sqlite3 *db)
{
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT 1 FROM pragma_table_info('GageMaster') "
                       "WHERE name = 'CalibrationDue'",
                       -1, &statement, nullptr);
    const bool calibration = sqlite3_step(statement) == SQLITE_ROW;
    sqlite3_finalize(statement);
    return QByteArrayLiteral("SELECT GageSN, GageUser, GageDescription, GageType, "
                             "CheckedOutDate, Gage_ID") +
           (calibration ? QByteArrayLiteral(", CalibrationDue") : QByteArray()) +
           QByteArrayLiteral(" FROM GageMaster WHERE CheckedOut = 1 AND Active <> 0 "
                             "ORDER BY Gage_ID");
}

// Steps through the list query reading every column, as the list does.
int step_list(sqlite3 *db, const QByteArray &sql)
{
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr);
    const int columns = sqlite3_column_count(statement);
    int rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int col = 0; col < columns; ++col) {
            if (col == list_id_column) {
                benchmark::DoNotOptimize(sqlite3_column_int64(statement, col));
                continue;
            }
            benchmark::DoNotOptimize(sqlite3_column_text(statement, col));
        }
        ++rows;
    }
    sqlite3_finalize(statement);
    return rows;
}

void BM_RefreshList(benchmark::State &state)
{
    time_refresh_list(state, bench_data_folder(int(state.range(0))));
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
    // The whole list, not only its first screenful, as the operator selects in it.
    DataModule1->GageMasterTable->RecordCount();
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

// A repaint of the list as the operator sees it after a scan: every visible
// cell drawn again, its glyphs already rasterized by the first paint.
void BM_PaintList(benchmark::State &state)
{
    set_data_folder_lookups(lookups_for_folder(bench_data_folder(int(state.range(0)))));
    create_program_objects();
    MainForm->resize(1280, 800);
    MainForm->show();
    QWidget *viewport = MainForm->TMSFMXGrid1->viewport();
    QImage picture(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    viewport->render(&picture);
    for (auto _ : state)
        viewport->render(&picture);
    destroy_program_objects();
}

void BM_SqliteStepList(benchmark::State &state)
{
    const QString folder = bench_data_folder(int(state.range(0)));
    sqlite3 *db = nullptr;
    sqlite3_open_v2((folder + QStringLiteral("gages.mdb")).toUtf8().constData(), &db,
                    SQLITE_OPEN_READONLY, nullptr);
    const QByteArray sql = list_sql(db);
    int rows = 0;
    for (auto _ : state)
        rows = step_list(db, sql);
    state.counters["rows"] = rows;
    sqlite3_close(db);
}

constexpr int checkin_data_size = 100000;

// The ids of the first n listed gages.
std::vector<qint64> listed_gages(sqlite3 *db, int n)
{
    std::vector<qint64> ids;
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, list_sql(db).constData(), -1, &statement, nullptr);
    while (int(ids.size()) < n && sqlite3_step(statement) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(statement, list_id_column));
    sqlite3_finalize(statement);
    return ids;
}

// Runs the update for each gage in one transaction.
void update_each(sqlite3 *db, const char *sql, const std::vector<qint64> &ids)
{
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    for (const qint64 id : ids) {
        sqlite3_bind_int64(statement, 1, id);
        sqlite3_step(statement);
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// Puts the gages back out, outside the timed part, so every round checks in the same gages.
void check_out_again(sqlite3 *db, const std::vector<qint64> &ids)
{
    update_each(
        db, "UPDATE GageMaster SET GageUser = 'K. Brennan', CheckedOut = 1 WHERE Gage_ID = ?", ids);
}

// The ids of the first n gages in the crib.
std::vector<qint64> crib_gages(sqlite3 *db, int n)
{
    std::vector<qint64> ids;
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT Gage_ID FROM GageMaster WHERE CheckedOut = 0 AND Active <> 0 "
                       "ORDER BY Gage_ID",
                       -1, &statement, nullptr);
    while (int(ids.size()) < n && sqlite3_step(statement) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(statement, 0));
    sqlite3_finalize(statement);
    return ids;
}

// Puts lent gages back in the crib, outside the timed part, so every round lends the same gages.
void check_in_again(sqlite3 *db, const std::vector<qint64> &ids)
{
    update_each(db,
                "UPDATE GageMaster SET GageUser = '', CheckedOutDate = NULL, CheckedOut = 0 "
                "WHERE Gage_ID = ?",
                ids);
}

// The gages come back out (or, for a lend, back in) through a connection of
// their own, as from another station: the unit's connection then reads again
// what that changed, the program's and the baseline's alike.
struct TCheckInBench
{
    explicit TCheckInBench(const char *name, int n,
                           std::vector<qint64> (*pick)(sqlite3 *, int) = listed_gages)
        : folder(bench_data_copy(checkin_data_size, QLatin1String(name)))
    {
        const QByteArray path = (folder + QStringLiteral("gages.mdb")).toUtf8();
        sqlite3_open(path.constData(), &gages);
        sqlite3_open(path.constData(), &station);
        ids = pick(gages, n);
    }
    ~TCheckInBench()
    {
        sqlite3_close(gages);
        sqlite3_close(station);
    }
    TCheckInBench(const TCheckInBench &) = delete;
    TCheckInBench &operator=(const TCheckInBench &) = delete;

    QString folder;
    sqlite3 *gages = nullptr;
    sqlite3 *station = nullptr;
    std::vector<qint64> ids;
};

void BM_CheckIn(benchmark::State &state)
{
    TCheckInBench bench("program", int(state.range(0)));
    set_data_folder_lookups(lookups_for_folder(bench.folder));
    create_program_objects();
    if (!DataModule1->OneUnitOfWork())
        state.SkipWithError("the check-in is not one transaction");
    for (auto _ : state) {
        const std::vector<TCheckInOutcome> outcomes =
            check_in_gages(*DataModule1, bench.ids, QStringLiteral("Counter")).outcomes;
        MainForm->refresh_list();
        // As for the refresh: the repaint is the same for any check-in.
        state.PauseTiming();
        if (std::any_of(outcomes.begin(), outcomes.end(), [](const TCheckInOutcome &outcome) {
                return outcome.result != TGageTable::TRelease::Released;
            }))
            state.SkipWithError("a gage was not released");
        QApplication::processEvents();
        check_out_again(bench.station, bench.ids);
        MainForm->refresh_list();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    destroy_program_objects();
}

sqlite3_stmt *prepared(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    return statement;
}

// The program's work in the fewest calls: the checked-out file attached to
// the gages connection and the statements prepared once, as the program keeps
// them; per check-in one transaction over both files, and per gage the
// look-up of its row, its release and its log row; then the list query.
// Each check-in also marks its own id in the checked-out file, as the program
// must for its rows to be logged exactly once (the table made once, outside
// the timing, as the program's first check-in makes it).
// The checked-out file attached to the baseline's gages connection, with the
// table of marks made once, as the program's first unit of work makes it.
void attach_log(const TCheckInBench &bench)
{
    sqlite3_stmt *attach = prepared(bench.gages, "ATTACH DATABASE ? AS quenby_log");
    const QByteArray checked = (bench.folder + QStringLiteral("checkedout.mdb")).toUtf8();
    sqlite3_bind_text(attach, 1, checked.constData(), int(checked.size()), SQLITE_STATIC);
    sqlite3_step(attach);
    sqlite3_finalize(attach);
    sqlite3_exec(bench.gages,
                 "CREATE TABLE IF NOT EXISTS quenby_log.QuenbyLogged (UnitID VARCHAR(40) NOT NULL "
                 "PRIMARY KEY, LoggedAt VARCHAR(32) NOT NULL)",
                 nullptr, nullptr, nullptr);
}

// Reads the gage's row: its serial number, when the id is on exactly one row.
bool locate_gage(sqlite3_stmt *locate, qint64 id, QByteArray &serial)
{
    sqlite3_bind_int64(locate, 1, id);
    if (sqlite3_step(locate) != SQLITE_ROW) {
        sqlite3_reset(locate);
        return false;
    }
    serial = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(locate, 0)),
                        sqlite3_column_bytes(locate, 0));
    // A second row would be a duplicate id.
    const bool duplicate = sqlite3_step(locate) == SQLITE_ROW;
    sqlite3_reset(locate);
    return !duplicate;
}

// The unit's mark, its own id, in the checked-out file.
void mark_unit(sqlite3_stmt *mark, const QByteArray &unit, const QByteArray &now)
{
    sqlite3_bind_text(mark, 1, unit.constData(), int(unit.size()), SQLITE_STATIC);
    sqlite3_bind_text(mark, 2, now.constData(), int(now.size()), SQLITE_STATIC);
    sqlite3_step(mark);
    sqlite3_reset(mark);
}

// Rounds of the baseline's unit: per round one transaction over both files,
// each gage located and written (write: false when its update changed no
// row), the unit's mark, then the list query. Outside the timing the gages
// are put back and the list read again, as the program's refresh after it.
void time_baseline_units(
    benchmark::State &state, const TCheckInBench &bench, sqlite3_stmt *locate, sqlite3_stmt *mark,
    void (*put_back)(sqlite3 *, const std::vector<qint64> &),
    const std::function<bool(qint64, const QByteArray &, const QByteArray &)> &write)
{
    const QByteArray sql = list_sql(bench.gages);
    for (auto _ : state) {
        const QByteArray unit = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        const QByteArray now =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        int written = 0;
        sqlite3_exec(bench.gages, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (const qint64 id : bench.ids) {
            QByteArray serial;
            if (locate_gage(locate, id, serial) && write(id, serial, now))
                ++written;
        }
        mark_unit(mark, unit, now);
        sqlite3_exec(bench.gages, "COMMIT", nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(step_list(bench.gages, sql));
        state.PauseTiming();
        if (written != int(bench.ids.size()))
            state.SkipWithError("a gage was not written");
        put_back(bench.station, bench.ids);
        benchmark::DoNotOptimize(step_list(bench.gages, sql));
        state.ResumeTiming();
    }
}

void BM_SqliteCheckIn(benchmark::State &state)
{
    TCheckInBench bench("sqlite", int(state.range(0)));
    attach_log(bench);
    sqlite3_stmt *locate = prepared(bench.gages, "SELECT GageSN, GageUser, CheckedOutDate, "
                                                 "CheckedOut, Active FROM GageMaster "
                                                 "WHERE Gage_ID = ?");
    sqlite3_stmt *release = prepared(bench.gages, "UPDATE GageMaster SET GageUser = '', "
                                                  "CheckedOut = 0 WHERE Gage_ID = ? "
                                                  "AND CheckedOut = 1 AND Active <> 0");
    sqlite3_stmt *insert = prepared(bench.gages, "INSERT INTO quenby_log.Brenmoor (GageID, "
                                                 "CheckInTime, GageUser, SerialNumber) "
                                                 "VALUES (?, ?, ?, ?)");
    sqlite3_stmt *mark = prepared(bench.gages, "INSERT INTO quenby_log.QuenbyLogged (UnitID, "
                                               "LoggedAt) VALUES (?, ?)");
    time_baseline_units(
        state, bench, locate, mark, check_out_again,
        [&](qint64 id, const QByteArray &serial, const QByteArray &now) {
            sqlite3_bind_int64(release, 1, id);
            sqlite3_step(release);
            sqlite3_reset(release);
            if (sqlite3_changes(bench.gages) != 1)
                return false;
            sqlite3_bind_int64(insert, 1, id);
            sqlite3_bind_text(insert, 2, now.constData(), int(now.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, "Counter", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 4, serial.constData(), int(serial.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            return true;
        });
    sqlite3_finalize(locate);
    sqlite3_finalize(release);
    sqlite3_finalize(insert);
    sqlite3_finalize(mark);
}

void BM_Lend(benchmark::State &state)
{
    TCheckInBench bench("program-lend", int(state.range(0)), crib_gages);
    set_data_folder_lookups(lookups_for_folder(bench.folder));
    create_program_objects();
    if (!DataModule1->OneUnitOfWork())
        state.SkipWithError("the lend is not one transaction");
    for (auto _ : state) {
        const TLendResult lent = lend_gages(*DataModule1, bench.ids, QStringLiteral("J. Alvarez"),
                                            QStringLiteral("Counter"));
        MainForm->refresh_list();
        state.PauseTiming();
        if (std::any_of(lent.outcomes.begin(), lent.outcomes.end(),
                        [](const TLendOutcome &outcome) { return outcome.result != TLend::Lent; }))
            state.SkipWithError("a gage was not lent");
        QApplication::processEvents();
        check_in_again(bench.station, bench.ids);
        MainForm->refresh_list();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    destroy_program_objects();
}

// The lend in the fewest calls, as the check-in's baseline: one transaction
// over both files; per gage the look-up of its row, the update and its lend
// row; the unit's mark; then the list query.
void BM_SqliteLend(benchmark::State &state)
{
    TCheckInBench bench("sqlite-lend", int(state.range(0)), crib_gages);
    attach_log(bench);
    const QByteArray lends = QStringLiteral("CREATE TABLE IF NOT EXISTS quenby_log.%1 (%2)")
                                 .arg(lend_log_table, lend_log_columns(false))
                                 .toUtf8();
    sqlite3_exec(bench.gages, lends.constData(), nullptr, nullptr, nullptr);
    sqlite3_stmt *locate = prepared(bench.gages, "SELECT GageSN, GageUser, CheckedOut, Active "
                                                 "FROM GageMaster WHERE Gage_ID = ?");
    sqlite3_stmt *lend = prepared(bench.gages, "UPDATE GageMaster SET GageUser = ?, "
                                               "CheckedOutDate = ?, CheckedOut = 1 WHERE "
                                               "Gage_ID = ? AND (CheckedOut IS NULL OR "
                                               "CheckedOut <> 1) AND Active <> 0");
    sqlite3_stmt *insert = prepared(bench.gages, "INSERT INTO quenby_log.QuenbyLends (LendTime, "
                                                 "GageID, SerialNumber, Worker, Operator) VALUES "
                                                 "(?, ?, ?, ?, ?)");
    sqlite3_stmt *mark = prepared(bench.gages, "INSERT INTO quenby_log.QuenbyLogged (UnitID, "
                                               "LoggedAt) VALUES (?, ?)");
    time_baseline_units(
        state, bench, locate, mark, check_in_again,
        [&](qint64 id, const QByteArray &serial, const QByteArray &now) {
            sqlite3_bind_text(lend, 1, "J. Alvarez", -1, SQLITE_STATIC);
            sqlite3_bind_text(lend, 2, now.constData(), int(now.size()), SQLITE_STATIC);
            sqlite3_bind_int64(lend, 3, id);
            sqlite3_step(lend);
            sqlite3_reset(lend);
            if (sqlite3_changes(bench.gages) != 1)
                return false;
            sqlite3_bind_text(insert, 1, now.constData(), int(now.size()), SQLITE_STATIC);
            sqlite3_bind_int64(insert, 2, id);
            sqlite3_bind_text(insert, 3, serial.constData(), int(serial.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 4, "J. Alvarez", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 5, "Counter", -1, SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            return true;
        });
    sqlite3_finalize(locate);
    sqlite3_finalize(lend);
    sqlite3_finalize(insert);
    sqlite3_finalize(mark);
}

} // namespace

BENCHMARK(BM_Lend)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteLend)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckIn)->Arg(1)->Arg(50)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteCheckIn)->Arg(1)->Arg(50)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshList)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshListSelected)
    ->ArgNames({"gages", "sorted"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintList)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteStepList)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return run_benchmarks(argc, argv);
}
