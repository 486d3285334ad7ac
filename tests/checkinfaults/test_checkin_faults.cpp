// Check-ins cut short and check-ins side by side, through the built
// quenby-admin, on each pair of stores: SQLite files in rollback-journal mode
// (one transaction over both) and in WAL mode, SQLite gages with the log on a
// PostgreSQL server, two server databases (two transactions, the outbox) and
// one (one transaction). Killed at random instants and at each step of the
// commits, held between the commits while a second station starts, failing
// syncs and answers, a full disk, write access lost mid-run, six at once, one
// gage returned, lent and returned again. After each, and after the
// recovery by a station in another time zone: every gage is released exactly
// when its log row of this check-in is stored, no log row is ever removed,
// and what each process printed is what is stored. Lends (quenby-admin
// checkout) ride the same unit of work: killed at random instants and run
// side by side over overlapping gages, every gage is lent exactly when its
// lend row is stored.

#include "Fixtures.h"
#include "MountFixtures.h"
#include "postgres/ServerFixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include <signal.h>
#include <sys/statvfs.h>

namespace {

constexpr qint64 gage_count = 300;
// Checked in by no test's check-in: a check-in of it runs the recovery alone.
constexpr qint64 unrelated_gage = gage_count + 1;
// Failures show their trial; the same seed repeats them.
constexpr unsigned seed = 20261213;
const QString operator_name = QStringLiteral("M. Lindqvist");
const QString checked_in = QStringLiteral("checked in");
const QString already_in = QStringLiteral("already checked in");
const QString pending_said = QStringLiteral("log rows are not written yet");
// The check-in runs thirteen hours east of UTC, the recovery eight hours west
// (POSIX zones: no time zone database needed).
const QByteArray checkin_zone = "CHK-13";
constexpr int checkin_offset_s = 13 * 3600;
const QByteArray recovery_zone = "REC8";
// When the gages were lent, as the gages database holds it.
const QString lent_at = QStringLiteral("2026-11-02 08:15:00");

// Whether main() made the test a mount namespace of its own.
bool own_mounts = false;

// The pairs of stores a check-in writes to.
enum class TPair
{
    RollbackFiles, // both SQLite, rollback journal: one transaction
    WalFiles,      // both SQLite in WAL mode: two transactions
    ServerLog,     // GageMaster in SQLite, Brenmoor on the server
    TwoDatabases,  // two server databases
    OneDatabase,   // both tables in one server database: one transaction
};

bool on_files(TPair pair)
{
    return pair == TPair::RollbackFiles || pair == TPair::WalFiles;
}

bool log_on_server(TPair pair)
{
    return !on_files(pair);
}

bool gages_on_server(TPair pair)
{
    return pair == TPair::TwoDatabases || pair == TPair::OneDatabase;
}

std::vector<qint64> all_gages()
{
    std::vector<qint64> ids(gage_count);
    std::iota(ids.begin(), ids.end(), 1);
    return ids;
}

// Both databases of a pair with every gage out, made once; each trial gets
// them as they were made: files are copied into a folder of its own, server
// tables are put back as they were.
class TStores
{
public:
    explicit TStores(TPair pair) : m_pair(pair)
    {
        if (!on_files(pair)) {
            m_server = std::make_unique<TServerDatabases>(2);
            m_gages = gages_on_server(pair) ? m_server->setting(0) : QString();
            m_log = pair == TPair::OneDatabase ? m_server->setting(0) : m_server->setting(1);
        }
        m_template = std::make_unique<TDataFolderFixture>();
        const QString gages = gages_on_server(pair) ? m_gages : m_template->gages_path();
        const QString log = log_on_server(pair) ? m_log : m_template->checked_path();
        create_gage_databases(gages, log);
        store_exec(gages,
                   QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
                                  " WHERE i < %1) INSERT INTO GageMaster (Gage_ID, GageSN,"
                                  " GageUser, GageDescription, GageType, CheckedOutDate,"
                                  " CheckedOut, Active) SELECT i, 'SN-' || i, 'Holder ' ||"
                                  " (i % 9), 'Outside micrometer', 'Micrometer', '%2', 1, 1"
                                  " FROM n")
                       .arg(unrelated_gage)
                       .arg(lent_at));
        if (pair == TPair::WalFiles) {
            for (const QString &file : {gages, log})
                QCOMPARE(
                    store_exec(file, QStringLiteral("PRAGMA journal_mode=WAL")).value(0).toString(),
                    QStringLiteral("wal"));
        }
    }

    TPair pair() const { return m_pair; }

    // The stores a trial in folder uses, as they were made; the folder's
    // settings name them.
    void fresh(const TDataFolderFixture &folder) const
    {
        settle();
        if (!gages_on_server(m_pair))
            copy(m_template->gages_path(), folder.gages_path());
        if (!log_on_server(m_pair))
            copy(m_template->checked_path(), folder.checked_path());
        if (gages_on_server(m_pair)) {
            store_exec(m_gages, QStringLiteral("UPDATE GageMaster SET CheckedOut = 1, GageUser ="
                                               " 'Holder ' || (Gage_ID % 9), CheckedOutDate = '%1'")
                                    .arg(lent_at));
            clear(m_gages, QStringLiteral("QuenbyOutbox"));
        }
        if (log_on_server(m_pair)) {
            clear(m_log, QStringLiteral("Brenmoor"));
            clear(m_log, QStringLiteral("QuenbyLogged"));
            clear(m_log, QStringLiteral("QuenbyLends"));
        }
        save_database_paths(gages(folder), log(folder));
    }

    // The same, with the gages of the trials in the crib (the recovering
    // station's own gage stays out), for lends.
    void fresh_in_crib(const TDataFolderFixture &folder) const
    {
        fresh(folder);
        store_exec(gages(folder), QStringLiteral("UPDATE GageMaster SET CheckedOut = 0, GageUser ="
                                                 " '', CheckedOutDate = NULL WHERE Gage_ID <= %1")
                                      .arg(gage_count));
    }

    QString gages(const TDataFolderFixture &folder) const
    {
        return gages_on_server(m_pair) ? m_gages : folder.gages_path();
    }
    QString log(const TDataFolderFixture &folder) const
    {
        return log_on_server(m_pair) ? m_log : folder.checked_path();
    }

    // Waits until the server has ended the sessions of killed processes: a
    // COMMIT that went out is then stored, anything else rolled back.
    void settle() const
    {
        if (!m_server)
            return;
        const QString sessions =
            QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname IN ('%1', '%2')"
                           " AND pid <> pg_backend_pid()")
                .arg(m_server->name(0), m_server->name(1));
        for (int i = 0; i < 300; ++i) {
            if (store_exec(server_setting(QStringLiteral("postgres")), sessions).value(0).toInt() ==
                0)
                return;
            QTest::qWait(50);
        }
        qFatal("sessions of killed processes are left on the server");
    }

