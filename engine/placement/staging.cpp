// The staged tree: what the engine left in the staging folder, walked without following
// links, and the direct copy of ar members into it. How its files reach the output folder is
// placement.cpp's business.

#include "engine/placement/proven_folders.h"
#include "engine/support/system_failures.h"

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#ifdef Q_OS_UNIX
#include <QScopeGuard>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessalune::placement {

using system_failures::Side;

namespace {

// errno as the stream's failed call left it; an I/O error when it left none.
std::error_code streamError()
{
    return std::error_code(errno != 0 ? errno : EIO, std::generic_category());
}

// What the walk needs to know about one name, without following it.
struct Look {
    bool link = false;
    bool folder = false;
    bool regular = false;
    bool singleName = true; // a regular file with no second name (a hard link) elsewhere
};

// The staged tree as a depth-first walk finds it. What lies below a folder is known when the
// walk leaves it; an odd name (anything but folders and regular files of a single name) makes
// the folder open last, and so every folder above it, not plain.
class TreeBuilder {
public:
    // The folder `relative` is entered; leave() takes the number given back once its contents
    // have been walked.
    std::size_t enter(fs::path relative)
    {
        const std::size_t index = m_tree.folders.size();
        m_tree.folders.push_back(std::move(relative));
        m_tree.spans.push_back(StagedTree::Span{.filesBegin = m_tree.files.size()});
        m_open.push_back(index);
        return index;
    }
    void leave(std::size_t index)
    {
        StagedTree::Span &span = m_tree.spans[index];
        span.foldersEnd = m_tree.folders.size();
        span.filesEnd = m_tree.files.size();
        m_open.pop_back();
        if (!span.plain)
            markOpenFolderNotPlain();
    }
    void file(fs::path relative, bool singleName)
    {
        m_tree.files.push_back(std::move(relative));
        if (!singleName)
            markOpenFolderNotPlain();
    }
    // Anything else (fifos, sockets, device nodes) is no file the user asked for: it is not
    // placed, and goes away with the staging folder; nor may a folder holding it go into place
    // whole.
    void other() { markOpenFolderNotPlain(); }
    // A link ends the walk: the tree as far as it got, saying that it holds one.
    StagedTree withLink()
    {
        m_tree.hasLink = true;
        return std::move(m_tree);
    }
    StagedTree take() { return std::move(m_tree); }

private:
    void markOpenFolderNotPlain()
    {
        if (!m_open.empty())
            m_tree.spans[m_open.back()].plain = false;
    }

    StagedTree m_tree;
    std::vector<std::size_t> m_open; // the folders now open on the way down
};

#ifdef Q_OS_UNIX

std::error_code lastError()
{
    return std::error_code(errno, std::generic_category());
}

// Folders of the walk held open on the way down: the names in one are examined through its
// descriptor, so the system does not look the whole path up again for each name, and no path
// is taken apart and put together again per name. Below this depth the walk goes by paths.
constexpr std::size_t kHeldDepth = 64;

// The folder's names ("." and ".." left out), in byte order. `folder` is a descriptor of it,
// or -1 to open `path`.
std::vector<std::string> namesIn(int folder, const std::string &path)
{
    const int fd = folder >= 0 ? ::fcntl(folder, F_DUPFD_CLOEXEC, 0)
                               : ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw fs::filesystem_error("cannot open folder", fs::path(path), lastError());
    DIR *listing = ::fdopendir(fd);
    if (!listing) {
        const std::error_code error = lastError();
        ::close(fd);
        throw fs::filesystem_error("cannot read folder", fs::path(path), error);
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(listing);
        if (!entry)
            break;
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        names.emplace_back(name);
    }
    const std::error_code error = lastError();
    ::closedir(listing);
    if (error)
        throw fs::filesystem_error("cannot read folder", fs::path(path), error);
    std::sort(names.begin(), names.end());
    return names;
}

// What the walk needs to know about `name`, without following it, in the folder held at
// `folder`, or at `path` when none is held: one lstat for kind, mode and link count.
Look lookAtName(int folder, const std::string &name, const std::string &path)
{
    Look look;
    struct stat info {};
    const int result = folder >= 0 ? ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW)
                                   : ::lstat(path.c_str(), &info);
    if (result != 0)
        throw fs::filesystem_error("cannot examine", fs::path(path), lastError());
    look.link = S_ISLNK(info.st_mode);
    look.folder = S_ISDIR(info.st_mode);
    look.regular = S_ISREG(info.st_mode);
    look.singleName = info.st_nlink <= 1;
    // An archive may give a folder a mode without owner access; the moves below need to take
    // names out of it, and the clean-up needs to enter it. Staged folders are ours; this
    // changes nothing the engine was asked to keep.
    if (look.folder && (info.st_mode & S_IRWXU) != S_IRWXU) {
        const mode_t mode = (info.st_mode & 07777) | S_IRWXU;
        const int changed = folder >= 0 ? ::fchmodat(folder, name.c_str(), mode, 0) : ::chmod(path.c_str(), mode);
        if (changed != 0)
            throw fs::filesystem_error("cannot change mode", fs::path(path), lastError());
    }
    return look;
}

