// list1m: listing a ZIP of 1 000 000 entries, `tessalune-cli inspect` against the raw
// `7zz l -slt -ba`, with the peak resident memory of the inspect. The archive (about 100 MiB)
// is written once in the temporary folder and kept for later runs.

#include "bench/bench_cases.h"
#include "bench/bench_zip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

namespace {

constexpr int kEntries = 1000000;
// Bump when the archive's shape changes, so an old cached one is not reused.
constexpr const char *kVersion = "v1";

QString millionZip()
{
    const QString root = QDir::tempPath() + QStringLiteral("/tessalune-bench-list1m-") + QString::fromLatin1(kVersion);
    const QString archive = root + QStringLiteral("/million.zip");
    const QString marker = archive + QStringLiteral(".complete");
    if (QFileInfo::exists(marker) && QFileInfo::exists(archive))
        return archive;
    QDir().mkpath(root);
    QTextStream(stderr) << "bench: writing " << archive << " (once) ...\n";
    // A thousand folders of a thousand small files, as a large photo or log collection.
    QList<QByteArray> names;
    names.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i)
        names.append("set" + QByteArray::number(i / 1000).rightJustified(4, '0') + "/item-"
                     + QByteArray::number(i).rightJustified(7, '0') + ".txt");
    if (!bench::writeStoredZip(archive, names, [](int i) { return QByteArray::number(i) + '\n'; }))
        return QString();
    QFile done(marker);
    if (!done.open(QIODevice::WriteOnly))
        return QString();
    return archive;
}

int run(const bench::BenchContext &context)
{
    const QString archive = millionZip();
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
