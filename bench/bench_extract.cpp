// The "extract1g" case: extracting about 1 GiB in a few thousand files from a ZIP, the raw
// 7-Zip console (`7zz x -y -aoa -o<empty folder>`) against `tessalune-cli extract ... --yes`
// (listing, staging inside the destination, link and path checks, moving into place).
//
// Every run writes into a fresh empty folder; removing the previous output and flushing its
// dirty pages happen outside the clock.

#include "bench/bench_cases.h"
#include "bench/bench_data.h"

#include <QDir>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace {

// A fresh empty destination for one run, with the last run's output gone and flushed.
QString freshDestination(const QString &workDirectory, const QString &name)
{
    const QString path = QDir(workDirectory).filePath(name);
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    QProcess::execute(QStringLiteral("sync"), {});
    return path;
}

int runExtract1g(const bench::BenchContext &context)
{
    const char *label = "extract1g";
    bench::DataSet data;
    QString archive;
    const QString sevenZip = QDir(context.binDirectory).filePath(QStringLiteral("7zz"));
    const QString cli = QDir(context.binDirectory).filePath(QStringLiteral("tessalune-cli"));
    try {
        data = bench::benchmarkData();
        archive = bench::benchmarkZip(data, sevenZip);
    } catch (const std::exception &error) {
        std::printf("%s: %s\n", label, error.what());
        return 1;
    }
    std::printf("%s data: %d files, %.0f MiB; archive %s\n", label, data.files, double(data.bytes) / (1 << 20),
                qPrintable(archive));

    const auto rawCommand = [&](const QString &destination) {
        return QStringList{sevenZip, QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-aoa"), QStringLiteral("-o") + destination,
                           archive};
    };
    const auto ourCommand = [&](const QString &destination) {
        return QStringList{cli, QStringLiteral("extract"), archive, destination, QStringLiteral("--yes")};
    };

    // One warm-up of each, so both meet the archive in the page cache.
    for (int side = 0; side < 2; ++side) {
        const QString destination = freshDestination(context.workDirectory, QStringLiteral("out"));
        const bench::Measurement warm = bench::measure(side == 0 ? rawCommand(destination) : ourCommand(destination));
        if (warm.exitCode != 0) {
            std::printf("%s: warm-up of the %s side failed (exit %d)\n", label, side == 0 ? "raw" : "own", warm.exitCode);
            return 1;
        }
    }

    QList<double> rawWall, oursWall, rawCpu, oursCpu;
    long oursPeak = 0;
    for (int i = 0; i < context.runs; ++i) {
        const bench::Measurement r = bench::measure(rawCommand(freshDestination(context.workDirectory, QStringLiteral("out"))));
        const bench::Measurement o = bench::measure(ourCommand(freshDestination(context.workDirectory, QStringLiteral("out"))));
        if (r.exitCode != 0 || o.exitCode != 0) {
            std::printf("%s: a run failed (raw exit %d, ours exit %d)\n", label, r.exitCode, o.exitCode);
            return 1;
        }
        rawWall << r.wallSeconds;
        oursWall << o.wallSeconds;
        rawCpu << r.cpuSeconds;
        oursCpu << o.cpuSeconds;
        oursPeak = std::max(oursPeak, o.peakRssKiB);
        std::printf("%s run %d: raw %.3f s, ours %.3f s\n", label, i + 1, r.wallSeconds, o.wallSeconds);
        std::fflush(stdout);
    }
    QDir(QDir(context.workDirectory).filePath(QStringLiteral("out"))).removeRecursively();

    const double rawMedian = bench::median(rawWall);
    const double oursMedian = bench::median(oursWall);
    std::printf("%s raw: 7zz x -y -aoa -o<empty> %s\n", label, qPrintable(archive));
    std::printf("%s ours: tessalune-cli extract %s <empty> --yes\n", label, qPrintable(archive));
    std::printf("%s median wall: raw %.3f s, ours %.3f s (of %d runs)\n", label, rawMedian, oursMedian, context.runs);
    std::printf("%s median cpu: raw %.3f s, ours %.3f s (with children)\n", label, bench::median(rawCpu), bench::median(oursCpu));
    std::printf("%s peak RSS ours: %.1f MiB\n", label, oursPeak / 1024.0);
    std::printf("%s ratio=%.2f\n", label, rawMedian > 0 ? oursMedian / rawMedian : 0.0);
    std::fflush(stdout);
    return 0;
}

const bench::Registration registration{"extract1g", "extract ~1 GiB in 3072 files: tessalune-cli extract vs 7zz x", &runExtract1g};

} // namespace
