// The "add1g" case: adding one 1 MiB file to a ZIP of about 1 GiB, the raw 7-Zip console
// (`7zz a` on a copy of the archive, which rewrites it through a temporary file of its own)
// against `tessalune-cli add`, which writes the changed copy beside the archive, lists it,
// compares it with the entries expected and renames it over the original.
//
// Both sides start every run from a fresh copy of the same archive; the copy, and flushing the
// previous run's dirty pages, happen outside the clock.

#include "bench/bench_cases.h"
#include "bench/bench_data.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <cstdio>
#include <exception>

namespace {

// The benchmark tree stored without compression, so the archive is the ~1 GiB of the tree;
// made once and kept beside the tree.
QString storedZip(const bench::DataSet &data, const QString &sevenZip)
{
    const QString archive = data.root + QStringLiteral("/data-stored.zip");
    const QString marker = archive + QStringLiteral(".complete");
    if (QFileInfo::exists(marker) && QFileInfo::exists(archive))
        return archive;
    QFile::remove(archive);
    std::fprintf(stderr, "bench: packing %s (once) ...\n", qPrintable(archive));
    QProcess process;
    process.setWorkingDirectory(data.root);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(sevenZip, {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mx=0"),
                             QStringLiteral("--"), archive, QStringLiteral("data")});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error("7-Zip could not pack the benchmark data");
    QFile done(marker);
    if (!done.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + marker.toStdString());
    return archive;
}

void freshCopy(const QString &from, const QString &to)
{
    QFile::remove(to);
    QFile::copy(from, to);
    QProcess::execute(QStringLiteral("sync"), {});
}

int runAdd(const bench::BenchContext &context)
{
    const char *label = "add1g";
    const QString sevenZip = QDir(context.binDirectory).filePath(QStringLiteral("7zz"));
    QString base;
    try {
        base = storedZip(bench::benchmarkData(), sevenZip);
    } catch (const std::exception &error) {
        std::printf("%s: %s\n", label, error.what());
        return 1;
    }
    const QString added = QDir(context.workDirectory).filePath(QStringLiteral("added.bin"));
    {
        QByteArray bytes(1 << 20, Qt::Uninitialized);
        QRandomGenerator(11).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        QFile file(added);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::printf("%s: cannot write %s\n", label, qPrintable(added));
            return 1;
        }
    }
    const QString rawArchive = QDir(context.workDirectory).filePath(QStringLiteral("raw.zip"));
    const QString oursArchive = QDir(context.workDirectory).filePath(QStringLiteral("ours.zip"));
    const bench::Side raw{{sevenZip, QStringLiteral("a"), QStringLiteral("--"), rawArchive, added}, {}};
    const bench::Side ours{{QDir(context.binDirectory).filePath(QStringLiteral("tessalune-cli")), QStringLiteral("add"),
                            oursArchive, added, QStringLiteral("--policy"), QStringLiteral("replace")},
                           {}};
    std::printf("%s archive: %.1f MiB (%s), added file 1 MiB\n", label, QFileInfo(base).size() / 1048576.0,
                qPrintable(base));
    const int result = bench::compare(QString::fromLatin1(label), context, raw, ours,
                                      [&](bool isRaw) { freshCopy(base, isRaw ? rawArchive : oursArchive); });
    QFile::remove(rawArchive);
    QFile::remove(oursArchive);
    return result;
}

const bench::Registration registration{"add1g", "add a 1 MiB file to a ~1 GiB ZIP vs 7zz a on a copy", &runAdd};

} // namespace
