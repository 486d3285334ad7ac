// Check-ins cut short and check-ins side by side, through the built
// quenby-admin on real SQLite files: killed at random instants and inside each
// commit, on a full disk, with write access lost mid-run, and six at once.
// After each, every gage is released exactly when its log row is stored, and
// what the tool printed is what is stored. Each case runs with both files in
// rollback-journal mode (one transaction over both) and with the gages file
// in WAL mode (two transactions, the note table and the recovery).

#include "Fixtures.h"
#include "MountFixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <thread>

#include <sys/statvfs.h>

namespace {

constexpr qint64 gage_count = 1000;
// Checked in by no test's check-in: a check-in of it runs the recovery alone.
constexpr qint64 unrelated_gage = gage_count + 1;
// Failures show their trial; the same seed repeats them.
constexpr unsigned seed = 20261213;
const QString operator_name = QStringLiteral("M. Lindqvist");
const QString checked_in = QStringLiteral("checked in");
const QString already_in = QStringLiteral("already checked in");

// Whether main() made the test a mount namespace of its own.
bool own_mounts = false;

std::vector<qint64> all_gages()
{
    std::vector<qint64> ids(gage_count);
    std::iota(ids.begin(), ids.end(), 1);
    return ids;
}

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
};

QStringList checkin_arguments(const TDataFolderFixture &store, const QString &user,
                              const std::vector<qint64> &ids)
{
    QStringList arguments{QStringLiteral("--data-folder"), store.folder(),
                          QStringLiteral("checkin"),       QStringLiteral("--no-notify"),
                          QStringLiteral("--user"),        user};
    for (const qint64 id : ids)
        arguments << QString::number(id);
    return arguments;
}

TRun finished(QProcess &process)
{
    TRun run;
    if (!process.waitForFinished(60000))
        qFatal("quenby-admin did not finish");
    run.killed = process.exitStatus() == QProcess::CrashExit;
    run.status = process.exitCode();
    run.errors = QString::fromLocal8Bit(process.readAllStandardError());
    static const QRegularExpression line(
        QStringLiteral("^(-?\\d+) (checked in|already checked in|not found)$"));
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

void start(QProcess &process, const QString &program, const QStringList &arguments)
{
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        qFatal("cannot start %s", qPrintable(program));
}

TRun check_in(const TDataFolderFixture &store, const QString &user, const std::vector<qint64> &ids)
{
    QProcess tool;
    start(tool, QStringLiteral(QUENBY_ADMIN), checkin_arguments(store, user, ids));
    return finished(tool);
}

// Sent SIGKILL after the delay, unless it is over by then.
TRun check_in_killed_after(const TDataFolderFixture &store, std::chrono::microseconds delay)
{
    QProcess tool;
    start(tool, QStringLiteral(QUENBY_ADMIN), checkin_arguments(store, operator_name, all_gages()));
    std::this_thread::sleep_for(delay);
    tool.kill();
    return finished(tool);
}

// Under strace, with the given call of the check-in's process answered by
// the fault: "signal=SIGKILL" or "error=EIO".
TRun check_in_faulted_at(const TDataFolderFixture &store, const QString &syscall,
                         const QString &fault, int when)
{
    QProcess tool;
    start(tool, QStringLiteral(STRACE),
          QStringList{QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                      QStringLiteral("/dev/null"), QStringLiteral("-e"),
                      QStringLiteral("inject=%1:%2:when=%3").arg(syscall, fault).arg(when),
                      QStringLiteral("--"), QStringLiteral(QUENBY_ADMIN)}
              << checkin_arguments(store, operator_name, all_gages()));
    return finished(tool);
}

// How often a whole check-in of all gages makes the call.
int calls_of(const TDataFolderFixture &store, const QString &syscall)
{
    const QString log = store.folder() + QStringLiteral("strace.log");
    QProcess tool;
    start(tool, QStringLiteral(STRACE),
          QStringList{QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), log,
                      QStringLiteral("-e"), QStringLiteral("trace=") + syscall,
                      QStringLiteral("--"), QStringLiteral(QUENBY_ADMIN)}
              << checkin_arguments(store, operator_name, all_gages()));
    const TRun run = finished(tool);
    if (run.killed || run.status != 0)
        qFatal("the traced check-in failed: %s", qPrintable(run.errors));
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no strace log");
    const QRegularExpression call(QStringLiteral("^\\d+\\s+") + syscall + QStringLiteral("\\("),
                                  QRegularExpression::MultilineOption);
    int count = 0;
    for (auto it = call.globalMatch(QString::fromLocal8Bit(file.readAll())); it.hasNext();
         it.next())
        ++count;
    QFile::remove(log);
    return count;
}

