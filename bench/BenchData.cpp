#include "BenchData.h"

#include "data/GageSchema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace {

QString cache_root()
{
    const QString root =
        qEnvironmentVariable("QUENBY_BENCH_DATA", QCoreApplication::applicationDirPath() +
                                                      QStringLiteral("/../bench-data"));
    return QDir(root).absolutePath() + QLatin1Char('/');
}

// Runs statements on a database of the server (its maintenance database by
// default); the first column of the last one's first row.
QVariant on_server(const QStringList &statements,
                   const QString &database = QStringLiteral("postgres"))
{
    const QString name = QStringLiteral("bench-admin");
    QVariant result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(qEnvironmentVariable("QUENBY_PG_DIR"));
        db.setUserName(QStringLiteral("quenby"));
        db.setDatabaseName(database);
        if (!db.open())
            qFatal("no benchmark server: %s", qPrintable(db.lastError().text()));
        for (const QString &sql : statements) {
            QSqlQuery query(db);
            if (!query.exec(sql))
                qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
            result = query.next() ? query.value(0) : QVariant();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

// A data folder whose settings name the database for both tables.
QString server_folder(const QString &database)
{
    const QString folder = cache_root() + QStringLiteral("server-") + database + QLatin1Char('/');
    QDir().mkpath(folder);
    QFile settings(folder + QStringLiteral("CheckIn.ini"));
    if (!settings.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(settings.fileName()));
    const QByteArray setting = bench_server_setting(database).toUtf8();
    settings.write("[CheckIn]\nGagesDatabase=" + setting + "\nCheckedDatabase=" + setting + "\n");
    return folder;
}

} // namespace

QString bench_server_setting(const QString &database)
{
    return QStringLiteral("postgresql://quenby@") +
           QString::fromUtf8(QUrl::toPercentEncoding(qEnvironmentVariable("QUENBY_PG_DIR"))) +
           QLatin1Char('/') + database;
}

QString bench_server_folder(int gage_count)
{
    const QString database = QStringLiteral("bench_%1").arg(gage_count);
    // A database is filled under another name and renamed when whole.
    if (on_server(
            {QStringLiteral("SELECT count(*) FROM pg_database WHERE datname = '%1'").arg(database)})
            .toInt() == 0) {
        on_server({QStringLiteral("DROP DATABASE IF EXISTS %1_filling").arg(database),
                   QStringLiteral("CREATE DATABASE %1_filling").arg(database)});
        const QString filling = bench_server_setting(database + QStringLiteral("_filling"));
        create_gage_databases(filling, filling);
        TDemoOptions options;
        options.gage_count = gage_count;
        fill_demo_gages(filling, options);
        // As autovacuum leaves a table that has settled: statistics, and the
        // visibility map that lets the list read its index alone.
        on_server({QStringLiteral("VACUUM ANALYZE")}, database + QStringLiteral("_filling"));
        on_server({QStringLiteral("ALTER DATABASE %1_filling RENAME TO %1").arg(database)});
    }
    return server_folder(database);
}

QString bench_server_copy(int gage_count, const QString &name)
{
    bench_server_folder(gage_count);
    const QString database = QStringLiteral("bench_work_") + name;
    on_server(
        {QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database),
         QStringLiteral("CREATE DATABASE %1 TEMPLATE bench_%2").arg(database).arg(gage_count)});
    return server_folder(database);
}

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
