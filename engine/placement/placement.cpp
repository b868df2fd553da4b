// How staged files reach the output folder.
//
// The staging folder sits inside the destination root, so a staged file normally reaches its
// target by a rename: no second write of the data, and the times and modes the engine set
// stay as they are. A copy is made only where a rename cannot do the job (another file system
// mounted below the destination; a staged file that shares its data with another name).
//
// Every file is placed only after its folder has been proven to lie inside the output folder
// (proven_folders_internal.h): on POSIX systems the link test, the policy test and the move
// all happen relative to an open folder reached without following links.
//
// A move never replaces a file it was not asked to replace. Where the file system has no
// no-replace rename, a hard link (which fails on an existing name) stands in for it, and where
// hard links are missing too, an exclusive create and a copy.

#include "engine/placement/proven_folders.h"

#include "engine/rules/risks.h"
#include "engine/support/system_failures.h"
#include "engine/support/test_hooks.h"
#include "platform/file_moves.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#ifdef Q_OS_UNIX
#include <dirent.h>
#endif

namespace tessalune::placement {

#ifdef Q_OS_UNIX

namespace {

bool laterThan(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// A staged file as placement sees it: its open folder in the staging tree, its name there,
// what lstat said about it, and its path for messages.
struct StagedFile {
    int folder;
    fs::path name;
    struct stat info;
    fs::path shown;
};

// What an attempt to put a file at a name came to. `taken`: something appeared at the name
// after the policy looked at it, and it was left as it is.
enum class Placement { placed, taken };

// The hard-link fallback, with the test hook that takes it away.
int linkStagedAt(const StagedFile &staged, int folder, const fs::path &name)
{
    if (test_hooks::noReplaceSupport == test_hooks::NoReplaceSupport::noHardLinks) {
        errno = EPERM;
        return -1;
    }
    return ::linkat(staged.folder, staged.name.c_str(), folder, name.c_str(), 0);
}

// A name of its own beside the target, for data that must be complete before it takes the
// target's place.
int createPartFile(int folder, fs::path &partName, const fs::path &target)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        partName = fs::path(".tessalune-part-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        const int fd = ::openat(folder, partName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    throwErrno("cannot create file", target);
}

// Writes the staged file's bytes to `name` in `folder`; used where neither a rename nor a
// second name can serve. A file is never written through: an existing target might be a hard
// link to a file elsewhere. Without `replaceExisting` the exclusive create leaves anything
// that is there alone; with it, the data goes to a part file that takes the target's place by
// a rename once complete, so the user's file is never gone before its replacement is whole.
Placement copyInto(const StagedFile &staged, int folder, const fs::path &name, bool replaceExisting,
                   const fs::path &target)
{
    const int input = ::openat(staged.folder, staged.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (input < 0)
        throwErrno("cannot read staged file", staged.shown);
    auto closeInput = qScopeGuard([input] { ::close(input); });
    fs::path writeName = name;
    const int output = replaceExisting
                           ? createPartFile(folder, writeName, target)
                           : ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (output < 0) {
        if (errno == EEXIST && !replaceExisting)
            return Placement::taken;
        throwErrno("cannot create file", target);
    }
    // Whatever stops the copy, no partly written file stays behind under any name.
    bool outputOpen = true;
    auto dropOutput = qScopeGuard([&] {
        if (outputOpen)
            ::close(output);
        ::unlinkat(folder, writeName.c_str(), 0);
    });
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(input, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("cannot read staged file", staged.shown);
        }
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(output, buffer.data() + done, std::size_t(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                throwErrno("cannot write file", target);
            }
            done += put;
        }
    }
    if (::fchmod(output, staged.info.st_mode & 0777) != 0)
        throwErrno("cannot set file mode", target);
    const struct timespec times[2] = {staged.info.st_atim, staged.info.st_mtim};
    if (::futimens(output, times) != 0)
        throwErrno("cannot set file time", target);
    outputOpen = false;
    if (::close(output) != 0)
        throwErrno("cannot write file", target);
    if (replaceExisting && ::renameat(folder, writeName.c_str(), folder, name.c_str()) != 0)
        throwErrno("cannot move file into place", target);
    dropOutput.dismiss();
    // Free the staged copy's space now rather than at the end.
    ::unlinkat(staged.folder, staged.name.c_str(), 0);
    return Placement::placed;
}

Placement moveInto(const StagedFile &staged, int folder, const fs::path &name, bool replaceExisting,
                   const fs::path &target)
{
    // A staged file with more than one name shares its data with another name; moving it
    // would carry that sharing into the destination. A copy gives the target data of its own.
    if (staged.info.st_nlink > 1)
        return copyInto(staged, folder, name, replaceExisting, target);
    if (replaceExisting) {
        if (::renameat(staged.folder, staged.name.c_str(), folder, name.c_str()) == 0)
            return Placement::placed;
        if (errno == EXDEV)
            return copyInto(staged, folder, name, replaceExisting, target);
        throwErrno("cannot move file into place", staged.shown, target);
    }
    // When the target did not exist a moment ago, never let the move replace something that
    // has appeared there since.
#ifdef Q_OS_LINUX
    int renameResult = -1;
    if (test_hooks::noReplaceSupport == test_hooks::NoReplaceSupport::full)
        renameResult = ::renameat2(staged.folder, staged.name.c_str(), folder, name.c_str(), RENAME_NOREPLACE);
    else
        errno = EINVAL;
    if (renameResult == 0)
        return Placement::placed;
    if (errno == EEXIST)
        return Placement::taken;
    if (errno == EXDEV)
        return copyInto(staged, folder, name, false, target);
    // EINVAL: a file system without RENAME_NOREPLACE; ENOSYS: a kernel without renameat2.
    if (errno != EINVAL && errno != ENOSYS)
        throwErrno("cannot move file into place", staged.shown, target);
#endif
    // Without a no-replace rename, a second name for the staged file is made only where the
    // target name is free, and then the staged name is dropped. A staged name that cannot be
    // dropped goes with the staging folder.
    if (linkStagedAt(staged, folder, name) == 0) {
        ::unlinkat(staged.folder, staged.name.c_str(), 0);
        return Placement::placed;
    }
    if (errno == EEXIST)
        return Placement::taken;
    // A file system (or a mount below the destination) without hard links: the exclusive
    // create still never replaces.
    if (errno == EPERM || errno == EXDEV || errno == EMLINK || errno == ENOTSUP || errno == EOPNOTSUPP
        || errno == ENOSYS)
        return copyInto(staged, folder, name, false, target);
    throwErrno("cannot move file into place", staged.shown, target);
}

// Puts one staged file at `wanted` in the open `folder` under `policy`; nothing when the
// policy leaves what is there. A name that something else takes between the look and the move
// is looked at again, so the policy always decides about what is really there.
std::optional<fs::path> placeOne(const StagedFile &staged, int folder, const fs::path &wanted, ConflictPolicy policy)
{
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        fs::path target = wanted;
        fs::path name = target.filename();
        struct stat existing {};
        const bool exists = statAt(folder, name, existing);
        if (exists && S_ISLNK(existing.st_mode))
            fail(kTargetIsLink);

        bool replaceExisting = false;
        if (exists) {
            switch (policy) {
            case ConflictPolicy::skip:
                return std::nullopt;
            case ConflictPolicy::newer:
                if (!laterThan(staged.info.st_mtim, existing.st_mtim))
                    return std::nullopt;
                replaceExisting = true;
                break;
            case ConflictPolicy::replace:
                replaceExisting = true;
                break;
            case ConflictPolicy::keepBoth:
                target = availableName(target, [folder](const fs::path &candidate) {
                    struct stat info {};
                    return statAt(folder, candidate.filename(), info);
                });
                name = target.filename();
                break;
            }
        }
        if (test_hooks::beforeFileIsPlaced)
            test_hooks::beforeFileIsPlaced(target);
        if (moveInto(staged, folder, name, replaceExisting, target) == Placement::placed)
            return target;
    }
    errno = EEXIST;
    throwErrno("cannot move file into place", staged.shown, wanted);
}

bool isEmptyFolder(int parent, const fs::path &name)
{
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR *listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return false;
    }
    bool empty = true;
    while (const dirent *entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(listing);
    return empty;
}

// Puts a whole staged folder in place of the empty folder the folder phase made for it, by
// exchanging the two in one rename: nothing is replaced, and the staged folder's files need no
// look each, since nothing can be there that the policy would have to weigh. The empty folder
// must still be the one made, before and after the exchange; anything else at the name (a link,
// another folder, files someone put in it meanwhile) is swapped back at once and left as it
// was. False when the folder did not go whole.
bool swapIntoPlace(int stagedParent, int outputParent, const PlacementPlan::WholeFolder &whole,
                   const std::vector<fs::path> &files, const fs::path &outputPath)
{
    const fs::path shown = joinBelow(outputPath, whole.path);
#ifdef Q_OS_LINUX
    if (!whole.made || test_hooks::noReplaceSupport != test_hooks::NoReplaceSupport::full)
        return false;
    const fs::path name = whole.path.filename();
    const auto madeHere = [&](int folder) {
        struct stat info {};
        return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)
               && std::uint64_t(info.st_dev) == whole.device && std::uint64_t(info.st_ino) == whole.inode;
    };
    if (!madeHere(outputParent))
        return false;
    if (test_hooks::beforeFileIsPlaced) {
        for (std::size_t f = whole.filesBegin; f < whole.filesEnd; ++f)
            test_hooks::beforeFileIsPlaced(joinBelow(outputPath, files[f]));
    }
    // EINVAL: a file system without exchanging renames; EXDEV: another file system below.
    if (::renameat2(stagedParent, name.c_str(), outputParent, name.c_str(), RENAME_EXCHANGE) != 0)
        return false;
    if (madeHere(stagedParent) && isEmptyFolder(stagedParent, name))
        return true;
    if (::renameat2(stagedParent, name.c_str(), outputParent, name.c_str(), RENAME_EXCHANGE) != 0)
        throwErrno("cannot move folder into place", shown);
    return false;
#else
    Q_UNUSED(stagedParent);
    Q_UNUSED(outputParent);
    Q_UNUSED(whole);
    Q_UNUSED(files);
    Q_UNUSED(outputPath);
    return false;
#endif
}

} // namespace

