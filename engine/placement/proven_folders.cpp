// The folders a placement works in: proven inside the destination root, held open for every
// batch, checked again before each one, and the staging folder removed through its held parent.

#include "engine/placement/proven_folders.h"

#include "engine/placement/temp_journal.h"
#include "engine/support/system_failures.h"

#include <string>
#include <vector>

#ifdef Q_OS_UNIX
#include <dirent.h>
#endif

namespace tessalune::placement {

namespace {

// A folder at the destination with its links resolved.
[[maybe_unused]] fs::path resolvedFolder(const fs::path &folder)
{
    // canonical() needs the folder to exist, so a missing one fails here as a destination-side
    // failure instead of surfacing as a bare filesystem error.
    return system_failures::translated(system_failures::Side::destination, u"Cannot open folder",
                                       [&folder] { return fs::canonical(folder); });
}

} // namespace

void throwErrno(const char *what, const fs::path &first, const fs::path &second)
{
    // errno is read before anything else, since building the QString below may allocate and
    // overwrite it.
    const std::error_code code(errno, std::generic_category());
    QString doing = QString::fromLatin1(what);
    // Callers pass lower case, so "cannot open folder" becomes "Cannot open folder".
    if (!doing.isEmpty())
        doing[0] = doing[0].toUpper();
    // Everything these calls touch lies at the destination: the output folder, the folders
    // made below it, and the staging folder inside the destination root.
    throw system_failures::failureOf(code, system_failures::Side::destination, doing, second.empty() ? first : second);
}

const fs::path &stagingPathOf(const HeldStaging &staging)
{
    return staging->path;
}

#ifdef Q_OS_UNIX

// Walks down from "/" holding one descriptor at a time: for "/home/u/out" it opens "home", then
// "u", then "out", each relative to the one before. O_NOFOLLOW on a whole path would guard only
// its last component; opening part by part guards them all.
int openResolved(const fs::path &resolved)
{
    int fd = ::open("/", kFolderFlags);
    if (fd < 0)
        return -1;
    for (const fs::path &part : resolved.relative_path()) {
        const int next = ::openat(fd, part.c_str(), kFolderFlags | O_NOFOLLOW);
        // Saved because close() may change errno, and ProvenFolder::open() reads it to tell a link
        // on the way from other failures.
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

int openBelow(int root, const fs::path &relative)
{
    // The loop closes each descriptor it leaves, so it starts from a duplicate and the caller's
    // `root` stays open. An empty `relative` simply returns that duplicate.
    int fd = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        throwErrno("cannot open folder", relative);
    // A "." part reopens the same folder, which is what lexically_relative() yields when output
    // and root are equal. ".." is not a link and would be followed upwards, so callers must
    // establish containment before they pass a path in.
    for (const fs::path &part : relative) {
        const int next = ::openat(fd, part.c_str(), kFolderFlags | O_NOFOLLOW);
        ::close(fd);
        if (next < 0)
            return -1;
        fd = next;
    }
    return fd;
}

int openOrMakeBelow(int root, const fs::path &relative, const fs::path &shown)
{
    int fd = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        throwErrno("cannot open folder", shown);
    // Captures `fd` by reference, so a throw at any depth closes whichever folder is current.
    // Nothing that can throw may come between closing the old descriptor and assigning the next
    // one.
    auto closeFd = qScopeGuard([&fd] { ::close(fd); });
    for (const fs::path &part : relative) {
        // The staged tree never holds these; one of them here would step out of `root`.
        if (part.empty() || part.native() == "." || part.native() == "..")
            fail(kUnsafeDirectory);
        int next = ::openat(fd, part.c_str(), kFolderFlags | O_NOFOLLOW);
        if (next < 0 && errno == ENOENT) {
            // EEXIST is accepted because something may have created the name since the failed
            // open. The second open then judges it like any existing entry, so a link put there is
            // still refused.
            if (::mkdirat(fd, part.c_str(), 0777) != 0 && errno != EEXIST)
                throwErrno("cannot create folder", shown);
            next = ::openat(fd, part.c_str(), kFolderFlags | O_NOFOLLOW);
        }
        if (next < 0) {
            // Kept aside because the fstatat() below can overwrite it. That call only picks the
            // message: a link gets its own refusal, anything else is reported with the open's
            // error.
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
    // Inode numbers are unique only within one file system, hence the device too. A failed fstat()
    // counts as "not the same", so callers refuse in doubt.
    struct stat a {};
    struct stat b {};
    return ::fstat(first, &a) == 0 && ::fstat(second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool statAt(int folder, const fs::path &name, struct stat &info)
{
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    // Only a missing name means "nothing there"; other errors throw, so an unreadable entry is not
    // mistaken for a free name.
    if (errno == ENOENT)
        return false;
    throwErrno("cannot examine file", name);
}

bool removeContents(int folder) noexcept
{
    try {
        // Reopens "." because closedir() closes the descriptor it was given, while `folder` is
        // still needed for the removals below.
        const int listFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listFd < 0)
            return false;
        DIR *listing = ::fdopendir(listFd);
        if (!listing) {
            ::close(listFd);
            return false;
        }
        // Names are collected first, since removing entries while readdir() is running leaves it
        // unspecified what it still returns.
        std::vector<std::string> names;
        while (const dirent *entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(listing);
        // One failure does not stop the loop: as much as possible is removed, and the result still
        // says false.
        bool removed = true;
        for (const std::string &name : names) {
            if (::unlinkat(folder, name.c_str(), 0) == 0)
                continue;
            // Unlinking a folder reports EISDIR on Linux and EPERM under POSIX. EPERM can also
            // mean a refused removal of a file; O_DIRECTORY then makes the open below fail.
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
        // Collecting names can run out of memory, and an exception leaving a noexcept function
        // would end the program.
        return false;
    }
}

void PlacementFolders::verify() const
{
    std::error_code error;
    const fs::path resolvedRoot = fs::canonical(rootPath, error);
    if (error)
        fail(kOutputOutside);
    const fs::path resolvedOutput = fs::canonical(outputPath, error);
    if (error || !withinResolvedRoot(resolvedOutput, resolvedRoot))
        fail(kOutputOutside);
    // Comparing paths would not notice another folder put at the same name, so the root is opened
    // afresh and compared by identity with the held one.
    ProvenFolder rootNow;
    rootNow.adopt(openResolved(resolvedRoot));
    if (rootNow.fd() < 0 || !sameFile(rootNow.fd(), root.fd()))
        fail(kOutputOutside);
    ProvenFolder outputNow;
    outputNow.adopt(openBelow(rootNow.fd(), resolvedOutput.lexically_relative(resolvedRoot)));
    if (outputNow.fd() < 0 || !sameFile(outputNow.fd(), output.fd()))
        fail(kOutputOutside);
}

HeldFolders holdPlacementFolders(const fs::path &root, const fs::path &output, const fs::path &staging)
{
    auto held = std::make_shared<PlacementFolders>();
    held->rootPath = root;
    held->outputPath = output;
    // Without cleaning, "/out/stage/" would have an empty filename(), leaving no name to open
    // below the parent.
    held->stagingPath = cleaned(staging);
    held->stagingName = held->stagingPath.filename();

    // The root as the user chose it, its own links resolved this once; the output folder
    // opened below it without following a link, which proves it inside.
    const fs::path resolvedRoot = resolvedFolder(root);
    held->root.open(resolvedRoot);
    const fs::path resolvedOutput = resolvedFolder(output);
    // Must come before lexically_relative(): root "/a/b" with output "/a/c" would give "../c",
    // which openBelow() would walk out of the root.
    if (!withinResolvedRoot(resolvedOutput, resolvedRoot))
        fail(kOutputOutside);
    held->output.adopt(openBelow(held->root.fd(), resolvedOutput.lexically_relative(resolvedRoot)));
    if (held->output.fd() < 0)
        fail(kOutputOutside);

    // The staging folder is ours; held as well, staged files are read from it and it is
    // removed through its held parent, wherever the names lead by then.
    held->stagingParent.open(resolvedFolder(held->stagingPath.parent_path()));
    held->staging.adopt(openBelow(held->stagingParent.fd(), held->stagingName));
    if (held->staging.fd() < 0)
        fail(kLinkInStaging);
    return held;
}

void makeFolderBelow(const PlacementFolders &held, const fs::path &relative)
{
    ::close(openOrMakeBelow(held.output.fd(), relative, joinBelow(held.outputPath, relative)));
}

void makeEmptyPlace(const PlacementFolders &held, const fs::path &relative, PlacementPlan::WholeFolder &whole)
{
    const fs::path shown = joinBelow(held.outputPath, relative);
    const fs::path name = relative.filename();
    if (name.empty() || name.native() == "." || name.native() == "..")
        fail(kUnsafeDirectory);
    ProvenFolder parent;
    // For "photos/2020" this opens or makes "photos" and leaves "2020" to mkdirat(), whose success
    // alone shows that the folder is new. For a single name the parent path is empty and the
    // output folder itself is the parent.
    parent.adopt(openOrMakeBelow(held.output.fd(), relative.parent_path(), shown));
    if (::mkdirat(parent.fd(), name.c_str(), 0777) == 0) {
        struct stat info {};
        if (::fstatat(parent.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
            // Set only for a folder made just now; device and inode let the file phase recognise
            // it again before swapping.
            whole.made = true;
            whole.device = std::uint64_t(info.st_dev);
            whole.inode = std::uint64_t(info.st_ino);
            return;
        }
    } else if (errno != EEXIST) {
        throwErrno("cannot create folder", shown);
    }
    ::close(openOrMakeBelow(parent.fd(), name, shown));
}

HeldStaging holdStaging(const fs::path &staging)
{
    auto held = std::make_shared<StagingFolder>();
    held->path = staging;
    const fs::path clean = cleaned(staging);
    held->name = clean.filename();
    held->parent.open(resolvedFolder(clean.parent_path()));
    held->folder.adopt(openBelow(held->parent.fd(), held->name));
    if (held->folder.fd() < 0)
        fail(kLinkInStaging);
    return held;
}

void verifyStagingRoot(const HeldStaging &staging, const fs::path &root)
{
    std::error_code error;
    const fs::path resolvedRoot = fs::canonical(root, error);
    if (error)
        fail(kOutputOutside);
    ProvenFolder rootNow;
    rootNow.adopt(openResolved(resolvedRoot));
    // Compares with the staging folder's parent, so `root` must be the direct parent of the
    // staging folder, not a folder further up.
    if (rootNow.fd() < 0 || !sameFile(rootNow.fd(), staging->parent.fd()))
        fail(kOutputOutside);
}

bool removeHeldStaging(const HeldStaging &staging) noexcept
{
    // Only the folder made for this extraction, looked up in the folder it was made in (which
    // may have been renamed anywhere since): if its name now holds something else, that is
    // left alone and the removal reported as failed.
    const int fd = ::openat(staging->parent.fd(), staging->name.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A name that is already gone counts as removed; any other failure to open it does not.
    if (fd < 0)
        return errno == ENOENT;
    // Identity is checked before the first deletion, and contents are removed through this
    // descriptor because the held one may be O_PATH, which cannot be listed.
    const bool ours = sameFile(fd, staging->folder.fd());
    const bool emptied = ours && removeContents(fd);
    ::close(fd);
    return emptied && ::unlinkat(staging->parent.fd(), staging->name.c_str(), AT_REMOVEDIR) == 0;
}

#else // not POSIX: the same order of checks on paths.

// Stores paths only, so containment is proven by verify() at this moment and holds no folder open.
HeldFolders holdPlacementFolders(const fs::path &root, const fs::path &output, const fs::path &staging)
{
    auto held = std::make_shared<PlacementFolders>();
    held->root = root;
    held->output = output;
    held->staging = staging;
    held->verify();
    return held;
}

void makeFolderBelow(const PlacementFolders &held, const fs::path &relative)
{
    safeDirectory(joinBelow(held.output, entryPathOnDisk(genericText(relative))), held.output);
}

// Leaves `whole` untouched, so `made` stays false and no swap is prepared for this folder.
void makeEmptyPlace(const PlacementFolders &held, const fs::path &relative, PlacementPlan::WholeFolder &)
{
    makeFolderBelow(held, relative);
}

HeldStaging holdStaging(const fs::path &staging)
{
    auto held = std::make_shared<StagingFolder>();
    held->path = staging;
    return held;
}

void verifyStagingRoot(const HeldStaging &, const fs::path &) {}

bool removeHeldStaging(const HeldStaging &staging) noexcept
{
    return temp_journal::removeTree(staging->path);
}

#endif

} // namespace tessalune::placement
