// Archives read through libarchive: RAR where the bundled 7-Zip has no RAR codec, and what
// 7-Zip cannot read but the library can.
//
// Debian's 7-Zip console is built without the RAR codec; Windows' 7-Zip has it. The route
// (routes.cpp) sends RAR here only when the console lacks RAR, and any other archive only when
// its listing by 7-Zip failed or came out wrong and the library listed it.
// libarchive works in our own process: its calls block, so they run on the thread pool, hold
// the one-task slot like an engine process and stop at a cancel between entries and blocks.

#include "engine/library_reader.h"

#include "engine/name_repair.h"
#include "engine/programs/runner.h"
#include "engine/rules/risks.h"
#include "engine/volumes.h"
#include "engine/support/async.h"
#include "engine/rules/name_encodings.h"
#include "engine/placement/placement.h"
#include "engine/rules/formats.h"
#include "engine/programs/libarchive.h"
#include "engine/rules/volume_names.h"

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
using libarchive::Formats;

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
        throw ArchiveFailure(Kind::encryptedRar,
                             QStringLiteral("Encrypted RAR archives cannot be opened by this build."));
}

libarchive::Source sourceFor(QStringList volumes, const QString &charset, Formats accepted = Formats::rar)
{
    libarchive::Source source;
    source.formats = accepted;
    source.volumes = std::move(volumes);
    source.headerCharset = charset.toLatin1();
    return source;
}

libarchive::Source withCancel(libarchive::Source source, std::shared_ptr<const std::atomic<bool>> cancelled)
{
    source.cancelled = std::move(cancelled);
    return source;
}

// Any format but RAR: one file, names as stored, nothing to repair.
// The scan of what libarchive listed; an empty listing is a damaged archive.
ArchiveScan scanOf(QList<ArchiveEntry> entries, const QString &path)
{
    if (entries.isEmpty())
        throw ArchiveFailure(Kind::damaged, QStringLiteral("The archive is empty or could not be listed."));
    const qint64 size = QFileInfo(path).size();
    ArchiveScan scan;
    scan.risks = risks::_scanRisks(entries, size);
    scan.entries = std::move(entries);
    scan.packedBytes = size;
    return scan;
}

QCoro::Task<ArchiveScan> inspectAny(Runner &runner, QString path)
{
    libarchive::Listing listing;
    {
        const auto cancelled = runner.takeSlotForLibrary();
        const auto release = qScopeGuard([&runner] { runner.releaseSlot(); });
        const libarchive::Source source = withCancel(sourceFor({path}, QString(), Formats::any), cancelled);
        listing = (co_await onPool(&libarchive::list, source)).take();
    }
    runner.throwIfCancelled();
    ArchiveScan scan = scanOf(std::move(listing.entries), path);
    scan.listedByLibrary = true;
    co_return scan;
}

} // namespace

bool library_reader::mayReadWhereSevenZipFailed(ArchiveFailure::Kind kind)
{
    return kind == Kind::damaged || kind == Kind::unsupported || kind == Kind::failed;
}

