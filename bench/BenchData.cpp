#include "BenchData.h"

#include "data/GageSchema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace {

QString cache_root()
{
    const QString root =
        qEnvironmentVariable("QUENBY_BENCH_DATA", QCoreApplication::applicationDirPath() +
                                                      QStringLiteral("/../bench-data"));
    return QDir(root).absolutePath() + QLatin1Char('/');
}

} // namespace

QString bench_data_folder(int gage_count)
{
    const QString folder = cache_root() + QString::number(gage_count) + QLatin1Char('/');
    if (!QFile::exists(folder + QStringLiteral("gages.mdb"))) {
        QDir().mkpath(folder);
        const QString gages = folder + QStringLiteral("gages.tmp");
        QFile::remove(gages);
        QFile::remove(folder + QStringLiteral("checkedout.mdb"));
        create_gage_databases(gages, folder + QStringLiteral("checkedout.mdb"));
        TDemoOptions options;
        options.gage_count = gage_count;
        fill_demo_gages(gages, options);
        QFile::rename(gages, folder + QStringLiteral("gages.mdb"));
    }
    return folder;
}

QString bench_data_copy(int gage_count, const QString &name)
{
    const QString source = bench_data_folder(gage_count);
    const QString folder = cache_root() + QStringLiteral("work-") + name + QLatin1Char('/');
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (const char *file : {"gages.mdb", "checkedout.mdb"})
        QFile::copy(source + QLatin1String(file), folder + QLatin1String(file));
    return folder;
}