private:
    static void copy(const QString &from, const QString &to)
    {
        QFile::remove(to);
        if (!QFile::copy(from, to))
            qFatal("cannot copy %s to %s", qPrintable(from), qPrintable(to));
    }
    static void clear(const QString &store, const QString &table)
    {
        if (!store_exec(store, QStringLiteral("SELECT count(*) FROM information_schema.tables"
                                              " WHERE table_name = lower('%1')")
                                   .arg(table))
                 .value(0)
                 .toInt())
            return;
        store_exec(store, QStringLiteral("DELETE FROM ") + table);
    }

    TPair m_pair;
    std::unique_ptr<TServerDatabases> m_server;
    QString m_gages, m_log;
    std::unique_ptr<TDataFolderFixture> m_template;
};

// One run of `quenby-admin checkin`.
struct TRun
{
    bool killed = false;
    int status = -1;
    QString errors;
    // Each line printed: the gage id and what was said of it.
    std::vector<std::pair<qint64, QString>> printed;
    // Lines of no known form; a killed run may have been cut mid-line.
    QStringList unknown;
    // When it ran, as the clock of the test says.
    QDateTime started, ended;
};

QStringList checkin_arguments(const TDataFolderFixture &folder, const QString &user,
                              const std::vector<qint64> &ids)
{
    QStringList arguments{QStringLiteral("--data-folder"), folder.folder(),
                          QStringLiteral("checkin"),       QStringLiteral("--no-notify"),
                          QStringLiteral("--user"),        user};
    for (const qint64 id : ids)
        arguments << QString::number(id);
    return arguments;
}

QStringList checkout_arguments(const TDataFolderFixture &folder, const QString &worker,
                               const std::vector<qint64> &ids)
{
    QStringList arguments{QStringLiteral("--data-folder"), folder.folder(),
                          QStringLiteral("checkout"),      QStringLiteral("--no-notify"),
                          QStringLiteral("--worker"),      worker,
                          QStringLiteral("--user"),        operator_name};
    for (const qint64 id : ids)
        arguments << QString::number(id);
    return arguments;
}

void start(QProcess &process, const QString &program, const QStringList &arguments,
           const QByteArray &zone = checkin_zone)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TZ"), QString::fromLatin1(zone));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        qFatal("cannot start %s", qPrintable(program));
}

TRun finished(QProcess &process, const QDateTime &started)
{
    TRun run;
    if (!process.waitForFinished(90000))
        qFatal("quenby-admin did not finish");
    run.started = started;
    run.ended = QDateTime::currentDateTimeUtc();
    // strace ends as its tracee did, or with 128 + the signal.
    run.killed = process.exitStatus() == QProcess::CrashExit || process.exitCode() == 128 + SIGKILL;
    run.status = process.exitCode();
    run.errors = QString::fromLocal8Bit(process.readAllStandardError());
    // A lend names the serial number too.
    static const QRegularExpression line(
        QStringLiteral("^(-?\\d+) (?:SN-\\d+ )?(checked in|already checked in|not found|lent to "
                       ".*|not lent: .*)$"));
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    for (const QString &text : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch())
            run.printed.emplace_back(match.captured(1).toLongLong(), match.captured(2));
        else
            run.unknown << text;
    }
    return run;
}

TRun check_in(const TDataFolderFixture &folder, const QString &user, const std::vector<qint64> &ids,
              const QByteArray &zone = checkin_zone)
{
    QProcess tool;
    const QDateTime started = QDateTime::currentDateTimeUtc();
    start(tool, QStringLiteral(QUENBY_ADMIN), checkin_arguments(folder, user, ids), zone);
    return finished(tool, started);
}

// Sent SIGKILL after the delay, unless it is over by then.
TRun check_in_killed_after(const TDataFolderFixture &folder, const QString &user,
                           const std::vector<qint64> &ids, std::chrono::microseconds delay)
{
    QProcess tool;
    const QDateTime started = QDateTime::currentDateTimeUtc();
    start(tool, QStringLiteral(QUENBY_ADMIN), checkin_arguments(folder, user, ids));
    std::this_thread::sleep_for(delay);
    tool.kill();
    return finished(tool, started);
}

QStringList traced(const QStringList &strace_options, const QStringList &arguments)
{
    return QStringList{QStringLiteral("-f"), QStringLiteral("-qq")} + strace_options +
           QStringList{QStringLiteral("--"), QStringLiteral(QUENBY_ADMIN)} + arguments;
}

// One step of a check-in's commits: the when-th call of a system call, which
// is answered by a fault ("signal=SIGKILL", "error=EIO") or held
// ("delay_exit=...").
struct TStep
{
    QString syscall;
    int when;
    QString name() const { return QStringLiteral("%1 #%2").arg(syscall).arg(when); }
};

TRun check_in_with(const TDataFolderFixture &folder, const QString &user,
                   const std::vector<qint64> &ids, const TStep &step, const QString &fault)
{
    QProcess tool;
    const QDateTime started = QDateTime::currentDateTimeUtc();
    start(tool, QStringLiteral(STRACE),
          traced({QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-e"),
                  QStringLiteral("inject=%1:%2:when=%3").arg(step.syscall, fault).arg(step.when)},
                 checkin_arguments(folder, user, ids)));
    return finished(tool, started);
}

// The process strace started.
pid_t traced_child(qint64 strace)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(strace));
    if (!children.open(QIODevice::ReadOnly))
        qFatal("strace %lld has no children", strace);
    return pid_t(children.readAll().trimmed().split(' ').value(0).toLongLong());
}

// The steps of a whole check-in of ids: each sync and unlink of SQLite (the
// syncs order a commit's writes, the unlinks of journals are commit points),
// and for each COMMIT sent to a server its sending and the read of its answer.
std::vector<TStep> commit_steps(const TDataFolderFixture &folder, const QString &user,
                                const std::vector<qint64> &ids)
{
    const QString log = folder.folder() + QStringLiteral("strace.log");
    QProcess tool;
    start(tool, QStringLiteral(STRACE),
          traced({QStringLiteral("-o"), log, QStringLiteral("-s"), QStringLiteral("24"),
                  QStringLiteral("-e"), QStringLiteral("trace=fdatasync,unlink,sendto,recvfrom")},
                 checkin_arguments(folder, user, ids)));
    const TRun run = finished(tool, QDateTime::currentDateTimeUtc());
    if (run.killed || run.status != 0)
        qFatal("the traced check-in failed: %s", qPrintable(run.errors));
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no strace log");
    static const QRegularExpression call(QStringLiteral("^(?:\\d+\\s+)?(\\w+)\\("));
    std::map<QString, int> calls;
    std::vector<TStep> steps;
    bool commit_sent = false;
    for (const QByteArray &bytes : file.readAll().split('\n')) {
        const QString line = QString::fromLatin1(bytes);
        const QRegularExpressionMatch match = call.match(line);
        if (!match.hasMatch())
            continue;
        const QString syscall = match.captured(1);
        const int when = ++calls[syscall];
        if (syscall == QLatin1String("fdatasync") || syscall == QLatin1String("unlink")) {
            // Only the files of the stores: not strace's own log.
            if (syscall == QLatin1String("fdatasync") || line.contains(QLatin1String(".mdb")))
                steps.push_back({syscall, when});
        } else if (syscall == QLatin1String("sendto") &&
                   line.contains(QLatin1String("COMMIT\\0"))) {
            steps.push_back({syscall, when});
            commit_sent = true;
        } else if (syscall == QLatin1String("recvfrom") && commit_sent) {
            steps.push_back({syscall, when});
            commit_sent = false;
        }
    }
    QFile::remove(log);
    return steps;
}

