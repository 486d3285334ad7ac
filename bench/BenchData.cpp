/*
 * Builds benchmark data sets once under a cache root and hands back their folders, rebuilding only
 * what is missing. Each local set is filled under a .tmp name and renamed when whole, so the final
 * file's presence marks a finished set. Server sets follow the same pattern with a _filling
 * database renamed at the end. Copy functions make a fresh writable folder or database from the
 * cached set on every call. The history set borrows the 100,000-gage set's gages file and writes
 * its own log straight through SQLite.
 */
#include "BenchData.h"

#include "data/GageSchema.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <random>

#include <sqlite3.h>

namespace {

QString cache_root()
{
    // QUENBY_BENCH_DATA overrides the default bench-data folder beside the application's parent
    // folder; the result always ends in a slash so callers append file names directly.
    const QString root =
        qEnvironmentVariable("QUENBY_BENCH_DATA", QCoreApplication::applicationDirPath() +
                                                      QStringLiteral("/../bench-data"));
    return QDir(root).absolutePath() + QLatin1Char('/');
}

// Gage ids in the history log are drawn from 1 to this count, matching the gages file copied from
// that set.
constexpr int history_gage_count = 100000;

// Appends the returns in one transaction through SQLite's own interface: a
// million rows through Qt would take minutes.
void fill_log(const QString &path, int log_rows)
{
    const char *const operators[] = {"R. Okafor", "S. Meyer", "T. Brandt", "U. Ito"};
    const char *const workers[] = {"A. Kowalski", "B. Nguyen",  "C. Okafor",    "D. Schmidt",
                                   "E. Rossi",    "F. Haddad",  "G. Lindqvist", "H. Tanaka",
                                   "I. Moreau",   "J. Alvarez", "K. Brennan",   "L. Petrov"};
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO Brenmoor (GageID, CheckInTime, GageUser, SerialNumber, HeldBy,"
                       " CheckedOutDate) VALUES (?, ?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    // The fixed seed makes the same log_rows give the same log on every run.
    std::mt19937 random(7);
    QDateTime time(QDate(2016, 1, 4), QTime(6, 0));
    for (int i = 0; i < log_rows; ++i) {
        // Each row moves time forward 60 to 599 seconds, so check-in times strictly increase; at
        // about 330 seconds a row, a million rows span roughly ten years.
        time = time.addSecs(60 + qint64(random() % 540));
        const int gage = 1 + int(random() % history_gage_count);
        const QByteArray when = time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        // The checkout date falls between 600 seconds and just under 14 days before the return.
        const QByteArray since = time.addSecs(-qint64(600 + random() % (14 * 86400)))
                                     .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                     .toUtf8();
        const QByteArray serial = QByteArray("SN-") + QByteArray::number(gage);
        sqlite3_bind_int(insert, 1, gage);
        // Transient binding because these buffers are rebuilt every row; the name arrays are
        // literals that outlive the statement, so they bind as static.
        sqlite3_bind_text(insert, 2, when.constData(), int(when.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, operators[random() % std::size(operators)], -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, serial.constData(), int(serial.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, workers[random() % std::size(workers)], -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 6, since.constData(), int(since.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        // Resetting keeps the prepared statement for the next row, whose bindings overwrite these.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Runs statements on a database of the server (its maintenance database by
// default); the first column of the last one's first row.
QVariant on_server(const QStringList &statements,
                   const QString &database = QStringLiteral("postgres"))
{
    // One fixed connection name, so calls cannot nest; the inner block destroys the QSqlDatabase
    // before removeDatabase, which Qt requires to release the connection.
    const QString name = QStringLiteral("bench-admin");
    QVariant result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        // QUENBY_PG_DIR is given as the host, so the driver connects through the socket in that
        // folder.
        db.setHostName(qEnvironmentVariable("QUENBY_PG_DIR"));
        db.setUserName(QStringLiteral("quenby"));
        db.setDatabaseName(database);
        if (!db.open())
            qFatal("no benchmark server: %s", qPrintable(db.lastError().text()));
        for (const QString &sql : statements) {
            QSqlQuery query(db);
            if (!query.exec(sql))
                qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
            // Only the last statement's first row is kept; a statement with no row leaves a null
            // value, whose toInt is 0.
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
    // The settings file is rewritten on every call, truncating any earlier content.
    QFile settings(folder + QStringLiteral("CheckIn.ini"));
    if (!settings.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(settings.fileName()));
    const QByteArray setting = bench_server_setting(database).toUtf8();
    // Both settings name the same database, so gages and log share one database.
    settings.write("[CheckIn]\nGagesDatabase=" + setting + "\nCheckedDatabase=" + setting + "\n");
    return folder;
}

} // namespace

QString bench_server_setting(const QString &database)
{
    // Percent-encoding lets the socket path sit in the URL's host part, e.g. /tmp/pg becomes
    // %2Ftmp%2Fpg.
    return QStringLiteral("postgresql://quenby@") +
           QString::fromUtf8(QUrl::toPercentEncoding(qEnvironmentVariable("QUENBY_PG_DIR"))) +
           QLatin1Char('/') + database;
}

QString bench_server_folder(int gage_count)
{
    // For example, 10000 gages gives bench_10000, filled first as bench_10000_filling.
    const QString database = QStringLiteral("bench_%1").arg(gage_count);
    // A database is filled under another name and renamed when whole.
    if (on_server(
            {QStringLiteral("SELECT count(*) FROM pg_database WHERE datname = '%1'").arg(database)})
            .toInt() == 0) {
        // A _filling database left by an interrupted run is dropped before filling starts again.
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
        // The rename comes last, so the count check above finds only databases that were filled
        // and vacuumed.
        on_server({QStringLiteral("ALTER DATABASE %1_filling RENAME TO %1").arg(database)});
    }
    return server_folder(database);
}

QString bench_server_copy(int gage_count, const QString &name)
{
    // Makes sure bench_<gage_count> exists to serve as the template.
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
    // gages.mdb appears only after the rename below, so its absence means no finished set; a stale
    // checkedout.mdb is removed and made again.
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
    // Any earlier work folder of that name is removed, so each copy starts from the cached set.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (const char *file : {"gages.mdb", "checkedout.mdb"})
        QFile::copy(source + QLatin1String(file), folder + QLatin1String(file));
    return folder;
}

QString bench_history_folder(int log_rows)
{
    const QString folder =
        cache_root() + QStringLiteral("history-") + QString::number(log_rows) + QLatin1Char('/');
    // Here checkedout.mdb is the completion mark, renamed from the .tmp log once it is filled.
    if (!QFile::exists(folder + QStringLiteral("checkedout.mdb"))) {
        QDir().mkpath(folder);
        const QString log = folder + QStringLiteral("checkedout.tmp");
        QFile::remove(log);
        QFile::remove(folder + QStringLiteral("gages.mdb"));
        // Builds the 100,000-gage set first if it is not cached.
        QFile::copy(bench_data_folder(history_gage_count) + QStringLiteral("gages.mdb"),
                    folder + QStringLiteral("gages.mdb"));
        // A log as quenby-admin init makes it, with the gages' folder for the schema.
        const QString scratch = folder + QStringLiteral("scratch-gages.tmp");
        QFile::remove(scratch);
        // Both schema files are created, but only the log is kept; the scratch gages file is
        // deleted at once.
        create_gage_databases(scratch, log);
        QFile::remove(scratch);
        // Must follow schema creation, since fill_log inserts into the Brenmoor table made there.
        fill_log(log, log_rows);
        QFile::rename(log, folder + QStringLiteral("checkedout.mdb"));
    }
    return folder;
}
