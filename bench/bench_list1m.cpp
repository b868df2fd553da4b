// list1m: listing a ZIP of 1 000 000 entries, `tessalune-cli inspect` against the raw
// `7zz l -slt -ba`, with the peak resident memory of the inspect. The archive (about 100 MiB)
// is written once in the temporary folder and kept for later runs.

#include "bench/bench_cases.h"
#include "bench/bench_zip.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

constexpr int kEntries = 1000000;

int run(const bench::BenchContext &context)
{
    const QString archive = bench::millionEntryZip();
    if (archive.isEmpty()) {
        std::printf("list1m: cannot write the archive in %s\n", qPrintable(QDir::tempPath()));
        return 1;
    }
    std::printf("list1m: %d entries, %.1f MiB\n", kEntries, QFile(archive).size() / 1048576.0);
    const QString binary = context.binDirectory + QStringLiteral("/7zz");
    const QString cli = context.binDirectory + QStringLiteral("/tessalune-cli");
    const int result = bench::compare(QStringLiteral("list1m"), context, {{binary, "l", "-slt", "-ba", archive}, {}},
                                      {{cli, "inspect", archive}, {}});
    // The window on the same archive: its peak memory counts against the same limit.
    return bench::measureWindowOpen(QStringLiteral("list1m"), context, archive) == 0 ? result : 1;
}

const bench::Registration registration{"list1m", "inspect of a 1 000 000-entry ZIP vs 7zz l -slt -ba", &run};

} // namespace
