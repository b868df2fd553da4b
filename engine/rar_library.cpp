// RAR archives: which engine reads them, and the listing, test and unpacking through libarchive
// where that is the one.
//
// Debian's 7-Zip console is built without the RAR codec; Windows' 7-Zip has it. The route
// (routes.cpp) sends RAR here only when the console lacks RAR.
// libarchive works in our own process: its calls block, so they run on the thread pool, hold
// the one-task slot like an engine process and stop at a cancel between entries and blocks.

#include "engine/archive_core.h"
#include "engine/async_internal.h"
#include "engine/encodings_internal.h"
#include "engine/extraction_internal.h"
#include "engine/formats.h"
#include "engine/libarchive_rar.h"
#include "engine/volumes_internal.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <memory>

namespace tessalune {

using async::onPool;

namespace {

using Kind = ArchiveFailure::Kind;

// The first bytes of the file, enough for the RAR markers and the first header's flags.
QByteArray headOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(formats::kRarHeadLength);
}

// Names and data behind a password: the library cannot even list such an archive.
void refuseEncryptedHeaders(const QByteArray &head)
{
    if (formats::hasEncryptedRarHeaders(head))
        throw ArchiveFailure(Kind::encryptedRar, QStringLiteral("Encrypted RAR archives cannot be opened by this build."));
}

libarchive_rar::Source sourceFor(QStringList volumes, const QString &charset)
{
    libarchive_rar::Source source;
    source.volumes = std::move(volumes);
    source.headerCharset = charset.toLatin1();
    return source;
}

libarchive_rar::Source withCancel(libarchive_rar::Source source, std::shared_ptr<const std::atomic<bool>> cancelled)
{
    source.cancelled = std::move(cancelled);
    return source;
}

} // namespace

std::shared_ptr<const std::atomic<bool>> ArchiveCore::takeSlotForLibrary()
{
    if (m_slotTaken)
        throw ArchiveFailure(Kind::busy, QStringLiteral("Another archive task is running."));
    throwIfCancelled();
    m_slotTaken = true;
    m_libraryCancel = std::make_shared<std::atomic<bool>>(false);
    return m_libraryCancel;
}

QCoro::Task<bool> ArchiveCore::decryptsEntries(QString path)
{
    const routes::Route route = co_await this->route(path, QStringLiteral("auto"));
    co_return route.reader != routes::Reader::rarLibrary;
}

QCoro::Task<bool> ArchiveCore::passwordCanHelp(ArchiveScan scan, QString path)
{
    if (!extraction_plan::anyEncrypted(scan))
        co_return false;
    try {
        co_return co_await decryptsEntries(path);
    } catch (const ArchiveFailure &) {
        // Not known (the engine was busy, or the archive has gone): ask, as for any encrypted archive.
    }
    co_return true;
}

