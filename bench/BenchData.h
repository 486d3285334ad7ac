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
