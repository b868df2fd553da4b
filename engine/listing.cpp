// Listing: an archive turned into an ArchiveScan, with the detours for volume sets,
// compressed tar streams, Unix ar files, legacy ZIP names and RAR read by libarchive. The engine's listing itself is
// read by seven_zip::ListingReader.

#include "engine/archive_core.h"
#include "engine/formats.h"
#include "engine/seven_zip.h"
#include "engine/async_internal.h"
#include "engine/temp_folders_internal.h"

#include <QFile>
#include <QFileInfo>

#include <exception>

namespace tessalune {

namespace {

// The tar inside a compressed stream, listed as the stream's contents: the bomb rule is
// applied once more against the compressed size, which is what the user has on disk.
QCoro::Task<ArchiveScan> scanTarPayload(ArchiveCore &core, QString tarFile, QString stream, QString encoding,
                                        std::optional<QString> password)
{
    const ArchiveScan inner = co_await core._inspectSingle(tarFile, encoding, password);
    const qint64 compressedSize = QFileInfo(stream).size();
    ArchiveScan scan;
    scan.entries = inner.entries;
    scan.risks = inner.risks;
    if (ArchiveCore::_isBomb(inner.unpackedBytes(), compressedSize))
        scan.risks.add(ArchiveRisk::bomb);
    scan.packedBytes = compressedSize;
    scan.encoding = inner.encoding;
    co_return scan;
}

} // namespace

QList<ArchiveEntry> ArchiveCore::_parseTechnicalListing(const QString &output, const QString &archivePath)
{
    return _parseTechnicalListingBytes(output.toUtf8(), archivePath);
}

QList<ArchiveEntry> ArchiveCore::_parseTechnicalListingBytes(QByteArrayView output, const QString &archivePath)
{
    return seven_zip::ListingReader(archivePath).finish(output);
}

QCoro::Task<ArchiveScan> ArchiveCore::_inspectSingle(QString path, QString encoding, std::optional<QString> password)
{
    const QFileInfo info(path);
    if (!info.isFile())
        throw ArchiveFailure(ArchiveFailure::Kind::absent, QStringLiteral("Archive file does not exist."));

    switch (co_await readerFor(path, QStringLiteral("auto"))) {
    case routes::Reader::rarLibrary:
        co_return co_await inspectRar(path, encoding);
    case routes::Reader::arCopy: {
        std::optional<ArchiveScan> scan = co_await _inspectAr(path);
        if (scan)
            co_return std::move(*scan);
        break;   // the file changed since its marker was read: 7-Zip says what it is now
    }
    case routes::Reader::legacyZip:
    case routes::Reader::sevenZip:
        break;
    }

    const QStringList codePage = co_await _encodingArgsForArchive(path, encoding);
    const QStringList arguments = seven_zip::listArguments(path, codePage);

    // A large listing is tens of megabytes; its lines are read while the engine still writes,
    // so little is left to read when it ends. A failed run throws and the entries are dropped.
    seven_zip::ListingReader parser(path);
    RunOptions options;
    options.password = password;
    options.onOutput = [&parser](const QByteArray &output) { parser.consume(output); };
    QList<ArchiveEntry> entries;
    {
        const QByteArray output = co_await _runBytes(arguments, options);
        entries = parser.finish(output);
    }
    if (entries.isEmpty())
        throw ArchiveFailure(ArchiveFailure::Kind::damaged, QStringLiteral("The archive is empty or could not be listed."));

    QString scanEncoding = QStringLiteral("auto");
    if (formats::isZipFamily(path)) {
        const NameRepair repair = co_await _repairZipNames(path, entries, encoding);
        if (repair) {
            scanEncoding = repair->first;
            const QStringList &names = repair->second;
            for (qsizetype i = 0; i < entries.size() && i < names.size(); ++i)
                entries[i].path = names.at(i);
        }
    }

    ArchiveScan scan;
    scan.risks = _scanRisks(entries, info.size());
    scan.entries = std::move(entries);
    scan.packedBytes = info.size();
    scan.encoding = scanEncoding;
    co_return scan;
}

QCoro::Task<ArchiveScan> ArchiveCore::inspect(QString path, QString encoding, std::optional<QString> password)
{
    const OperationScope scope(*this);
    const routes::Route route = co_await this->route(path, QStringLiteral("auto"));
    if (!route.tarStream)
        co_return co_await _inspectSingle(route.firstVolume, encoding, password);

    // The unpacked payload is ours to delete on every way out. The work and its clean-up are
    // named before the co_await (g++ 12, engine/async_internal.h).
    const MaterializedTar tar = co_await _materializeTar(route.firstVolume);
    QCoro::Task<ArchiveScan> work = scanTarPayload(*this, tar.tarFile, route.firstVolume, encoding, password);
    const std::function<QCoro::Task<void>()> cleanUp = temp_folders::removal(tar.directory);
    co_return co_await async::withCleanUp(std::move(work), cleanUp);
}

} // namespace tessalune
