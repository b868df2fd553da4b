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

// Removes the output the next run writes and flushes the previous run's dirty pages.
void prepareRun(const QString &output)
{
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
    // The raw console runs where the engine runs it: in the parent of the packed folder.
    const bench::Side raw{{QDir(context.binDirectory).filePath(QStringLiteral("7zz")), QStringLiteral("a"),
                           QStringLiteral("-tzip"), QStringLiteral("-mx=5"), rawOutput, QStringLiteral("data")},
                          data.root};
    const bench::Side ours{{QDir(context.binDirectory).filePath(QStringLiteral("tessalune-cli")),
                            QStringLiteral("create"), data.tree, oursOutput, QStringLiteral("--format"),
                            QStringLiteral("zip"), QStringLiteral("--preset"), QStringLiteral("balanced")},
                           {}};
    std::printf("%s data: %d files, %.1f MiB in %s\n", label, data.files, data.bytes / 1048576.0,
                qPrintable(data.tree));
    const int result = bench::compare(
        QString::fromLatin1(label), context, raw, ours, [&](bool isRaw) { prepareRun(isRaw ? rawOutput : oursOutput); },
        [&] {
            std::printf("%s archive size: raw %.1f MiB, ours %.1f MiB\n", label,
                        QFileInfo(rawOutput).size() / 1048576.0, QFileInfo(oursOutput).size() / 1048576.0);
        });
    QFile::remove(rawOutput);
    QFile::remove(oursOutput);
    return result;
}

const bench::Registration registration{"createzip", "create a ZIP of ~1 GiB vs 7zz a -tzip -mx=5", &runCreateZip};

} // namespace
