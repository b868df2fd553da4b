// Listing: an archive turned into an ArchiveScan, with the detours for volume sets,
// compressed tar streams, single streams and the size they record, Unix ar files, legacy ZIP
// names, RAR read by libarchive, and libarchive again where 7-Zip cannot read an archive. The
// engine's listing itself is read by seven_zip::ListingReader.

#include "engine/listing.h"

#include "engine/ar_reader.h"
#include "engine/name_repair.h"
#include "engine/programs/runner.h"
#include "engine/library_reader.h"
#include "engine/routes.h"
#include "engine/rules/risks.h"
#include "engine/tar_streams.h"
#include "engine/rules/formats.h"
#include "engine/programs/seven_zip.h"
#include "engine/support/async.h"
#include "engine/placement/temp_folders.h"
#include "engine/programs/zstd.h"
#include "engine/support/logging.h"

#include <QFile>
#include <QFileInfo>

#include <exception>

namespace tessalune {

namespace {

// The tar inside a compressed stream, listed as the stream's contents: the bomb rule is
// applied once more against the compressed size, which is what the user has on disk.
QCoro::Task<ArchiveScan> scanTarPayload(Runner &runner, QString tarFile, QString stream, QString encoding,
                                        std::optional<QString> password)
{
    const ArchiveScan inner = co_await listing::_inspectSingle(runner, tarFile, encoding, password);
    const qint64 compressedSize = QFileInfo(stream).size();
    ArchiveScan scan;
    scan.entries = inner.entries;
    scan.risks = inner.risks;
    if (risks::_isBomb(inner.unpackedBytes(), compressedSize))
        scan.risks.add(ArchiveRisk::bomb);
    scan.packedBytes = compressedSize;
    scan.encoding = inner.encoding;
    scan.listedByLibrary = inner.listedByLibrary;
    co_return scan;
}

} // namespace

namespace {

// The listing by 7-Zip, names repaired. `misread` tells whether the console said that it read
// members wrong.
QCoro::Task<ArchiveScan> sevenZipScan(Runner &runner, QString path, QString encoding, std::optional<QString> password,
                                      bool *misread)
{
    const QStringList codePage = co_await name_repair::_encodingArgsForArchive(path, encoding);
    const QStringList arguments = seven_zip::listArguments(path, codePage);

    // A large listing is tens of megabytes; its lines are read while the engine still writes,
    // so little is left to read when it ends. A failed run throws and the entries are dropped.
    seven_zip::ListingReader parser(path);
    RunOptions options;
    options.password = password;
    options.takeOutput = [&parser](QByteArrayView pending, QByteArray &remarks) {
        return parser.take(pending, remarks);
    };
    QList<ArchiveEntry> entries;
    {
        const QByteArray output = co_await runner._runBytes(arguments, options);
        entries = parser.finish(output);
    }
    *misread = parser.misreadMembers();
    if (entries.isEmpty())
        throw ArchiveFailure(ArchiveFailure::Kind::damaged,
                             QStringLiteral("The archive is empty or could not be listed."));

    QString scanEncoding = QStringLiteral("auto");
    if (formats::isZipFamily(path)) {
        const name_repair::NameRepair repair = co_await name_repair::_repairZipNames(runner, path, entries, encoding);
        if (repair) {
            scanEncoding = repair->first;
            const QStringList &names = repair->second;
            for (qsizetype i = 0; i < entries.size() && i < names.size(); ++i)
                entries[i].path = names.at(i);
        }
    }

    const qint64 size = QFileInfo(path).size();
    ArchiveScan scan;
    // A million names take seconds to weigh: never on the caller's (the window's) thread. The
    // list is shared with the pool task, not copied.
    scan.risks = (co_await async::onPool(&risks::_scanRisks, entries, size)).take();
    scan.entries = std::move(entries);
    scan.packedBytes = size;
    scan.encoding = scanEncoding;
    co_return scan;
}

// The library's listing where 7-Zip failed or misread; nothing when the library cannot read the
// archive either. A cancel is passed on.
QCoro::Task<std::optional<ArchiveScan>> libraryScan(Runner &runner, QString path, QString encoding)
{
    std::optional<ArchiveScan> scan;
    try {
        scan = co_await library_reader::inspect(runner, path, encoding, library_reader::Formats::any);
    } catch (const ArchiveFailure &failure) {
        if (failure.kind() == ArchiveFailure::Kind::cancelled || failure.kind() == ArchiveFailure::Kind::busy)
            throw;
        qCDebug(engineLog).noquote() << "libarchive cannot read it either:" << failure.message();
    }
    co_return scan;
}

// A Zstandard stream's size as zstd reads it from the frames (7-Zip lists none); nothing when a
// frame does not record it. A cancel is passed on.
QCoro::Task<std::optional<qint64>> zstdContentSize(Runner &runner, QString path)
{
    std::optional<qint64> size;
    RunOptions options;
    try {
        options.executable = runner.zstdPath();
        const QStringList frameListing = zstd::frameListingArguments(path);
        const QString frames = co_await runner._run(frameListing, std::move(options));
        size = zstd::announcedSize(frames);
    } catch (const ArchiveFailure &failure) {
        if (failure.kind() == ArchiveFailure::Kind::cancelled || failure.kind() == ArchiveFailure::Kind::busy)
            throw;
    }
    co_return size;
}

// A single compression stream: its one entry with the size the stream records, if 7-Zip did
// not give it.
QCoro::Task<ArchiveScan> withStreamSize(Runner &runner, QString path, ArchiveScan scan)
{
    if (scan.entries.size() != 1 || scan.entries.first().sizeKnown)
        co_return scan;
    const QByteArray head = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.read(routes::kHeadLength) : QByteArray();
    }();
    if (formats::streamMarker(head, path) != formats::Stream::zstd)
        co_return scan;
    const std::optional<qint64> size = co_await zstdContentSize(runner, path);
    if (!size)
        co_return scan;
    scan.entries.first().size = *size;
    scan.entries.first().sizeKnown = true;
    scan.risks = risks::_scanRisks(scan.entries, scan.packedBytes);
    co_return scan;
}

} // namespace

