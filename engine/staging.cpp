// The staged tree and how its files reach the output folder.
//
// The staging folder sits inside the destination root, so a staged file normally reaches its
// target by a rename: no second write of the data, and the times and modes the engine set
// stay as they are. A copy is made only where a rename cannot do the job (another file system
// mounted below the destination; a staged file that shares its data with another name).
//
// Every file is placed only after its folder has been proven to lie inside the output folder.
// On POSIX systems the proven folder is then opened component by component without following
// links, and the link test, the policy test and the rename all happen relative to that open
// folder: a link swapped into the destination after the proof cannot redirect the write.

#include "engine/archive_core.h"
#include "engine/extraction_support.h"

#include <QScopeGuard>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace extraction {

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

// An open folder that was reached without following any link.
class ProvenFolder {
public:
    ProvenFolder() = default;
    ProvenFolder(const ProvenFolder &) = delete;
    ProvenFolder &operator=(const ProvenFolder &) = delete;
    ~ProvenFolder() { close(); }

    int fd() const { return m_fd; }

    // Opens `resolved` (a path with no links in it, inside `resolvedRoot`) one component at a
    // time with O_NOFOLLOW. If anything on the way has become a link since it was resolved,
    // the open fails instead of leaving the folder that was proven.
    void open(const fs::path &resolved)
    {
        close();
        int fd = ::open("/", kFolderFlags);
        if (fd < 0)
            throwErrno("cannot open folder", resolved);
        for (const fs::path &part : resolved.relative_path()) {
            const int next = ::openat(fd, part.c_str(), kFolderFlags | O_NOFOLLOW);
            const int openError = errno;
            ::close(fd);
            if (next < 0) {
                if (openError == ELOOP || openError == ENOTDIR)
                    fail(kLinkOutside);
                errno = openError;
                throwErrno("cannot open folder", resolved);
            }
            fd = next;
        }
        m_fd = fd;
    }

    // Takes over a folder opened by openBelow().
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
// -1 when a component is missing, a link or no folder; the caller then takes the long way.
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

// Writes the staged file's bytes to `name` in `folder`; used where a rename cannot serve.
// An existing target is unlinked first, never written through: it might be a hard link
// to a file elsewhere.
void copyInto(const fs::path &staged, const struct stat &stagedInfo, int folder, const fs::path &name, bool replaceExisting,
              const fs::path &target)
{
    const int input = ::open(staged.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (input < 0)
        throwErrno("cannot read staged file", staged);
    auto closeInput = qScopeGuard([input] { ::close(input); });
    if (replaceExisting && ::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT)
        throwErrno("cannot replace file", target);
    const int output = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (output < 0)
        throwErrno("cannot create file", target);
    auto closeOutput = qScopeGuard([output] { ::close(output); });
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(input, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("cannot read staged file", staged);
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
    if (::fchmod(output, stagedInfo.st_mode & 0777) != 0)
        throwErrno("cannot set file mode", target);
    const struct timespec times[2] = {stagedInfo.st_atim, stagedInfo.st_mtim};
    if (::futimens(output, times) != 0)
        throwErrno("cannot set file time", target);
    closeOutput.dismiss();
    if (::close(output) != 0)
        throwErrno("cannot write file", target);
    // Free the staged copy's space now rather than at the end.
    ::unlink(staged.c_str());
}

void moveInto(const fs::path &staged, const struct stat &stagedInfo, int folder, const fs::path &name, bool replaceExisting,
              const fs::path &target)
{
    // A staged file with more than one name shares its data with another name; moving it
    // would carry that sharing into the destination. A copy gives the target data of its own.
    if (stagedInfo.st_nlink > 1) {
        copyInto(staged, stagedInfo, folder, name, replaceExisting, target);
        return;
    }
    // When the target did not exist a moment ago, never let the rename replace something
    // that has appeared there since.
#ifdef Q_OS_LINUX
    const unsigned flags = replaceExisting ? 0 : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, staged.c_str(), folder, name.c_str(), flags) == 0)
        return;
    if (errno == EINVAL && flags != 0 && ::renameat(AT_FDCWD, staged.c_str(), folder, name.c_str()) == 0)
        return; // a file system without RENAME_NOREPLACE
#else
    if (::renameat(AT_FDCWD, staged.c_str(), folder, name.c_str()) == 0)
        return;
#endif
    if (errno == EXDEV) {
        copyInto(staged, stagedInfo, folder, name, replaceExisting, target);
        return;
    }
    throwErrno("cannot move file into place", staged, target);
}

} // namespace

