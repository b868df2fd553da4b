#pragma once
// tessalune-bench: each case makes its own data in a temporary folder, times the raw engine
// command and the project's own operation on it, and prints their medians and ratio. The last
// line of a case is "CASE ratio=X.XX".
//
// Adding a case: write bench/bench_<case>.cpp with a function `int run(const BenchContext &)`
// and register it at namespace scope:
//     static const bench::Registration registration{"extract1g", "extract ~1 GiB vs 7zz x", &run};
// bench_main.cpp runs every registered case, or the ones named on the command line.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace bench {

struct BenchContext {
    QString binDirectory;  // where tessalune-cli and the bundled 7zz live
    QString workDirectory; // a fresh temporary folder for this case, removed afterwards
    int runs = 5;          // timed runs of each command (after one warm-up run)
};

struct BenchCase {
    QString name;
    QString description;
    std::function<int(const BenchContext &)> run; // returns 0 on success
};

std::vector<BenchCase> &registeredCases();

struct Registration {
    Registration(const char *name, const char *description, std::function<int(const BenchContext &)> run)
    {
        registeredCases().push_back({QString::fromLatin1(name), QString::fromLatin1(description), std::move(run)});
    }
};

// One finished run of a command.
struct Measurement {
    double wallSeconds = 0;
    double cpuSeconds = 0; // user + system of the process and the children it waited for
    long peakRssKiB = 0;   // largest resident set of the process or one of its children (see measureThroughProbe)
    int exitCode = -1;
};

// Starts argv[0] with the arguments (no shell) in `workingDirectory`, writes `input` to its
// standard input, reads and discards its standard output (as any consumer of it would) and
// its standard error, and waits for it.
Measurement measure(const QStringList &argv, const QString &workingDirectory = QString(),
                    const QByteArray &input = QByteArray());

// measure(), started through tessalune-peak-probe beside the benchmark so that the peak
// memory is the command's own, not this program's (see bench/peak_probe); without the probe,
// a plain measure() with peakRssKiB -1.
Measurement measureThroughProbe(const QStringList &argv, const QString &workingDirectory, const QByteArray &input,
                                const QString &binDirectory);

double median(QList<double> values);

// One side of a comparison: the command and the folder it runs in.
struct Side {
    QStringList command;
    QString workingDirectory;
};

// Called outside the clock before every single run (warm-ups included); `raw` says which side
// is about to run. Cases use it to start from an empty output each time.
using BeforeRun = std::function<void(bool raw)>;

// Times `raw` and `ours` alternately, context.runs times each after one warm-up of each, and
// prints the figures; `extraReport` may print more lines after the last run, and the last line
// is "<name> ratio=X.XX" (ours / raw, medians of wall time). Returns 0, or 1 when a command failed.
int compare(const QString &name, const BenchContext &context, const Side &raw, const Side &ours,
            const BeforeRun &beforeRun = {}, const std::function<void()> &extraReport = {},
            const QByteArray &input = QByteArray());

// Opens `archive` in the window's root state, headless, and prints the time to its first rows
// (the body of `tessalune-bench --open-in-window ARCHIVE`). Returns the exit code.
int openInWindow(const QString &archive, const QString &binDirectory);
// Runs that in a child and prints "<name> window: ..." with its time and peak memory.
// The window case's child: `tessalune-bench --window-frames [ARCHIVE]` shows the window on the
// offscreen platform and prints "first-frame", then (with an archive) "rows-on-screen N
// worst-gap-ms G" (bench_window_start.cpp). It builds its own QGuiApplication.
int windowFrames(int argc, char **argv, const QString &archive);

int measureWindowOpen(const QString &name, const BenchContext &context, const QString &archive);

} // namespace bench
