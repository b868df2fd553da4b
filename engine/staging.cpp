// The staged tree and how its files reach the output folder.
//
// The staging folder sits inside the destination root, so a staged file normally reaches its
// target by a rename: no second write of the data, and the times and modes the engine set
// stay as they are. A copy is made only where a rename cannot do the job (another file system
// mounted below the destination; a staged file that shares its data with another name).
//
// Every file is placed only after its folder has been proven to lie inside the output folder.
// On POSIX systems the output folder is resolved and opened once, component by component
// without following links, and held open for the whole placement; each target folder is
// reached from it the same way, and the link test, the policy test and the move all happen
// relative to that open folder: a folder swapped for a link after the proof cannot redirect
// the write. Before each batch the output folder's name must still lead to the held folder.
//
// A move never replaces a file it was not asked to replace. Where the file system has no
// no-replace rename, a hard link (which fails on an existing name) stands in for it, and where
// hard links are missing too, an exclusive create and a copy.

#include "engine/archive_core.h"
#include "engine/extraction_internal.h"
#include "engine/temp_journal.h"
#include "engine/test_hooks.h"

#include <QScopeGuard>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessalune::extraction {

namespace {

[[noreturn]] void throwErrno(const char *what, const fs::path &first, const fs::path &second = {})
{
    const std::error_code code(errno, std::generic_category());
    if (second.empty())
        throw fs::filesystem_error(what, first, code);
    throw fs::filesystem_error(what, first, second, code);
}

} // namespace

StagedTree walkStaging(const fs::path &staging)
{
    // Depth first, each folder's names in byte order: the order of writing (and so of the
    // result list) does not depend on how the file system happens to hash its directories.
    struct Item {
        fs::path full;
        fs::path relative;
    };
    const auto childrenOf = [](const fs::path &folder, const fs::path &relative, std::vector<Item> &pending) {
        std::vector<fs::path> names;
        for (const fs::directory_entry &entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end(), [](const fs::path &a, const fs::path &b) { return a.native() < b.native(); });
        // Pushed in reverse so that the smallest name comes off the stack first.
        for (auto it = names.rbegin(); it != names.rend(); ++it)
            pending.push_back(Item{folder / *it, relative.empty() ? *it : relative / *it});
    };

    StagedTree tree;
    std::vector<Item> pending;
    childrenOf(cleaned(staging), fs::path(), pending);
    while (!pending.empty()) {
        const Item item = std::move(pending.back());
        pending.pop_back();
        // Never followed: a link is reported, not entered.
        const fs::file_status status = fs::symlink_status(item.full);
        if (fs::is_symlink(status)) {
            tree.hasLink = true;
            return tree;
        }
        if (fs::is_directory(status)) {
            // An archive may give a folder a mode without owner access; the moves below need
            // to take names out of it, and the clean-up needs to enter it. Staged folders are
            // ours and are never carried over, so this changes nothing the user sees.
            if ((status.permissions() & fs::perms::owner_all) != fs::perms::owner_all)
                fs::permissions(item.full, fs::perms::owner_all, fs::perm_options::add);
            tree.folders.push_back(item.relative);
            childrenOf(item.full, item.relative, pending);
        } else if (fs::is_regular_file(status)) {
            tree.files.push_back(item.relative);
        }
        // Anything else (fifos, sockets, device nodes) is no file the user asked for: it is
        // not placed, and goes away with the staging folder.
    }
    return tree;
}

#ifdef Q_OS_UNIX

namespace {

// Folders are held only as anchors for the *at calls: O_PATH needs no read permission on them.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Opens `resolved` (a path with no links in it) one component at a time with O_NOFOLLOW.
// Returns -1 with errno set when a component is missing, no folder, or has become a link
// since the path was resolved.
int openResolved(const fs::path &resolved)
{
    int fd = ::open("/", kFolderFlags);
    if (fd < 0)
        return -1;
    for (const fs::path &part : resolved.relative_path()) {
        const int next = ::openat(fd, part.c_str(), kFolderFlags | O_NOFOLLOW);
        const int openError = errno;
        ::close(fd);
        if (next < 0) {
            errno = openError;
            return -1;
        }
        fd = next;
    }
    return fd;
}

// An open folder that was reached without following any link.
class ProvenFolder {
public:
    ProvenFolder() = default;
    ProvenFolder(const ProvenFolder &) = delete;
    ProvenFolder &operator=(const ProvenFolder &) = delete;
    ~ProvenFolder() { close(); }

