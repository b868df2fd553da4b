// Every kind of archive the window says it reads, made here by the tools that make them in the
// wild (dpkg-deb, GNU tar, zstd, Python's compressors, bsdtar): listed, tested and extracted
// through the engine. What each shows for its entries, sizes the archive does not record, the
// risks that follow, and the files it writes; the streams no engine here reads fail with their
// own text.

#include "engine/archive_core.h"
#include "l10n/words.h"
#include "tests/support/archive_builder.h"
#include "tests/support/engines.h"
#include "tests/support/task_outcome.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <filesystem>

using namespace tessalune;

using testsupport::ArchiveMember;
using testsupport::buildArchive;
using testsupport::file;
using testsupport::runTool;
using testsupport::settle;
using testsupport::writeFile;

namespace {

namespace fs = std::filesystem;

const QByteArray kRawName("caf\xe9 menu.txt");
constexpr qint64 kSparseSize = 1 << 20;
constexpr qint64 kSparseDataAt = 500000;

// Compresses `input` into `output` with one of Python's compressors: "gzip", "bz2", "xz" or
// "lzma" (the old LZMA format).
void compress(const QString &method, const QString &input, const QString &output)
{
    static const QString script = QStringLiteral(
        "import sys, gzip, bz2, lzma\n"
        "data = open(sys.argv[2], 'rb').read()\n"
        "method = sys.argv[1]\n"
        "packed = {'gzip': lambda: gzip.compress(data), 'bz2': lambda: bz2.compress(data),\n"
        "          'xz': lambda: lzma.compress(data), 'lzma': lambda: lzma.compress(data, format=lzma.FORMAT_ALONE)}"
        "[method]()\n"
        "open(sys.argv[3], 'wb').write(packed)\n");
    runTool(testsupport::python(), {QStringLiteral("-c"), script, method, input, output});
}

QString tarOf(const QString &folder)
{
    return buildArchive(QStringLiteral("tar"), folder + QStringLiteral("/src.tar"),
                        {file("src/a.txt", "alpha"), file("src/b.txt", "beta")});
}

// A Debian package as dpkg-deb builds it: "debian-binary", "control.tar.*", "data.tar.*".
QString makeDeb(const QString &folder)
{
    const QString root = folder + QStringLiteral("/pkg");
    testsupport::writeTree(
        root, {{QStringLiteral("DEBIAN/control"), "Package: tessalune-sample\nVersion: 1.0\nArchitecture: all\n"
                                                  "Maintainer: Sample <sample@example.org>\nDescription: sample\n"},
               {QStringLiteral("usr/share/doc/tessalune-sample/readme.txt"), "hello"}});
    // dpkg-deb wants the control folder readable by all, and the temporary folders are not.
    for (const QString &path : {root, root + QStringLiteral("/DEBIAN")})
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    const QString deb = folder + QStringLiteral("/tessalune-sample_1.0_all.deb");
    runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--root-owner-group"), QStringLiteral("--build"), root, deb});
    return deb;
}

// A file of kSparseSize bytes, "data" at kSparseDataAt and holes elsewhere, in the sparse
// format of pax headers that GNU tar writes by default for sparse files in a pax archive.
QString makeSparseTar(const QString &folder)
{
    const QString source = folder + QStringLiteral("/sparse");
    QDir().mkpath(source);
    QFile big(source + QStringLiteral("/big.bin"));
    if (!big.open(QIODevice::WriteOnly) || !big.resize(kSparseSize) || !big.seek(kSparseDataAt))
        return QString();
    big.write("data");
    big.close();
    const QString tar = folder + QStringLiteral("/sparse.tar");
    runTool(QStringLiteral("tar"),
            {QStringLiteral("--sparse"), QStringLiteral("--format=pax"), QStringLiteral("--sparse-version=1.0"),
             QStringLiteral("-cf"), tar, QStringLiteral("big.bin")},
            source);
    return tar;
}

// The archive of one row, made in `folder`.
QString make(const QString &kind, const QString &folder)
{
    const QString notes = folder + QStringLiteral("/notes.txt");
    writeFile(notes, QByteArray(3000, 'n'));
    if (kind == QLatin1String("deb"))
        return makeDeb(folder);
    if (kind == QLatin1String("tar.bz2") || kind == QLatin1String("tbz") || kind == QLatin1String("txz")
        || kind == QLatin1String("tlz") || kind == QLatin1String("tar in a .gz")) {
        const QString method = kind == QLatin1String("txz")         ? QStringLiteral("xz")
                               : kind == QLatin1String("tlz")       ? QStringLiteral("lzma")
                               : kind.contains(QLatin1String("gz")) ? QStringLiteral("gzip")
                                                                    : QStringLiteral("bz2");
        const QString name = kind == QLatin1String("tar in a .gz") ? QStringLiteral("backup.gz") : "src." + kind;
        compress(method, tarOf(folder), folder + QLatin1Char('/') + name);
        return folder + QLatin1Char('/') + name;
    }
    if (kind == QLatin1String("tzst")) {
        const QString out = folder + QStringLiteral("/src.tzst");
        runTool(testsupport::zstdProgram(), {QStringLiteral("-q"), tarOf(folder), QStringLiteral("-o"), out});
        return out;
    }
    if (kind == QLatin1String("zst with size")) {
        const QString out = folder + QStringLiteral("/notes.txt.zst");
        runTool(testsupport::zstdProgram(), {QStringLiteral("-q"), notes, QStringLiteral("-o"), out});
        return out;
    }
    if (kind == QLatin1String("zst without size")) {
        // Written from a pipe, zstd does not know the size and records none.
        const QString out = folder + QStringLiteral("/notes.txt.zst");
        writeFile(out, runTool(testsupport::zstdProgram(), {QStringLiteral("-q"), QStringLiteral("-c")}, QString(),
                               testsupport::readAll(notes)));
        return out;
    }
    if (kind == QLatin1String("bz2")) {
        compress(QStringLiteral("bz2"), notes, notes + QStringLiteral(".bz2"));
        return notes + QStringLiteral(".bz2");
    }
    if (kind == QLatin1String("prefixed zip")) {
        // A self-extractor: a program stub in front of an ordinary ZIP.
        const QString zip = testsupport::makeZip(
            folder + QStringLiteral("/inner.zip"),
            {{QStringLiteral("setup/a.txt"), "alpha"}, {QStringLiteral("setup/b.txt"), "beta"}});
        QByteArray stub("MZ-but-not-quite");
        for (int i = 0; i < 4096; ++i)
            stub.append(char((i * 7919 + 13) % 251));
        const QString sfx = folder + QStringLiteral("/setup.zip");
        writeFile(sfx, stub + testsupport::readAll(zip));
        return sfx;
    }
    if (kind == QLatin1String("sparse tar"))
        return makeSparseTar(folder);
    if (kind == QLatin1String("name not UTF-8"))
        return buildArchive(QStringLiteral("tar"), folder + QStringLiteral("/menu.tar"), {file(kRawName, "soup")});
    if (kind == QLatin1String(".Z") || kind == QLatin1String(".lz") || kind == QLatin1String(".tar.Z")) {
        const bool lzip = kind == QLatin1String(".lz");
        const bool tar = kind == QLatin1String(".tar.Z");
        const QString out = folder + (tar ? QStringLiteral("/src.tar.Z") : QStringLiteral("/notes.txt") + kind);
        QStringList arguments{lzip ? QStringLiteral("--lzip") : QStringLiteral("-Z")};
        if (!tar)
            arguments << QStringLiteral("--format") << QStringLiteral("raw");
        arguments << QStringLiteral("-cf") << out << QStringLiteral("notes.txt");
        runTool(testsupport::bsdtarProgram(), arguments, folder);
        return out;
    }
    return QString();
}

QStringList described(const ArchiveScan &scan)
{
    QStringList entries;
    for (const ArchiveEntry &entry : scan.entries)
        entries << entry.path + QLatin1Char('|')
                       + (entry.sizeKnown ? QString::number(entry.size) : QStringLiteral("?"));
    return entries;
}

QStringList riskNames(const ArchiveScan &scan)
{
    QStringList names;
    for (const ArchiveRisk risk : scan.risks.values())
        names << riskValueName(risk);
    return names;
}

// The content of the file at `path`, a path as the engine reports it (bytes that are not UTF-8
// included).
QByteArray contentOf(const QString &path)
{
    QByteArray content;
    std::FILE *file = std::fopen(nameBytes(path).constData(), "rb");
    if (!file)
        return content;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        content.append(buffer, qsizetype(got));
    std::fclose(file);
    return content;
}

// Removes `dir` with std::filesystem before QTemporaryDir tries: Qt's removal goes through
// QString paths and cannot name a file whose name is not UTF-8.
auto removedByBytes(const QTemporaryDir &dir)
{
    return qScopeGuard([path = QFile::encodeName(dir.path()).toStdString()] {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    });
}

// Names below `folder` as they are on disk (bytes), relative and sorted, files only.
QList<QByteArray> filesOnDisk(const QString &folder)
{
    QList<QByteArray> files;
    const fs::path root(QFile::encodeName(folder).toStdString());
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files << QByteArray::fromStdString(entry.path().lexically_relative(root).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

class ArchiveFormatsTest : public QObject {
    Q_OBJECT

private slots:
    void eachFormatIsListedTestedAndExtracted_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("entries"); // "path|size", "?" for a size not recorded, "*" any
        QTest::addColumn<QStringList>("risks");
        QTest::addColumn<QList<QByteArray>>("written"); // files on disk below the destination
        const QStringList tarEntries{"src/a.txt|5", "src/b.txt|4"};
        const QList<QByteArray> tarFiles{"src/a.txt", "src/b.txt"};
        // Three top-level names go into a folder named after the package, without ".deb".
        QTest::newRow("deb") << "deb" << QStringList{"debian-binary|4", "control.tar.xz|*", "data.tar.xz|*"}
                             << QStringList()
                             << QList<QByteArray>{"tessalune-sample_1.0_all/control.tar.xz",
                                                  "tessalune-sample_1.0_all/data.tar.xz",
                                                  "tessalune-sample_1.0_all/debian-binary"};
        QTest::newRow("tar.bz2") << "tar.bz2" << tarEntries << QStringList() << tarFiles;
        QTest::newRow("tbz") << "tbz" << tarEntries << QStringList() << tarFiles;
        QTest::newRow("txz") << "txz" << tarEntries << QStringList() << tarFiles;
        QTest::newRow("tzst") << "tzst" << tarEntries << QStringList() << tarFiles;
        QTest::newRow("tlz, the old LZMA format") << "tlz" << tarEntries << QStringList() << tarFiles;
        QTest::newRow("a tar in a stream called .gz") << "tar in a .gz" << tarEntries << QStringList() << tarFiles;
        QTest::newRow("zstd stream with its content size")
            << "zst with size" << QStringList{"notes.txt|3000"} << QStringList() << QList<QByteArray>{"notes.txt"};
        // A size the stream does not record may be anything: the user is asked.
        QTest::newRow("zstd stream without a content size") << "zst without size" << QStringList{"notes.txt|?"}
                                                            << QStringList{"bomb"} << QList<QByteArray>{"notes.txt"};
        QTest::newRow("bzip2 stream") << "bz2" << QStringList{"notes.txt|?"} << QStringList{"bomb"}
                                      << QList<QByteArray>{"notes.txt"};
        QTest::newRow("ZIP behind a self-extractor's bytes")
            << "prefixed zip" << QStringList{"setup/a.txt|5", "setup/b.txt|4"} << QStringList()
            << QList<QByteArray>{"setup/a.txt", "setup/b.txt"};
        QTest::newRow("sparse member in a pax archive")
            << "sparse tar" << QStringList{"big.bin|" + QString::number(kSparseSize)} << QStringList()
            << QList<QByteArray>{"big.bin"};
        QTest::newRow("name that is not UTF-8")
            << "name not UTF-8" << QStringList{"caf\\xE9 menu.txt|4"} << QStringList() << QList<QByteArray>{kRawName};
    }
    void eachFormatIsListedTestedAndExtracted()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, risks);
        QFETCH(QList<QByteArray>, written);
        QTemporaryDir dir;
        const auto removal = removedByBytes(dir);
        const QString archive = make(kind, dir.path());
        QVERIFY2(QFileInfo::exists(archive), qPrintable(kind));

        ArchiveCore core;
        const auto listed = settle(core.inspect(archive, QStringLiteral("auto")));
        QVERIFY2(listed.completed(), qPrintable(listed.failure.value_or(listed.error.value_or(QString()))));
        QStringList shown = described(*listed.value);
        for (qsizetype i = 0; i < shown.size() && i < entries.size(); ++i) {
            shown[i] = shownName(shown[i]);
            if (entries[i].endsWith(QLatin1String("|*")))
                shown[i] = shown[i].section(QLatin1Char('|'), 0, 0) + QStringLiteral("|*");
        }
        QCOMPARE(shown, entries);
        QCOMPARE(riskNames(*listed.value), risks);

        const auto tested = settle(core.test(archive, std::nullopt));
        QVERIFY2(tested.completed(), qPrintable(tested.failure.value_or(tested.error.value_or(QString()))));

        const QString destination = dir.filePath(QStringLiteral("out"));
        const auto extracted = settle(
            core.extract({.archivePath = archive, .destinationRoot = destination, .scan = *listed.value}));
        QVERIFY2(extracted.completed(), qPrintable(extracted.failure.value_or(extracted.error.value_or(QString()))));
        QCOMPARE(filesOnDisk(destination), written);
        // What the extraction says it wrote is what is on disk, byte for byte.
        QList<QByteArray> reported;
        for (const QString &path : *extracted.value)
            reported << nameBytes(QDir(destination).relativeFilePath(path));
        std::sort(reported.begin(), reported.end());
        QCOMPARE(reported, written);
        QCOMPARE(testsupport::leftovers(destination, QStringLiteral(".tessalune-archive-")), QStringList());
        QCOMPARE(testsupport::leftovers(QDir::tempPath(), QStringLiteral("tessalune-tar-")), QStringList());

        if (kind == QLatin1String("sparse tar")) {
            QFile big(destination + QStringLiteral("/big.bin"));
            QVERIFY(big.open(QIODevice::ReadOnly));
            QCOMPARE(big.size(), kSparseSize);
            QVERIFY(big.seek(kSparseDataAt));
            QCOMPARE(big.read(4), QByteArray("data"));
        }
    }

