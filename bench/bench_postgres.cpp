// In-process figures on a PostgreSQL server (QUENBY_PG_DIR names its socket
// folder) against libpq doing the same work: the list's refresh, and
// check-ins of 1, 50 and 1,000 gages.

#include "BenchData.h"
#include "BenchProgram.h"
#include "app/MainUnit.h"
#include "app/Program.h"
#include "common/MyAppData.h"
#include "data/DataUnit.h"
#include "data/GageCheckIn.h"
#include "data/GageTable.h"

#include <QApplication>
#include <QDateTime>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <string>
#include <vector>

namespace {

// The list's query: checked-out, active gages in Gage_ID order, with six columns; the last,
// Gage_ID, is the one listed_gages reads back.
const char list_sql[] = "SELECT GageSN,GageUser,GageDescription,GageType,CheckedOutDate,Gage_ID "
                        "FROM GageMaster WHERE CheckedOut = 1 AND Active <> 0 ORDER BY Gage_ID";

// Connects as user quenby to the given database over the socket folder named by QUENBY_PG_DIR; any
// failure ends the process through qFatal, so callers only ever get a connection in CONNECTION_OK.
PGconn *connect_to(const QString &database)
{
    const QByteArray info =
        "host='" + qgetenv("QUENBY_PG_DIR") + "' user=quenby dbname=" + database.toUtf8();
    PGconn *connection = PQconnectdb(info.constData());
    if (PQstatus(connection) != CONNECTION_OK)
        qFatal("%s", PQerrorMessage(connection));
    return connection;
}

// Runs one statement and discards its result. A command or a query result passes; any other status
// ends the process with the statement and the server's message.
void run(PGconn *connection, const char *sql)
{
    PGresult *result = PQexec(connection, sql);
    if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_TUPLES_OK)
        qFatal("%s: %s", sql, PQerrorMessage(connection));
    PQclear(result);
}

// Steps through the list query reading every column, as the list does.
int step_list(PGconn *connection)
{
    PGresult *result = PQexec(connection, list_sql);
    const int rows = PQntuples(result);
    // Both value and length are fetched for each of the six columns, so the reads are kept: rows ×
    // 6 of each per call.
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < 6; ++col) {
            benchmark::DoNotOptimize(PQgetvalue(result, row, col));
            benchmark::DoNotOptimize(PQgetlength(result, row, col));
        }
    }
    PQclear(result);
    return rows;
}

constexpr int refresh_data_size = 100000;
constexpr int checkin_data_size = 100000;

void BM_RefreshList(benchmark::State &state)
{
    // The program's own refresh is timed by the shared helper, on the server data set of the given
    // size.
    time_refresh_list(state, bench_server_folder(int(state.range(0))));
}

void BM_LibpqStepList(benchmark::State &state)
{
    // Set up for the same size as BM_RefreshList before connecting; the folder it returns is not
    // used, and the connection goes to the database named bench_ plus that size.
    bench_server_folder(int(state.range(0)));
    PGconn *connection = connect_to(QStringLiteral("bench_%1").arg(state.range(0)));
    int rows = 0;
    // Only the last round's row count is reported.
    for (auto _ : state)
        rows = step_list(connection);
    state.counters["rows"] = rows;
    PQfinish(connection);
}

// The ids of the first n listed gages.
std::vector<qint64> listed_gages(PGconn *connection, int n)
{
    std::vector<qint64> ids;
    PGresult *result = PQexec(connection, list_sql);
    // Rows come in list order, so the ids are the lowest listed ones; if fewer than n gages are
    // listed, fewer ids come back.
    for (int row = 0; row < PQntuples(result) && int(ids.size()) < n; ++row)
        ids.push_back(std::stoll(PQgetvalue(result, row, 5)));
    PQclear(result);
    return ids;
}

// Puts the gages back out, outside the timed part, so every round checks in the same gages.
void check_out_again(PGconn *connection, const std::vector<qint64> &ids)
{
    // One transaction for all ids, so even 1,000 gages cost one commit.
    run(connection, "BEGIN");
    for (const qint64 id : ids) {
        // Each id is a number written straight into the statement, which marks the gage out again
        // under a fixed user.
        const std::string sql =
            "UPDATE GageMaster SET GageUser = 'K. Brennan', CheckedOut = 1 WHERE Gage_ID = " +
            std::to_string(id);
        run(connection, sql.c_str());
    }
    run(connection, "COMMIT");
}

// A working copy of the server data for one benchmark, named after it, with its own connection and
// the ids of the first n listed gages.
struct TCheckInBench
{
    // Members are set in declaration order: the copy exists before the connection to it opens, and
    // the ids are read from that copy.
    TCheckInBench(const char *name, int n)
        : folder(bench_server_copy(checkin_data_size, QLatin1String(name))),
          connection(connect_to(QStringLiteral("bench_work_") + QLatin1String(name)))
    {
        ids = listed_gages(connection, n);
    }
    ~TCheckInBench() { PQfinish(connection); }
    // Not copyable, since each copy would call PQfinish on the same connection.
    TCheckInBench(const TCheckInBench &) = delete;
    TCheckInBench &operator=(const TCheckInBench &) = delete;