// The steps of a check-in of all gages into fresh stores.
std::vector<TStep> whole_run_steps(const TStores &stores)
{
    TDataFolderFixture folder;
    stores.fresh(folder);
    return commit_steps(folder, operator_name, all_gages());
}

// What the stores hold, each read through a connection of its own, as the
// next opener finds them (a hot journal is rolled back by it).
struct TStored
{
    std::set<qint64> released;
    // The operator names of each gage's log rows, in the order written.
    std::map<qint64, QStringList> logged_by;
    std::set<qint64> row_ids;
    // Gages of the outbox: releases whose log rows wait for the log.
    std::set<qint64> noted;
    // Each gage's holder, and the workers of its lend rows in the order written.
    std::map<qint64, QString> holder;
    std::map<qint64, QStringList> lent_to;

    qsizetype log_rows(qint64 id) const
    {
        const auto found = logged_by.find(id);
        return found == logged_by.end() ? 0 : found->second.size();
    }
};

bool has_table(const QString &store, const QString &table)
{
    return store_exec(store, store.startsWith(QLatin1String("postgresql://"))
                                 ? QStringLiteral("SELECT count(*) FROM information_schema.tables"
                                                  " WHERE table_name = lower('%1')")
                                       .arg(table)
                                 : QStringLiteral("SELECT count(*) FROM sqlite_master WHERE"
                                                  " name = '%1'")
                                       .arg(table))
               .value(0)
               .toInt() > 0;
}

TStored read_stored(const TStores &stores, const TDataFolderFixture &folder)
{
    stores.settle();
    TStored stored;
    const QString gages = stores.gages(folder), log = stores.log(folder);
    for (const QVariant &id :
         store_exec(gages, QStringLiteral("SELECT Gage_ID FROM GageMaster WHERE CheckedOut = 0")))
        stored.released.insert(id.toLongLong());
    for (const QVariant &row :
         store_exec(log, QStringLiteral("SELECT ID || '|' || GageID || '|' || GageUser FROM"
                                        " Brenmoor ORDER BY ID"))) {
        const QStringList fields = row.toString().split(QLatin1Char('|'));
        stored.row_ids.insert(fields[0].toLongLong());
        stored.logged_by[fields[1].toLongLong()] << fields[2];
    }
    for (const QVariant &row :
         store_exec(gages, QStringLiteral("SELECT Gage_ID || '|' || GageUser FROM GageMaster")))
        stored.holder[row.toString().section(QLatin1Char('|'), 0, 0).toLongLong()] =
            row.toString().section(QLatin1Char('|'), 1);
    if (has_table(log, QStringLiteral("QuenbyLends"))) {
        for (const QVariant &row :
             store_exec(log, QStringLiteral("SELECT GageID || '|' || Worker FROM QuenbyLends"
                                            " ORDER BY ID")))
            stored.lent_to[row.toString().section(QLatin1Char('|'), 0, 0).toLongLong()]
                << row.toString().section(QLatin1Char('|'), 1);
    }
    if (has_table(gages, QStringLiteral("QuenbyOutbox"))) {
        for (const QVariant &id :
             store_exec(gages, QStringLiteral("SELECT GageID FROM QuenbyOutbox")))
            stored.noted.insert(id.toLongLong());
    }
    return stored;
}

// Every gage is released exactly when it has one more log row than before
// (none before: the gages of a fresh store), and has that one at most.
QString rule_broken(const TStored &stored, const TStored &before = {})
{
    for (qint64 id = 1; id <= unrelated_gage; ++id) {
        const qsizetype rows = stored.log_rows(id) - before.log_rows(id);
        const bool released = stored.released.contains(id);
        if (rows > 1 || rows < 0 || (rows == 1) != released)
            return QStringLiteral("gage %1 is %2 with %3 new log rows")
                .arg(id)
                .arg(released ? QStringLiteral("released") : QStringLiteral("still out"))
                .arg(rows);
    }
    for (const auto &[id, users] : stored.logged_by) {
        if (id < 1 || id > unrelated_gage)
            return QStringLiteral("a log row for gage %1, which does not exist").arg(id);
    }
    return {};
}

// A log row, once stored, stays.
QString removed(const TStored &before, const TStored &after)
{
    for (const qint64 id : before.row_ids) {
        if (!after.row_ids.contains(id))
            return QStringLiteral("log row %1 was removed").arg(id);
    }
    return {};
}

// Every gage of the trials is out exactly when it has a lend row, and then
// with the worker of its one row; with noted: a lent gage may instead wait
// for its row in the outbox (before any recovery).
QString lend_rule_broken(const TStored &stored, bool noted_allowed = false)
{
    for (qint64 id = 1; id <= gage_count; ++id) {
        const auto rows = stored.lent_to.find(id);
        const qsizetype count = rows == stored.lent_to.end() ? 0 : rows->second.size();
        const bool out = !stored.released.contains(id);
        if (count > 1 || (count == 1 && !out))
            return QStringLiteral("gage %1 is %2 with %3 lend rows")
                .arg(id)
                .arg(out ? QStringLiteral("out") : QStringLiteral("in the crib"))
                .arg(count);
        if (out && count == 0 && !(noted_allowed && stored.noted.contains(id)))
            return QStringLiteral("gage %1 is out without a lend row").arg(id);
        if (count == 1 && stored.holder.at(id) != rows->second.constFirst())
            return QStringLiteral("gage %1 is with %2, its lend row says %3")
                .arg(id)
                .arg(stored.holder.at(id), rows->second.constFirst());
    }
    return {};
}

// What a lend run printed against what is stored after it: a gage printed
// as lent is out with that worker; a run that ended by itself printed one
// line per gage, or nothing and why.
QString lend_printed_broken(const TRun &run, const QString &worker, const std::vector<qint64> &ids,
                            const TStored &stored)
{
    const QString lent = QStringLiteral("lent to ") + worker;
    for (const auto &[id, said] : run.printed) {
        if (said == lent && (stored.released.contains(id) || stored.holder.at(id) != worker))
            return QStringLiteral("%1 printed as lent to %2, not stored so").arg(id).arg(worker);
        if (said.startsWith(QLatin1String("not lent: it is out with ")) &&
            stored.released.contains(id))
            return QStringLiteral("%1 printed as out, in the crib").arg(id);
    }
    if (run.killed)
        return {};
    if (!run.unknown.isEmpty())
        return QStringLiteral("unexpected output: ") + run.unknown.join(QLatin1Char('\n'));
    if (run.printed.empty())
        return run.status == 1 && run.errors.contains(QLatin1String("nothing was lent"))
                   ? QString()
                   : QStringLiteral("nothing printed, exit status %1: %2")
                         .arg(run.status)
                         .arg(run.errors);
    if (run.printed.size() != ids.size())
        return QStringLiteral("%1 lines printed for %2 gages")
            .arg(run.printed.size())
            .arg(ids.size());
    for (const qint64 id : ids) {
        if (!stored.released.contains(id) && stored.holder.at(id) == worker &&
            std::none_of(run.printed.begin(), run.printed.end(),
                         [&](const auto &line) { return line.first == id && line.second == lent; }))
            return QStringLiteral("%1 stored as lent to %2, not printed so").arg(id).arg(worker);
    }
    return {};
}