// What the files hold, each read through a connection of its own, as the
// next opener finds them (a hot journal is rolled back by it).
struct TStored
{
    std::set<qint64> released;
    // The operator names of each gage's log rows.
    std::map<qint64, QStringList> logged_by;
    // Gages of the note table: log rows of the two-transaction path waiting
    // for their release's commit.
    std::set<qint64> noted;

    qsizetype log_rows(qint64 id) const
    {
        const auto found = logged_by.find(id);
        return found == logged_by.end() ? 0 : found->second.size();
    }
};

TStored read_stored(const TDataFolderFixture &store)
{
    TStored stored;
    for (const QVariant &id : TDataFolderFixture::exec(
             store.gages_path(),
             QStringLiteral("SELECT Gage_ID FROM GageMaster WHERE CheckedOut = 0")))
        stored.released.insert(id.toLongLong());
    for (const QVariant &row : TDataFolderFixture::exec(
             store.checked_path(),
             QStringLiteral("SELECT GageID || '|' || GageUser FROM Brenmoor"))) {
        const QString text = row.toString();
        const qsizetype bar = text.indexOf(QLatin1Char('|'));
        stored.logged_by[text.left(bar).toLongLong()] << text.mid(bar + 1);
    }
    if (!TDataFolderFixture::exec(store.checked_path(),
                                  QStringLiteral("SELECT name FROM sqlite_master"
                                                 " WHERE name = 'QuenbyPendingCheckIn'"))
             .isEmpty()) {
        for (const QVariant &id : TDataFolderFixture::exec(
                 store.checked_path(), QStringLiteral("SELECT GageID FROM QuenbyPendingCheckIn")))
            stored.noted.insert(id.toLongLong());
    }
    return stored;
}