void placeFolders(const fs::path &output, const std::vector<fs::path> *list, std::size_t begin, std::size_t end)
{
    const std::vector<fs::path> &folders = *list;
    ProvenFolder root;
    root.open(fs::canonical(output));
    for (std::size_t i = begin; i < end; ++i) {
        if (!ArchiveCore::_safePath(genericText(folders[i])))
            fail(kUnsafeDirectory);
        // A folder that is already there, reached without crossing a link, is proven as it
        // stands; anything else takes the full walk, which also creates what is missing.
        const int fd = openBelow(root.fd(), folders[i]);
        if (fd >= 0) {
            ::close(fd);
            continue;
        }
        safeDirectory(joinBelow(output, folders[i]), output);
    }
}

std::vector<fs::path> placeFiles(const fs::path &staging, const fs::path &output, const std::vector<fs::path> *list,
                                 std::size_t begin, std::size_t end, ConflictPolicy policy)
{
    const std::vector<fs::path> &files = *list;
    std::vector<fs::path> written;
    written.reserve(end - begin);
    // The output folder, resolved and opened once per batch: a folder swapped for a link
    // while the batch runs cannot move the measure along with it.
    const fs::path resolvedOutput = fs::canonical(output);
    ProvenFolder root;
    root.open(resolvedOutput);
    ProvenFolder folder;
    for (std::size_t i = begin; i < end; ++i) {
        const fs::path &relative = files[i];
        if (!ArchiveCore::_safePath(genericText(relative)))
            fail(kUnsafeFile);
        fs::path target = joinBelow(output, relative);

        // The target's folder, proven inside the output folder and held open: every test and
        // the rename below happen relative to it, so a link swapped into the destination
        // later cannot redirect the write.
        const int fd = openBelow(root.fd(), relative.parent_path());
        if (fd >= 0) {
            folder.adopt(fd);
        } else {
            const fs::path parent = target.parent_path();
            safeDirectory(parent, output);
            // Open the folder just proven by its resolved path, without following links, and
            // check once more that this resolved path lies inside the output folder.
            const fs::path resolvedParent = fs::canonical(parent);
            if (!withinResolvedRoot(resolvedParent, resolvedOutput))
                fail(kLinkOutside);
            folder.open(resolvedParent);
        }

        fs::path name = target.filename();
        struct stat existing {};
        const bool exists = statAt(folder.fd(), name, existing);
        if (exists && S_ISLNK(existing.st_mode))
            fail(kTargetIsLink);

        const fs::path staged = joinBelow(staging, relative);
        struct stat stagedInfo {};
        if (::lstat(staged.c_str(), &stagedInfo) != 0)
            throwErrno("cannot examine staged file", staged);

        bool replaceExisting = false;
        if (exists) {
            switch (policy) {
            case ConflictPolicy::skip:
                continue;
            case ConflictPolicy::newer:
                if (!laterThan(stagedInfo.st_mtim, existing.st_mtim))
                    continue;
                replaceExisting = true;
                break;
            case ConflictPolicy::replace:
                replaceExisting = true;
                break;
            case ConflictPolicy::keepBoth: {
                const int fd = folder.fd();
                target = availableName(target, [fd](const fs::path &candidate) {
                    struct stat info {};
                    return statAt(fd, candidate.filename(), info);
                });
                name = target.filename();
                break;
            }
            }
        }
        moveInto(staged, stagedInfo, folder.fd(), name, replaceExisting, target);
        written.push_back(std::move(target));
    }
    return written;
}

#else // not POSIX: the same order of checks on paths.

void placeFolders(const fs::path &output, const std::vector<fs::path> *list, std::size_t begin, std::size_t end)
{
    const std::vector<fs::path> &folders = *list;
    for (std::size_t i = begin; i < end; ++i) {
        if (!ArchiveCore::_safePath(genericText(folders[i])))
            fail(kUnsafeDirectory);
        safeDirectory(joinBelow(output, folders[i]), output);
    }
}


std::vector<fs::path> placeFiles(const fs::path &staging, const fs::path &output, const std::vector<fs::path> *list,
                                 std::size_t begin, std::size_t end, ConflictPolicy policy)
{
    const std::vector<fs::path> &files = *list;
    std::vector<fs::path> written;
    for (std::size_t i = begin; i < end; ++i) {
        const fs::path &relative = files[i];
        if (!ArchiveCore::_safePath(genericText(relative)))
            fail(kUnsafeFile);
        fs::path target = joinBelow(output, relative);
        safeDirectory(target.parent_path(), output);
        const fs::file_status existing = fs::symlink_status(target);
        if (fs::is_symlink(existing))
            fail(kTargetIsLink);
        const fs::path staged = joinBelow(staging, relative);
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

} // namespace extraction
