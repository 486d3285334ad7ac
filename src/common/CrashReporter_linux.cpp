// The crash reporter's view of a Linux system: /proc for the details, POSIX
// signals for the crashes that no exception handler sees.

#include "CrashReporterPlatform.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crash_platform {

namespace {

// Returns an empty array when the file cannot be opened, for example when a process has ended
// before its folder is read. Callers treat empty as nothing found.
QByteArray read_proc_file(const QString &path)
{
    QFile file(path);
    // /proc files report size 0, so read until the end rather than by size.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// "Key:   value kB" lines of /proc/meminfo and /proc/self/status, in MB.
qint64 proc_kilobytes_as_mb(const QByteArray &text, const QByteArray &key)
{
    // Takes the first line that starts with the key and a colon, so "MemTotal" never matches a
    // longer key that merely begins with it.
    for (const QByteArray &line : text.split('\n')) {
        if (!line.startsWith(key + ':'))
            continue;
        // simplified() collapses the run of spaces after the colon, so "MemTotal:   16384000 kB"
        // splits into "16384000" and "kB", giving 16384000 / 1024 = 16000 MB; integer division
        // drops any remainder.
        const QList<QByteArray> parts = line.mid(key.size() + 1).simplified().split(' ');
        // Split always yields at least one part, so an empty or non-numeric value comes out as 0
        // (toLongLong's answer on failure); -1 means only that the key was not found.
        return parts.isEmpty() ? -1 : parts.first().toLongLong() / 1024;
    }
    return -1;
}

} // namespace

// Lists each mapped file of this process once, in the order /proc/self/maps first shows it.
// Anonymous mappings and entries like "[heap]" hold no " /" and are skipped.
QStringList loaded_modules()
{
    QStringList modules;
    const QByteArray maps = read_proc_file(QStringLiteral("/proc/self/maps"));
    for (const QByteArray &line : maps.split('\n')) {
        const qsizetype slash = line.indexOf(" /");
        if (slash < 0)
            continue;
        const QString path = QString::fromLocal8Bit(line.mid(slash + 1));
        // contains() keeps first-seen order, so a library mapped in several segments appears once.
        if (!modules.contains(path))
            modules.append(path);
    }
    return modules;
}

QStringList running_processes()
{
    QStringList processes;
    // Only all-digit names under /proc are process folders; entries such as "self" are filtered
    // out.
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    pids = pids.filter(digits);
    // Sorted by number, because text order would put "100" before "20".
    std::sort(pids.begin(), pids.end(),
              [](const QString &a, const QString &b) { return a.toLongLong() < b.toLongLong(); });
    for (const QString &pid : pids) {
        const QString base = QStringLiteral("/proc/") + pid;
        QByteArray command = read_proc_file(base + QStringLiteral("/cmdline"));
        // cmdline separates arguments with NUL bytes, so replacing them with spaces and trimming
        // the last one gives a readable command line.
        command.replace('\0', ' ');
        command = command.trimmed();
        // Kernel threads have an empty cmdline; their short name from comm is shown in brackets
        // instead.
        if (command.isEmpty())
            command = '[' + read_proc_file(base + QStringLiteral("/comm")).trimmed() + ']';
        // The process may have ended between listing and reading.
        if (command == "[]")
            continue;
        processes.append(pid + QLatin1Char(' ') + QString::fromLocal8Bit(command));
    }
    return processes;
}

// Counts "processor" lines as logical CPUs and keeps the first "model name". Eight processors of
// one model give "8 x <model> (<arch>)", and the count shows as at least 1 even when no processor
// lines are found.
QString cpu_description()
{
    const QByteArray info = read_proc_file(QStringLiteral("/proc/cpuinfo"));
    QString model;
    int count = 0;
    for (const QByteArray &line : info.split('\n')) {
        if (line.startsWith("processor"))
            ++count;
        else if (model.isEmpty() && line.startsWith("model name"))
            model = QString::fromLocal8Bit(line.mid(line.indexOf(':') + 1).trimmed());
    }
    if (model.isEmpty())
        model = QStringLiteral("unknown model");
    return QStringLiteral("%1 x %2 (%3)")
        .arg(qMax(count, 1))
        .arg(model, QSysInfo::currentCpuArchitecture());
}

// Any figure whose key is absent from its file is written as -1.
QString memory_description()
{
    const QByteArray meminfo = read_proc_file(QStringLiteral("/proc/meminfo"));
    const QByteArray status = read_proc_file(QStringLiteral("/proc/self/status"));
    return QStringLiteral("%1 MB available of %2 MB; this process uses %3 MB")
        .arg(proc_kilobytes_as_mb(meminfo, "MemAvailable"))
        .arg(proc_kilobytes_as_mb(meminfo, "MemTotal"))
        .arg(proc_kilobytes_as_mb(status, "VmRSS"));
}

namespace {

// What the handler writes, prepared beforehand. Two slots so that preparing
// again never changes the one a handler may be reading.
struct TFatalReport
{
    // Fixed arrays, so the handler reads them in place with no allocation; copy_bounded cuts
    // longer text to fit.
    char folder[4096];
    char path[4096];
    char heading[1024];
};
// prepare_fatal_report fills the slot that is not active, then switches active_report to it.
TFatalReport fatal_reports[2];
// Stays -1 until the first prepare_fatal_report; until then the handler writes nothing and only
// re-raises.
std::atomic<int> active_report{-1};

// Copies at most size - 1 bytes and always ends with a NUL, so the handler's strlen and open stay
// inside the array. A 5000-byte path into a 4096-byte field keeps its first 4095 bytes.
void copy_bounded(char *target, std::size_t size, const QByteArray &text)
{
    const std::size_t length = std::min(size - 1, static_cast<std::size_t>(text.size()));
    std::memcpy(target, text.constData(), length);
    target[length] = '\0';
}

// Everything below runs inside the signal handler: only async-signal-safe calls.
void write_text(int fd, const char *text)
{
    // Loops because write may take fewer bytes than asked. On an error or a zero return it stops,
    // since nothing can be reported from inside the handler.
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(fd, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

// Builds the digits backwards in a stack buffer, pads them with zeros up to width, then writes
// them reversed. For example, value 7 with width 2 writes "07".
void write_number(int fd, long long value, int width = 1)
{
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    // Negating through unsigned arithmetic keeps the lowest long long value from overflowing.
    unsigned long long rest = negative ? 0ULL - static_cast<unsigned long long>(value)
                                       : static_cast<unsigned long long>(value);
    do {
        digits[n++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest > 0 && n < 23);
    while (n < width && n < 23)
        digits[n++] = '0';
    char text[26];
    int i = 0;
    if (negative)
        text[i++] = '-';
    while (n > 0)
        text[i++] = digits[--n];
    text[i] = '\0';
    write_text(fd, text);
}

// UTC date and time without localtime(), which is not safe here.
void write_utc_time(int fd, std::time_t now)
{
    // Splits seconds since the epoch into whole days and time of day. For example, 90061 gives day
    // 1 and 3661 seconds, written 1970-01-02 01:01:01.
    const long long days = now / 86400;
    const long long seconds = now % 86400;
    // Civil date from a day count (H. Hinnant's algorithm).
    const long long z = days + 719468;
    // Rounds the era down for negative day counts, because integer division truncates toward zero.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // The year is padded to four digits; month, day and time fields are padded to two.
    write_number(fd, year, 4);
    write_text(fd, "-");
    write_number(fd, month, 2);
    write_text(fd, "-");
    write_number(fd, day, 2);
    write_text(fd, " ");
    write_number(fd, seconds / 3600, 2);
    write_text(fd, ":");
    write_number(fd, seconds / 60 % 60, 2);
    write_text(fd, ":");
    write_number(fd, seconds % 60, 2);
    write_text(fd, " UTC");
}

// Names the signals install_fatal_signal_handlers catches; any other number is written as
// "signal".
const char *signal_name(int signal_number)
{
    switch (signal_number) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    default:
        return "signal";
    }
}

extern "C" void on_fatal_signal(int signal_number)
{
    // errno is saved so that the calls below leave it as the interrupted code had it.
    const int saved_errno = errno;
    // The slot is loaded once, so a prepare_fatal_report running meanwhile fills the other slot
    // and cannot mix fields from two reports.
    const int slot = active_report.load();
    if (slot >= 0) {
        const TFatalReport &report = fatal_reports[slot];
        ::mkdir(report.folder, 0755);
        // mkdir creates the report folder if it is missing, and its failure (including when the
        // folder already exists) is ignored, leaving open to decide. O_APPEND adds this report
        // after earlier ones, and O_CREAT makes bugreport.txt on the first crash.
        const int fd = ::open(report.path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            write_text(fd, report.heading);
            write_text(fd, "\ndate/time        : ");
            write_utc_time(fd, std::time(nullptr));
            write_text(fd, "\nerror message    : fatal signal ");
            write_number(fd, signal_number);
            write_text(fd, " (");
            write_text(fd, signal_name(signal_number));
            write_text(fd, ")\n\nstack trace (addr2line -Cfe FILE OFFSET resolves a frame):\n");
            void *frames[128];
            // backtrace_symbols_fd writes the frames straight to the file, avoiding the allocation
            // backtrace_symbols would need.
            const int count = ::backtrace(frames, 128);
            ::backtrace_symbols_fd(frames, count, fd);
            write_text(fd, "\n");
            ::close(fd);
        }
    }
    errno = saved_errno;
    // The handler was reset on entry: the signal now takes its default action.
    ::raise(signal_number);
}

} // namespace

// Writes the slot the handler is not reading, then publishes it with one atomic store. From -1 or
// 1, slot 0 is filled; from 0, slot 1 is filled.
void prepare_fatal_report(const QString &bugreport_path, const QString &heading)
{
    const int slot = active_report.load() == 0 ? 1 : 0;
    TFatalReport &report = fatal_reports[slot];
    // The folder is the path up to its last '/': "/data/x/bugreport.txt" gives "/data/x". Names go
    // through QFile::encodeName, the local 8-bit form that open and mkdir take.
    copy_bounded(
        report.folder, sizeof report.folder,
        QFile::encodeName(bugreport_path.left(bugreport_path.lastIndexOf(QLatin1Char('/')))));
    copy_bounded(report.path, sizeof report.path, QFile::encodeName(bugreport_path));
    copy_bounded(report.heading, sizeof report.heading, heading.toLocal8Bit());
    active_report.store(slot);
}

void install_fatal_signal_handlers()
{
    // backtrace() loads its unwinder on first use; do that now, not in the handler.
    void *warm_up[4];
    ::backtrace(warm_up, 4);

    // A separate stack, so that a stack overflow still gets its report.
    static char alternate_stack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action
    {
    };
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND restores the default action on entry, so the handler's raise ends the process.
    // SA_NODEFER lets that raise be delivered at once instead of being blocked. SA_ONSTACK runs
    // the handler on the alternate stack.
    action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    // Calling this again installs the same handlers over themselves.
    for (const int signal_number : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
        ::sigaction(signal_number, &action, nullptr);
}

} // namespace crash_platform