std::vector<fs::path> placeFiles(const HeldFolders &held, const std::vector<fs::path> *list, std::size_t begin,
                                 std::size_t end, ConflictPolicy policy, const PlacementPlan *plan)
{
    const std::vector<fs::path> &files = *list;
    std::vector<fs::path> written;
    written.reserve(end - begin);
    held->verify();
    // The target's folder and its staged counterpart, reached from the held folders without
    // crossing a link: every test and move below happens relative to them. Files come in
    // listing order, so neighbours share them.
    ProvenFolder folder;
    ProvenFolder stagedFolder;
    std::optional<fs::path> openFolder;
    const auto openPair = [&](const fs::path &parent) {
        if (openFolder == parent)
            return;
        openFolder.reset();
        folder.adopt(openOrMakeBelow(held->output.fd(), parent, joinBelow(held->outputPath, parent)));
        stagedFolder.adopt(openBelow(held->staging.fd(), parent));
        if (stagedFolder.fd() < 0)
            fail(kLinkInStaging);
        openFolder = parent;
    };
    auto whole = plan ? std::lower_bound(
                     plan->wholeFolders.begin(), plan->wholeFolders.end(), begin,
                     [](const PlacementPlan::WholeFolder &w, std::size_t at) { return w.filesBegin < at; })
                      : std::vector<PlacementPlan::WholeFolder>::const_iterator();
    for (std::size_t i = begin; i < end; ++i) {
        if (plan && whole != plan->wholeFolders.end() && whole->filesBegin == i) {
            const PlacementPlan::WholeFolder &moving = *whole++;
            for (std::size_t f = moving.filesBegin; f < moving.filesEnd; ++f) {
                if (!risks::_safePath(genericText(files[f])))
                    fail(kUnsafeFile);
            }
            openPair(moving.path.parent_path());
            if (swapIntoPlace(stagedFolder.fd(), folder.fd(), moving, files, held->outputPath)) {
                for (std::size_t f = moving.filesBegin; f < moving.filesEnd; ++f)
                    written.push_back(joinBelow(held->outputPath, files[f]));
                i = moving.filesEnd - 1;
                continue;
            }
            // Its files go one by one from here, and its empty folders are made as any others.
            for (const fs::path &empty : moving.emptyFolders)
                makeFolderBelow(*held, empty);
        }
        const fs::path &relative = files[i];
        if (!risks::_safePath(genericText(relative)))
            fail(kUnsafeFile);
        openPair(relative.parent_path());

        StagedFile staged{stagedFolder.fd(), relative.filename(), {}, joinBelow(held->stagingPath, relative)};
        if (::fstatat(staged.folder, staged.name.c_str(), &staged.info, AT_SYMLINK_NOFOLLOW) != 0)
            throwErrno("cannot examine staged file", staged.shown);
        if (S_ISLNK(staged.info.st_mode))
            fail(kLinkInStaging);
        if (!S_ISREG(staged.info.st_mode))
            continue;
        if (std::optional<fs::path> target = placeOne(staged, folder.fd(), joinBelow(held->outputPath, relative),
                                                      policy))
            written.push_back(std::move(*target));
    }
    return written;
}