// Where a check-in stopped between its commits, before any recovery: the
// releases commit first, each with its note, so no log row lacks its
// release, and a release without its log row is noted.
QString pending_rule_broken(const TStored &stored, const TStored &before = {})
{
    for (qint64 id = 1; id <= unrelated_gage; ++id) {
        const qsizetype rows = stored.log_rows(id) - before.log_rows(id);
        const bool released = stored.released.contains(id);
        if (rows > 1 || (rows == 1 && !released))
            return QStringLiteral("gage %1 has %2 new log rows, %3")
                .arg(id)
                .arg(rows)
                .arg(released ? QStringLiteral("released") : QStringLiteral("still out"));
        if (released && rows == 0 && !stored.noted.contains(id))
            return QStringLiteral("gage %1 is released without a log row or a note").arg(id);
    }
    return {};
}

// What a run of the operator's check-in of ids printed against what is
// stored after it (before: what was stored when it started). Whatever it
// printed as checked in is stored with that operator's new log row; a run
// that ended by itself also printed everything it stored, one line per id,
// or nothing and why, with the exit status that says which.
QString printed_broken(const TRun &run, const QString &user, const std::vector<qint64> &ids,
                       const TStored &before, const TStored &stored)
{
    const auto new_row_by_user = [&](qint64 id) {
        const qsizetype was = before.log_rows(id);
        return stored.log_rows(id) == was + 1 && stored.logged_by.at(id).constLast() == user;
    };
    std::set<qint64> told_in;
    for (const auto &[id, said] : run.printed) {
        if (said == checked_in) {
            told_in.insert(id);
            if (!stored.released.contains(id) || !new_row_by_user(id))
                return QStringLiteral("%1 printed as checked in by %2, not stored so")
                    .arg(id)
                    .arg(user);
        } else if (said == already_in && !stored.released.contains(id)) {
            return QStringLiteral("%1 printed as already checked in, still out").arg(id);
        }
    }
    if (run.killed)
        return {};
    if (!run.unknown.isEmpty())
        return QStringLiteral("unexpected output: ") + run.unknown.join(QLatin1Char('\n'));
    for (const qint64 id : ids) {
        if (!told_in.contains(id) && stored.log_rows(id) > before.log_rows(id) &&
            stored.logged_by.at(id).constLast() == user)
            return QStringLiteral("%1 stored as checked in by %2, not printed so")
                .arg(id)
                .arg(user);
    }
    if (run.printed.empty()) {
        if (run.status != 1 || !run.errors.contains(QLatin1String("nothing was checked in")))
            return QStringLiteral("nothing printed, exit status %1: %2")
                .arg(run.status)
                .arg(run.errors);
        return {};
    }
    if (run.printed.size() != ids.size())
        return QStringLiteral("%1 lines printed for %2 gages")
            .arg(run.printed.size())
            .arg(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        if (run.printed[i].first != ids[i])
            return QStringLiteral("line %1 is about %2, not %3")
                .arg(i)
                .arg(run.printed[i].first)
                .arg(ids[i]);
    }
    // Releases stored with their rows still to come say so, and fail.
    const bool pending = run.errors.contains(pending_said);
    const int status = told_in.size() == ids.size() && !pending ? 0 : 1;
    if (run.status != status)
        return QStringLiteral("exit status %1 after %2 of %3 checked in: %4")
            .arg(run.status)
            .arg(told_in.size())
            .arg(ids.size())
            .arg(run.errors);
    return {};
}

// The instant a stored date stands for: text is the clock of the station
// that checked in; a server's dates come as seconds since the epoch.
qint64 instant(const QString &text, bool on_server)
{
    if (on_server)
        return qint64(text.toDouble());
    QDateTime wall = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    wall.setOffsetFromUtc(checkin_offset_s);
    return wall.isValid() ? wall.toSecsSinceEpoch() : -1;
}

// The user's log rows carry the time of the run, and the date the gage was
// lent, as the clock of the checking-in station shows them, whoever wrote them.
QString times_broken(const TStores &stores, const TDataFolderFixture &folder, const TRun &run,
                     const QString &user)
{
    const bool server = log_on_server(stores.pair());
    const QString dates =
        server ? QStringLiteral("SELECT EXTRACT(EPOCH FROM CheckInTime) || '|' || "
                                "COALESCE(CAST(EXTRACT(EPOCH FROM CheckedOutDate) AS "
                                "TEXT), '') FROM Brenmoor WHERE GageUser = ?")
               : QStringLiteral("SELECT CheckInTime || '|' || "
                                "COALESCE(CheckedOutDate, '') FROM Brenmoor "
                                "WHERE GageUser = ?");
    // The server's gages hold their date as a point in time (08:15 UTC); the
    // file's as the clock showed it.
    const qint64 lent =
        gages_on_server(stores.pair())
            ? QDateTime::fromString(lent_at + QStringLiteral("Z"), Qt::ISODate).toSecsSinceEpoch()
            : instant(lent_at, false);
    std::set<qint64> times;
    for (const QVariant &row : store_exec(stores.log(folder), dates, {user})) {
        const QStringList fields = row.toString().split(QLatin1Char('|'));
        const qint64 time = instant(fields[0], server);
        times.insert(time);
        if (time < run.started.toSecsSinceEpoch() - 1 || time > run.ended.toSecsSinceEpoch() + 1)
            return QStringLiteral("a row of %1 checked in at %2, not while it ran")
                .arg(user, fields[0]);
        if (instant(fields[1], server) != lent)
            return QStringLiteral("a row of %1 says it was lent at %2").arg(user, fields[1]);
    }
    if (times.size() > 1)
        return QStringLiteral("the rows of %1 carry %2 times").arg(user).arg(times.size());
    return {};
}

// A check-in of another gage, by another operator, at a station in another
// time zone: first of all it finishes what a check-in left between its commits.
QString recovery_broken(const TStores &stores, const TDataFolderFixture &folder,
                        const TStored &before)
{
    const QString user = QStringLiteral("Recovery");
    const TRun run = check_in(folder, user, {unrelated_gage}, recovery_zone);
    const TStored stored = read_stored(stores, folder);
    if (run.killed || run.status != 0)
        return QStringLiteral("the recovering check-in failed: ") + run.errors;
    if (const QString broken = printed_broken(run, user, {unrelated_gage}, before, stored);
        !broken.isEmpty())
        return QStringLiteral("the recovering check-in: ") + broken;
    if (!stored.noted.empty())
        return QStringLiteral("%1 notes left after a recovery").arg(stored.noted.size());
    if (const QString broken = removed(before, stored); !broken.isEmpty())
        return QStringLiteral("the recovery: ") + broken;
    return {};
}

