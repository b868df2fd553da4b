// list100k: listing a ZIP of 100 000 entries, `tessalune-cli inspect` against the raw
// `7zz l -slt -ba`; also reports the peak resident memory of the inspect.

#include "bench/bench_cases.h"
#include "bench/bench_zip.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

constexpr int entryCount = 100000;

int run(const bench::BenchContext &context)
{
    // Many small files in a hundred folders.
    QList<QByteArray> names;
    names.reserve(entryCount);
    for (int i = 0; i < entryCount; ++i) {
        names.append(QStringLiteral("folder%1/document-%2.txt")
                         .arg(i / 1000, 3, 10, QLatin1Char('0'))
                         .arg(i, 6, 10, QLatin1Char('0'))
                         .toLatin1());
    }
    const QString archive = QDir(context.workDirectory).filePath(QStringLiteral("many.zip"));
    if (!bench::writeStoredZip(archive, names, [](int i) { return QByteArray::number(i) + '\n'; })) {
        std::printf("list100k: cannot write %s\n", qPrintable(archive));
        return 1;
    }
    std::printf("list100k: %d entries, %.1f MiB\n", entryCount, QFile(archive).size() / 1048576.0);
    const QString binary = context.binDirectory + QStringLiteral("/7zz");
    const QString cli = context.binDirectory + QStringLiteral("/tessalune-cli");
    return bench::compare(QStringLiteral("list100k"), context, {{binary, "l", "-slt", "-ba", archive}, {}},
                          {{cli, "inspect", archive}, {}});
}

const bench::Registration registration{"list100k", "inspect of a 100 000-entry ZIP vs 7zz l -slt -ba", &run};

} // namespace