    // The entry whose name is not UTF-8 is selected by the name the listing gave it, and that
    // file alone is written, under its own bytes.
    void anEntryNamedInBytesCanBeSelected()
    {
        QTemporaryDir dir;
        const auto removal = removedByBytes(dir);
        const QString archive = buildArchive(
            QStringLiteral("tar"), dir.filePath(QStringLiteral("menu.tar")),
            {file(kRawName, "soup"), file("d\xfc/inner.txt", "in"), file("plain.txt", "plain")});
        ArchiveCore core;
        const auto listed = settle(core.inspect(archive, QStringLiteral("auto")));
        QVERIFY(listed.completed());
        const QStringList selections{nameFromBytes(kRawName), nameFromBytes("d\xfc")};
        const QList<QList<QByteArray>> expected{{kRawName}, {"d\xfc/inner.txt"}};
        const QList<QByteArray> contents{"soup", "in"};
        for (qsizetype i = 0; i < selections.size(); ++i) {
            const QString destination = dir.filePath(QStringLiteral("out%1").arg(i));
            const auto extracted = settle(core.extract({.archivePath = archive,
                                                        .destinationRoot = destination,
                                                        .scan = *listed.value,
                                                        .selection = {selections.at(i)}}));
            QVERIFY2(extracted.completed(),
                     qPrintable(extracted.failure.value_or(extracted.error.value_or(QString()))));
            QCOMPARE(filesOnDisk(destination), expected.at(i));
            QCOMPARE(extracted.value->size(), 1);
            QCOMPARE(contentOf(extracted.value->first()), contents.at(i));
        }
    }