// The same check-in again, once nothing runs: it checks in what is still
// out, and nothing twice.
QString retry_broken(const TStores &stores, const TDataFolderFixture &folder, const TStored &before,
                     const QString &user, const std::vector<qint64> &ids, const TStored &fresh)
{
    const TRun run = check_in(folder, user, ids);
    const TStored after = read_stored(stores, folder);
    if (const QString broken = printed_broken(run, user, ids, before, after); !broken.isEmpty())
        return QStringLiteral("the retry: ") + broken;
    if (const QString broken = removed(before, after); !broken.isEmpty())
        return QStringLiteral("the retry: ") + broken;
    if (const QString broken = rule_broken(after, fresh); !broken.isEmpty())
        return QStringLiteral("after the retry: ") + broken;
    for (size_t i = 0; i < ids.size(); ++i) {
        const QString said = before.released.contains(ids[i]) ? already_in : checked_in;
        if (run.printed.size() != ids.size() || run.printed[i].second != said)
            return QStringLiteral("the retry did not print '%1 %2'").arg(ids[i]).arg(said);
    }
    return {};
}

// What the stores hold after the user's check-in of ids stopped (fresh: what
// they held before it), after the recovery by a station in another time zone
// and after the retry.
QString after_stop_broken(const TStores &stores, const TDataFolderFixture &folder,
                          const TRun &stopped, const QString &user = operator_name,
                          const std::vector<qint64> &ids = all_gages(), const TStored &fresh = {})
{
    const TStored stored = read_stored(stores, folder);
    if (const QString broken = removed(fresh, stored); !broken.isEmpty())
        return broken;
    if (const QString broken = pending_rule_broken(stored, fresh); !broken.isEmpty())
        return QStringLiteral("before the recovery: ") + broken;
    if (const QString broken = recovery_broken(stores, folder, stored); !broken.isEmpty())
        return broken;
    TStored recovered = read_stored(stores, folder);
    // The recovering station's own gage is no part of this check-in.
    recovered.released.erase(unrelated_gage);
    recovered.logged_by.erase(unrelated_gage);
    if (const QString broken = printed_broken(stopped, user, ids, fresh, recovered);
        !broken.isEmpty())
        return broken;
    if (const QString broken = rule_broken(recovered, fresh); !broken.isEmpty())
        return broken;
    if (const QString broken = times_broken(stores, folder, stopped, user); !broken.isEmpty())
        return broken;
    return retry_broken(stores, folder, read_stored(stores, folder), user, ids, fresh);
}

// For each of count processes half of the gages, in an order of its own;
// the halves overlap, so that every gage is asked for by count / 2 of them.
std::vector<std::vector<qint64>> overlapping_halves(int count)
{
    std::mt19937 random(seed);
    std::vector<std::vector<qint64>> asked(static_cast<size_t>(count));
    for (int p = 0; p < count; ++p) {
        for (qint64 id = 1; id <= gage_count; ++id) {
            if ((id + p * gage_count / count) % gage_count < gage_count / 2)
                asked[size_t(p)].push_back(id);
        }
        std::shuffle(asked[size_t(p)].begin(), asked[size_t(p)].end(), random);
    }
    return asked;
}

// count runs of quenby-admin started together, with the arguments of each.
std::vector<TRun> run_at_once(int count, const std::function<QStringList(int)> &arguments)
{
    std::vector<std::unique_ptr<QProcess>> tools;
    for (int p = 0; p < count; ++p)
        tools.push_back(std::make_unique<QProcess>());
    const QDateTime started = QDateTime::currentDateTimeUtc();
    for (int p = 0; p < count; ++p)
        start(*tools[size_t(p)], QStringLiteral(QUENBY_ADMIN), arguments(p));
    std::vector<TRun> runs;
    for (const auto &tool : tools)
        runs.push_back(finished(*tool, started));
    return runs;
}

// Seconds with a fraction, for messages.
QString seconds(std::chrono::microseconds time)
{
    return QString::number(double(time.count()) / 1e6, 'f', 4) + QStringLiteral(" s");
}

// What the mounted file system holds, in bytes.
qint64 used_bytes(const QString &path)
{
    struct statvfs status;
    if (::statvfs(path.toLocal8Bit().constData(), &status) != 0)
        qFatal("statvfs failed");
    return qint64(status.f_blocks - status.f_bfree) * qint64(status.f_frsize);
}

const char *pair_name(TPair pair)
{
    switch (pair) {
    case TPair::RollbackFiles:
        return "rollback files";
    case TPair::WalFiles:
        return "WAL files";
    case TPair::ServerLog:
        return "SQLite gages, server log";
    case TPair::TwoDatabases:
        return "two server databases";
    case TPair::OneDatabase:
        return "one server database";
    }
    return "";
}

const TPair every_pair[] = {TPair::RollbackFiles, TPair::WalFiles, TPair::ServerLog,
                            TPair::TwoDatabases, TPair::OneDatabase};

} // namespace

Q_DECLARE_METATYPE(TPair)

class TestCheckInFaults : public QObject
{
    Q_OBJECT

private slots:
    void killed_at_random_data();
    void killed_at_random();
    void cut_in_commit_data();
    void cut_in_commit();
    void held_between_commits_data();
    void held_between_commits();
    void returned_lent_returned_data();
    void returned_lent_returned();
    void full_disk_data();
    void full_disk();
    void write_access_lost_data();
    void write_access_lost();
    void six_at_once_data();
    void six_at_once();
    void lend_killed_at_random_data();
    void lend_killed_at_random();
    void overlapping_lends_at_once_data();
    void overlapping_lends_at_once();

private:
    const TStores &stores(TPair pair);
    std::pair<std::chrono::microseconds, std::chrono::microseconds> run_times(TPair pair);

    std::map<TPair, std::unique_ptr<TStores>> m_stores;
};

const TStores &TestCheckInFaults::stores(TPair pair)
{
    auto &made = m_stores[pair];
    if (!made)
        made = std::make_unique<TStores>(pair);
    return *made;
}

void TestCheckInFaults::killed_at_random_data()
{
    QTest::addColumn<TPair>("pair");
    for (const TPair pair : every_pair)
        QTest::newRow(pair_name(pair)) << pair;
}

// How long the tool takes to start and check in one gage, and to check in all:
// the instants in between are those of the check-in itself. Medians of three.
std::pair<std::chrono::microseconds, std::chrono::microseconds>
TestCheckInFaults::run_times(TPair pair)
{
    const TStores &made = stores(pair);
    const auto median_run = [&](const std::vector<qint64> &ids) {
        std::vector<std::chrono::microseconds> times;
        for (int round = 0; round < 3; ++round) {
            TDataFolderFixture folder;
            made.fresh(folder);
            QElapsedTimer timer;
            timer.start();
            const TRun run = check_in(folder, operator_name, ids);
            times.emplace_back(timer.nsecsElapsed() / 1000);
            if (run.killed || run.status != 0)
                qFatal("a check-in failed: %s", qPrintable(run.errors));
        }
        std::sort(times.begin(), times.end());
        return times[1];
    };
    return {median_run({1}), median_run(all_gages())};
}

