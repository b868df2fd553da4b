// The "extracttree" case: extracting a tar shaped like a real source tree (about 12 000 files,
// most of them under 16 KiB, in about 1 500 folders up to eight levels deep, under one top
// folder), the raw `7zz x -y -aoa -o<empty folder>` against `tessalune-cli extract ... --yes`.
// Here the fixed cost per file and per folder counts, not the bytes.
//
// The tar is made once in the temporary folder and kept; every run writes into a fresh empty
// folder, removed and flushed outside the clock.

#include "bench/bench_cases.h"
#include "bench/bench_data.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

// Bump when the shape of the tree changes, so an old cached tar is not reused.
constexpr const char *kVersion = "v1";
constexpr int kFolders = 1500;
constexpr int kFiles = 12000;
constexpr int kMaxDepth = 8; // the top folder counts as the first level

// Source-like text: lines of words, so the sizes and the page cache behave like a real tree.
QByteArray sourceText(bench::Random &random, int size)
{
    static const char *const words[] = {"return ", "const ", "value ",  "folder ", "entry ",    "if (",
                                        ") {\n",   "}\n",    "static ", "void ",   "int ",      "name, ",
                                        "path",    " = ",    ";\n",     "    ",    "// note\n", "archive"};
    QByteArray text;
    text.reserve(size);
    while (text.size() < size)
        text.append(words[random.below(int(sizeof(words) / sizeof(words[0])))]);
    text.truncate(size);
    return text;
}

// The tar, made on first use: a tree written to disk, packed by bsdtar, and removed again.
QString treeTar()
{
    const QString root = QDir::tempPath() + QStringLiteral("/tessalune-bench-tree-") + QString::fromLatin1(kVersion);
    const QString archive = root + QStringLiteral("/source-tree.tar");
    const QString marker = archive + QStringLiteral(".complete");
    if (QFileInfo::exists(marker) && QFileInfo::exists(archive))
        return archive;
    QDir(root).removeRecursively();
    QTextStream(stderr) << "bench: making " << archive << " (once) ...\n";

    static const char *const folderWords[] = {"src",   "include", "lib",    "core", "util",   "test", "docs",
                                              "net",   "io",      "parser", "gui",  "plugin", "data", "impl",
                                              "tools", "common",  "os",     "mem",  "fmt",    "ext"};
    static const char *const endings[] = {".c", ".h", ".cpp", ".py", ".txt", ".md", ".json", ".sh"};
    bench::Random random{20261216};
    struct Folder {
        QString path;
        int depth;
    };
    std::vector<Folder> folders{{QStringLiteral("project-1.0"), 1}};
    while (int(folders.size()) < kFolders) {
        // A parent from the later half more often than not, so the tree grows deep in places.
        const int pick = random.below(2) ? random.below(int(folders.size()))
                                         : int(folders.size()) / 2 + random.below(int(folders.size() + 1) / 2);
        const Folder &parent = folders[std::size_t(pick)];
        if (parent.depth >= kMaxDepth)
            continue;
        const QString name = QString::fromLatin1(folderWords[random.below(int(std::size(folderWords)))])
                             + QStringLiteral("-%1").arg(folders.size());
        folders.push_back({parent.path + QLatin1Char('/') + name, parent.depth + 1});
    }
    const QString tree = root + QStringLiteral("/tree");
    for (const Folder &folder : folders) {
        if (!QDir().mkpath(tree + QLatin1Char('/') + folder.path))
            throw std::runtime_error("cannot create a folder in " + tree.toStdString());
    }
    qint64 bytes = 0;
    for (int n = 0; n < kFiles; ++n) {
        // Nine in ten below 16 KiB, the rest up to 64 KiB.
        const int size = random.below(10) < 9 ? 100 + random.below(16 * 1024 - 100)
                                              : 16 * 1024 + random.below(48 * 1024);
        const Folder &folder = folders[std::size_t(random.below(kFolders))];
        const QString path = QStringLiteral("%1/%2/file-%3%4")
                                 .arg(tree, folder.path)
                                 .arg(n)
                                 .arg(QLatin1String(endings[random.below(int(std::size(endings)))]));
        QFile out(path);
        const QByteArray text = sourceText(random, size);
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
            throw std::runtime_error("cannot write " + path.toStdString());
        bytes += size;
    }
    const int packed = QProcess::execute(
        QStandardPaths::findExecutable(QStringLiteral("bsdtar")),
        {QStringLiteral("-cf"), archive, QStringLiteral("-C"), tree, QStringLiteral("project-1.0")});
    QDir(tree).removeRecursively();
    if (packed != 0)
        throw std::runtime_error("bsdtar could not pack the tree");
    QFile done(marker);
    if (!done.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + marker.toStdString());
    done.write(QByteArray::number(kFiles) + " files " + QByteArray::number(bytes) + " bytes\n");
    return archive;
}

int run(const bench::BenchContext &context)
{
    const char *label = "extracttree";
    QString archive;
    try {
        archive = treeTar();
    } catch (const std::exception &error) {
        std::printf("%s: %s\n", label, error.what());
        return 1;
    }
    std::printf("%s data: %d files in %d folders, tar of %.0f MiB: %s\n", label, kFiles, kFolders,
                QFileInfo(archive).size() / 1048576.0, qPrintable(archive));
    return bench::compareExtraction(label, context, archive);
}

const bench::Registration registration{
    "extracttree", "extract a source-like tree (12 000 files, 1 500 folders) from a tar: tessalune-cli vs 7zz x", &run};

} // namespace
