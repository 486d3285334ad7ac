#pragma once

// Data folders of a given size for the benchmarks, generated once and kept
// under the build folder: 10% of the gages checked out, some out of service.

#include <QString>

QString bench_data_folder(int gage_count);
// A fresh copy of a generated folder, for benchmarks that write.
QString bench_data_copy(int gage_count, const QString &name);