void TestCheckInFaults::killed_at_random()
{
    QFETCH(TPair, pair);
    const TStores &made = stores(pair);
    const auto [start_up, whole] = run_times(pair);
    // From the middle of the start-up to just past the end.
    std::mt19937 random(seed);
    const qint64 earliest = start_up.count() / 2;
    std::uniform_int_distribution<qint64> delays(
        earliest, std::max<qint64>(whole.count() * 21 / 20, earliest + 100000));
    int none = 0, all = 0, some = 0;
    for (int trial = 0; trial < 8; ++trial) {
        const std::chrono::microseconds delay(delays(random));
        TDataFolderFixture folder;
        made.fresh(folder);
        const TRun run = check_in_killed_after(folder, operator_name, all_gages(), delay);
        const size_t released = read_stored(made, folder).released.size();
        (released == 0 ? none : released == size_t(gage_count) ? all : some)++;
        const QString broken = after_stop_broken(made, folder, run);
        QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("trial %1, killed after %2: %3")
                                                  .arg(trial)
                                                  .arg(seconds(delay), broken)));
    }
    qInfo("start-up %s, whole run %s; killed with nothing released %d times, all %d, some %d",
          qPrintable(seconds(start_up)), qPrintable(seconds(whole)), none, all, some);
}

void TestCheckInFaults::cut_in_commit_data()
{
    QTest::addColumn<TPair>("pair");
    QTest::addColumn<QString>("fault");
    // A process is killed there, or the call fails as on a failing disk or
    // a broken connection.
    for (const TPair pair : every_pair) {
        for (const char *fault : {"signal=SIGKILL", "error=EIO"})
            QTest::addRow("%s, %s", pair_name(pair), fault) << pair << QString::fromLatin1(fault);
    }
}

// At each step of a check-in of all gages, in turn; the steps are found by a
// traced whole run first.
void TestCheckInFaults::cut_in_commit()
{
    QFETCH(TPair, pair);
    QFETCH(QString, fault);
    const TStores &made = stores(pair);
    std::vector<TStep> steps = whole_run_steps(made);
    QVERIFY(!steps.empty());
    for (const TStep &step : steps) {
        // libpq waits for the server to close a connection it could not
        // write to: a failed send is a lost server, and only a kill is one.
        if (step.syscall == QLatin1String("sendto") && !fault.startsWith(QLatin1String("signal")))
            continue;
        TDataFolderFixture folder;
        made.fresh(folder);
        const TRun run = check_in_with(folder, operator_name, all_gages(), step, fault);
        const QString where = step.name() + QStringLiteral(": ");
        if (fault.startsWith(QLatin1String("signal")))
            QVERIFY2(run.killed, qPrintable(where + run.errors));
        QVERIFY2(!run.errors.contains(QLatin1Char('\r')), qPrintable(where + run.errors));
        const QString broken = after_stop_broken(made, folder, run);
        QVERIFY2(broken.isEmpty(), qPrintable(where + broken));
    }
}

void TestCheckInFaults::held_between_commits_data()
{
    QTest::addColumn<TPair>("pair");
    QTest::addColumn<bool>("killed");
    for (const TPair pair : every_pair) {
        QTest::addRow("%s, goes on", pair_name(pair)) << pair << false;
        QTest::addRow("%s, killed", pair_name(pair)) << pair << true;
    }
}

// The first station is held at a step of its commits for a while; a second
// station checks in the same gages meanwhile, started at several moments,
// and the first then goes on or is killed where it is held.
void TestCheckInFaults::held_between_commits()
{
    QFETCH(TPair, pair);
    QFETCH(bool, killed);
    const TStores &made = stores(pair);
    std::vector<TStep> steps = whole_run_steps(made);
    // The unlinks are the commit points themselves; the syncs and the
    // answers lie between them. Three of them, spread over the commits, the
    // last among them.
    std::erase_if(steps, [](const TStep &step) {
        return step.syscall == QLatin1String("unlink") || step.syscall == QLatin1String("sendto");
    });
    QVERIFY(!steps.empty());
    std::vector<TStep> held;
    for (size_t i = 0; i < 3; ++i)
        held.push_back(steps[(steps.size() - 1) * (i + 1) / 3]);
    held.erase(std::unique(held.begin(), held.end(),
                           [](const TStep &a, const TStep &b) {
                               return a.syscall == b.syscall && a.when == b.when;
                           }),
               held.end());
    const QString second_user = QStringLiteral("Second station");
    const std::vector<int> moments_ms = killed ? std::vector<int>{300} : std::vector<int>{150, 500};
    for (const TStep &step : held) {
        for (const int moment : moments_ms) {
            TDataFolderFixture folder;
            made.fresh(folder);
            QProcess first, second;
            QDateTime started = QDateTime::currentDateTimeUtc();
            start(first, QStringLiteral(STRACE),
                  traced({QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-e"),
                          QStringLiteral("inject=%1:delay_exit=800000:when=%2")
                              .arg(step.syscall)
                              .arg(step.when)},
                         checkin_arguments(folder, operator_name, all_gages())));
            // The second begins once the first is under way, and waits for
            // whatever it holds.
            QElapsedTimer clock;
            clock.start();
            std::this_thread::sleep_for(std::chrono::milliseconds(moment));
            const QDateTime second_started = QDateTime::currentDateTimeUtc();
            start(second, QStringLiteral(QUENBY_ADMIN),
                  checkin_arguments(folder, second_user, all_gages()), recovery_zone);
            if (killed) {
                std::this_thread::sleep_for(std::chrono::milliseconds(600 - moment / 2));
                // The tool, not strace: a tracer that dies lets its tracee go on.
                QVERIFY(::kill(traced_child(first.processId()), SIGKILL) == 0);
            }
            const TRun first_run = finished(first, started);
            const TRun second_run = finished(second, second_started);
            const QString where =
                QStringLiteral("%1, second station after %2 ms: ").arg(step.name()).arg(moment);
            QVERIFY2(!second_run.killed && (second_run.status == 0 || second_run.status == 1),
                     qPrintable(where + second_run.errors));
            const TStored stored = read_stored(made, folder);
            QVERIFY2(printed_broken(second_run, second_user, all_gages(), {}, stored).isEmpty(),
                     qPrintable(where + QStringLiteral("second: ") +
                                printed_broken(second_run, second_user, all_gages(), {}, stored)));
            // Each gage once, by one station or the other.
            for (qint64 id = 1; id <= gage_count; ++id)
                QVERIFY2(stored.log_rows(id) <= 1,
                         qPrintable(where + QStringLiteral("gage %1 logged %2 times")
                                                .arg(id)
                                                .arg(stored.log_rows(id))));
            const QString broken = after_stop_broken(made, folder, first_run);
            QVERIFY2(broken.isEmpty(), qPrintable(where + broken));
        }
    }
}

void TestCheckInFaults::returned_lent_returned_data()
{
    cut_in_commit_data();
}