StagedTree walkStagingTree(const fs::path &staging)
{
    // Depth first, each folder's names in byte order: the order of writing (and so of the
    // result list) does not depend on how the file system happens to hash its directories.
    // A folder's entry is followed by a closing item once its children are pushed, so the
    // spans of what lies below it are known when the closing item comes off the stack. An
    // item other than a closing one lies in the folder open last.
    struct Item {
        std::string name;
        std::string relative;
        std::size_t closes = PlacementPlan::kNone; // set: the end of this folder's contents
    };
    const auto pushChildren = [](const std::vector<std::string> &names, const std::string &relative,
                                 std::vector<Item> &pending) {
        // Pushed in reverse so that the smallest name comes off the stack first.
        for (auto it = names.rbegin(); it != names.rend(); ++it)
            pending.push_back(Item{*it, relative.empty() ? *it : relative + '/' + *it});
    };
    const std::string root = cleaned(staging).native();
    const auto pathOf = [&root](const std::string &relative) { return root + '/' + relative; };

    // The held folder of each level on the way down, the staging folder first; -1 below the
    // held depth.
    std::vector<int> held;
    const auto closeHeld = qScopeGuard([&held] {
        for (const int fd : held) {
            if (fd >= 0)
                ::close(fd);
        }
    });
    const int top = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0)
        throw fs::filesystem_error("cannot open folder", staging, lastError());
    held.push_back(top);

    TreeBuilder tree;
    std::vector<Item> pending;
    pushChildren(namesIn(top, root), std::string(), pending);
    while (!pending.empty()) {
        Item item = std::move(pending.back());
        pending.pop_back();
        if (item.closes != PlacementPlan::kNone) {
            tree.leave(item.closes);
            if (held.back() >= 0)
                ::close(held.back());
            held.pop_back();
            continue;
        }
        // Never followed: a link is reported, not entered.
        const int parent = held.back();
        const std::string path = pathOf(item.relative);
        const Look look = lookAtName(parent, item.name, path);
        if (look.link)
            return tree.withLink();
        if (look.folder) {
            const std::size_t index = tree.enter(fs::path(item.relative));
            int fd = -1;
            if (parent >= 0 && held.size() < kHeldDepth) {
                fd = ::openat(parent, item.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (fd < 0)
                    throw fs::filesystem_error("cannot open folder", fs::path(path), lastError());
            }
            held.push_back(fd);
            pending.push_back(Item{{}, {}, index});
            pushChildren(namesIn(fd, path), item.relative, pending);
        } else if (look.regular) {
            tree.file(fs::path(item.relative), look.singleName);
        } else {
            tree.other();
        }
    }
    return tree.take();
}

#else