QCoro::Task<ArchiveScan> ArchiveCore::inspectRar(QString path, QString encoding)
{
    // An identifier outside the table fails here, as for every other archive.
    _encodingArgs(encoding);
    const QByteArray head = headOf(path);
    refuseEncryptedHeaders(head);
    // Only the old format stores names in a code page; RAR 5 names are UTF-8.
    const bool oldFormat = formats::hasOldRarMarker(head);
    const bool automatic = encoding == QLatin1String("auto");

    const QStringList volumes = (co_await onPool(&volumes::rarVolumeSet, path)).take();
    QString charset = oldFormat && !automatic ? _headerCharset(encoding) : QString();
    libarchive_rar::Listing listing;
    {
        const auto cancelled = takeSlotForLibrary();
        const auto release = qScopeGuard([this] { releaseSlot(); });
        const libarchive_rar::Source source = withCancel(sourceFor(volumes, charset), cancelled);
        listing = (co_await onPool(&libarchive_rar::list, source)).take();
        // A chosen code page that does not fit the names leaves them as stored.
        if (!listing.namesConverted && !charset.isEmpty()) {
            charset.clear();
            const libarchive_rar::Source raw = withCancel(sourceFor(volumes, charset), cancelled);
            listing = (co_await onPool(&libarchive_rar::list, raw)).take();
        }
    }
    throwIfCancelled();
    QString scanEncoding = charset.isEmpty() ? QStringLiteral("auto") : encoding;

    // Legacy names of the old format are repaired as ZIP names are: read again under each
    // candidate code page, and the most plausible set of names kept.
    const bool damaged = std::any_of(listing.entries.cbegin(), listing.entries.cend(),
                                     [](const ArchiveEntry &entry) { return encodings::looksDamaged(entry.path); });
    if (oldFormat && automatic && damaged) {
        QList<encodings::NameCandidate> candidates;
        QList<QList<ArchiveEntry>> listed;
        for (const QString &candidate : formats::repairCandidates()) {
            const auto cancelled = takeSlotForLibrary();
            const auto release = qScopeGuard([this] { releaseSlot(); });
            const libarchive_rar::Source source = withCancel(sourceFor(volumes, _headerCharset(candidate)), cancelled);
            const libarchive_rar::Listing reading = (co_await onPool(&libarchive_rar::list, source)).take();
            if (!reading.namesConverted || reading.entries.size() != listing.entries.size())
                continue;
            QStringList names;
            for (const ArchiveEntry &entry : reading.entries)
                names.append(entry.path);
            candidates.append({candidate, names});
            listed.append(reading.entries);
        }
        if (const std::optional<qsizetype> best = encodings::bestCandidate(candidates)) {
            scanEncoding = candidates.at(*best).encoding;
            listing.entries = listed.at(*best);
        }
    }
    if (listing.entries.isEmpty())
        throw ArchiveFailure(Kind::damaged, QStringLiteral("The archive is empty or could not be listed."));

    const qint64 size = QFileInfo(path).size();
    ArchiveScan scan;
    scan.risks = _scanRisks(listing.entries, size);
    scan.entries = std::move(listing.entries);
    scan.packedBytes = size;
    scan.encoding = scanEncoding;
    co_return scan;
}

QCoro::Task<QString> ArchiveCore::testRar(QString path)
{
    refuseEncryptedHeaders(headOf(path));
    const QStringList volumes = (co_await onPool(&volumes::rarVolumeSet, path)).take();
    {
        const auto cancelled = takeSlotForLibrary();
        const auto release = qScopeGuard([this] { releaseSlot(); });
        const libarchive_rar::Source source = withCancel(sourceFor(volumes, QString()), cancelled);
        (co_await onPool(&libarchive_rar::test, source)).take();
    }
    throwIfCancelled();
    co_return QStringLiteral("Everything is Ok");
}

QCoro::Task<void> ArchiveCore::unpackRar(QString path, QString staging, QString scanEncoding,
                                         std::optional<QString> selection, ProgressCallback onProgress, qint64 total)
{
    const QByteArray head = headOf(path);
    refuseEncryptedHeaders(head);
    // The files get the names the user saw: those of the listing's code page, if it chose one.
    const QString charset = formats::hasOldRarMarker(head) && scanEncoding != QLatin1String("auto")
        ? _headerCharset(scanEncoding)
        : QString();
    const QStringList volumes = (co_await onPool(&volumes::rarVolumeSet, path)).take();

    // Progress is counted on the pool and reported on the event loop; what is still queued
    // when the unpacking ends dies with `receiver`.
    QObject receiver;
    QObject *const target = &receiver;
    const qint64 whole = std::max<qint64>(1, total);
    const auto lastPercent = std::make_shared<std::atomic<int>>(-1);
    libarchive_rar::Progress progress;
    if (onProgress) {
        progress = [target, onProgress, whole, lastPercent](qint64 written) {
            const int percent = int(std::min<qint64>(100, written * 100 / whole));
            if (lastPercent->exchange(percent) == percent)
                return;
            QMetaObject::invokeMethod(target, [onProgress, percent]() { onProgress(percent / 100.0); }, Qt::QueuedConnection);
        };
    }
    {
        const auto cancelled = takeSlotForLibrary();
        const auto release = qScopeGuard([this] { releaseSlot(); });
        const libarchive_rar::Source source = withCancel(sourceFor(volumes, charset), cancelled);
        const std::filesystem::path stagingPath = extraction::toFsPath(staging);
        (co_await onPool(&libarchive_rar::unpack, source, stagingPath, selection, progress)).take();
    }
    throwIfCancelled();
}

} // namespace tessalune
