// Compressed tar streams: which names count, listing through the unpacked payload, that an
// unpack leaves room on the temporary file system, and that no "tessalune-tar-" folder
// outlives the operation, whether it succeeds, fails or is cancelled.

#include "engine/rules/formats.h"
#include "engine/tar_streams.h"
#include "engine/programs/runner.h"
#include "engine/archive_core.h"
#include "engine/programs/seven_zip.h"
#include "engine/rules/free_space.h"
#include "engine/support/test_hooks.h"
#include "engine/programs/zstd.h"
#include "l10n/words.h"
#include "tests/support/engines.h"
#include "tests/support/task_outcome.h"
#include "tests/support/test_files.h"
#include "tests/support/test_environment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <limits>

using namespace tessalune;

using testsupport::bsdtarProgram;
using testsupport::runProgram;
using testsupport::settle;
using testsupport::sevenZipProgram;
using testsupport::writeFile;
using testsupport::zstdProgram;

namespace {

constexpr qint64 GiB = qint64(1) << 30;
constexpr qint64 MiB = qint64(1) << 20;

QStringList leftoverFolders()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("tessalune-tar-*")}, QDir::Dirs | QDir::Hidden);
}

// Bytes the engine has written so far into "tessalune-tar-" folders.
qint64 bytesBeingUnpacked()
{
    qint64 total = 0;
    for (const QString &folder : leftoverFolders()) {
        QDirIterator it(QDir(QDir::tempPath()).filePath(folder), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            total += it.fileInfo().size();
        }
    }
    return total;
}

// A file system of a chosen size for the unpack: what the engine writes into "tessalune-tar-"
// folders is taken off its free space. Installed as the engine's free-space hook.
struct FakeDisk {
    qint64 total = 0;
    qint64 free = 0;
    bool askedWhileUnpacking = false; // asked while a "tessalune-tar-" folder existed
    qint64 mostWritten = 0;

    void install()
    {
        test_hooks::freeSpace = [this](const QString &) {
            askedWhileUnpacking = askedWhileUnpacking || !leftoverFolders().isEmpty();
            const qint64 written = bytesBeingUnpacked();
            mostWritten = std::max(mostWritten, written);
            return tar_streams::FreeSpace{free - written, total};
        };
    }
};

