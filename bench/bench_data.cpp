/*
 * Builds a reproducible file tree and a ZIP of it under the system's temporary folder, and sets up
 * the timed extraction of an archive by two programs. One seeded generator drives every file size
 * and byte, so the sequence of draws defines the data. Tree and ZIP each get a marker file once
 * they are finished, and later calls reuse what a marker vouches for. The ZIP is packed from the
 * tree, so benchmarkData() has to run before benchmarkZip(). Failures to make either one are
 * thrown as std::runtime_error.
 */
#include "bench/bench_data.h"
#include "bench/bench_cases.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace bench {

namespace {

// Bump when the shape of the data changes, so an old cached tree is not reused.
constexpr const char *kVersion = "v1";
constexpr int kTopFolders = 8;
constexpr int kSubFolders = 6;
constexpr int kFilesPerFolder = 64; // 8 * 6 * 64 = 3072 files
// A target, not an exact total: the sizes are drawn at random around the average of 1073741824 /
// 3072 = 349525 bytes.
constexpr qint64 kTargetBytes = qint64(1) << 30;

// Content in 4 KiB blocks: some random (incompressible), some drawn from a small vocabulary
// of words (compresses well), so that deflate lands near half the size.
void fillFile(Random &random, std::vector<char> &buffer, qint64 size)
{
    static const char *const words[] = {"archive ", "staging ", "folder ", "entry ",  "record ", "value ", "lunar ",
                                        "tessera ", "index ",   "block ",  "report ", "2024 ",   "data ",  "\n"};
    // The caller passes the same buffer for every file, so its capacity is reused; the loop below
    // overwrites all bytes up to size.
    buffer.resize(std::size_t(size));
    for (qint64 offset = 0; offset < size; offset += 4096) {
        const qint64 end = std::min(size, offset + 4096);
        // One draw decides the kind of the whole block: 45 of 100 outcomes give random bytes, the
        // rest text.
        if (random.next() % 100 < 45) {
            for (qint64 i = offset; i < end; i += 8) {
                const quint64 value = random.next();
                // Shifting takes the low byte first whatever the machine's byte order. The second
                // bound cuts the last value short: with size 8195 the third block has 3 bytes, and
                // one draw fills them.
                for (qint64 b = 0; b < 8 && i + b < end; ++b)
                    buffer[std::size_t(i + b)] = char(value >> (8 * b));
            }
        } else {
            qint64 i = offset;
            while (i < end) {
                const char *word = words[random.next() % (sizeof(words) / sizeof(words[0]))];
                // A word that reaches the end of the block is cut there, so text never runs into
                // the next block or past the buffer.
                for (const char *c = word; *c && i < end; ++c)
                    buffer[std::size_t(i++)] = *c;
            }
        }
    }
}

} // namespace

DataSet benchmarkData()
{
    DataSet data;
    data.root = QDir::tempPath() + QStringLiteral("/tessalune-bench-data-") + QString::fromLatin1(kVersion);
    data.tree = data.root + QStringLiteral("/data");
    const QString marker = data.root + QStringLiteral("/complete");
    const int fileCount = kTopFolders * kSubFolders * kFilesPerFolder;
    const qint64 averageSize = kTargetBytes / fileCount;

    // The marker holds the file count and byte total, which saves walking the tree. If it cannot
    // be opened or does not split into two parts, the tree is made again.
    if (QFileInfo::exists(marker)) {
        QFile info(marker);
        if (info.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> parts = info.readAll().trimmed().split(' ');
            if (parts.size() == 2) {
                data.files = parts.at(0).toInt();
                data.bytes = parts.at(1).toLongLong();
                return data;
            }
        }
    }

    // This also drops a cached data.zip and its marker, so a new tree is never paired with an
    // archive of an earlier one.
    QDir(data.root).removeRecursively();
    QTextStream(stderr) << "bench: making the data set in " << data.tree << " (once) ...\n";
    // The fixed seed makes each run draw the same sequence. An added, removed or reordered draw
    // changes everything generated after it, which calls for a new kVersion.
    Random random{20240517};
    std::vector<char> buffer;
    for (int top = 0; top < kTopFolders; ++top) {
        for (int sub = 0; sub < kSubFolders; ++sub) {
            const QString folder = QStringLiteral("%1/dept-%2/project-%3").arg(data.tree).arg(top).arg(sub);
            if (!QDir().mkpath(folder))
                throw std::runtime_error("cannot create " + folder.toStdString());
            for (int n = 0; n < kFilesPerFolder; ++n) {
                // Sizes between 1/8 and 15/8 of the average: a spread of small and large files.
                const qint64 size = averageSize / 8 + qint64(random.next() % quint64(averageSize * 14 / 8));
                fillFile(random, buffer, size);
                const QString path = QStringLiteral("%1/file-%2.dat").arg(folder).arg(n, 3, 10, QLatin1Char('0'));
                QFile out(path);
                if (!out.open(QIODevice::WriteOnly) || out.write(buffer.data(), size) != size)
                    throw std::runtime_error("cannot write " + path.toStdString());
                ++data.files;
                data.bytes += size;
            }
        }
    }
    // Written last: an exception above leaves no marker, so the next call starts over.
    QFile done(marker);
    if (!done.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + marker.toStdString());
    done.write(QByteArray::number(data.files) + ' ' + QByteArray::number(data.bytes) + '\n');
    return data;
}

QString benchmarkZip(const DataSet &data, const QString &sevenZip)
{
    const QString archive = data.root + QStringLiteral("/data.zip");
    const QString marker = archive + QStringLiteral(".complete");
    if (QFileInfo::exists(marker) && QFileInfo::exists(archive))
        return archive;
    // 7-Zip would update an existing archive instead of starting a new one, so a leftover from a
    // cut-off run has to go first.
    QFile::remove(archive);
    QTextStream(stderr) << "bench: packing " << archive << " (once) ...\n";
    QProcess process;
    // Packing from the root with the relative name "data" keeps the temporary folder's path out of
    // the stored names.
    process.setWorkingDirectory(data.root);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(sevenZip, {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("--"), archive,
                             QStringLiteral("data")});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error("7-Zip could not pack the benchmark data");
    // Opening the file for writing creates it, and it stays empty; only its existence is checked.
    QFile done(marker);
    if (!done.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + marker.toStdString());
    return archive;
}

namespace {

// A fresh empty destination for one run, with the last run's output gone and flushed.
void freshDestination(const QString &path)
{
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    // Without this, writing back the previous run's data could slow the next timed run.
    QProcess::execute(QStringLiteral("sync"), {});
}

} // namespace

int compareExtraction(const char *label, const BenchContext &context, const QString &archive)
{
    const QString sevenZip = QDir(context.binDirectory).filePath(QStringLiteral("7zz"));
    const QString cli = QDir(context.binDirectory).filePath(QStringLiteral("tessalune-cli"));
    const QString destination = QDir(context.workDirectory).filePath(QStringLiteral("out"));
    const Side raw{{sevenZip, QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-aoa"),
                    QStringLiteral("-o") + destination, archive},
                   {}};
    const Side ours{{cli, QStringLiteral("extract"), archive, destination, QStringLiteral("--yes")}, {}};
    // Both sides extract to the same destination, so the callback ignores which one is next.
    const int result = compare(QString::fromLatin1(label), context, raw, ours,
                               [&](bool) { freshDestination(destination); });
    QDir(destination).removeRecursively();
    return result;
}

} // namespace bench
