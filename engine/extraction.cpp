// extract: from an opened archive into a destination folder, through a staging folder.
//
// No engine ever writes into the destination. The unpacking step writes into a private
// ".tessalune-archive-" folder made inside the destination root; the staged tree is searched
// for links there, and only then are its files put into place one by one, each into a folder
// that has been proven to lie inside the output folder. The staging folder (and the folder of
// an unpacked tar stream) is removed on every way out, failures and cancels included.

#include "engine/archive_core.h"
#include "engine/bsdtar.h"
#include "engine/formats.h"
#include "engine/seven_zip.h"
#include "engine/temp_journal.h"
#include "engine/extraction_internal.h"
#include "engine/test_hooks.h"

#include "platform/platform.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>

#include <stdexcept>

namespace tessalune {

using namespace extraction;

namespace {

// Files and folders are put into place in batches: one pool task per batch keeps the event
// loop free without paying a thread hand-over per file.
constexpr std::size_t kPlacementBatch = 512;

// The first path component of an entry, with backslashes read as "/".
QString firstComponent(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.left(slash);
}

// Makes the staging folder inside `root` by the platform's unique-folder operation.
fs::path createStagingFolder(const QString &root)
{
    QTemporaryDir staging(platform::joinPath(root, QStringLiteral(".tessalune-archive-XXXXXX")));
    if (!staging.isValid())
        throw std::runtime_error(("Cannot create the staging folder: " + staging.errorString()).toStdString());
    staging.setAutoRemove(false);
    temp_journal::record(staging.path());
    return toFsPath(staging.path());
}

// The folder named by the stem, or, when that name is taken by something that is not a
// folder (the archive itself, for names the stem leaves whole, such as data.tgz), the first
// free "name (n)" beside it.
fs::path outputFolderFor(const fs::path &root, const QString &stem)
{
    const fs::path wanted = joinBelow(root, toFsPath(stem));
    const auto usable = [](const fs::path &candidate) {
        const fs::file_status status = fs::status(candidate);
        return !fs::exists(status) || fs::is_directory(status);
    };
    if (usable(wanted))
        return wanted;
    for (int n = 2; n <= 9999; ++n) {
        const fs::path candidate = joinBelow(root, toFsPath(stem + QStringLiteral(" (%1)").arg(n)));
        if (usable(candidate))
            return candidate;
    }
    fail(kNoFreeName);
}

void createFolders(const fs::path &folder)
{
    fs::create_directories(folder);
}

// Route A's work for one member: its folder in the staging tree, then its bytes.
void copyMember(const fs::path &archiveFile, qint64 offset, qint64 size, const fs::path &target)
{
    fs::create_directories(target.parent_path());
    copyRange(archiveFile, offset, size, target);
}

bool createAndTest(const fs::path &output, const fs::path &root)
{
    fs::create_directories(output);
    return withinRoot(output, root);
}

// Once placement holds the staging folder, it is removed through the held folders: a
// destination renamed away and replaced by a link meanwhile must not point the removal
// elsewhere, nor keep the staged files alive where the destination went.
bool removeFolders(const fs::path &staging, const std::optional<fs::path> &tarFolder, const HeldFolders &held)
{
    bool removed = held ? removeHeldStaging(held) : removeTree(staging);
    if (tarFolder)
        removed = removeTree(*tarFolder) && removed;
    return removed;
}

} // namespace

QCoro::Task<QStringList> ArchiveCore::extract(QString archivePath, QString destinationRoot, QString encodingChoice,
                                              ProgressCallback onProgress, std::optional<QString> password,
                                              ConflictPolicy policy, ArchiveScan scan, std::optional<QString> selection)
{
    // The scope opens before the first suspension: a cancel pressed while the volumes are
    // looked up or the pre-checks run belongs to this extraction and ends it.
    const OperationScope scope(*this);
    // The file that is actually read: the first volume of a set.
    const QString firstVolume = co_await _resolveFirstVolume(archivePath);

    // What the selection names: an entry of its own, or a folder that only its contents list.
    std::optional<ArchiveEntry> selectedEntry;
    bool selectsFolder = false;
    if (selection) {
        for (const ArchiveEntry &entry : scan.entries) {
            if (entry.path == *selection) {
                selectedEntry = entry;
                break;
            }
        }
        if (!selectedEntry) {
            const QString prefix = *selection + QLatin1Char('/');
            for (const ArchiveEntry &entry : scan.entries) {
                if (QString(entry.path).replace(QLatin1Char('\\'), QLatin1Char('/')).startsWith(prefix)) {
                    selectsFolder = true;
                    break;
                }
            }
        }
    }

    // The refusals come in a fixed order: an earlier one hides a later one.
    // An archive with traversal or link risks gives out one safe file at most.
    if (scan.unsafe()) {
        if (!selectedEntry || selectedEntry->isFolder || !_safePath(selectedEntry->path) || _isLink(selectedEntry->attributes))
            fail(kUnsafeArchive);
    }
    // A selection must name something in the archive.
    if (selection && !selectedEntry && !selectsFolder)
        fail(kSelectionMissing);
    // Engines read these characters as wildcards; selections are never escaped.
    static const QRegularExpression wildcard(QStringLiteral("[*?\\[\\]]"));
    if (selection && wildcard.match(*selection).hasMatch())
        fail(kSelectionUnsafe);
    // A folder without an entry of its own is asked for by its contents.
    std::optional<QString> pattern;
    if (selection)
        pattern = selectsFolder ? *selection + QStringLiteral("/*") : *selection;

    // A cancel pressed while the volumes were looked up ends the extraction before anything
    // is made on disk; one pressed while the destination folders were made, before staging.
    throwIfCancelled();
    // The staging folder lives inside the destination root, on the same volume as the
    // output, so that staged files reach their place by a rename.
    const fs::path rootPath = toFsPath(destinationRoot);
    (co_await onPool(&createFolders, rootPath)).take();
    throwIfCancelled();
    const fs::path staging = createStagingFolder(destinationRoot);
    const QString stagingText = fromFsPath(staging);
    std::optional<fs::path> tarFolder;
    HeldFolders held;

    // Everything from here on runs under the guard below.
    QStringList written;
    std::exception_ptr failure;
    try {
        // A compressed tar stream is read through its unpacked tar file.
        QString sourcePath = firstVolume;
        if (_isTarStream(firstVolume)) {
            const MaterializedTar tar = co_await _materializeTar(firstVolume);
            tarFolder = toFsPath(tar.directory);
            sourcePath = tar.tarFile;
        }

        const bool everyEntryHasOffset = std::all_of(scan.entries.cbegin(), scan.entries.cend(),
                                                     [](const ArchiveEntry &entry) { return entry.memberOffset.has_value(); });
        if (everyEntryHasOffset) {
            // Direct copy: ar members are copied straight out of the archive file.
            QList<ArchiveEntry> selected;
            for (const ArchiveEntry &entry : scan.entries) {
                if (!selection || entry.path == *selection || entry.path.startsWith(*selection + QLatin1Char('/')))
                    selected.append(entry);
            }
            const fs::path archiveFile = toFsPath(firstVolume);
            qsizetype copied = 0;
            for (const ArchiveEntry &entry : selected) {
                if (isCancelled())
                    fail(kCancelled);
                // No engine sanitises these names: a member called "../x" must not leave the
                // staging folder even when the scan that came with it did not flag it.
                if (!_safePath(entry.path))
                    fail(kUnsafeFile);
                const fs::path target = joinBelow(staging, toFsPath(entry.path));
                const qint64 offset = *entry.memberOffset;
                const qint64 size = entry.size;
                (co_await onPool(&copyMember, archiveFile, offset, size, target)).take();
                ++copied;
                if (onProgress)
                    onProgress(double(copied) / double(selected.size()));
            }
        } else if (scan.encoding != QLatin1String("auto") && formats::isZipFamily(sourcePath)) {
            // The system's tar: names repaired with a legacy code page are written under the
            // same header charset, so the files get the names the user saw.
            if (password)
                fail(kLegacyWithPassword);
            const QStringList arguments =
                bsdtar::extractArguments(sourcePath, _headerCharset(scan.encoding), stagingText, pattern);
            RunOptions options;
            options.executable = bsdtar::program();
            co_await _run(arguments, options);
        } else {
            // 7-Zip, for everything else.
            const QStringList codePage = co_await _encodingArgsForArchive(sourcePath, encodingChoice);
            const QStringList arguments = seven_zip::extractArguments(sourcePath, stagingText, codePage, pattern);
            RunOptions options;
            options.password = password;
            options.onProgress = onProgress;
            co_await _run(arguments, options);
        }

        // A link anywhere in the staged tree stops everything before any file is placed.
        const StagedTree tree = (co_await onPool(&walkStaging, staging)).take();
        throwIfCancelled();
        if (tree.hasLink)
            fail(kLinkInStaging);

        // Several top-level names go into a folder named after the archive.
        fs::path output = rootPath;
        if (!selection) {
            QSet<QString> firstComponents;
            for (const ArchiveEntry &entry : scan.entries) {
                firstComponents.insert(firstComponent(entry.path));
                if (firstComponents.size() > 1)
                    break;
            }
            if (firstComponents.size() > 1) {
                const QString stem = _archiveStem(firstVolume);
                output = (co_await onPool(&outputFolderFor, rootPath, stem)).take();
            }
        }
        const bool inside = (co_await onPool(&createAndTest, output, rootPath)).take();
        if (!inside)
            fail(kOutputOutside);
        // The output folder is proven and opened once, and every batch places into that open
        // folder: between two batches the event loop runs, and a name swapped for a link in
        // that time must not carry the later batches elsewhere.
        held = (co_await onPool(&holdPlacementFolders, rootPath, output, staging)).take();

        // Folders first, each proven inside the output folder as it is made.
        for (std::size_t begin = 0; begin < tree.folders.size(); begin += kPlacementBatch) {
            const std::size_t end = std::min(tree.folders.size(), begin + kPlacementBatch);
            if (test_hooks::betweenPlacementBatches)
                test_hooks::betweenPlacementBatches(test_hooks::PlacementBatch::folders, begin);
            // The event loop runs between two batches; a cancel pressed meanwhile stops the
            // placement there, and the staged rest goes with the staging folder.
            throwIfCancelled();
            (co_await onPool(&placeFolders, held, &tree.folders, begin, end)).take();
        }
        // Then the files, in listing order, under the policy.
        for (std::size_t begin = 0; begin < tree.files.size(); begin += kPlacementBatch) {
            const std::size_t end = std::min(tree.files.size(), begin + kPlacementBatch);
            if (test_hooks::betweenPlacementBatches)
                test_hooks::betweenPlacementBatches(test_hooks::PlacementBatch::files, begin);
            throwIfCancelled();
            const std::vector<fs::path> placed =
                (co_await onPool(&placeFiles, held, &tree.files, begin, end, policy)).take();
            for (const fs::path &path : placed)
                written.append(fromFsPath(path));
        }
    } catch (...) {
        failure = std::current_exception();
    }

    // The staging folder, then the tar folder, go away on every way out. After a
    // failure the clean-up is best effort so that the original failure is what the caller sees.
    const bool removed = (co_await onPool(&removeFolders, staging, tarFolder, held)).take();
    // A folder that could not be removed stays in the journal, for the next start to try.
    if (removed) {
        temp_journal::forget(fromFsPath(staging));
        if (tarFolder)
            temp_journal::forget(fromFsPath(*tarFolder));
    }
    if (failure)
        std::rethrow_exception(failure);
    if (!removed)
        throw fs::filesystem_error("cannot remove the staging folder", staging, std::make_error_code(std::errc::io_error));
    co_return written;
}

} // namespace tessalune
