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
#include <QFileInfo>
#include <QScopeGuard>

#include <atomic>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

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

QDateTime timeOf(const struct timespec &time)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000);
}

// Puts one staged file at `wanted` in the open `folder` under `policy`; nothing when the
// policy leaves what is there, or, under `ask`, when something is there: `clash` then says
// what. A name that something else takes between the look and the move is looked at again, so
// the policy always decides about what is really there.
std::optional<fs::path> placeOne(const StagedFile &staged, int folder, const fs::path &wanted, ConflictPolicy policy,
                                 std::optional<Clash> &clash)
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
            case ConflictPolicy::ask:
                clash = Clash{.target = target,
                              .existingSize = qint64(existing.st_size),
                              .stagedSize = qint64(staged.info.st_size),
                              .existingModified = timeOf(existing.st_mtim),
                              .stagedModified = timeOf(staged.info.st_mtim)};
                return std::nullopt;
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

} // namespace

PlacedFiles placeFiles(const HeldFolders &held, const std::vector<fs::path> *list, std::size_t begin, std::size_t end,
                       ConflictPolicy policy)
{
    const std::vector<fs::path> &files = *list;
    PlacedFiles result;
    std::vector<fs::path> &written = result.written;
    written.reserve(end - begin);
    held->verify();
    // The target's folder and its staged counterpart, reached from the held folders without
    // crossing a link: every test and move below happens relative to them. Files come in
    // listing order, so neighbours share them.
    ProvenFolder folder;
    ProvenFolder stagedFolder;
    std::optional<fs::path> openFolder;
    for (std::size_t i = begin; i < end; ++i) {
        const fs::path &relative = files[i];
        if (!risks::_safePath(genericText(relative)))
            fail(kUnsafeFile);
        const fs::path parent = relative.parent_path();
        if (openFolder != parent) {
            openFolder.reset();
            folder.adopt(openOrMakeBelow(held->output.fd(), parent, joinBelow(held->outputPath, parent)));
            stagedFolder.adopt(openBelow(held->staging.fd(), parent));
            if (stagedFolder.fd() < 0)
                fail(kLinkInStaging);
            openFolder = parent;
        }

        StagedFile staged{stagedFolder.fd(), relative.filename(), {}, joinBelow(held->stagingPath, relative)};
        if (::fstatat(staged.folder, staged.name.c_str(), &staged.info, AT_SYMLINK_NOFOLLOW) != 0)
            throwErrno("cannot examine staged file", staged.shown);
        if (S_ISLNK(staged.info.st_mode))
            fail(kLinkInStaging);
        if (!S_ISREG(staged.info.st_mode))
            continue;
        std::optional<Clash> clash;
        if (std::optional<fs::path> target = placeOne(staged, folder.fd(), joinBelow(held->outputPath, relative),
                                                      policy, clash))
            written.push_back(std::move(*target));
        if (clash) {
            clash->index = i;
            result.clash = std::move(clash);
            break;
        }
    }
    return result;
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
std::optional<QDateTime> modifiedTime(const fs::path &path)
{
    const QDateTime time = QFileInfo(fromFsPath(path)).lastModified();
    return time.isValid() ? std::optional(time) : std::nullopt;
}

std::optional<fs::path> placeOne(const fs::path &staged, const fs::path &wanted, ConflictPolicy policy,
                                 std::optional<Clash> &clash)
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
            case ConflictPolicy::ask: {
                std::error_code ignored;
                const std::uintmax_t existingSize = fs::file_size(target, ignored);
                const std::uintmax_t stagedSize = fs::file_size(staged, ignored);
                clash = Clash{.target = target,
                              .existingSize = existingSize == std::uintmax_t(-1) ? 0 : qint64(existingSize),
                              .stagedSize = stagedSize == std::uintmax_t(-1) ? 0 : qint64(stagedSize),
                              .existingModified = modifiedTime(target),
                              .stagedModified = modifiedTime(staged)};
                return std::nullopt;
            }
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

PlacedFiles placeFiles(const HeldFolders &held, const std::vector<fs::path> *list, std::size_t begin, std::size_t end,
                       ConflictPolicy policy)
{
    const std::vector<fs::path> &files = *list;
    const fs::path &output = held->output;
    PlacedFiles result;
    std::vector<fs::path> &written = result.written;
    held->verify();
    for (std::size_t i = begin; i < end; ++i) {
        const fs::path &relative = files[i];
        if (!risks::_safePath(genericText(relative)))
            fail(kUnsafeFile);
        // A name Windows cannot hold (a device name, a trailing dot, a colon) never reaches the
        // output folder as it is, whatever name the engine gave it in the staging folder.
        const fs::path wanted = joinBelow(output, entryPathOnDisk(genericText(relative)));
        safeDirectory(wanted.parent_path(), output);
        std::optional<Clash> clash;
        if (std::optional<fs::path> target = placeOne(joinBelow(held->staging, relative), wanted, policy, clash))
            written.push_back(std::move(*target));
        if (clash) {
            clash->index = i;
            result.clash = std::move(clash);
            break;
        }
    }
    return result;
}

#endif

void placeFolders(const HeldFolders &held, const std::vector<fs::path> *list, std::size_t begin, std::size_t end)
{
    const std::vector<fs::path> &folders = *list;
    held->verify();
    for (std::size_t i = begin; i < end; ++i) {
        if (!risks::_safePath(genericText(folders[i])))
            fail(kUnsafeDirectory);
        makeFolderBelow(*held, folders[i]);
    }
}

} // namespace tessalune::placement