Look lookAt(const fs::path &path)
{
    Look look;
    const fs::file_status status = fs::symlink_status(path);
    look.link = fs::is_symlink(status);
    look.folder = fs::is_directory(status);
    look.regular = fs::is_regular_file(status);
    if (look.regular)
        look.singleName = fs::hard_link_count(path) <= 1;
    if (look.folder && (status.permissions() & fs::perms::owner_all) != fs::perms::owner_all)
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
    return look;
}

StagedTree walkStagingTree(const fs::path &staging)
{
    // Depth first, each folder's names in byte order: the order of writing (and so of the
    // result list) does not depend on how the file system happens to hash its directories.
    // A folder's entry is followed by a closing item once its children are pushed, so the
    // spans of what lies below it are known when the closing item comes off the stack.
    struct Item {
        fs::path full;
        fs::path relative;
        std::size_t closes = PlacementPlan::kNone; // set: the end of this folder's contents
    };
    const auto childrenOf = [](const fs::path &folder, const fs::path &relative, std::vector<Item> &pending) {
        std::vector<fs::path> names;
        for (const fs::directory_entry &entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end(),
                  [](const fs::path &a, const fs::path &b) { return a.native() < b.native(); });
        // Pushed in reverse so that the smallest name comes off the stack first.
        for (auto it = names.rbegin(); it != names.rend(); ++it)
            pending.push_back(Item{folder / *it, relative.empty() ? *it : relative / *it});
    };

    TreeBuilder tree;
    std::vector<Item> pending;
    childrenOf(cleaned(staging), fs::path(), pending);
    while (!pending.empty()) {
        Item item = std::move(pending.back());
        pending.pop_back();
        if (item.closes != PlacementPlan::kNone) {
            tree.leave(item.closes);
            continue;
        }
        // Never followed: a link is reported, not entered.
        const Look look = lookAt(item.full);
        if (look.link)
            return tree.withLink();
        if (look.folder) {
            const std::size_t index = tree.enter(item.relative);
            pending.push_back(Item{{}, {}, index});
            childrenOf(item.full, item.relative, pending);
        } else if (look.regular) {
            tree.file(std::move(item.relative), look.singleName);
        } else {
            tree.other();
        }
    }
    return tree.take();
}

#endif

} // namespace

StagedTree walkStaging(const fs::path &staging)
{
    // The staged tree lies inside the destination root.
    return system_failures::translated(Side::destination, u"Cannot read the staging folder",
                                       [&staging] { return walkStagingTree(staging); });
}

void copyRange(const fs::path &source, qint64 offset, qint64 size, const fs::path &target,
               const std::atomic<bool> *cancelled)
{
    // Reads are the archive's side (it may be unreadable), writes the destination's (it may be
    // read-only or full).
    errno = 0;
    std::ifstream input(source, std::ios::binary);
    if (!input)
        throw system_failures::failureOf(streamError(), Side::archive, u"Cannot open the archive", source);
    input.seekg(std::streamoff(offset));
    errno = 0;
    std::ofstream output(target, std::ios::binary | std::ios::trunc);
    if (!output)
        throw system_failures::failureOf(streamError(), Side::destination, u"Cannot create file", target);
    std::vector<char> buffer(1 << 20);
    qint64 left = size;
    while (left > 0) {
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            fail(kCancelled);
        const std::streamsize chunk = std::streamsize(std::min<qint64>(left, qint64(buffer.size())));
        errno = 0;
        input.read(buffer.data(), chunk);
        if (input.gcount() != chunk) {
            if (input.bad())
                throw system_failures::failureOf(streamError(), Side::archive, u"Cannot read the archive", source);
            throw ArchiveFailure(ArchiveFailure::Kind::damaged, QStringLiteral("The archive ends inside a member."));
        }
        errno = 0;
        output.write(buffer.data(), chunk);
        if (!output)
            throw system_failures::failureOf(streamError(), Side::destination, u"Cannot write file", target);
        left -= chunk;
    }
    errno = 0;
    output.close();
    if (!output)
        throw system_failures::failureOf(streamError(), Side::destination, u"Cannot write file", target);
}

} // namespace tessalune::placement