// Runs `program` with `input` on standard input and `output` as standard output.
bool filter(const QString &program, const QStringList &arguments, const QString &input, const QString &output)
{
    QProcess process;
    process.setStandardInputFile(input);
    process.setStandardOutputFile(output);
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The first block of a tar holding one file of `size` bytes: zeros after it read as that file,
// so a stream of them is a tar stream by what it holds.
QByteArray tarHeader(qint64 size)
{
    QByteArray block(512, '\0');
    block.replace(0, 5, "zeros");
    block.replace(100, 8, QByteArray("0000644\0", 8));
    block.replace(124, 12, QByteArray::number(size, 8).rightJustified(11, '0') + '\0');
    block.replace(136, 12, QByteArray("00000000000\0", 12));
    block[156] = '0';
    block.replace(257, 8,
                  QByteArray("ustar\0"
                             "00",
                             8));
    block.replace(148, 8, QByteArray(8, ' '));
    int sum = 0;
    for (const char c : std::as_const(block))
        sum += quint8(c);
    block.replace(148, 8, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
    return block;
}

// A tar stream of 2 GiB of zeros, small on disk: a tar header, then 32 frames of 64 MiB of zeros,
// written from a pipe, so that no frame carries its content size.
bool writeHugeTarZst(const QTemporaryDir &dir, const QString &archive)
{
    writeFile(dir.filePath("zeros"), QByteArray(64 * MiB, '\0'));
    writeFile(dir.filePath("header"), tarHeader(32 * 64 * MiB));
    if (!filter(zstdProgram(), {"-q", "-1", "-c"}, dir.filePath("zeros"), dir.filePath("chunk.zst"))
        || !filter(zstdProgram(), {"-q", "-c"}, dir.filePath("header"), dir.filePath("header.zst")))
        return false;
    QFile::remove(dir.filePath("zeros"));
    QFile chunk(dir.filePath("chunk.zst"));
    QFile header(dir.filePath("header.zst"));
    if (!chunk.open(QIODevice::ReadOnly) || !header.open(QIODevice::ReadOnly))
        return false;
    return writeFile(archive, header.readAll() + chunk.readAll().repeated(32));
}

} // namespace

class TarStreamsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(leftoverFolders().isEmpty()); }
    void cleanup()
    {
        test_hooks::freeSpace = nullptr;
        QCOMPARE(leftoverFolders(), QStringList());
    }

    void tarStreamNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("stream");
        QTest::newRow("upper-case tar.gz") << "/a/B.TAR.GZ" << true;
        QTest::newRow("tgz") << "b.tgz" << true;
        QTest::newRow("tar.xz") << "b.tar.xz" << true;
        QTest::newRow("tar.zst") << "b.tar.zst" << true;
        QTest::newRow("tar.bz2") << "b.tar.bz2" << true;
        QTest::newRow("tbz") << "b.tbz" << true;
        QTest::newRow("txz") << "b.TXZ" << true;
        QTest::newRow("tar.lzma") << "b.tar.lzma" << true;
        QTest::newRow("plain gz") << "b.gz" << false;
        QTest::newRow("plain tar") << "b.tar" << false;
    }
    void tarStreamNames()
    {
        QFETCH(QString, path);
        QFETCH(bool, stream);
        QCOMPARE(formats::isTarStream(path), stream);
    }

    void listsTheInnerTar_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filter"); // bsdtar compression switch
        QTest::newRow("tar.gz") << "backup.tar.gz"
                                << "-z";
        QTest::newRow("tgz") << "backup.tgz"
                             << "-z";
        QTest::newRow("tar.xz") << "backup.tar.xz"
                                << "-J";
        QTest::newRow("tar.zst") << "backup.TAR.ZST"
                                 << "--zstd";
    }
    void listsTheInnerTar()
    {
        QFETCH(QString, name);
        QFETCH(QString, filter);
        QTemporaryDir dir;
        writeFile(dir.filePath("src/docs/a.txt"), QByteArray(3000, 'a'));
        writeFile(dir.filePath("src/b.txt"), "bb");
        const QString archive = dir.filePath(name);
        QCOMPARE(runProgram(bsdtarProgram(), {"-c", filter, "-f", archive, "-C", dir.filePath("src"), "docs", "b.txt"}),
                 0);

        ArchiveCore core;
        const auto outcome = settle(core.inspect(archive, "auto"));
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        QStringList listed;
        for (const ArchiveEntry &entry : outcome.value->entries)
            listed << entry.path;
        listed.sort();
        QCOMPARE(listed, (QStringList{"b.txt", "docs", "docs/a.txt"}));
        QCOMPARE(outcome.value->packedBytes, QFileInfo(archive).size());
        QCOMPARE(outcome.value->unpackedBytes(), 3002);
    }

    void failuresLeaveNoFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected"); // part of the failure
        QTest::newRow("damaged stream") << "bad.tar.gz"
                                        << "damaged"
                                        << "";
        QTest::newRow("tar cut short") << "cut.tar.zst"
                                       << "cutTar"
                                       << "";
    }
    void failuresLeaveNoFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString archive = dir.filePath(name);
        if (kind == QLatin1String("damaged")) {
            writeFile(archive, QByteArray("\x1f\x8b\x08\x00", 4) + QByteArray(200, '\x55'));
        } else {
            // A tar header that promises more than the stream holds: unpacked, then unreadable.
            writeFile(dir.filePath("cut"), tarHeader(4096) + QByteArray(100, 'x'));
            QCOMPARE(runProgram(zstdProgram(), {"-q", "-o", archive, dir.filePath("cut")}), 0);
        }
        ArchiveCore core;
        const auto outcome = settle(core.inspect(archive, "auto"));
        QVERIFY2(outcome.failure, qPrintable(outcome.error.value_or(QStringLiteral("completed"))));
        QVERIFY2(outcome.failure->contains(expected), qPrintable(*outcome.failure));
        // cleanup() checks that the unpacked folder is gone.
    }

    void payloadMustBeExactlyOneFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("single");
        QTest::newRow("empty stream is one empty payload") << "emptyStream" << true;
        QTest::newRow("engine writes nothing") << "emptyZip" << false;
        QTest::newRow("engine writes two files") << "twoFiles" << false;
    }
    void payloadMustBeExactlyOneFile()
    {
        QFETCH(QString, kind);
        QFETCH(bool, single);
        QTemporaryDir dir;
        const QString archive = dir.filePath("odd.tar.gz");
        if (kind == QLatin1String("emptyStream")) {
            writeFile(dir.filePath("empty"), QByteArray());
            QCOMPARE(runProgram("gzip", {"-k", dir.filePath("empty")}), 0);
            QVERIFY(QFile::rename(dir.filePath("empty.gz"), archive));
        } else if (kind == QLatin1String("emptyZip")) {
            // The engine recognises content over names: an empty ZIP unpacks to nothing.
            writeFile(archive, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
        } else {
            writeFile(dir.filePath("src/a"), "a");
            writeFile(dir.filePath("src/b"), "b");
            QCOMPARE(runProgram(sevenZipProgram(), {"a", "-tzip", "-bso0", "--", dir.filePath("two.zip"),
                                                    dir.filePath("src/a"), dir.filePath("src/b")}),
                     0);
            QVERIFY(QFile::rename(dir.filePath("two.zip"), archive));
        }
        ArchiveCore core;
        const auto outcome = settle(tar_streams::_materializeTar(core.runner(), archive));
        if (single) {
            QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(QString())));
            QVERIFY(QFileInfo(outcome.value->tarFile).isFile());
            QVERIFY(QFileInfo(outcome.value->directory).fileName().startsWith(QStringLiteral("tessalune-tar-")));
            QVERIFY(outcome.value->tarFile.startsWith(outcome.value->directory + QLatin1Char('/')));
            // The caller owns the folder.
            QVERIFY(QDir(outcome.value->directory).removeRecursively());
        } else {
            QCOMPARE(outcome.failure.value_or(QString()),
                     QStringLiteral("Compressed TAR stream has no single TAR payload."));
        }
    }

    // The engines' own reports of a stream's payload size, as 7-Zip and zstd print them here.
    void announcedPayloadSizes_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("output");
        QTest::addColumn<qint64>("size"); // -1: none announced
        QTest::newRow("gzip stream") << "7zz"
                                     << "Path = x.tar\nSize = 3010560\nPacked Size = 3000697\n"
                                     << qint64(3010560);
        QTest::newRow("xz stream without a name") << "7zz"
                                                  << "Size = 3010560\r\nPacked Size = 3001188\r\n"
                                                  << qint64(3010560);
        QTest::newRow("zstd: 7-Zip gives no figure") << "7zz"
                                                     << "Path = x.tar\nSize = \nPacked Size = \n"
                                                     << qint64(-1);
        QTest::newRow("an archive posing as a stream sums its entries")
            << "7zz"
            << "Path = a\nSize = 10\n\nPath = b\nSize = 32\nPacked Size = 7\n"
            << qint64(42);
        QTest::newRow("sum saturates") << "7zz"
                                       << "Size = 9223372036854775807\nSize = 5\n"
                                       << std::numeric_limits<qint64>::max();
        QTest::newRow("no listing") << "7zz"
                                    << "" << qint64(-1);
        QTest::newRow("zstd with content size")
            << "zstd"
            << "x.tar.zst \n# Zstandard Frames: 1\nCompressed Size: 2.86 MiB (3001003 B)\n"
               "Decompressed Size: 2.87 MiB (3010560 B)\nRatio: 1.0032\n"
            << qint64(3010560);
        QTest::newRow("zstd, a few bytes") << "zstd"
                                           << "Decompressed Size: 6 B (6 B)\n"
                                           << qint64(6);
        QTest::newRow("zstd frames without content size")
            << "zstd"
            << "# Zstandard Frames: 1\nCompressed Size: 2.86 MiB (3000999 B)\nCheck: XXH64 bddae6ef\n"
            << qint64(-1);
        // What the engines printed (tests/data/engine-output).
        QTest::newRow("recorded 7-Zip 26.02, gzip stream")
            << "7zz" << testsupport::recordedEngineText(QStringLiteral("7zz-26.02-gzip-stream.slt.txt")) << qint64(6);
        QTest::newRow("recorded 7-Zip 26.02, xz stream")
            << "7zz" << testsupport::recordedEngineText(QStringLiteral("7zz-26.02-xz-stream.slt.txt")) << qint64(6);
        QTest::newRow("recorded zstd 1.5.4")
            << "zstd" << testsupport::recordedEngineText(QStringLiteral("zstd-1.5.4-frames.txt")) << qint64(6);
    }
    void announcedPayloadSizes()
    {
        QFETCH(QString, reader);
        QFETCH(QString, output);
        QFETCH(qint64, size);
        const std::optional<qint64> read = reader == QLatin1String("zstd") ? zstd::announcedSize(output)
                                                                           : seven_zip::announcedSize(output);
        QCOMPARE(read.value_or(-1), size);
    }

    // The reserve scales with the file system and with the payload: a large disk keeps 5 %, a
    // medium one up to 1 GiB for what the engine writes between two looks, a small one only what
    // the payload itself could overshoot by. Cases at the edges, none of them near a real disk.
    void reserveScalesWithFileSystemAndPayload_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<std::optional<qint64>>("payload");
        QTest::addColumn<qint64>("reserve");
        const std::optional<qint64> unknown;
        QTest::newRow("large disk keeps 5 %") << 100 * GiB << std::optional<qint64>(200 * GiB) << 5 * GiB;
        QTest::newRow("large disk, tiny payload: still 5 %") << 100 * GiB << std::optional<qint64>(6) << 5 * GiB;
        QTest::newRow("medium disk, large payload: 1 GiB margin") << 10 * GiB << std::optional<qint64>(4 * GiB) << GiB;
        QTest::newRow("medium disk, unknown payload: 1 GiB margin") << 10 * GiB << unknown << GiB;
        QTest::newRow("medium disk, small payload: 5 %") << 10 * GiB << std::optional<qint64>(MiB) << 512 * MiB;
        QTest::newRow("512 MiB, 6-byte payload: 5 %")
            << 512 * MiB << std::optional<qint64>(6) << qint64(512 * MiB / 20);
        QTest::newRow("512 MiB, unknown payload: an eighth") << 512 * MiB << unknown << 64 * MiB;
        QTest::newRow("512 MiB, payload of 40 MiB: the payload")
            << 512 * MiB << std::optional<qint64>(40 * MiB) << 40 * MiB;
        QTest::newRow("file system of unknown size") << qint64(0) << unknown << qint64(0);
    }
    void reserveScalesWithFileSystemAndPayload()
    {
        QFETCH(qint64, total);
        QFETCH(std::optional<qint64>, payload);
        QFETCH(qint64, reserve);
        QCOMPARE(tar_streams::reserveFor(total, payload), reserve);
    }

    // Listing or testing a compressed tar unpacks it into the temporary folder; that must leave
    // the reserve free (above). When the stream announces its size the unpack is refused before
    // it starts; otherwise the engine is stopped.
    void unpackMustLeaveTheReserve_data()
    {
        QTest::addColumn<QString>("format");    // gz, xz, zst (with content size), zstPiped (without)
        QTest::addColumn<QString>("operation"); // inspect or test
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("headroom"); // free space beyond reserve and payload
        QTest::addColumn<bool>("fits");
        QTest::addColumn<bool>("refusedBeforeUnpacking");
        QTest::newRow("gz leaves exactly 5 % of a large disk") << "gz"
                                                               << "inspect" << 100 * GiB << qint64(0) << true << false;
        QTest::newRow("gz one byte short of 5 %") << "gz"
                                                  << "inspect" << 100 * GiB << qint64(-1) << false << true;
        QTest::newRow("xz one byte short") << "xz"
                                           << "inspect" << 100 * GiB << qint64(-1) << false << true;
        QTest::newRow("zst with content size one byte short") << "zst"
                                                              << "inspect" << 100 * GiB << qint64(-1) << false << true;
        QTest::newRow("zst with content size leaves exactly the reserve of a medium disk")
            << "zst"
            << "inspect" << 10 * GiB << qint64(0) << true << false;
        QTest::newRow("medium disk one byte short") << "gz"
                                                    << "inspect" << 10 * GiB << qint64(-1) << false << true;
        QTest::newRow("disk already below the reserve") << "xz"
                                                        << "inspect" << 10 * GiB << -10 * MiB << false << true;
        // A temporary folder on a 512 MiB file system: a small archive opens, one that does not
        // fit beside the reserve does not.
        QTest::newRow("small temporary folder opens a small archive")
            << "gz"
            << "inspect" << 512 * MiB << qint64(0) << true << false;
        QTest::newRow("small temporary folder, payload one byte too large")
            << "gz"
            << "inspect" << 512 * MiB << qint64(-1) << false << true;
        QTest::newRow("small temporary folder, stream without size fits")
            << "zstPiped"
            << "inspect" << 512 * MiB << qint64(0) << true << false;
        QTest::newRow("zst without content size fits") << "zstPiped"
                                                       << "inspect" << 100 * GiB << qint64(0) << true << false;
        QTest::newRow("zst without content size is stopped once written")
            << "zstPiped"
            << "inspect" << 100 * GiB << qint64(-1) << false << false;
        QTest::newRow("test refuses too") << "gz"
                                          << "test" << 100 * GiB << qint64(-1) << false << true;
        QTest::newRow("test of a stream without size refuses too")
            << "zstPiped"
            << "test" << 100 * GiB << qint64(-1) << false << false;
        QTest::newRow("test that fits") << "xz"
                                        << "test" << 100 * GiB << qint64(0) << true << false;
    }
    void unpackMustLeaveTheReserve()
    {
        QFETCH(QString, format);
        QFETCH(QString, operation);
        QFETCH(qint64, total);
        QFETCH(qint64, headroom);
        QFETCH(bool, fits);
        QFETCH(bool, refusedBeforeUnpacking);

        QTemporaryDir dir;
        writeFile(dir.filePath("src/zeros.bin"), QByteArray(3 * MiB, '\0'));
        const QString tar = dir.filePath("payload.tar");
        QCOMPARE(runProgram(bsdtarProgram(), {"-c", "-f", tar, "-C", dir.filePath("src"), "zeros.bin"}), 0);
        const qint64 payload = QFileInfo(tar).size();
        const QString suffix = format == QLatin1String("zstPiped") ? QStringLiteral("zst") : format;
        const QString archive = dir.filePath(QStringLiteral("backup.tar.") + suffix);
        if (format == QLatin1String("gz"))
            QVERIFY(filter("gzip", {"-c"}, tar, archive));
        else if (format == QLatin1String("xz"))
            QVERIFY(filter("xz", {"-c"}, tar, archive));
        else if (format == QLatin1String("zst"))
            QCOMPARE(runProgram(zstdProgram(), {"-q", tar, "-o", archive}), 0);
        else
            QVERIFY(filter(zstdProgram(), {"-q", "-c"}, tar, archive));

        FakeDisk disk;
        disk.total = total;
        const std::optional<qint64> announced = format == QLatin1String("zstPiped") ? std::nullopt
                                                                                    : std::optional<qint64>(payload);
        disk.free = tar_streams::reserveFor(total, announced) + payload + headroom;
        disk.install();

        ArchiveCore core;
        std::optional<QString> failure;
        std::optional<ArchiveFailure::Kind> kind;
        if (operation == QLatin1String("inspect")) {
            const auto outcome = settle(core.inspect(archive, "auto"));
            if (outcome.completed()) {
                QCOMPARE(outcome.value->entries.size(), 1);
                QCOMPARE(outcome.value->entries.first().path, QStringLiteral("zeros.bin"));
            }
            failure = outcome.failure ? outcome.failure : outcome.error;
            kind = outcome.failureKind;
        } else {
            const auto outcome = settle(core.test(archive, std::nullopt));
            failure = outcome.failure ? outcome.failure : outcome.error;
            kind = outcome.failureKind;
        }
        if (fits) {
            QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
            QCOMPARE(disk.mostWritten, payload);
            return;
        }
        const QString sentence = QStringLiteral("Not enough free space to unpack the archive.");
        QCOMPARE(failure.value_or(QString()), sentence);
        QVERIFY(kind == ArchiveFailure::Kind::noSpace);
        QCOMPARE(disk.askedWhileUnpacking, !refusedBeforeUnpacking);
        if (refusedBeforeUnpacking)
            QCOMPARE(disk.mostWritten, 0);
        // A full temporary folder is not a damaged archive: it reads as a full disk.
        QCOMPARE(Words(QStringLiteral("de")).failure(ArchiveFailure(*kind, sentence)),
                 QStringLiteral(u"Nicht genügend freier Speicherplatz."));
        // cleanup() checks that the unpacked folder is gone.
    }

    // A stream that announces nothing is watched while the engine writes: on a disk with room
    // for 64 MiB beyond the reserve, a 2 GiB payload is stopped long before its end.
    void unpackIsStoppedWhenTheDiskFillsUp()
    {
        QTemporaryDir dir;
        QVERIFY(writeHugeTarZst(dir, dir.filePath("huge.tar.zst")));

        FakeDisk disk;
        disk.total = 100 * GiB;
        disk.free = tar_streams::reserveFor(disk.total, std::nullopt) + 64 * MiB;
        disk.install();
        ArchiveCore core;
        const auto outcome = settle(core.inspect(dir.filePath("huge.tar.zst"), "auto"));
        QCOMPARE(outcome.failure.value_or(outcome.error.value_or(QString())),
                 QStringLiteral("Not enough free space to unpack the archive."));
        QVERIFY(disk.askedWhileUnpacking);
        QVERIFY2(disk.mostWritten > 0 && disk.mostWritten < GiB, qPrintable(QString::number(disk.mostWritten)));
        QVERIFY(!core.isRunning());
    }

    // A single stream records its size as a claim at best, and bzip2 (or zstd written from a pipe)
    // not at all: the bomb rule asks, and what the engine writes into the staging folder is
    // watched as a tar stream's unpack is, so a file of kilobytes cannot fill the disk.
    void aSingleStreamIsWatchedAsItUnpacks()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("zeros"), QByteArray(64 * MiB, '\0'));
        QVERIFY(filter(zstdProgram(), {"-q", "-1", "-c"}, dir.filePath("zeros"), dir.filePath("chunk.zst")));
        QFile::remove(dir.filePath("zeros"));
        QFile chunk(dir.filePath("chunk.zst"));
        QVERIFY(chunk.open(QIODevice::ReadOnly));
        const QString archive = dir.filePath("zeros.zst");
        writeFile(archive, chunk.readAll().repeated(32));

        ArchiveCore core;
        const auto listed = settle(core.inspect(archive, "auto"));
        QVERIFY(listed.completed());
        QCOMPARE(listed.value->entries.size(), 1);
        QVERIFY(!listed.value->entries.first().sizeKnown);
        QVERIFY(listed.value->risks.contains(ArchiveRisk::bomb));

        const QString destination = dir.filePath("out");
        const auto staged = [&destination] {
            qint64 total = 0;
            QDirIterator it(destination, {".tessalune-archive-*"}, QDir::Dirs | QDir::Hidden);
            while (it.hasNext()) {
                QDirIterator files(it.next(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
                while (files.hasNext()) {
                    files.next();
                    total += files.fileInfo().size();
                }
            }
            return total;
        };
        qint64 mostWritten = 0;
        const qint64 total = 100 * GiB;
        const qint64 free = tar_streams::reserveFor(total, std::nullopt) + 64 * MiB;
        test_hooks::freeSpace = [&](const QString &) {
            mostWritten = std::max(mostWritten, staged());
            return tar_streams::FreeSpace{free - staged(), total};
        };
        const auto extracted = settle(
            core.extract({.archivePath = archive, .destinationRoot = destination, .scan = *listed.value}));
        QCOMPARE(extracted.failure.value_or(extracted.error.value_or(QString())),
                 QStringLiteral("Not enough free space to unpack the archive."));
        QVERIFY2(mostWritten > 0 && mostWritten < GiB, qPrintable(QString::number(mostWritten)));
        QCOMPARE(QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QVERIFY(!core.isRunning());
    }

    // The user's cancel while the engine writes the payload: the engine is killed, the cancel is
    // reported as such (not as a full disk), and the folder goes.
    void cancelDuringTheUnpackKillsTheEngine()
    {
        QTemporaryDir dir;
        QVERIFY(writeHugeTarZst(dir, dir.filePath("huge.tar.zst")));

        // A watch that would stop the engine itself at 512 MiB, to tell its stop from the user's.
        FakeDisk disk;
        disk.total = 100 * GiB;
        disk.free = tar_streams::reserveFor(disk.total, std::nullopt) + 512 * MiB;
        disk.install();
        ArchiveCore core;
        qint64 writtenAtCancel = -1;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (core.isRunning() && bytesBeingUnpacked() > 0) {
                writtenAtCancel = bytesBeingUnpacked();
                core.cancel();
                poll.stop();
            }
        });
        poll.start();
        const auto outcome = settle(core.inspect(dir.filePath("huge.tar.zst"), "auto"));
        QCOMPARE(outcome.failure.value_or(outcome.error.value_or(QString())),
                 QStringLiteral("Archive operation cancelled."));
        QVERIFY(outcome.failureKind == ArchiveFailure::Kind::cancelled);
        QVERIFY(writtenAtCancel > 0);
        QVERIFY(!core.isRunning());
        QVERIFY2(disk.mostWritten < 512 * MiB, qPrintable(QString::number(disk.mostWritten)));
    }

    void cancelWhileUnpackingLeavesNoFolder()
    {
        QTemporaryDir dir;
        const QString archive = dir.filePath("huge.tar.zst");
        // A few hundred megabytes of zeros behind a tar header: tiny on disk, long enough to
        // unpack to cancel it.
        QProcess make;
        make.start(zstdProgram(), {"-q", "-1", "-o", archive});
        QVERIFY(make.waitForStarted());
        make.write(tarHeader(400 * MiB));
        const QByteArray block(1 << 20, '\0');
        for (int i = 0; i < 400; ++i) {
            make.write(block);
            make.waitForBytesWritten(-1);
        }
        make.closeWriteChannel();
        QVERIFY(make.waitForFinished(60000) && make.exitCode() == 0);

        ArchiveCore core;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (core.isRunning()) {
                core.cancel();
                poll.stop();
            }
        });
        poll.start();
        const auto outcome = settle(core.inspect(archive, "auto"));
        QCOMPARE(outcome.failure.value_or(QString()), QStringLiteral("Archive operation cancelled."));
    }
};

TESSALUNE_TEST_MAIN(TarStreamsTest)
#include "test_tar_streams.moc"