QCoro::Task<ArchiveScan> listing::_inspectSingle(Runner &runner, QString path, QString encoding,
                                                 std::optional<QString> password)
{
    const QFileInfo info(path);
    if (!info.isFile())
        throw ArchiveFailure(ArchiveFailure::Kind::absent, QStringLiteral("Archive file does not exist."));

    const routes::Listed listed;
    switch (co_await routes::readerFor(runner, path, listed)) {
    case routes::Reader::rarLibrary:
        co_return co_await library_reader::inspect(runner, path, encoding);
    case routes::Reader::arCopy: {
        std::optional<ArchiveScan> scan = co_await ar_reader::_inspectAr(path);
        if (scan)
            co_return std::move(*scan);
        break; // the file changed since its marker was read: 7-Zip says what it is now
    }
    case routes::Reader::legacyZip:
    case routes::Reader::sevenZip:
    case routes::Reader::library:
        break;
    }

    // 7-Zip first; where it fails, or says it read members wrong, libarchive is asked, and its
    // listing (with the scan saying so, for the extraction) stands when it reads the archive.
    // Otherwise the console's own failure or listing stands. An encoding identifier outside the
    // table is the caller's mistake, not the archive's: it fails here, before either reader.
    name_repair::_encodingArgs(encoding);
    std::exception_ptr failure;
    bool misread = false;
    std::optional<ArchiveScan> scan;
    try {
        scan = co_await sevenZipScan(runner, path, encoding, password, &misread);
    } catch (const ArchiveFailure &sevenZipFailure) {
        if (!library_reader::mayReadWhereSevenZipFailed(sevenZipFailure.kind()))
            throw;
        failure = std::current_exception();
    }
    if (failure || misread) {
        qCDebug(engineLog) << "7-Zip" << (failure ? "cannot read the archive" : "misread members")
                           << "; asking libarchive";
        std::optional<ArchiveScan> byLibrary = co_await libraryScan(runner, path, encoding);
        if (byLibrary)
            co_return std::move(*byLibrary);
        if (failure)
            std::rethrow_exception(failure);
    }
    co_return std::move(*scan);
}

QCoro::Task<ArchiveScan> listing::inspect(Runner &runner, QString path, QString encoding,
                                          std::optional<QString> password)
{
    const Runner::OperationScope scope(runner);
    const routes::Listed listed;
    const routes::Route route = co_await routes::decide(runner, path, listed);
    if (!route.tarStream) {
        ArchiveScan scan = co_await _inspectSingle(runner, route.firstVolume, encoding, password);
        if (route.singleStream)
            co_return co_await withStreamSize(runner, route.firstVolume, std::move(scan));
        co_return scan;
    }

    // The unpacked payload is ours to delete on every way out. The work and its clean-up are
    // named before the co_await (g++ 12, engine/support/async.h).
    const tar_streams::MaterializedTar tar = co_await tar_streams::_materializeTar(runner, route.firstVolume);
    QCoro::Task<ArchiveScan> work = scanTarPayload(runner, tar.tarFile, route.firstVolume, encoding, password);
    const std::function<QCoro::Task<void>()> cleanUp = temp_folders::removal(tar.directory);
    co_return co_await async::withCleanUp(std::move(work), cleanUp);
}

} // namespace tessalune