    QString folder;
    PGconn *connection;
    std::vector<qint64> ids;
};

void BM_CheckIn(benchmark::State &state)
{
    TCheckInBench bench("program", int(state.range(0)));
    // The program's objects work on the bench copy, while bench.connection stays free for putting
    // the gages back.
    set_data_folder_lookups(lookups_for_folder(bench.folder));
    create_program_objects();
    for (auto _ : state) {
        // Timed: the check-in through the program's data module and the list refresh that follows
        // it.
        check_in_gages(*DataModule1, bench.ids, QStringLiteral("Counter"));
        MainForm->refresh_list();
        // Untimed: pending events are handled, the gages are checked out again and the list is
        // refreshed, so the next round starts from the same list.
        state.PauseTiming();
        QApplication::processEvents();
        check_out_again(bench.connection, bench.ids);
        MainForm->refresh_list();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    destroy_program_objects();
}

// The check-in's statements through libpq, prepared once per round as the
// program prepares them once per connection: the row locks in gage order, then
// per gage the locked look-up, the release and the log row; one transaction;
// then the list query.
void BM_LibpqCheckIn(benchmark::State &state)
{
    TCheckInBench bench("libpq", int(state.range(0)));
    PGconn *db = bench.connection;
    // Prepares a named statement on db and discards the result.
    const auto prepare = [db](const char *name, const char *sql) {
        PQclear(PQprepare(db, name, sql, 0, nullptr));
    };
    prepare("lock", "SELECT Gage_ID FROM GageMaster WHERE Gage_ID = ANY (CAST($1 AS BIGINT[])) "
                    "ORDER BY Gage_ID FOR UPDATE");
    prepare("locate", "SELECT GageSN, GageUser, CheckedOutDate, CheckedOut, Active FROM "
                      "GageMaster WHERE Gage_ID = $1 FOR UPDATE");
    prepare("release", "UPDATE GageMaster SET GageUser = $1, CheckedOut = 0 WHERE Gage_ID = $2 "
                       "AND CheckedOut = 1 AND Active <> 0");
    prepare("log", "INSERT INTO Brenmoor (GageID, CheckInTime, GageUser, SerialNumber) VALUES "
                   "($1, $2, $3, $4)");
    QStringList ids;
    for (const qint64 id : bench.ids)
        ids << QString::number(id);
    // The ids as an array literal for the lock's CAST($1 AS BIGINT[]): ids 3, 8 and 12 give
    // {3,8,12}.
    const QByteArray id_list = '{' + ids.join(QLatin1Char(',')).toUtf8() + '}';
    for (auto _ : state) {
        // One ISO timestamp per round, shared by every log row of that round.
        const QByteArray now = QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8();
        run(db, "BEGIN");
        const char *lock[] = {id_list.constData()};
        // The row locks are taken only when there is more than one gage.
        if (bench.ids.size() > 1)
            PQclear(PQexecPrepared(db, "lock", 1, lock, nullptr, nullptr, 0));
        for (const qint64 id : bench.ids) {
            const std::string key = std::to_string(id);
            const char *locate[] = {key.c_str()};
            PGresult *found = PQexecPrepared(db, "locate", 1, locate, nullptr, nullptr, 0);
            // An id the look-up does not find is logged with an empty serial number.
            const std::string serial = PQntuples(found) > 0 ? PQgetvalue(found, 0, 0) : "";
            PQclear(found);
            // The user becomes an empty text; the update touches only gages that are still out and
            // active.
            const char *release[] = {"", key.c_str()};
            PQclear(PQexecPrepared(db, "release", 2, release, nullptr, nullptr, 0));
            const char *log[] = {key.c_str(), now.constData(), "Counter", serial.c_str()};
            PQclear(PQexecPrepared(db, "log", 4, log, nullptr, nullptr, 0));
        }
        run(db, "COMMIT");
        // The list query runs inside the timed part, as the refresh does in BM_CheckIn.
        benchmark::DoNotOptimize(step_list(db));
        state.PauseTiming();
        check_out_again(db, bench.ids);
        state.ResumeTiming();
    }
}

} // namespace

// Each check-in benchmark runs for 1, 50 and 1,000 gages, with range(0) as the count.
BENCHMARK(BM_CheckIn)->Arg(1)->Arg(50)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpqCheckIn)->Arg(1)->Arg(50)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshList)->Arg(refresh_data_size)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpqStepList)->Arg(refresh_data_size)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Without the socket folder no benchmark here can connect, so the run stops before any starts.
    if (qEnvironmentVariableIsEmpty("QUENBY_PG_DIR"))
        qFatal("QUENBY_PG_DIR names no server: run scripts/bench.sh");
    return run_benchmarks(argc, argv);
}
