// extract: from an opened archive into a destination folder, through a staging folder.
//
// No engine ever writes into the destination. The unpacking step writes into a private
// ".tessalune-archive-" folder made inside the destination root; the staged tree is searched
// for links there, and only then are its files put into place one by one, each into a folder
// that has been proven to lie inside the output folder. The staging folder (and the folder of
// an unpacked tar stream) is removed on every way out, failures and cancels included.

#include "engine/extraction.h"

#include "engine/name_repair.h"
#include "engine/programs/runner.h"
#include "engine/library_reader.h"
#include "engine/routes.h"
#include "engine/rules/name_encodings.h"
#include "engine/rules/risks.h"
#include "engine/rules/volume_names.h"
#include "engine/tar_streams.h"
#include "engine/support/async.h"
#include "engine/programs/bsdtar.h"
#include "engine/rules/formats.h"
#include "engine/programs/seven_zip.h"
#include "engine/placement/temp_journal.h"
#include "engine/placement/placement.h"
#include "engine/support/test_hooks.h"
#include "engine/support/system_failures.h"

#include "platform/platform.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>

namespace tessalune {

using namespace placement;
using async::onPool;
using system_failures::Side;

namespace {

// Files and folders are put into place in batches: one pool task per batch keeps the event
// loop free without paying a thread hand-over per file.
constexpr std::size_t kPlacementBatch = 512;

// Makes the staging folder inside `root`, a unique name of our own, and holds it. It is the
// first thing written at the destination: a read-only or full destination is found here.
HeldStaging createStagingFolder(const QString &root)
{
    const QString staging = system_failures::makePrivateFolder(root, QStringLiteral(".tessalune-archive-"),
                                                               Side::destination);
    temp_journal::record(staging);
    try {
        return holdStaging(toFsPath(staging));
    } catch (...) {
        // Swapped away in the moment between making and holding it: removed by its name if
        // it is still there, else left in the journal for the next start.
        if (temp_journal::removeTree(staging))
            temp_journal::forget(staging);
        throw;
    }
}

// The folder named by the stem, or, when that name is taken by something that is not a
// folder (the archive itself, for a name without a known ending), the first
// free "name (n)" beside it. With `newFolder` a folder that is there takes the name too.
fs::path outputFolderFor(const fs::path &root, const QString &stem, bool newFolder)
{
    const fs::path wanted = joinBelow(root, toFsPath(stem));
    const auto usable = [newFolder](const fs::path &candidate) {
        const fs::file_status status = system_failures::translated(Side::destination, u"Cannot examine the destination",
                                                                   [&candidate] { return fs::status(candidate); });
        return !fs::exists(status) || (!newFolder && fs::is_directory(status));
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
    system_failures::translated(Side::destination, u"Cannot create folder",
                                [&folder] { fs::create_directories(folder); });
}

// Route A's work for one member: its folder in the staging tree, then its bytes, stopping
// between blocks once the operation is cancelled.
void copyMember(const fs::path &archiveFile, qint64 offset, qint64 size, const fs::path &target,
                std::shared_ptr<const std::atomic<bool>> cancelled)
{
    createFolders(target.parent_path());
    copyRange(archiveFile, offset, size, target, cancelled.get());
}

bool createAndTest(const fs::path &output, const fs::path &root)
{
    createFolders(output);
    return withinRoot(output, root);
}

// The staging folder is removed through the folders held since it was made: a destination
// renamed away and replaced by a link during the engine run or the placement must neither
// point the removal elsewhere nor keep the staged files alive where the destination went.
bool removeFolders(const HeldStaging &held, const std::optional<fs::path> &tarFolder)
{
    bool removed = removeHeldStaging(held);
    if (tarFolder)
        removed = temp_journal::removeTree(*tarFolder) && removed;
    return removed;
}

// The staging folder, then the tar folder, on every way out of an extraction. A folder that
// could not be removed stays in the journal, for the next start to try.
QCoro::Task<void> removeStaging(fs::path staging, std::optional<fs::path> tarFolder, HeldStaging held)
{
    const bool removed = (co_await onPool(&removeFolders, held, tarFolder)).take();
    if (!removed)
        throw ArchiveFailure(
            ArchiveFailure::Kind::failed,
            QStringLiteral("Cannot remove the staging folder (%1).").arg(system_failures::shownPath(staging)));
    temp_journal::forget(fromFsPath(staging));
    if (tarFolder)
        temp_journal::forget(fromFsPath(*tarFolder));
}

// What the selection names, looked up once for the whole list: each path as an entry of its
// own, or as a folder that only its contents list.
struct Selected {
    std::optional<ArchiveEntry> entry;
    bool folder = false;
};

QList<Selected> whatIsSelected(const ArchiveScan &scan, const QStringList &selection)
{
    QList<Selected> selected(selection.size());
    if (selection.isEmpty())
        return selected;
    QHash<QString, qsizetype> entries;
    QSet<QString> folders; // every folder above an entry, "/" read for "\\"
    entries.reserve(scan.entries.size());
    for (qsizetype i = 0; i < scan.entries.size(); ++i) {
        const QString &path = scan.entries.at(i).path;
        entries.insert(path, i);
        const QString normalized = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
        for (qsizetype slash = normalized.indexOf(QLatin1Char('/')); slash >= 0;
             slash = normalized.indexOf(QLatin1Char('/'), slash + 1))
            folders.insert(normalized.left(slash));
    }
    for (qsizetype i = 0; i < selection.size(); ++i) {
        const auto found = entries.constFind(selection.at(i));
        if (found != entries.cend())
            selected[i].entry = scan.entries.at(*found);
        else
            selected[i].folder = folders.contains(selection.at(i));
    }
    return selected;
}

// The refusals, in a fixed order (an earlier one hides a later one), then what the engines are
// asked for: nothing for the whole archive, else each selected path, a folder without an entry
// of its own by its contents.
QStringList checkedPatterns(const ArchiveScan &scan, const QStringList &selection)
{
    const QList<Selected> selected = whatIsSelected(scan, selection);
    // An archive with traversal or link risks gives out safe files only, never itself whole
    // and never a folder: a selection with one other item in it is refused as a whole.
    if (scan.unsafe()) {
        if (selection.isEmpty())
            fail(kUnsafeArchive);
        for (const Selected &one : selected) {
            if (!one.entry || one.entry->isFolder || !risks::_safePath(one.entry->path)
                || risks::_isLink(one.entry->attributes()))
                fail(kUnsafeArchive);
        }
    }
    // Every selected path must name something in the archive.
    for (const Selected &one : selected) {
        if (!one.entry && !one.folder)
            fail(kSelectionMissing);
    }
    // Engines read these characters as wildcards; selections are never escaped.
    static const QRegularExpression wildcard(QStringLiteral("[*?\\[\\]]"));
    QStringList patterns;
    for (qsizetype i = 0; i < selection.size(); ++i) {
        if (wildcard.match(selection.at(i)).hasMatch())
            fail(kSelectionUnsafe);
        patterns.append(selected.at(i).folder ? selection.at(i) + QStringLiteral("/*") : selection.at(i));
    }
    return patterns;
}

// What an engine on a command line can be asked for when the selection's name holds bytes that
// are not UTF-8, which no command line carries: the folder above the first such part of the
// name, or the whole archive. The staged tree is then cut down to the selection.
std::optional<QString> patternAbove(const QString &selection)
{
    QStringList kept;
    for (const QString &part : selection.split(QLatin1Char('/'))) {
        if (hasRawBytes(part))
            break;
        kept.append(part);
    }
    if (kept.isEmpty())
        return std::nullopt;
    return kept.join(QLatin1Char('/')) + QStringLiteral("/*");
}

// How many characters of patterns a command line is given. A longer selection (everything
// in a large folder, say) is unpacked whole and cut down to the selection in the staging
// folder: a command line has a limit, on Windows a low one.
constexpr qsizetype kPatternBudget = 8000;

// The staged tree without what the engine wrote beyond the selection: the selected paths, what
// lies below them, and the folders above them. Each path is looked up by its folders, so a
// long selection costs no more per file than a short one.
StagedTree onlySelection(StagedTree tree, const QStringList &selection)
{
    std::set<fs::path> chosen;
    std::set<fs::path> above;
    for (const QString &path : selection) {
        const fs::path selected = toFsPath(path);
        chosen.insert(selected);
        fs::path folder;
        for (const fs::path &part : selected) {
            if (!folder.empty())
                above.insert(folder);
            folder /= part;
        }
    }
    const auto underChosen = [&chosen](const fs::path &path) {
        fs::path prefix;
        for (const fs::path &part : path) {
            prefix /= part;
            if (chosen.contains(prefix))
                return true;
        }
        return false;
    };
    std::erase_if(tree.files, [&](const fs::path &file) { return !underChosen(file); });
    std::erase_if(tree.folders,
                  [&](const fs::path &folder) { return !underChosen(folder) && !above.contains(folder); });
    tree.spans.clear();
    return tree;
}

// What one extraction works with, from the staging folder on; shared by its steps and by the
// clean-up that runs after them.
struct Extraction {
    Runner &runner;
    ExtractionRequest request;
    routes::Route route; // the first volume, and who reads it
    // Filled in as the extraction goes on.
    QStringList patterns = {}; // what the engines are asked for; none: everything
    // A selection no command line can name: what the engine wrote is cut down to it.
    QStringList cutTo = {};
    fs::path rootPath = {};
    fs::path staging = {};
    HeldStaging heldStaging = {};           // the staging folder, held since it was made
    std::optional<fs::path> tarFolder = {}; // the unpacked tar of a compressed tar stream
    StagedTree tree = {};                   // what the engine left in the staging folder
    PlacementPlan plan = {};                // how it goes into place
    HeldFolders held = {};                  // set once placement holds the folders
};

QCoro::Task<QStringList> stageAndPlace(Extraction *job);
QCoro::Task<void> unpackIntoStaging(Extraction *job);
QCoro::Task<void> copyArMembers(Extraction *job);
QCoro::Task<QStringList> placeStagedTree(Extraction *job);

} // namespace

QCoro::Task<QStringList> extraction::extract(Runner &runner, ExtractionRequest request)
{
    // The scope opens before the first suspension: a cancel pressed while the volumes are
    // looked up or the pre-checks run belongs to this extraction and ends it.
    const Runner::OperationScope scope(runner);
    const QString archivePath = request.archivePath;
    const routes::Listed listed{.encoding = request.scan.encoding, .byLibrary = request.scan.listedByLibrary};
    routes::Route route = co_await routes::decide(runner, archivePath, listed);
    Extraction job{.runner = runner, .request = std::move(request), .route = std::move(route)};
    job.request.selection.removeDuplicates();
    const QStringList &selection = job.request.selection;
    job.patterns = checkedPatterns(job.request.scan, selection);
    const bool onCommandLine = job.route.reader == routes::Reader::sevenZip
                               || job.route.reader == routes::Reader::legacyZip;
    if (onCommandLine) {
        const bool raw = std::any_of(selection.cbegin(), selection.cend(),
                                     [](const QString &path) { return hasRawBytes(path); });
        qsizetype length = 0;
        for (const QString &pattern : std::as_const(job.patterns))
            length += pattern.size() + 1;
        // An unsafe archive is never unpacked beyond the safe files chosen from it.
        const bool tooLong = length > kPatternBudget && !job.request.scan.unsafe();
        if (raw || tooLong) {
            job.cutTo = selection;
            QStringList above;
            for (qsizetype i = 0; i < selection.size() && !tooLong; ++i) {
                const std::optional<QString> pattern = hasRawBytes(selection.at(i)) ? patternAbove(selection.at(i))
                                                                                    : job.patterns.at(i);
                if (!pattern) {
                    above.clear();
                    break;
                }
                above.append(*pattern);
            }
            job.patterns = above;
        }
    }

    // A cancel pressed while the volumes were looked up ends the extraction before anything
    // is made on disk; one pressed while the destination folders were made, before staging.
    runner.throwIfCancelled();
    // The staging folder lives inside the destination root, on the same volume as the
    // output, so that staged files reach their place by a rename.
    const QString destinationRoot = job.request.destinationRoot;
    job.rootPath = toFsPath(destinationRoot);
    (co_await onPool(&createFolders, job.rootPath)).take();
    runner.throwIfCancelled();
    job.heldStaging = createStagingFolder(destinationRoot);
    job.staging = stagingPathOf(job.heldStaging);

    // The staging folder, then the tar folder, go away on every way out. The work and its
    // clean-up are named before the co_await (g++ 12, engine/support/async.h).
    QCoro::Task<QStringList> work = stageAndPlace(&job);
    const std::function<QCoro::Task<void>()> cleanUp = [&job]() {
        return removeStaging(job.staging, job.tarFolder, job.heldStaging);
    };
    co_return co_await async::withCleanUp(std::move(work), cleanUp);
}

namespace {

QCoro::Task<QStringList> stageAndPlace(Extraction *job)
{
    co_await unpackIntoStaging(job);
    // The destination may have been renamed away and replaced while the engine ran: then
    // nothing is walked or placed, nor any folder made through the name.
    (co_await onPool(&verifyStagingRoot, job->heldStaging, job->rootPath)).take();

    // A link anywhere in the staged tree stops everything before any file is placed.
    job->tree = (co_await onPool(&walkStaging, job->staging)).take();
    job->runner.throwIfCancelled();
    if (job->tree.hasLink)
        fail(kLinkInStaging);
    if (!job->cutTo.isEmpty())
        job->tree = (co_await onPool(&onlySelection, std::move(job->tree), job->cutTo)).take();

    // Several top-level names go into a folder named after the archive, and so does everything
    // when the request asks for that folder.
    fs::path output = job->rootPath;
    const ExtractionRequest &request = job->request;
    const bool named = request.outputFolder == OutputFolder::named
                       || (request.outputFolder == OutputFolder::automatic
                           && extraction_plan::hasSeveralTopLevelNames(request.scan));
    if (request.selection.isEmpty() && named) {
        const QString stem = volumes::_archiveStem(job->route.firstVolume);
        output = (co_await onPool(&outputFolderFor, job->rootPath, stem, request.newOutputFolder)).take();
    }
    const bool inside = (co_await onPool(&createAndTest, output, job->rootPath)).take();
    if (!inside)
        fail(kOutputOutside);
    // The output folder is proven and opened once, and every batch places into that open
    // folder: between two batches the event loop runs, and a name swapped for a link in
    // that time must not carry the later batches elsewhere.
    job->held = (co_await onPool(&holdPlacementFolders, job->rootPath, output, job->staging)).take();
    co_return co_await placeStagedTree(job);
}

QCoro::Task<void> unpackIntoStaging(Extraction *job)
{
    const ExtractionRequest &request = job->request;
    // A compressed tar stream is read through its unpacked tar file.
    QString sourcePath = job->route.firstVolume;
    if (job->route.tarStream) {
        const tar_streams::MaterializedTar tar = co_await tar_streams::_materializeTar(job->runner, sourcePath);
        job->tarFolder = toFsPath(tar.directory);
        sourcePath = tar.tarFile;
    }

    const QString stagingText = fromFsPath(job->staging);
    // Where names ignore case, two entries whose names differ only in case meet in the staging
    // folder already: the policy decides there, never the engine's habit of replacing.
    // No engine can ask: twins inside the archive keep both under `ask`.
    const ConflictPolicy twinPolicy = request.policy == ConflictPolicy::ask ? ConflictPolicy::keepBoth : request.policy;
    const std::optional<ConflictPolicy> caseTwins = platform::namesIgnoreCase() ? std::optional(twinPolicy)
                                                                                : std::nullopt;
    switch (job->route.reader) {
    case routes::Reader::arCopy:
        co_await copyArMembers(job);
        co_return;
    case routes::Reader::rarLibrary:
        // libarchive, for RAR where 7-Zip has no RAR codec: written by us, entry by entry,
        // below the staging folder. A folder selection takes what lies below it.
        co_await library_reader::unpack(job->runner, sourcePath, stagingText, request.scan.encoding, request.selection,
                                        request.onProgress, request.scan.unpackedBytes());
        co_return;
    case routes::Reader::library:
        // libarchive, where 7-Zip could not read the archive and the listing came from it.
        co_await library_reader::unpack(job->runner, sourcePath, stagingText, request.scan.encoding, request.selection,
                                        request.onProgress, request.scan.unpackedBytes(), library_reader::Formats::any);
        co_return;
    case routes::Reader::legacyZip: {
        // The system's tar: names repaired with a legacy code page are written under the
        // same header charset, so the files get the names the user saw.
        if (request.password)
            fail(kLegacyWithPassword);
        const QStringList arguments = bsdtar::extractArguments(
            sourcePath, encodings::_headerCharset(request.scan.encoding), stagingText, job->patterns, caseTwins);
        RunOptions options;
        options.executable = bsdtar::program();
        co_await job->runner._run(arguments, options);
        co_return;
    }
    case routes::Reader::sevenZip: {
        const QStringList codePage = co_await name_repair::_encodingArgsForArchive(sourcePath, request.encodingChoice);
        const QStringList arguments = seven_zip::extractArguments(sourcePath, stagingText, codePage, job->patterns,
                                                                  caseTwins);
        RunOptions options;
        options.password = request.password;
        options.onProgress = request.onProgress;
        // A single stream records its size only as a claim, if at all: what it writes is
        // watched against the destination's free space, as a tar stream's unpacking is.
        if (job->route.singleStream) {
            const QList<ArchiveEntry> &entries = request.scan.entries;
            std::optional<qint64> announced;
            if (entries.size() == 1 && entries.first().sizeKnown)
                announced = entries.first().size;
            co_await tar_streams::runWatchingSpace(job->runner, arguments, options, stagingText, announced);
        } else {
            co_await job->runner._run(arguments, options);
        }
        co_return;
    }
    }
}

QCoro::Task<void> copyArMembers(Extraction *job)
{
    // Direct copy: ar members are copied straight out of the archive file, at the offsets the
    // listing found. A listing without them is not one of this file.
    const QStringList &selection = job->request.selection;
    const auto selects = [](const QString &path, const QString &chosen) {
        return path == chosen || (path.startsWith(chosen) && path.at(chosen.size()) == QLatin1Char('/'));
    };
    QList<ArchiveEntry> selected;
    for (const ArchiveEntry &entry : job->request.scan.entries) {
        if (!entry.hasMemberOffset())
            fail(kListingMismatch);
        if (selection.isEmpty() || std::any_of(selection.cbegin(), selection.cend(), [&](const QString &chosen) {
                return selects(entry.path, chosen);
            }))
            selected.append(entry);
    }
    const fs::path archiveFile = toFsPath(job->route.firstVolume);
    // The copy is our own work on the pool: it holds the one-task slot like an engine, and a
    // cancel raises the flag it reads between blocks. A member of many gigabytes is no longer
    // one step that a cancel (or a closing window) has to wait out.
    const std::shared_ptr<const std::atomic<bool>> cancelled = job->runner.takeSlotForLibrary();
    const auto release = qScopeGuard([job] { job->runner.releaseSlot(); });
    qsizetype copied = 0;
    for (const ArchiveEntry &entry : selected) {
        job->runner.throwIfCancelled();
        // No engine sanitises these names: a member called "../x" must not leave the
        // staging folder even when the scan that came with it did not flag it.
        if (!risks::_safePath(entry.path))
            fail(kUnsafeFile);
        const fs::path target = joinBelow(job->staging, entryPathOnDisk(entry.path));
        const qint64 offset = entry.memberOffset;
        const qint64 size = entry.size;
        (co_await onPool(&copyMember, archiveFile, offset, size, target, cancelled)).take();
        ++copied;
        if (job->request.onProgress)
            job->request.onProgress(double(copied) / double(selected.size()));
    }
}

QCoro::Task<QStringList> placeStagedTree(Extraction *job)
{
    const StagedTree *tree = &job->tree;
    job->plan = planPlacement(*tree, kPlacementBatch);
    PlacementPlan *plan = &job->plan;
    // Folders first, each proven inside the output folder as it is made.
    for (std::size_t begin = 0; begin < tree->folders.size(); begin += kPlacementBatch) {
        const std::size_t end = std::min(tree->folders.size(), begin + kPlacementBatch);
        if (test_hooks::betweenPlacementBatches)
            test_hooks::betweenPlacementBatches(test_hooks::PlacementBatch::folders, begin);
        // The event loop runs between two batches; a cancel pressed meanwhile stops the
        // placement there, and the staged rest goes with the staging folder.
        job->runner.throwIfCancelled();
        (co_await onPool(&placeFolders, job->held, &tree->folders, begin, end, plan)).take();
    }
    // Then the files, in listing order, under the policy; a whole folder goes in one step.
    // Under `ask` a batch stops at a file whose place is taken; the question is asked here on
    // the event loop, that one file is placed under the answer, and the batch goes on after it.
    ConflictPolicy policy = job->request.policy;
    if (policy == ConflictPolicy::ask && !job->request.askConflict)
        policy = ConflictPolicy::keepBoth;
    QStringList written;
    const std::vector<std::size_t> &batches = plan->fileBatches;
    for (std::size_t batch = 0; batch < batches.size(); ++batch) {
        std::size_t begin = batches[batch];
        const std::size_t end = batch + 1 < batches.size() ? batches[batch + 1] : tree->files.size();
        if (test_hooks::betweenPlacementBatches)
            test_hooks::betweenPlacementBatches(test_hooks::PlacementBatch::files, begin);
        while (begin < end) {
            job->runner.throwIfCancelled();
            const PlacementPlan *planned = plan;
            const PlacedFiles placed =
                (co_await onPool(&placeFiles, job->held, &tree->files, begin, end, policy, planned)).take();
            for (const fs::path &path : placed.written)
                written.append(fromFsPath(path));
            if (!placed.clash)
                break;
            const Clash &clash = *placed.clash;
            ConflictQuestion question{.existingPath = fromFsPath(clash.target),
                                      .entryPath = genericText(tree->files[clash.index]),
                                      .existingSize = clash.existingSize,
                                      .incomingSize = clash.stagedSize,
                                      .existingModified = clash.existingModified,
                                      .incomingModified = clash.stagedModified};
            // Named before the co_await (g++ 12, engine/support/async.h).
            QCoro::Task<ConflictAnswer> asking = job->request.askConflict(std::move(question));
            const ConflictAnswer answer = co_await std::move(asking);
            // A cancel pressed while the question was open counts whatever the answer was.
            job->runner.throwIfCancelled();
            ConflictPolicy chosen = ConflictPolicy::keepBoth;
            switch (answer.choice) {
            case ConflictChoice::cancel:
                fail(kCancelled);
            case ConflictChoice::replace:
                chosen = ConflictPolicy::replace;
                break;
            case ConflictChoice::skip:
                chosen = ConflictPolicy::skip;
                break;
            case ConflictChoice::keepBoth:
                chosen = ConflictPolicy::keepBoth;
                break;
            }
            if (answer.applyToRest)
                policy = chosen;
            // That one file alone, outside any whole folder's move.
            const std::size_t index = clash.index;
            const PlacementPlan *noPlan = nullptr;
            const PlacedFiles one =
                (co_await onPool(&placeFiles, job->held, &tree->files, index, index + 1, chosen, noPlan)).take();
            for (const fs::path &path : one.written)
                written.append(fromFsPath(path));
            begin = index + 1;
        }
    }
    co_return written;
}

} // namespace

} // namespace tessalune
