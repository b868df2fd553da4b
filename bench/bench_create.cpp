// The "createzip" case: packing the ~1 GiB benchmark tree into a new ZIP at the balanced
// preset, the raw 7-Zip console (`7zz a -tzip -mx=5`, run in the tree's parent folder like the
// engine does) against `tessalune-cli create ... --format zip --preset balanced`.
//
// A ZIP that already exists would be updated by 7-Zip and refused by the engine, so both
// outputs are removed before every run; that, and flushing the previous run's dirty pages,
// happens outside the clock.

#include "bench/bench_cases.h"
#include "bench/bench_data.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace {

void prepareRun(const QStringList &outputs)
{
    for (const QString &output : outputs)
        QFile::remove(output);
    QProcess::execute(QStringLiteral("sync"), {});
}

int runCreateZip(const bench::BenchContext &context)
{
    const char *label = "createzip";
    bench::DataSet data;
    try {
        data = bench::benchmarkData();
    } catch (const std::exception &error) {
        std::printf("%s: %s\n", label, error.what());
        return 1;
    }
    const QString rawOutput = QDir(context.workDirectory).filePath(QStringLiteral("raw.zip"));
    const QString oursOutput = QDir(context.workDirectory).filePath(QStringLiteral("ours.zip"));
    const QStringList raw{QDir(context.binDirectory).filePath(QStringLiteral("7zz")), QStringLiteral("a"),
                          QStringLiteral("-tzip"), QStringLiteral("-mx=5"), rawOutput, QStringLiteral("data")};
    const QStringList ours{QDir(context.binDirectory).filePath(QStringLiteral("tessalune-cli")),
                           QStringLiteral("create"), data.tree, oursOutput, QStringLiteral("--format"),
                           QStringLiteral("zip"), QStringLiteral("--preset"), QStringLiteral("balanced")};
    std::printf("%s data: %d files, %.1f MiB in %s\n", label, data.files, data.bytes / 1048576.0, qPrintable(data.tree));

    const auto once = [&](const QStringList &command) {
        prepareRun({rawOutput, oursOutput});
        // The raw console runs where the engine runs it: in the parent of the packed folder.
        return bench::measure(command, command == raw ? data.root : QString());
    };
    for (const QStringList &command : {raw, ours}) {
        const bench::Measurement warm = once(command);
        if (warm.exitCode != 0) {
            std::printf("%s: '%s' failed (exit %d)\n", label, qPrintable(command.join(' ')), warm.exitCode);
            return 1;
        }
    }
    QList<double> rawWall, oursWall, rawCpu, oursCpu;
    qint64 rawSize = 0, oursSize = 0;
    for (int i = 0; i < context.runs; ++i) {
        const bench::Measurement r = once(raw);
        rawSize = QFileInfo(rawOutput).size();
        const bench::Measurement o = once(ours);
        oursSize = QFileInfo(oursOutput).size();
        if (r.exitCode != 0 || o.exitCode != 0) {
            std::printf("%s: a run failed (raw exit %d, ours exit %d)\n", label, r.exitCode, o.exitCode);
            return 1;
        }
        rawWall << r.wallSeconds;
        oursWall << o.wallSeconds;
        rawCpu << r.cpuSeconds;
        oursCpu << o.cpuSeconds;
        std::printf("%s run %d: raw %.3f s, ours %.3f s\n", label, i + 1, r.wallSeconds, o.wallSeconds);
        std::fflush(stdout);
    }
    prepareRun({rawOutput, oursOutput});
    const double rawMedian = bench::median(rawWall);
    const double oursMedian = bench::median(oursWall);
    std::printf("%s raw: %s (in %s)\n", label, qPrintable(raw.join(' ')), qPrintable(data.root));
    std::printf("%s ours: %s\n", label, qPrintable(ours.join(' ')));
    std::printf("%s archive size: raw %.1f MiB, ours %.1f MiB\n", label, rawSize / 1048576.0, oursSize / 1048576.0);
    std::printf("%s median wall: raw %.3f s, ours %.3f s (of %d runs)\n", label, rawMedian, oursMedian, context.runs);
    std::printf("%s median cpu: raw %.3f s, ours %.3f s (with children)\n", label, bench::median(rawCpu),
                bench::median(oursCpu));
    std::printf("%s ratio=%.2f\n", label, rawMedian > 0 ? oursMedian / rawMedian : 0.0);
    std::fflush(stdout);
    return 0;
}

const bench::Registration registration{"createzip", "create a ZIP of ~1 GiB vs 7zz a -tzip -mx=5", &runCreateZip};

} // namespace