    // compress (.Z) and lzip (.lz) streams: a text of their own in every language, for listing,
    // testing and extracting alike, never "empty" or the engine's words.
    void streamsNoEngineReadsSaySo_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow(".Z") << ".Z";
        QTest::newRow(".tar.Z") << ".tar.Z";
        QTest::newRow(".lz") << ".lz";
    }
    void streamsNoEngineReadsSaySo()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString archive = make(kind, dir.path());
        QVERIFY(QFileInfo::exists(archive));
        ArchiveCore core;
        const auto listed = settle(core.inspect(archive, QStringLiteral("auto")));
        QCOMPARE(listed.failureKind, std::optional(ArchiveFailure::Kind::unsupportedCompression));
        const auto tested = settle(core.test(archive, std::nullopt));
        QCOMPARE(tested.failureKind, std::optional(ArchiveFailure::Kind::unsupportedCompression));
        const auto extracted = settle(
            core.extract({.archivePath = archive, .destinationRoot = dir.filePath(QStringLiteral("out"))}));
        QCOMPARE(extracted.failureKind, std::optional(ArchiveFailure::Kind::unsupportedCompression));
        const ArchiveFailure failure(ArchiveFailure::Kind::unsupportedCompression, *listed.failure);
        QCOMPARE(
            Words("de").failure(failure),
            QStringLiteral("Mit compress (.Z) oder lzip (.lz) komprimierte Dateien können nicht geöffnet werden."));
    }
};

TESSALUNE_TEST_MAIN(ArchiveFormatsTest)
#include "test_archive_formats.moc"