// Gages returned, lent again and returned again by the same operator, within
// a second or so: the second return is cut at each step of its commits. The
// first return's rows stay whatever happens, and tell nothing about the second.
void TestCheckInFaults::returned_lent_returned()
{
    QFETCH(TPair, pair);
    QFETCH(QString, fault);
    const TStores &made = stores(pair);
    const std::vector<qint64> ids{5, 6, 7};
    const QString lend = QStringLiteral("UPDATE GageMaster SET CheckedOut = 1, GageUser ="
                                        " 'K. Brennan' WHERE Gage_ID IN (5, 6, 7)");
    std::vector<TStep> steps;
    {
        TDataFolderFixture folder;
        made.fresh(folder);
        QCOMPARE(check_in(folder, operator_name, ids).status, 0);
        store_exec(made.gages(folder), lend);
        steps = commit_steps(folder, operator_name, ids);
    }
    int same_second = 0;
    for (const TStep &step : steps) {
        if (step.syscall == QLatin1String("sendto") && !fault.startsWith(QLatin1String("signal")))
            continue;
        TDataFolderFixture folder;
        made.fresh(folder);
        const TRun first = check_in(folder, operator_name, ids);
        QCOMPARE(first.status, 0);
        store_exec(made.gages(folder), lend);
        const TStored lent = read_stored(made, folder);
        const TRun run = check_in_with(folder, operator_name, ids, step, fault);
        same_second += first.ended.toSecsSinceEpoch() == run.started.toSecsSinceEpoch();
        const QString where = step.name() + QStringLiteral(": ");
        QVERIFY2(!run.errors.contains(QLatin1Char('\r')), qPrintable(where + run.errors));
        const TStored stored = read_stored(made, folder);
        QVERIFY2(removed(lent, stored).isEmpty(), qPrintable(where + removed(lent, stored)));
        QVERIFY2(pending_rule_broken(stored, lent).isEmpty(),
                 qPrintable(where + pending_rule_broken(stored, lent)));
        QVERIFY2(recovery_broken(made, folder, stored).isEmpty(),
                 qPrintable(where + recovery_broken(made, folder, stored)));
        TStored recovered = read_stored(made, folder);
        recovered.released.erase(unrelated_gage);
        recovered.logged_by.erase(unrelated_gage);
        QVERIFY2(rule_broken(recovered, lent).isEmpty(),
                 qPrintable(where + rule_broken(recovered, lent)));
        // Rows it said wait for the log are there once a station wrote them.
        QVERIFY2(printed_broken(run, operator_name, ids, lent, recovered).isEmpty(),
                 qPrintable(where + printed_broken(run, operator_name, ids, lent, recovered)));
    }
    qInfo("%d of %zu second returns began in the second the first ended", same_second,
          steps.size());
}

void TestCheckInFaults::full_disk_data()
{
    QTest::addColumn<TPair>("pair");
    QTest::addColumn<int>("free_kb");
    for (const TPair pair : {TPair::RollbackFiles, TPair::WalFiles, TPair::ServerLog}) {
        for (const int free_kb : {0, 128, 256, 384})
            QTest::addRow("%s, %d KB free", pair_name(pair), free_kb) << pair << free_kb;
    }
}

void TestCheckInFaults::full_disk()
{
    QFETCH(TPair, pair);
    QFETCH(int, free_kb);
    if (!own_mounts)
        QSKIP("no mount namespace of the test's own");
    const TStores &made = stores(pair);
    TDataFolderFixture folder;
    const TMount disk("tmpfs", folder.folder(), "tmpfs", "size=4m");
    QVERIFY(disk.mounted());
    made.fresh(folder);
    const qint64 size = used_bytes(folder.folder()) + qint64(free_kb) * 1024;
    QVERIFY(disk.remount("size=" + QByteArray::number(std::max<qint64>(size, 4096))));

    const TRun run = check_in(folder, operator_name, all_gages());
    QVERIFY2(!run.errors.contains(QLatin1String("no table")), qPrintable(run.errors));
    // Room again for the readers' own files (the WAL index).
    QVERIFY(disk.remount("size=4m"));
    const QString broken = after_stop_broken(made, folder, run);
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
    qInfo("exit status %d, %zu gages printed: %s", run.status, run.printed.size(),
          qPrintable(run.errors.trimmed()));
}

void TestCheckInFaults::write_access_lost_data()
{
    QTest::addColumn<TPair>("pair");
    for (const TPair pair : {TPair::RollbackFiles, TPair::WalFiles, TPair::ServerLog})
        QTest::newRow(pair_name(pair)) << pair;
}

// The folder is made read-only under the running tool by a read-only bind
// mount over it: the files it has open stay writable, any file it opens from
// then on (a journal, the super-journal) is not.
void TestCheckInFaults::write_access_lost()
{
    QFETCH(TPair, pair);
    if (!own_mounts)
        QSKIP("no mount namespace of the test's own");
    const TStores &made = stores(pair);
    const auto [start_up, whole] = run_times(pair);
    std::mt19937 random(seed);
    std::uniform_int_distribution<qint64> delays(start_up.count() * 8 / 10,
                                                 whole.count() * 11 / 10);
    std::map<int, int> statuses;
    for (int trial = 0; trial < 8; ++trial) {
        const std::chrono::microseconds delay(delays(random));
        TDataFolderFixture folder;
        made.fresh(folder);
        QProcess tool;
        const QDateTime started = QDateTime::currentDateTimeUtc();
        start(tool, QStringLiteral(QUENBY_ADMIN),
              checkin_arguments(folder, operator_name, all_gages()));
        std::this_thread::sleep_for(delay);
        TRun run;
        {
            const TReadOnlyMount read_only(folder.folder());
            run = finished(tool, started);
        }
        ++statuses[run.status];
        QVERIFY2(!run.errors.contains(QLatin1String("no table")), qPrintable(run.errors));
        const QString broken = after_stop_broken(made, folder, run);
        QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("trial %1, read-only after %2: %3")
                                                  .arg(trial)
                                                  .arg(seconds(delay), broken)));
    }
    qInfo("exit status 0: %d times, 1: %d times", statuses[0], statuses[1]);
}

void TestCheckInFaults::six_at_once_data()
{
    killed_at_random_data();
}

// Each process checks in half of the gages, in an order of its own, and the
// halves overlap: every gage is asked for by three processes.
void TestCheckInFaults::six_at_once()
{
    QFETCH(TPair, pair);
    constexpr int process_count = 6;
    const TStores &made = stores(pair);
    TDataFolderFixture folder;
    made.fresh(folder);
    const std::vector<std::vector<qint64>> asked = overlapping_halves(process_count);
    QStringList users;
    for (int p = 0; p < process_count; ++p)
        users << QStringLiteral("Station %1").arg(p + 1);
    const std::vector<TRun> runs = run_at_once(
        process_count, [&](int p) { return checkin_arguments(folder, users[p], asked[p]); });

    // A station that waited too long for the log leaves its rows noted (and
    // says so): the next reader writes them.
    const TStored before_recovery = read_stored(made, folder);
    QVERIFY2(pending_rule_broken(before_recovery).isEmpty(),
             qPrintable(pending_rule_broken(before_recovery)));
    QVERIFY2(recovery_broken(made, folder, before_recovery).isEmpty(),
             qPrintable(recovery_broken(made, folder, before_recovery)));
    TStored stored = read_stored(made, folder);
    stored.released.erase(unrelated_gage);
    stored.logged_by.erase(unrelated_gage);
    std::map<qint64, int> told_in;
    for (int p = 0; p < process_count; ++p) {
        QVERIFY2(!runs[p].killed, qPrintable(runs[p].errors));
        const QString broken = printed_broken(runs[p], users[p], asked[p], {}, stored);
        QVERIFY2(broken.isEmpty(), qPrintable(users[p] + QStringLiteral(": ") + broken));
        for (const auto &[id, said] : runs[p].printed)
            told_in[id] += said == checked_in ? 1 : 0;
    }
    QVERIFY2(rule_broken(stored).isEmpty(), qPrintable(rule_broken(stored)));
    for (qint64 id = 1; id <= gage_count; ++id) {
        QVERIFY2(stored.released.contains(id), qPrintable(QString::number(id)));
        QVERIFY2(told_in[id] == 1,
                 qPrintable(
                     QStringLiteral("%1 printed as checked in %2 times").arg(id).arg(told_in[id])));
    }
    QVERIFY(stored.noted.empty());
}

