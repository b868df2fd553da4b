/*
 * Runs programs as child processes, measures their time and memory, and prints how one command
 * compares with another. The comparison goes through a warm-up, alternating timed runs and a final
 * memory run, each ending in the same spawn-and-wait routine. Timed runs start the command
 * directly; the memory run puts a small probe program between, which reports the peak through an
 * extra pipe. The list of cases is kept here too, as the one piece of state shared across the
 * program.
 */
#include "bench/bench_cases.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace bench {

// A static inside the function is built on first use, so code that runs during static
// initialisation finds the list ready whichever file is initialised first.
std::vector<BenchCase> &registeredCases()
{
    static std::vector<BenchCase> cases;
    return cases;
}

namespace {

// measure(), with `reportFd` (when not -1) given to the program as its descriptor 3.
Measurement spawnAndWait(const QStringList &argv, const QString &workingDirectory, const QByteArray &input,
                         int reportFd)
{
    Measurement result;
    int out[2];
    int in[2];
    // Close-on-exec keeps the pipe ends themselves out of the child; only the copies made by dup2
    // below survive. Otherwise the child would hold the write end of its own input and never see
    // it end.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0)
        return result;

    // args points into these byte arrays, so storage has to live until posix_spawn has returned.
    std::vector<QByteArray> storage;
    for (const QString &word : argv)
        storage.push_back(QFile::encodeName(word));
    std::vector<char *> args;
    for (QByteArray &word : storage)
        args.push_back(word.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    // Descriptor 3 matches the "3" that measureThroughProbe() puts on the probe's command line;
    // change both together.
    if (reportFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, reportFd, 3);
    const QByteArray directory = QFile::encodeName(workingDirectory);
    if (!workingDirectory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.constData());

    // Started before the spawn, so creating the process and loading the program count in the wall
    // time.
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    // posix_spawn does not search the PATH, so the first word of a command must be a path. It
    // returns the error number itself instead of setting errno.
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    // From here the parent gives up the child's ends of the pipes. While it still held out[1], the
    // read loop below would never reach end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return result;
    }
    if (!input.isEmpty())
        (void)!::write(in[1], input.constData(), size_t(input.size()));
    ::close(in[1]);

    // The output is read only to be thrown away. Without this a child that prints more than the
    // pipe holds would block and never finish.
    std::vector<char> buffer(1 << 16);
    while (true) {
        const ssize_t got = ::read(out[0], buffer.data(), buffer.size());
        if (got == 0 || (got < 0 && errno != EINTR))
            break;
    }
    ::close(out[0]);

    // wait4 gives the usage of this one child, including descendants it has waited for, so figures
    // from earlier runs do not mix in.
    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.wallSeconds = clock.nsecsElapsed() / 1e9;
    result.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
                        + usage.ru_stime.tv_usec / 1e6;
    // Linux gives this figure in KiB.
    result.peakRssKiB = usage.ru_maxrss;
    // A child killed by a signal has no exit code; -1 makes it fail the callers' tests against 0.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace

Measurement measure(const QStringList &argv, const QString &workingDirectory, const QByteArray &input)
{
    return spawnAndWait(argv, workingDirectory, input, -1);
}

// Runs "probe 3 command..." and reads the peak as decimal text from the report pipe. Wall and CPU
// time then include the probe. A peak of -1 means unknown: no probe, no pipe, or nothing reported.
Measurement measureThroughProbe(const QStringList &argv, const QString &workingDirectory, const QByteArray &input,
                                const QString &binDirectory)
{
    const QString probe = binDirectory + QStringLiteral("/tessalune-peak-probe");
    int report[2];
    if (!QFile::exists(probe) || ::pipe2(report, O_CLOEXEC) != 0) {
        Measurement plain = measure(argv, workingDirectory, input);
        plain.peakRssKiB = -1;
        return plain;
    }
    Measurement run = spawnAndWait(QStringList{probe, QStringLiteral("3")} + argv, workingDirectory, input, report[1]);
    ::close(report[1]);
    // Read after the child has ended, and after the parent's write end is closed, so a probe that
    // wrote nothing gives 0 bytes rather than a hang. The spare byte keeps the text terminated for
    // atol.
    char text[64] = {};
    const ssize_t got = ::read(report[0], text, sizeof text - 1);
    ::close(report[0]);
    run.peakRssKiB = got > 0 ? std::atol(text) : -1;
    return run;
}

// Takes a copy, so sorting leaves the caller's list in run order. For 4, 1, 2, 3 the result is (2
// + 3) / 2 = 2.5.
double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
}

// Returns 1 as soon as a warm-up or timed run fails, before any medians are printed. A failed
// memory run does not change the result.
int compare(const QString &name, const BenchContext &context, const Side &raw, const Side &ours,
            const BeforeRun &beforeRun, const std::function<void()> &extraReport, const QByteArray &input)
{
    const QByteArray label = name.toUtf8();
    // beforeRun is called outside measure(), so its work is not timed.
    const auto runSide = [&](bool isRaw) {
        if (beforeRun)
            beforeRun(isRaw);
        const Side &side = isRaw ? raw : ours;
        return measure(side.command, side.workingDirectory, input);
    };
    // One warm-up of each, so both start with their input in the page cache.
    for (bool isRaw : {true, false}) {
        const Measurement warm = runSide(isRaw);
        if (warm.exitCode != 0) {
            std::printf("%s: '%s' failed (exit %d)\n", label.constData(),
                        qPrintable((isRaw ? raw : ours).command.join(' ')), warm.exitCode);
            return 1;
        }
    }
    QList<double> rawWall, oursWall, rawCpu, oursCpu;
    long oursPeak = 0;
    // The sides take turns, so a slow drift of the machine touches both alike.
    for (int i = 0; i < context.runs; ++i) {
        const Measurement r = runSide(true);
        const Measurement o = runSide(false);
        if (r.exitCode != 0 || o.exitCode != 0) {
            std::printf("%s: a run failed (raw exit %d, ours exit %d)\n", label.constData(), r.exitCode, o.exitCode);
            return 1;
        }
        rawWall << r.wallSeconds;
        oursWall << o.wallSeconds;
        rawCpu << r.cpuSeconds;
        oursCpu << o.cpuSeconds;
        // Kept as a fallback for when the probe run below gives no peak.
        oursPeak = std::max(oursPeak, o.peakRssKiB);
        std::printf("%s run %d: raw %.3f s, ours %.3f s\n", label.constData(), i + 1, r.wallSeconds, o.wallSeconds);
        std::fflush(stdout);
    }
    const double rawMedian = median(rawWall);
    const double oursMedian = median(oursWall);
    for (bool isRaw : {true, false}) {
        const Side &side = isRaw ? raw : ours;
        std::printf(
            "%s %s: %s%s\n", label.constData(), isRaw ? "raw" : "ours", qPrintable(side.command.join(' ')),
            side.workingDirectory.isEmpty() ? "" : qPrintable(QStringLiteral(" (in %1)").arg(side.workingDirectory)));
    }
    std::printf("%s median wall: raw %.3f s, ours %.3f s (of %d runs)\n", label.constData(), rawMedian, oursMedian,
                context.runs);
    std::printf("%s median cpu: raw %.3f s, ours %.3f s (with children)\n", label.constData(), median(rawCpu),
                median(oursCpu));
    // Medians of 0.120 s raw and 0.150 s ours print +30.0 ms here and ratio=1.25 at the end.
    std::printf("%s median difference: %+.1f ms\n", label.constData(), (oursMedian - rawMedian) * 1000);
    // One more run of each side for the memory alone, started through the small probe so that
    // this program's own size does not count (see bench/peak_probe).
    for (bool isRaw : {true, false}) {
        if (beforeRun)
            beforeRun(isRaw);
        const Side &side = isRaw ? raw : ours;
        const Measurement probed = measureThroughProbe(side.command, side.workingDirectory, input,
                                                       context.binDirectory);
        const long peak = probed.exitCode == 0 ? probed.peakRssKiB : -1;
        // Without a probed peak the raw side prints no memory line, and ours keeps the highest
        // value of the timed runs.
        if (peak < 0)
            continue;
        if (isRaw)
            std::printf("%s peak RSS raw: %.1f MiB\n", label.constData(), peak / 1024.0);
        else
            oursPeak = peak;
    }
    std::printf("%s peak RSS ours: %.1f MiB\n", label.constData(), oursPeak / 1024.0);
    if (extraReport)
        extraReport();
    std::printf("%s ratio=%.2f\n", label.constData(), rawMedian > 0 ? oursMedian / rawMedian : 0.0);
    std::fflush(stdout);
    return 0;
}

} // namespace bench