    int fd() const { return m_fd; }

    // Opens `resolved` (a path with no links in it) by openResolved(). If anything on the way
    // has become a link since it was resolved, the open fails instead of leaving the folder
    // that was proven.
    void open(const fs::path &resolved)
    {
        close();
        const int fd = openResolved(resolved);
        if (fd < 0) {
            if (errno == ELOOP || errno == ENOTDIR)
                fail(kLinkOutside);
            throwErrno("cannot open folder", resolved);
        }
        m_fd = fd;
    }

    // Takes over a folder opened by openBelow() or openOrMakeBelow().
    void adopt(int fd)
    {
        close();
        m_fd = fd;
    }

private:
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    int m_fd = -1;
};

// Opens `relative` below the open folder `root`, one component at a time and never through a
// link. Success proves what _safeDirectory would prove, without resolving any path: the folder
// exists, and it lies physically inside `root` since no link was crossed on the way. Returns
// -1 when a component is missing, a link or no folder.
int openBelow(int root, const fs::path &relative)
{
    int fd = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        throwErrno("cannot open folder", relative);
    for (const fs::path &part : relative) {
        const int next = ::openat(fd, part.c_str(), kFolderFlags | O_NOFOLLOW);
        ::close(fd);
        if (next < 0)
            return -1;
        fd = next;
    }
    return fd;
}

// Like openBelow(), but makes the folders that are missing, and says why it cannot go on: a
// link on the way is refused whatever it points at, since only the proven folder and what is
// made inside it may receive files. `shown` names the folder in error messages.
int openOrMakeBelow(int root, const fs::path &relative, const fs::path &shown)
{
    int fd = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        throwErrno("cannot open folder", shown);
    auto closeFd = qScopeGuard([&fd] { ::close(fd); });
    for (const fs::path &part : relative) {
        // The staged tree never holds these; one of them here would step out of `root`.
        if (part.empty() || part.native() == "." || part.native() == "..")
            fail(kUnsafeDirectory);
        int next = ::openat(fd, part.c_str(), kFolderFlags | O_NOFOLLOW);
        if (next < 0 && errno == ENOENT) {
            if (::mkdirat(fd, part.c_str(), 0777) != 0 && errno != EEXIST)
                throwErrno("cannot create folder", shown);
            next = ::openat(fd, part.c_str(), kFolderFlags | O_NOFOLLOW);
        }
        if (next < 0) {
            const int openError = errno;
            struct stat info {};
            if (::fstatat(fd, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
                fail(kLinkOutside);
            errno = openError;
            throwErrno("cannot open folder", shown);
        }
        ::close(fd);
        fd = next;
    }
    closeFd.dismiss();
    return fd;
}

bool sameFile(int first, int second)
{
    struct stat a {};
    struct stat b {};
    return ::fstat(first, &a) == 0 && ::fstat(second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// lstat relative to a folder; false when nothing is there.
bool statAt(int folder, const fs::path &name, struct stat &info)
{
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    throwErrno("cannot examine file", name);
}

bool laterThan(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// Empties the open folder `folder` (readable, not O_PATH), never following a link: a link is
// removed as a name, not entered.
bool removeContents(int folder) noexcept
{
    try {
        const int listFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listFd < 0)
            return false;
        DIR *listing = ::fdopendir(listFd);
        if (!listing) {
            ::close(listFd);
            return false;
        }
        std::vector<std::string> names;
        while (const dirent *entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(listing);
        bool removed = true;
        for (const std::string &name : names) {
            if (::unlinkat(folder, name.c_str(), 0) == 0)
                continue;
            if (errno != EISDIR && errno != EPERM) {
                removed = false;
                continue;
            }
            const int inner = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner < 0) {
                removed = false;
                continue;
            }
            const bool emptied = removeContents(inner);
            ::close(inner);
            if (!emptied || ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0)
                removed = false;
        }
        return removed;
    } catch (...) {
        return false;
    }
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
Placement copyInto(const StagedFile &staged, int folder, const fs::path &name, bool replaceExisting, const fs::path &target)
{
    const int input = ::openat(staged.folder, staged.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (input < 0)
        throwErrno("cannot read staged file", staged.shown);
    auto closeInput = qScopeGuard([input] { ::close(input); });
    fs::path writeName = name;
    const int output = replaceExisting ? createPartFile(folder, writeName, target)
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

Placement moveInto(const StagedFile &staged, int folder, const fs::path &name, bool replaceExisting, const fs::path &target)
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
    if (errno == EPERM || errno == EXDEV || errno == EMLINK || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS)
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

} // namespace

struct PlacementFolders {
    // As the caller named them: named again at every batch.
    fs::path rootPath;
    fs::path outputPath;
    fs::path stagingPath;
    fs::path stagingName;
    ProvenFolder root;
    ProvenFolder output;
    ProvenFolder stagingParent;
    ProvenFolder staging;

    // The names must still lead to the held folders, the output folder inside the root. Between
    // two batches either may have been renamed away and replaced by a link; going on would
    // report paths that now name something else, perhaps outside, and a held folder moved out
    // of the root would take the next files along. So the placement stops with the unsafe-path
    // failure; what is already placed stays where it was put.
    void verify() const
    {
        std::error_code error;
        const fs::path resolvedRoot = fs::canonical(rootPath, error);
        if (error)
            fail(kOutputOutside);
        const fs::path resolvedOutput = fs::canonical(outputPath, error);
        if (error || !withinResolvedRoot(resolvedOutput, resolvedRoot))
            fail(kOutputOutside);
        ProvenFolder rootNow;
        rootNow.adopt(openResolved(resolvedRoot));
        if (rootNow.fd() < 0 || !sameFile(rootNow.fd(), root.fd()))
            fail(kOutputOutside);
        ProvenFolder outputNow;
        outputNow.adopt(openBelow(rootNow.fd(), resolvedOutput.lexically_relative(resolvedRoot)));
        if (outputNow.fd() < 0 || !sameFile(outputNow.fd(), output.fd()))
            fail(kOutputOutside);
    }
};

HeldFolders holdPlacementFolders(const fs::path &root, const fs::path &output, const fs::path &staging)
{
    auto held = std::make_shared<PlacementFolders>();
    held->rootPath = root;
    held->outputPath = output;
    held->stagingPath = cleaned(staging);
    held->stagingName = held->stagingPath.filename();

    // The root as the user chose it, its own links resolved this once; the output folder
    // opened below it without following a link, which proves it inside.
    const fs::path resolvedRoot = fs::canonical(root);
    held->root.open(resolvedRoot);
    const fs::path resolvedOutput = fs::canonical(output);
    if (!withinResolvedRoot(resolvedOutput, resolvedRoot))
        fail(kOutputOutside);
    held->output.adopt(openBelow(held->root.fd(), resolvedOutput.lexically_relative(resolvedRoot)));
    if (held->output.fd() < 0)
        fail(kOutputOutside);

    // The staging folder is ours; held as well, staged files are read from it and it is
    // removed through its held parent, wherever the names lead by then.
    held->stagingParent.open(fs::canonical(held->stagingPath.parent_path()));
    held->staging.adopt(openBelow(held->stagingParent.fd(), held->stagingName));
    if (held->staging.fd() < 0)
        fail(kLinkInStaging);
    return held;
}

void placeFolders(const HeldFolders &held, const std::vector<fs::path> *list, std::size_t begin, std::size_t end)
{
    const std::vector<fs::path> &folders = *list;
    held->verify();
    for (std::size_t i = begin; i < end; ++i) {
        if (!ArchiveCore::_safePath(genericText(folders[i])))
            fail(kUnsafeDirectory);
        ::close(openOrMakeBelow(held->output.fd(), folders[i], joinBelow(held->outputPath, folders[i])));
    }
}

std::vector<fs::path> placeFiles(const HeldFolders &held, const std::vector<fs::path> *list, std::size_t begin,
                                 std::size_t end, ConflictPolicy policy)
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
    for (std::size_t i = begin; i < end; ++i) {
        const fs::path &relative = files[i];
        if (!ArchiveCore::_safePath(genericText(relative)))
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
        if (std::optional<fs::path> target = placeOne(staged, folder.fd(), joinBelow(held->outputPath, relative), policy))
            written.push_back(std::move(*target));
    }
    return written;
}

bool removeHeldStaging(const HeldFolders &held) noexcept
{
    // Only the folder made for this extraction: if its name now holds something else, that is
    // left alone and the removal reported as failed.
    const int fd = ::openat(held->stagingParent.fd(), held->stagingName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    const bool ours = sameFile(fd, held->staging.fd());
    const bool emptied = ours && removeContents(fd);
    ::close(fd);
    return emptied && ::unlinkat(held->stagingParent.fd(), held->stagingName.c_str(), AT_REMOVEDIR) == 0;
}

#else // not POSIX: the same order of checks on paths.

struct PlacementFolders {
    fs::path root;
    fs::path output;
    fs::path staging;

    void verify() const
    {
        if (!withinRoot(output, root))
            fail(kOutputOutside);
    }
};

HeldFolders holdPlacementFolders(const fs::path &root, const fs::path &output, const fs::path &staging)
{
    auto held = std::make_shared<PlacementFolders>();
    held->root = root;
    held->output = output;
    held->staging = staging;
    held->verify();
    return held;
}

void placeFolders(const HeldFolders &held, const std::vector<fs::path> *list, std::size_t begin, std::size_t end)
{
    const std::vector<fs::path> &folders = *list;
    held->verify();
    for (std::size_t i = begin; i < end; ++i) {
        if (!ArchiveCore::_safePath(genericText(folders[i])))
            fail(kUnsafeDirectory);
        safeDirectory(joinBelow(held->output, folders[i]), held->output);
    }
}

std::vector<fs::path> placeFiles(const HeldFolders &held, const std::vector<fs::path> *list, std::size_t begin,
                                 std::size_t end, ConflictPolicy policy)
{
    const std::vector<fs::path> &files = *list;
    const fs::path &output = held->output;
    std::vector<fs::path> written;
    held->verify();
    for (std::size_t i = begin; i < end; ++i) {
        const fs::path &relative = files[i];
        if (!ArchiveCore::_safePath(genericText(relative)))
            fail(kUnsafeFile);
        fs::path target = joinBelow(output, relative);
        safeDirectory(target.parent_path(), output);
        const fs::file_status existing = fs::symlink_status(target);
        if (fs::is_symlink(existing))
            fail(kTargetIsLink);
        const fs::path staged = joinBelow(held->staging, relative);
        if (fs::exists(existing)) {
            if (policy == ConflictPolicy::skip)
                continue;
            if (policy == ConflictPolicy::newer && !(fs::last_write_time(staged) > fs::last_write_time(target)))
                continue;
            if (policy == ConflictPolicy::keepBoth)
                target = availableName(target, [](const fs::path &candidate) { return fs::exists(fs::symlink_status(candidate)); });
        }
        std::error_code error;
        fs::rename(staged, target, error);
        if (error) {
            fs::copy_file(staged, target, fs::copy_options::overwrite_existing);
            fs::last_write_time(target, fs::last_write_time(staged));
        }
        written.push_back(std::move(target));
    }
    return written;
}

bool removeHeldStaging(const HeldFolders &held) noexcept
{
    return temp_journal::removeTree(held->staging);
}

#endif

void copyRange(const fs::path &source, qint64 offset, qint64 size, const fs::path &target)
{
    std::ifstream input(source, std::ios::binary);
    if (!input)
        throwErrno("cannot open archive", source);
    input.seekg(std::streamoff(offset));
    std::ofstream output(target, std::ios::binary | std::ios::trunc);
    if (!output)
        throwErrno("cannot create file", target);
    std::vector<char> buffer(1 << 20);
    qint64 left = size;
    while (left > 0) {
        const std::streamsize chunk = std::streamsize(std::min<qint64>(left, qint64(buffer.size())));
        input.read(buffer.data(), chunk);
        if (input.gcount() != chunk)
            throw fs::filesystem_error("archive ended inside a member", source, std::make_error_code(std::errc::io_error));
        output.write(buffer.data(), chunk);
        if (!output)
            throw fs::filesystem_error("cannot write file", target, std::make_error_code(std::errc::io_error));
        left -= chunk;
    }
    output.close();
    if (!output)
        throw fs::filesystem_error("cannot write file", target, std::make_error_code(std::errc::io_error));
}

} // namespace tessalune::extraction
