#pragma once

// Data folders of a given size for the benchmarks, generated once and kept
// under the build folder: 10% of the gages checked out, some out of service.

#include <QString>

QString bench_data_folder(int gage_count);
// A fresh copy of a generated folder, for benchmarks that write.
QString bench_data_copy(int gage_count, const QString &name);
// A data folder whose log holds log_rows returns of the gages of a 100,000-gage
// folder, over ten years, with who had each gage and since when.
QString bench_history_folder(int log_rows);

// The same on the benchmark's PostgreSQL server (QUENBY_PG_DIR names its
// socket folder; scripts/bench.sh starts it): a data folder whose settings
// name one database holding both tables, generated once per server.
QString bench_server_folder(int gage_count);
// A fresh copy of that database, for benchmarks that write.
QString bench_server_copy(int gage_count, const QString &name);
// The setting that names a database on the benchmark's server.
QString bench_server_setting(const QString &database);