#else // not POSIX: the same order of checks on paths, through the platform's moves.

namespace {

[[noreturn]] void failAt(const std::error_code &code, QStringView doing, const fs::path &path)
{
    throw system_failures::failureOf(code, system_failures::Side::destination, doing, path);
}

// A name of its own beside `target`, free a moment ago, for data that must be complete before it
// takes the target's place.
fs::path partNameBeside(const fs::path &target)
{
    static std::atomic<unsigned> counter{0};
    return target.parent_path()
           / fs::path(".tessalune-part-" + std::to_string(QCoreApplication::applicationPid()) + "-"
                      + std::to_string(++counter));
}

enum class Placement { placed, taken };

// Moves the staged file to `target`. Without `replaceExisting` nothing at `target` is ever
// replaced, not even something that appeared after the policy looked. With it, the user's file
// is replaced in one step, and where the target lies on another volume the copy goes to a part
// file first, so the user's file is never gone before its replacement is whole.
Placement moveInto(const fs::path &staged, const fs::path &target, bool replaceExisting)
{
    std::error_code error;
    if (!replaceExisting) {
        switch (platform::moveWithoutReplacing(staged, target, error)) {
        case platform::MoveOutcome::moved:
            return Placement::placed;
        case platform::MoveOutcome::targetExists:
            return Placement::taken;
        case platform::MoveOutcome::otherVolume:
            break;
        case platform::MoveOutcome::failed:
            failAt(error, u"Cannot move file into place", target);
        }
        switch (platform::copyWithoutReplacing(staged, target, error)) {
        case platform::MoveOutcome::moved:
            return Placement::placed;
        case platform::MoveOutcome::targetExists:
            return Placement::taken;
        case platform::MoveOutcome::otherVolume:
        case platform::MoveOutcome::failed:
            break;
        }
        failAt(error, u"Cannot write file", target);
    }
    const platform::MoveOutcome outcome = platform::moveReplacing(staged, target, error);
    if (outcome == platform::MoveOutcome::moved)
        return Placement::placed;
    if (outcome != platform::MoveOutcome::otherVolume)
        failAt(error, u"Cannot move file into place", target);
    fs::path part;
    for (int attempt = 0; attempt < 100; ++attempt) {
        part = partNameBeside(target);
        const platform::MoveOutcome copied = platform::copyWithoutReplacing(staged, part, error);
        if (copied == platform::MoveOutcome::moved)
            break;
        if (copied != platform::MoveOutcome::targetExists)
            failAt(error, u"Cannot write file", target);
        part.clear();
    }
    if (part.empty())
        failAt(std::make_error_code(std::errc::file_exists), u"Cannot write file", target);
    if (platform::moveReplacing(part, target, error) != platform::MoveOutcome::moved) {
        std::error_code ignored;
        fs::remove(part, ignored);
        failAt(error, u"Cannot move file into place", target);
    }
    return Placement::placed;
}

bool isLaterThan(const fs::path &staged, const fs::path &target)
{
    return system_failures::translated(system_failures::Side::destination, u"Cannot examine file",
                                       [&] { return fs::last_write_time(staged) > fs::last_write_time(target); });
}

// Puts the staged file at `wanted` under `policy`; nothing when the policy leaves what is
// there. A name that something takes between the look and the move is looked at again, so the
// policy always decides about what is really there. That includes an earlier file of this
// very archive whose name differs only in case: the file system takes the two for one.
std::optional<fs::path> placeOne(const fs::path &staged, const fs::path &wanted, ConflictPolicy policy)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path target = wanted;
        if (platform::isLinkOrReparsePoint(target))
            fail(kTargetIsLink);
        const bool exists = system_failures::translated(system_failures::Side::destination, u"Cannot examine file",
                                                        [&target] { return fs::exists(fs::symlink_status(target)); });
        bool replaceExisting = false;
        if (exists) {
            switch (policy) {
            case ConflictPolicy::skip:
                return std::nullopt;
            case ConflictPolicy::newer:
                if (!isLaterThan(staged, target))
                    return std::nullopt;
                replaceExisting = true;
                break;
            case ConflictPolicy::replace:
                replaceExisting = true;
                break;
            case ConflictPolicy::keepBoth:
                target = availableNameOnDisk(target);
                break;
            }
        }
        if (test_hooks::beforeFileIsPlaced)
            test_hooks::beforeFileIsPlaced(target);
        if (moveInto(staged, target, replaceExisting) == Placement::placed)
            return target;
    }
    failAt(std::make_error_code(std::errc::file_exists), u"Cannot move file into place", wanted);
}

} // namespace