// Every gage is released exactly when it has a log row, and has one at most.
QString rule_broken(const TStored &stored)
{
    for (qint64 id = 1; id <= unrelated_gage; ++id) {
        const qsizetype rows = stored.log_rows(id);
        const bool released = stored.released.contains(id);
        if (rows > 1 || (rows == 1) != released)
            return QStringLiteral("gage %1 is %2 with %3 log rows")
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

// Where the two-transaction path stopped between its commits, before any
// recovery: the log rows commit first, so no release lacks its log row, and a
// log row without its release is noted.
QString pending_rule_broken(const TStored &stored)
{
    for (qint64 id = 1; id <= unrelated_gage; ++id) {
        const qsizetype rows = stored.log_rows(id);
        if (rows > 1 || (stored.released.contains(id) && rows == 0))
            return QStringLiteral("gage %1 has %2 log rows").arg(id).arg(rows);
        if (!stored.released.contains(id) && rows == 1 && !stored.noted.contains(id))
            return QStringLiteral("gage %1 is logged, not released and not noted").arg(id);
    }
    return {};
}

// What a run of the operator's check-in of ids printed against what is
// stored after it (before: what was stored when it started). Whatever it
// printed as checked in is stored with that operator's log row; a run that
// ended by itself also printed everything it stored, one line per id, or
// nothing and why, with the exit status that says which.
QString printed_broken(const TRun &run, const QString &user, const std::vector<qint64> &ids,
                       const TStored &before, const TStored &stored)
{
    std::set<qint64> told_in;
    for (const auto &[id, said] : run.printed) {
        if (said == checked_in) {
            told_in.insert(id);
            if (!stored.released.contains(id) || stored.log_rows(id) != 1 ||
                stored.logged_by.at(id).constFirst() != user)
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
    const auto logged_by_user = [&](const TStored &state, qint64 id) {
        const auto found = state.logged_by.find(id);
        return found != state.logged_by.end() && found->second.contains(user);
    };
    for (const qint64 id : ids) {
        if (!told_in.contains(id) && logged_by_user(stored, id) && !logged_by_user(before, id))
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
    const int status = told_in.size() == ids.size() ? 0 : 1;
    if (run.status != status)
        return QStringLiteral("exit status %1 after %2 of %3 checked in: %4")
            .arg(run.status)
            .arg(told_in.size())
            .arg(ids.size())
            .arg(run.errors);
    return {};
}

// A check-in of another gage, by another operator: first of all it puts
// right what a two-transaction check-in left between its commits.
QString recovery_broken(const TDataFolderFixture &store)
{
    const QString user = QStringLiteral("Recovery");
    const TRun run = check_in(store, user, {unrelated_gage});
    const TStored stored = read_stored(store);
    if (run.killed || run.status != 0)
        return QStringLiteral("the recovering check-in failed: ") + run.errors;
    if (const QString broken = printed_broken(run, user, {unrelated_gage}, {}, stored);
        !broken.isEmpty())
        return QStringLiteral("the recovering check-in: ") + broken;
    if (!stored.noted.empty())
        return QStringLiteral("%1 notes left after a recovery").arg(stored.noted.size());
    return rule_broken(stored);
}

// The same check-in again, once nothing runs: it checks in what is still
// out, and nothing twice.
QString retry_broken(const TDataFolderFixture &store, const TStored &before)
{
    const std::vector<qint64> ids = all_gages();
    const TRun run = check_in(store, operator_name, ids);
    const TStored after = read_stored(store);
    if (const QString broken = printed_broken(run, operator_name, ids, before, after);
        !broken.isEmpty())
        return QStringLiteral("the retry: ") + broken;
    if (const QString broken = rule_broken(after); !broken.isEmpty())
        return QStringLiteral("after the retry: ") + broken;
    for (size_t i = 0; i < ids.size(); ++i) {
        const QString said = before.released.contains(ids[i]) ? already_in : checked_in;
        if (run.printed.size() != ids.size() || run.printed[i].second != said)
            return QStringLiteral("the retry did not print '%1 %2'").arg(ids[i]).arg(said);
    }
    return {};
}

// What the files hold after a check-in of every gage stopped, and after the
// retry. Only a kill may leave something to put right, between the two
// commits of the two-transaction path: the next check-in does it first.
QString after_stop_broken(const TDataFolderFixture &store, bool wal, const TRun &stopped)
{
    TStored stored = read_stored(store);
    if (!stopped.killed) {
        if (const QString broken = rule_broken(stored); !broken.isEmpty())
            return QStringLiteral("once the check-in is over: ") + broken;
    }
    if (wal) {
        if (const QString broken = pending_rule_broken(stored); !broken.isEmpty())
            return QStringLiteral("before the recovery: ") + broken;
        if (const QString broken = recovery_broken(store); !broken.isEmpty())
            return broken;
        stored = read_stored(store);
    }
    if (const QString broken = printed_broken(stopped, operator_name, all_gages(), {}, stored);
        !broken.isEmpty())
        return broken;
    if (const QString broken = rule_broken(stored); !broken.isEmpty())
        return broken;
    return retry_broken(store, stored);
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

} // namespace

class TestCheckInFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killed_at_random_data();
    void killed_at_random();
    void cut_in_commit_data();
    void cut_in_commit();
    void full_disk_data();
    void full_disk();
    void write_access_lost_data();
    void write_access_lost();
    void six_at_once_data();
    void six_at_once();

private:
    void copy_store(bool wal, const TDataFolderFixture &to) const;
    std::pair<std::chrono::microseconds, std::chrono::microseconds> run_times(bool wal) const;

    // Both databases with every gage out, one set per journal mode.
    std::map<bool, std::unique_ptr<TDataFolderFixture>> m_stores;
};

void TestCheckInFaults::initTestCase()
{
    for (const bool wal : {false, true}) {
        auto store = std::make_unique<TDataFolderFixture>();
        store->create_databases();
        TDataFolderFixture::exec(
            store->gages_path(),
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
                           " WHERE i < ?) INSERT INTO GageMaster (Gage_ID, GageSN, GageUser,"
                           " GageDescription, GageType, CheckedOutDate, CheckedOut, Active)"
                           " SELECT i, 'SN-' || i, 'Holder ' || (i % 9), 'Outside micrometer',"
                           " 'Micrometer', '2026-11-02 08:15:00', 1, 1 FROM n"),
            {unrelated_gage});
        if (wal)
            QCOMPARE(TDataFolderFixture::exec(store->gages_path(),
                                              QStringLiteral("PRAGMA journal_mode=WAL"))
                         .value(0)
                         .toString(),
                     QStringLiteral("wal"));
        m_stores[wal] = std::move(store);
    }
}

void TestCheckInFaults::copy_store(bool wal, const TDataFolderFixture &to) const
{
    const TDataFolderFixture &from = *m_stores.at(wal);
    QFile::remove(to.gages_path());
    QFile::remove(to.checked_path());
    if (!QFile::copy(from.gages_path(), to.gages_path()) ||
        !QFile::copy(from.checked_path(), to.checked_path()))
        qFatal("cannot copy the databases to %s", qPrintable(to.folder()));
}

// How long the tool takes to start and check in one gage, and to check in all:
// the instants in between are those of the check-in itself. Medians of three.
std::pair<std::chrono::microseconds, std::chrono::microseconds>
TestCheckInFaults::run_times(bool wal) const
{
    const auto median_run = [&](const std::vector<qint64> &ids) {
        std::vector<std::chrono::microseconds> times;
        for (int round = 0; round < 3; ++round) {
            TDataFolderFixture store;
            copy_store(wal, store);
            QElapsedTimer timer;
            timer.start();
            const TRun run = check_in(store, operator_name, ids);
            times.emplace_back(timer.nsecsElapsed() / 1000);
            if (run.killed || run.status != 0)
                qFatal("a check-in failed: %s", qPrintable(run.errors));
        }
        std::sort(times.begin(), times.end());
        return times[1];
    };
    return {median_run({1}), median_run(all_gages())};
}

void TestCheckInFaults::killed_at_random_data()
{
    QTest::addColumn<bool>("wal");
    QTest::newRow("one transaction") << false;
    QTest::newRow("two transactions") << true;
}

void TestCheckInFaults::killed_at_random()
{
    QFETCH(bool, wal);
    const auto [start_up, whole] = run_times(wal);
    // From late in the start-up to just past the end.
    std::mt19937 random(seed);
    std::uniform_int_distribution<qint64> delays(start_up.count() * 8 / 10,
                                                 whole.count() * 11 / 10);
    int none = 0, all = 0, some = 0;
    for (int trial = 0; trial < 24; ++trial) {
        const std::chrono::microseconds delay(delays(random));
        TDataFolderFixture store;
        copy_store(wal, store);
        const TRun run = check_in_killed_after(store, delay);
        const size_t released = read_stored(store).released.size();
        (released == 0 ? none : released == size_t(gage_count) ? all : some)++;
        const QString broken = after_stop_broken(store, wal, run);
        QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("trial %1, killed after %2: %3")
                                                  .arg(trial)
                                                  .arg(seconds(delay), broken)));
    }
    qInfo("start-up %s, whole run %s; killed with nothing released %d times, all %d, some %d",
          qPrintable(seconds(start_up)), qPrintable(seconds(whole)), none, all, some);
}

void TestCheckInFaults::cut_in_commit_data()
{
    QTest::addColumn<bool>("wal");
    QTest::addColumn<QString>("syscall");
    QTest::addColumn<QString>("fault");
    // The syncs order a commit's writes; the unlinks of the journals (and of
    // the super-journal) are its commit points; the truncations close a WAL.
    // A process is killed there, or the call fails as on a failing disk.
    for (const bool wal : {false, true}) {
        for (const char *syscall : {"fdatasync", "unlink"}) {
            for (const char *fault : {"signal=SIGKILL", "error=EIO"})
                QTest::addRow("%s, %s, %s", wal ? "two transactions" : "one transaction", syscall,
                              fault)
                    << wal << QString::fromLatin1(syscall) << QString::fromLatin1(fault);
        }
    }
    QTest::newRow("two transactions, ftruncate, signal=SIGKILL")
        << true << QStringLiteral("ftruncate") << QStringLiteral("signal=SIGKILL");
}

// At each call of a kind that a check-in of all gages makes, in turn: the
// calls are counted first, and the round after the last runs whole.
void TestCheckInFaults::cut_in_commit()
{
    QFETCH(bool, wal);
    QFETCH(QString, syscall);
    QFETCH(QString, fault);
    int calls = 0;
    {
        TDataFolderFixture store;
        copy_store(wal, store);
        calls = calls_of(store, syscall);
    }
    QVERIFY(calls > 0);
    const bool kills = fault.startsWith(QLatin1String("signal"));
    for (int when = 1; when <= calls + 1; ++when) {
        TDataFolderFixture store;
        copy_store(wal, store);
        const TRun run = check_in_faulted_at(store, syscall, fault, when);
        const QString where = QStringLiteral("call %1 of %2: ").arg(when).arg(calls);
        QVERIFY2(run.killed == (kills && when <= calls), qPrintable(where + run.errors));
        const QString broken = after_stop_broken(store, wal, run);
        QVERIFY2(broken.isEmpty(), qPrintable(where + broken));
    }
}

void TestCheckInFaults::full_disk_data()
{
    QTest::addColumn<bool>("wal");
    QTest::addColumn<int>("free_kb");
    for (const bool wal : {false, true}) {
        for (const int free_kb : {128, 256, 384})
            QTest::addRow("%s, %d KB free", wal ? "two transactions" : "one transaction", free_kb)
                << wal << free_kb;
    }
}

void TestCheckInFaults::full_disk()
{
    QFETCH(bool, wal);
    QFETCH(int, free_kb);
    if (!own_mounts)
        QSKIP("no mount namespace of the test's own");
    TDataFolderFixture store;
    const TMount disk("tmpfs", store.folder(), "tmpfs", "size=4m");
    QVERIFY(disk.mounted());
    copy_store(wal, store);
    const qint64 size = used_bytes(store.folder()) + qint64(free_kb) * 1024;
    QVERIFY(disk.remount("size=" + QByteArray::number(size)));

    const TRun run = check_in(store, operator_name, all_gages());
    // Room again for the readers' own files (the WAL index).
    QVERIFY(disk.remount("size=4m"));
    const QString broken = after_stop_broken(store, wal, run);
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
    qInfo("exit status %d, %zu gages printed: %s", run.status, run.printed.size(),
          qPrintable(run.errors.trimmed()));
}

void TestCheckInFaults::write_access_lost_data()
{
    killed_at_random_data();
}

// The folder is made read-only under the running tool by a read-only bind
// mount over it: the files it has open stay writable, any file it opens from
// then on (a journal, the super-journal) is not.
void TestCheckInFaults::write_access_lost()
{
    QFETCH(bool, wal);
    if (!own_mounts)
        QSKIP("no mount namespace of the test's own");
    const auto [start_up, whole] = run_times(wal);
    std::mt19937 random(seed);
    std::uniform_int_distribution<qint64> delays(start_up.count() * 8 / 10,
                                                 whole.count() * 11 / 10);
    std::map<int, int> statuses;
    for (int trial = 0; trial < 10; ++trial) {
        const std::chrono::microseconds delay(delays(random));
        TDataFolderFixture store;
        copy_store(wal, store);
        QProcess tool;
        start(tool, QStringLiteral(QUENBY_ADMIN),
              checkin_arguments(store, operator_name, all_gages()));
        std::this_thread::sleep_for(delay);
        TRun run;
        {
            const TReadOnlyMount read_only(store.folder());
            run = finished(tool);
        }
        ++statuses[run.status];
        const QString broken = after_stop_broken(store, wal, run);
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
    QFETCH(bool, wal);
    constexpr int process_count = 6;
    TDataFolderFixture store;
    copy_store(wal, store);
    std::mt19937 random(seed);
    std::vector<std::vector<qint64>> asked(process_count);
    QStringList users;
    std::vector<std::unique_ptr<QProcess>> tools;
    for (int p = 0; p < process_count; ++p) {
        for (qint64 id = 1; id <= gage_count; ++id) {
            if ((id + p * gage_count / process_count) % gage_count < gage_count / 2)
                asked[p].push_back(id);
        }
        std::shuffle(asked[p].begin(), asked[p].end(), random);
        users << QStringLiteral("Station %1").arg(p + 1);
        tools.push_back(std::make_unique<QProcess>());
    }
    for (int p = 0; p < process_count; ++p)
        start(*tools[p], QStringLiteral(QUENBY_ADMIN),
              checkin_arguments(store, users[p], asked[p]));
    std::vector<TRun> runs;
    for (const auto &tool : tools)
        runs.push_back(finished(*tool));

    const TStored stored = read_stored(store);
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
