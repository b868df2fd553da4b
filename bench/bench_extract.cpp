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

int runExtract1g(const bench::BenchContext &context)
{
    const char *label = "extract1g";
    bench::DataSet data;
    QString archive;
    const QString sevenZip = QDir(context.binDirectory).filePath(QStringLiteral("7zz"));
    try {
        data = bench::benchmarkData();
        archive = bench::benchmarkZip(data, sevenZip);
    } catch (const std::exception &error) {
        std::printf("%s: %s\n", label, error.what());
        return 1;
    }
    std::printf("%s data: %d files, %.0f MiB; archive %s\n", label, data.files, double(data.bytes) / (1 << 20),
                qPrintable(archive));

    return bench::compareExtraction(label, context, archive);
}

const bench::Registration registration{"extract1g", "extract ~1 GiB in 3072 files: tessalune-cli extract vs 7zz x",
                                       &runExtract1g};

} // namespace