std::vector<fs::path> placeFiles(const HeldFolders &held, const std::vector<fs::path> *list, std::size_t begin,
                                 std::size_t end, ConflictPolicy policy, const PlacementPlan *plan)
{
    // Folders are made one by one here and never swapped: a whole folder's empty folders come
    // with its files, the rest were made by the folder phase.
    const std::vector<fs::path> &files = *list;
    const fs::path &output = held->output;
    std::vector<fs::path> written;
    held->verify();
    if (plan) {
        for (const PlacementPlan::WholeFolder &whole : plan->wholeFolders) {
            if (whole.filesBegin >= begin && whole.filesBegin < end) {
                for (const fs::path &empty : whole.emptyFolders)
                    makeFolderBelow(*held, empty);
            }
        }
    }
    for (std::size_t i = begin; i < end; ++i) {
        const fs::path &relative = files[i];
        if (!risks::_safePath(genericText(relative)))
            fail(kUnsafeFile);
        // A name Windows cannot hold (a device name, a trailing dot, a colon) never reaches the
        // output folder as it is, whatever name the engine gave it in the staging folder.
        const fs::path wanted = joinBelow(output, entryPathOnDisk(genericText(relative)));
        safeDirectory(wanted.parent_path(), output);
        if (std::optional<fs::path> target = placeOne(joinBelow(held->staging, relative), wanted, policy))
            written.push_back(std::move(*target));
    }
    return written;
}

