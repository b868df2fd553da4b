// Listing: an archive turned into an ArchiveScan, with the detours for volume sets,
// compressed tar streams, Unix ar files, legacy ZIP names and RAR read by libarchive. The
// engine's listing itself is read by seven_zip::ListingReader.

#include "engine/listing.h"

#include "engine/ar_reader.h"
#include "engine/name_repair.h"
#include "engine/programs/runner.h"
#include "engine/rar_library.h"
#include "engine/routes.h"
#include "engine/rules/risks.h"
#include "engine/tar_streams.h"
#include "engine/rules/formats.h"
#include "engine/programs/seven_zip.h"
#include "engine/support/async.h"
#include "engine/placement/temp_folders.h"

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
    co_return scan;
}

} // namespace

QCoro::Task<ArchiveScan> listing::_inspectSingle(Runner &runner, QString path, QString encoding,
                                                 std::optional<QString> password)
{
    const QFileInfo info(path);
    if (!info.isFile())
        throw ArchiveFailure(ArchiveFailure::Kind::absent, QStringLiteral("Archive file does not exist."));

    switch (co_await routes::readerFor(runner, path, QStringLiteral("auto"))) {
    case routes::Reader::rarLibrary:
        co_return co_await rar_library::inspect(runner, path, encoding);
    case routes::Reader::arCopy: {
        std::optional<ArchiveScan> scan = co_await ar_reader::_inspectAr(path);
        if (scan)
            co_return std::move(*scan);
        break; // the file changed since its marker was read: 7-Zip says what it is now
    }
    case routes::Reader::legacyZip:
    case routes::Reader::sevenZip:
        break;
    }

    const QStringList codePage = co_await name_repair::_encodingArgsForArchive(path, encoding);
    const QStringList arguments = seven_zip::listArguments(path, codePage);

    // A large listing is tens of megabytes; its lines are read while the engine still writes,
    // so little is left to read when it ends. A failed run throws and the entries are dropped.
    seven_zip::ListingReader parser(path);
    RunOptions options;
    options.password = password;
    options.onOutput = [&parser](const QByteArray &output) { parser.consume(output); };
    QList<ArchiveEntry> entries;
    {
        const QByteArray output = co_await runner._runBytes(arguments, options);
        entries = parser.finish(output);
    }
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

    ArchiveScan scan;
    scan.risks = risks::_scanRisks(entries, info.size());
    scan.entries = std::move(entries);
    scan.packedBytes = info.size();
    scan.encoding = scanEncoding;
    co_return scan;
}

QCoro::Task<ArchiveScan> listing::inspect(Runner &runner, QString path, QString encoding,
                                          std::optional<QString> password)
{
    const Runner::OperationScope scope(runner);
    const routes::Route route = co_await routes::decide(runner, path, QStringLiteral("auto"));
    if (!route.tarStream)
        co_return co_await _inspectSingle(runner, route.firstVolume, encoding, password);

    // The unpacked payload is ours to delete on every way out. The work and its clean-up are
    // named before the co_await (g++ 12, engine/support/async.h).
    const tar_streams::MaterializedTar tar = co_await tar_streams::_materializeTar(runner, route.firstVolume);
    QCoro::Task<ArchiveScan> work = scanTarPayload(runner, tar.tarFile, route.firstVolume, encoding, password);
    const std::function<QCoro::Task<void>()> cleanUp = temp_folders::removal(tar.directory);
    co_return co_await async::withCleanUp(std::move(work), cleanUp);
}

} // namespace tessalune