QCoro::Task<ArchiveScan> library_reader::inspect(Runner &runner, QString path, QString encoding, Formats accepted)
{
    if (accepted == Formats::any)
        co_return co_await inspectAny(runner, path);

    // An identifier outside the table fails here, as for every other archive.
    name_repair::_encodingArgs(encoding);
    const QByteArray head = headOf(path);
    refuseEncryptedHeaders(head);
    // Only the old format stores names in a code page; RAR 5 names are UTF-8.
    const bool oldFormat = formats::hasOldRarMarker(head);
    const bool automatic = encoding == QLatin1String("auto");

    const QStringList volumes = (co_await onPool(&volumes::rarVolumeSet, path)).take();
    QString charset = oldFormat && !automatic ? encodings::_headerCharset(encoding) : QString();
    libarchive::Listing listing;
    {
        const auto cancelled = runner.takeSlotForLibrary();
        const auto release = qScopeGuard([&runner] { runner.releaseSlot(); });
        const libarchive::Source source = withCancel(sourceFor(volumes, charset), cancelled);
        listing = (co_await onPool(&libarchive::list, source)).take();
        // A chosen code page that does not fit the names leaves them as stored.
        if (!listing.namesConverted && !charset.isEmpty()) {
            charset.clear();
            const libarchive::Source raw = withCancel(sourceFor(volumes, charset), cancelled);
            listing = (co_await onPool(&libarchive::list, raw)).take();
        }
    }
    runner.throwIfCancelled();
    QString scanEncoding = charset.isEmpty() ? QStringLiteral("auto") : encoding;

    // Legacy names of the old format are repaired as ZIP names are: read again under each
    // candidate code page, and the most plausible set of names kept.
    const auto damaged = [&listing] {
        return std::any_of(listing.entries.cbegin(), listing.entries.cend(),
                           [](const ArchiveEntry &entry) { return encodings::looksDamaged(entry.path); });
    };
    if (oldFormat && automatic && damaged()) {
        QList<encodings::NameCandidate> candidates;
        QList<QList<ArchiveEntry>> listed;
        for (const QString &candidate : formats::repairCandidates()) {
            const auto cancelled = runner.takeSlotForLibrary();
            const auto release = qScopeGuard([&runner] { runner.releaseSlot(); });
            const libarchive::Source source = withCancel(sourceFor(volumes, encodings::_headerCharset(candidate)),
                                                         cancelled);
            const libarchive::Listing reading = (co_await onPool(&libarchive::list, source)).take();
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
    ArchiveScan scan = scanOf(std::move(listing.entries), path);
    scan.encoding = scanEncoding;
    co_return scan;
}

QCoro::Task<QString> library_reader::test(Runner &runner, QString path, Formats accepted)
{
    QStringList volumes{path};
    if (accepted == Formats::rar) {
        refuseEncryptedHeaders(headOf(path));
        volumes = (co_await onPool(&volumes::rarVolumeSet, path)).take();
    }
    {
        const auto cancelled = runner.takeSlotForLibrary();
        const auto release = qScopeGuard([&runner] { runner.releaseSlot(); });
        const libarchive::Source source = withCancel(sourceFor(volumes, QString(), accepted), cancelled);
        (co_await onPool(&libarchive::test, source)).take();
    }
    runner.throwIfCancelled();
    co_return QStringLiteral("Everything is Ok");
}

QCoro::Task<void> library_reader::unpack(Runner &runner, QString path, QString staging, QString scanEncoding,
                                         QStringList selection, ProgressCallback onProgress, qint64 total,
                                         Formats accepted)
{
    QString charset;
    QStringList volumes{path};
    if (accepted == Formats::rar) {
        const QByteArray head = headOf(path);
        refuseEncryptedHeaders(head);
        // The files get the names the user saw: those of the listing's code page, if it chose one.
        if (formats::hasOldRarMarker(head) && scanEncoding != QLatin1String("auto"))
            charset = encodings::_headerCharset(scanEncoding);
        volumes = (co_await onPool(&volumes::rarVolumeSet, path)).take();
    }

    // Progress is counted on the pool and reported on the event loop; what is still queued
    // when the unpacking ends dies with `receiver`.
    QObject receiver;
    QObject *const target = &receiver;
    const qint64 whole = std::max<qint64>(1, total);
    const auto lastPercent = std::make_shared<std::atomic<int>>(-1);
    libarchive::Progress progress;
    if (onProgress) {
        progress = [target, onProgress, whole, lastPercent](qint64 written) {
            const int percent = int(std::min<qint64>(100, written * 100 / whole));
            if (lastPercent->exchange(percent) == percent)
                return;
            QMetaObject::invokeMethod(
                target, [onProgress, percent]() { onProgress(percent / 100.0); }, Qt::QueuedConnection);
        };
    }
    {
        const auto cancelled = runner.takeSlotForLibrary();
        const auto release = qScopeGuard([&runner] { runner.releaseSlot(); });
        const libarchive::Source source = withCancel(sourceFor(volumes, charset, accepted), cancelled);
        const std::filesystem::path stagingPath = placement::toFsPath(staging);
        (co_await onPool(&libarchive::unpack, source, stagingPath, selection, progress)).take();
    }
    runner.throwIfCancelled();
}

} // namespace tessalune