#endif

PlacementPlan planPlacement(const StagedTree &tree, std::size_t batchLimit)
{
    PlacementPlan plan;
    batchLimit = std::max<std::size_t>(batchLimit, 1);
    const bool spansKnown = tree.spans.size() == tree.folders.size();
    plan.wholeFolderOf.assign(tree.folders.size(), PlacementPlan::kNone);
    for (std::size_t i = 0; spansKnown && i < tree.folders.size();) {
        const StagedTree::Span &span = tree.spans[i];
        const std::size_t files = span.filesEnd - span.filesBegin;
        if (!span.plain || files == 0 || files > batchLimit) {
            ++i;
            continue;
        }
        const std::size_t index = plan.wholeFolders.size();
        PlacementPlan::WholeFolder whole{.folder = i,
                                         .foldersEnd = span.foldersEnd,
                                         .filesBegin = span.filesBegin,
                                         .filesEnd = span.filesEnd,
                                         .path = tree.folders[i],
                                         .emptyFolders = {}};
        for (std::size_t inside = i; inside < span.foldersEnd; ++inside) {
            plan.wholeFolderOf[inside] = index;
            if (inside > i && tree.spans[inside].filesBegin == tree.spans[inside].filesEnd)
                whole.emptyFolders.push_back(tree.folders[inside]);
        }
        plan.wholeFolders.push_back(std::move(whole));
        i = span.foldersEnd;
    }
    // Batches of whole folders and single files, each at most batchLimit files.
    std::size_t batchSize = 0;
    auto whole = plan.wholeFolders.begin();
    for (std::size_t i = 0; i < tree.files.size();) {
        std::size_t step = 1;
        if (whole != plan.wholeFolders.end() && whole->filesBegin == i) {
            step = whole->filesEnd - whole->filesBegin;
            ++whole;
        }
        if (plan.fileBatches.empty() || batchSize + step > batchLimit) {
            plan.fileBatches.push_back(i);
            batchSize = 0;
        }
        batchSize += step;
        i += step;
    }
    return plan;
}

void placeFolders(const HeldFolders &held, const std::vector<fs::path> *list, std::size_t begin, std::size_t end,
                  PlacementPlan *plan)
{
    const std::vector<fs::path> &folders = *list;
    held->verify();
    for (std::size_t i = begin; i < end; ++i) {
        if (!risks::_safePath(genericText(folders[i])))
            fail(kUnsafeDirectory);
        const std::size_t whole = plan && i < plan->wholeFolderOf.size() ? plan->wholeFolderOf[i]
                                                                         : PlacementPlan::kNone;
        if (whole == PlacementPlan::kNone)
            makeFolderBelow(*held, folders[i]);
        else if (plan->wholeFolders[whole].folder == i)
            makeEmptyPlace(*held, folders[i], plan->wholeFolders[whole]);
        // A folder inside a whole folder comes with it.
    }
}

} // namespace tessalune::placement
