// The register's import of 100,000 gages (a CSV text read, checked and
// written in one transaction) against the SQLite C API inserting the same
// rows, held in memory, in one transaction.

#include "BenchData.h"
#include "data/DatabaseConnection.h"
#include "data/GageExport.h"
#include "data/GageRegister.h"
#include "data/GageSchema.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

// Gages in the generated data folder, and the count every import must reach.
constexpr int register_size = 100000;

// The rows of the generated folder's GageMaster: texts as SQLite holds them,
// nothing for null.
using TRow = std::array<std::optional<std::string>, 8>;

const std::vector<TRow> &stored_rows()
{
    // Read on the first call and kept for the process, so every later call returns the same rows.
    static const std::vector<TRow> rows = [] {
        std::vector<TRow> read;
        sqlite3 *db = nullptr;
        const QString path = bench_data_folder(register_size) + QStringLiteral("gages.mdb");
        // Opened read-only, since the source folder is only read.
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *select = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT Gage_ID, GageSN, GageUser, GageDescription, GageType, "
                           "CheckedOutDate, CheckedOut, Active FROM GageMaster ORDER BY Gage_ID",
                           -1, &select, nullptr);
        while (sqlite3_step(select) == SQLITE_ROW) {
            TRow row;
            // The column text is copied into a string before the next step, since SQLite's pointer
            // lasts only until then.
            for (int c = 0; c < 8; ++c)
                if (sqlite3_column_type(select, c) != SQLITE_NULL)
                    row[std::size_t(c)] =
                        reinterpret_cast<const char *>(sqlite3_column_text(select, c));
            read.push_back(std::move(row));
        }
        sqlite3_finalize(select);
        sqlite3_close(db);
        return read;
    }();
    return rows;
}

// The same gages as the register's export writes them.
const QString &register_csv()
{
    // Also built once: write_gages_csv fills it from the generated gages database, the same rows
    // stored_rows reads.
    static const QString text = [] {
        TDatabaseConnection gages(QStringLiteral("BenchExport"), QStringLiteral("gages database"));
        gages.Database = bench_data_folder(register_size) + QStringLiteral("gages.mdb");
        gages.Open();
        QString csv;
        QTextStream out(&csv);
        write_gages_csv(gages, out);
        return csv;
    }();
    return text;
}

// Empty databases as init makes them, in a folder of their own.
struct TFreshDatabases
{
    // Both databases of a fresh folder are made at construction; the folder and its files go when
    // dir is destroyed.
    TFreshDatabases()
    {
        create_gage_databases(gages_path(), dir.filePath(QStringLiteral("checkedout.mdb")));
    }
    QString gages_path() const { return dir.filePath(QStringLiteral("gages.mdb")); }
    QTemporaryDir dir;
};

void BM_ImportGages(benchmark::State &state)
{
    const QString &csv = register_csv();
    for (auto _ : state) {
        state.PauseTiming();
        // Held in optionals so they can be torn down inside the paused part, the connection before
        // the folder it sits in, rather than at the end of the loop body while the timer runs.
        std::optional<TFreshDatabases> fresh(std::in_place);
        std::optional<TDatabaseConnection> gages(std::in_place, QStringLiteral("BenchImport"),
                                                 QStringLiteral("gages database"));
        gages->Database = fresh->gages_path();
        gages->Open();
        state.ResumeTiming();
        // Only this call is timed.
        const TGageImport result = import_gages(*gages, csv, false);
        state.PauseTiming();
        // A run whose import reports any error, or adds a row count other than register_size, is
        // marked failed rather than timed.
        if (!result.errors.isEmpty() || result.rows.size() != std::size_t(register_size))
            state.SkipWithError("the import did not add every gage");
        gages.reset();
        fresh.reset();
        state.ResumeTiming();
    }
    state.counters["gages"] = register_size;
}

void BM_SqliteInsertGages(benchmark::State &state)
{
    const std::vector<TRow> &rows = stored_rows();
    for (auto _ : state) {
        state.PauseTiming();
        // The same fresh, empty databases the import gets, made outside the timing.
        std::optional<TFreshDatabases> fresh(std::in_place);
        sqlite3 *db = nullptr;
        sqlite3_open(fresh->gages_path().toUtf8().constData(), &db);
        state.ResumeTiming();
        // IMMEDIATE takes the write lock at BEGIN, and every insert runs in that one transaction.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO GageMaster (Gage_ID, GageSN, GageUser, GageDescription, "
                           "GageType, CheckedOutDate, CheckedOut, Active) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                           -1, &insert, nullptr);
        for (const TRow &row : rows) {
            // Columns 0, 6 and 7 are dereferenced and read as numbers, so every stored row has
            // them set.
            sqlite3_bind_int64(insert, 1, std::stoll(*row[0]));
            // Columns 1 to 5 go to parameters 2 to 6, because SQLite counts parameters from 1.
            for (int c = 1; c < 6; ++c) {
                const std::optional<std::string> &text = row[std::size_t(c)];
                // SQLITE_STATIC is enough, because the rows outlive each step of the statement.
                if (text)
                    sqlite3_bind_text(insert, c + 1, text->data(), int(text->size()),
                                      SQLITE_STATIC);
                else
                    sqlite3_bind_null(insert, c + 1);
            }
            sqlite3_bind_int(insert, 7, std::stoi(*row[6]));
            sqlite3_bind_int(insert, 8, std::stoi(*row[7]));
            // A failing insert marks the run failed with SQLite's message, but the loop goes on.
            if (sqlite3_step(insert) != SQLITE_DONE)
                state.SkipWithError(sqlite3_errmsg(db));
            // The reset readies the statement for the next row, whose values then replace every
            // binding.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        // Closing and removing the databases stays out of the timing.
        state.PauseTiming();
        sqlite3_close(db);
        fresh.reset();
        state.ResumeTiming();
    }
    state.counters["gages"] = double(rows.size());
}

} // namespace

BENCHMARK(BM_ImportGages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteInsertGages)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The Qt objects that the import and TFreshDatabases use need an application object before any
    // benchmark runs.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