void TestCheckInFaults::lend_killed_at_random_data()
{
    killed_at_random_data();
}

// A lend of every gage killed at an instant between its start and just past
// its end; then a check-in of another gage by a station in another time zone
// finishes what waits, and the lend again lends what is still in the crib.
void TestCheckInFaults::lend_killed_at_random()
{
    QFETCH(TPair, pair);
    const TStores &made = stores(pair);
    const QString worker = QStringLiteral("J. Alvarez");
    const auto lend = [&](const TDataFolderFixture &folder, const QString &to,
                          const std::vector<qint64> &ids,
                          std::optional<std::chrono::microseconds> kill_after) {
        QProcess tool;
        const QDateTime started = QDateTime::currentDateTimeUtc();
        start(tool, QStringLiteral(QUENBY_ADMIN), checkout_arguments(folder, to, ids));
        if (kill_after) {
            std::this_thread::sleep_for(*kill_after);
            tool.kill();
        }
        return finished(tool, started);
    };
    // How long the tool takes to start and lend one gage, and to lend all:
    // the instants in between are those of the lend itself.
    const auto run_time = [&](const std::vector<qint64> &ids) {
        TDataFolderFixture folder;
        made.fresh_in_crib(folder);
        QElapsedTimer timer;
        timer.start();
        const TRun run = lend(folder, worker, ids, std::nullopt);
        if (run.status != 0)
            qFatal("a lend failed: %s", qPrintable(run.errors));
        return timer.nsecsElapsed() / 1000;
    };
    const qint64 start_up = run_time({1}), whole = run_time(all_gages());
    std::mt19937 random(seed);
    std::uniform_int_distribution<qint64> delays(start_up / 2,
                                                 std::max(whole * 21 / 20, start_up / 2 + 100000));
    int none = 0, all = 0, some = 0;
    for (int trial = 0; trial < 6; ++trial) {
        const std::chrono::microseconds delay(delays(random));
        TDataFolderFixture folder;
        made.fresh_in_crib(folder);
        const TRun run = lend(folder, worker, all_gages(), delay);
        const QString at =
            QStringLiteral("trial %1, killed after %2: ").arg(trial).arg(seconds(delay));
        const TStored stopped = read_stored(made, folder);
        QVERIFY2(lend_rule_broken(stopped, true).isEmpty(),
                 qPrintable(at + lend_rule_broken(stopped, true)));
        QVERIFY2(recovery_broken(made, folder, stopped).isEmpty(),
                 qPrintable(at + recovery_broken(made, folder, stopped)));
        const TStored recovered = read_stored(made, folder);
        QVERIFY2(lend_rule_broken(recovered).isEmpty(),
                 qPrintable(at + lend_rule_broken(recovered)));
        QVERIFY2(lend_printed_broken(run, worker, all_gages(), recovered).isEmpty(),
                 qPrintable(at + lend_printed_broken(run, worker, all_gages(), recovered)));
        const size_t out =
            size_t(gage_count) - std::count_if(recovered.released.begin(), recovered.released.end(),
                                               [](qint64 id) { return id <= gage_count; });
        (out == 0 ? none : out == size_t(gage_count) ? all : some)++;
        // Again to another worker, once nothing runs: what is in the crib
        // is lent now, what the stopped lend stored stays.
        const QString next = QStringLiteral("K. Osei");
        const TRun again = lend(folder, next, all_gages(), std::nullopt);
        const TStored after = read_stored(made, folder);
        QVERIFY2(lend_rule_broken(after).isEmpty(), qPrintable(at + lend_rule_broken(after)));
        QVERIFY2(lend_printed_broken(again, next, all_gages(), after).isEmpty(),
                 qPrintable(at + lend_printed_broken(again, next, all_gages(), after)));
        for (qint64 id = 1; id <= gage_count; ++id)
            QVERIFY2(after.holder.at(id) == (recovered.released.contains(id) ? next : worker),
                     qPrintable(at + QString::number(id)));
        for (qint64 id = 1; id <= gage_count; ++id)
            QVERIFY2(!after.released.contains(id), qPrintable(at + QString::number(id)));
    }
    qInfo("start-up %s, whole lend %s; killed with nothing lent %d times, all %d, some %d",
          qPrintable(seconds(std::chrono::microseconds(start_up))),
          qPrintable(seconds(std::chrono::microseconds(whole))), none, all, some);
}

void TestCheckInFaults::overlapping_lends_at_once_data()
{
    killed_at_random_data();
}

// Four stations lend half of the gages each, in orders of their own, to
// workers of their own; every gage is asked for by two. Each gage goes to
// one of them, with one lend row, and the other is told who has it.
void TestCheckInFaults::overlapping_lends_at_once()
{
    QFETCH(TPair, pair);
    constexpr int process_count = 4;
    const TStores &made = stores(pair);
    TDataFolderFixture folder;
    made.fresh_in_crib(folder);
    const std::vector<std::vector<qint64>> asked = overlapping_halves(process_count);
    QStringList workers;
    for (int p = 0; p < process_count; ++p)
        workers << QStringLiteral("Worker %1").arg(p + 1);
    const std::vector<TRun> runs = run_at_once(
        process_count, [&](int p) { return checkout_arguments(folder, workers[p], asked[p]); });

    const TStored before_recovery = read_stored(made, folder);
    QVERIFY2(lend_rule_broken(before_recovery, true).isEmpty(),
             qPrintable(lend_rule_broken(before_recovery, true)));
    QVERIFY2(recovery_broken(made, folder, before_recovery).isEmpty(),
             qPrintable(recovery_broken(made, folder, before_recovery)));
    const TStored stored = read_stored(made, folder);
    QVERIFY2(lend_rule_broken(stored).isEmpty(), qPrintable(lend_rule_broken(stored)));
    std::map<qint64, int> told_lent;
    for (int p = 0; p < process_count; ++p) {
        QVERIFY2(!runs[p].killed, qPrintable(runs[p].errors));
        const QString broken = lend_printed_broken(runs[p], workers[p], asked[p], stored);
        QVERIFY2(broken.isEmpty(), qPrintable(workers[p] + QStringLiteral(": ") + broken));
        for (const auto &[id, said] : runs[p].printed)
            told_lent[id] += said.startsWith(QLatin1String("lent to ")) ? 1 : 0;
    }
    for (qint64 id = 1; id <= gage_count; ++id) {
        QVERIFY2(!stored.released.contains(id), qPrintable(QString::number(id)));
        QVERIFY2(
            told_lent[id] == 1,
            qPrintable(QStringLiteral("%1 printed as lent %2 times").arg(id).arg(told_lent[id])));
    }
    QVERIFY(stored.noted.empty());
}

int main(int argc, char *argv[])
{
    // A mount namespace of the test's own, made while the process has one
    // thread; its mounts reach no other process but the test's children.
    own_mounts = enter_mount_namespace();
    QCoreApplication application(argc, argv);
    TestCheckInFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_checkin_faults.moc"
