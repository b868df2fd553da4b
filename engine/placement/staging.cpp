// The staged tree: what the engine left in the staging folder, walked without following
// links, and the direct copy of ar members into it. How its files reach the output folder is
// placement.cpp's business.

#include "engine/placement/proven_folders.h"
#include "engine/support/system_failures.h"

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>
#include <vector>

namespace tessalune::placement {

using system_failures::Side;

namespace {

// errno as the stream's failed call left it; an I/O error when it left none.
std::error_code streamError()
{
    return std::error_code(errno != 0 ? errno : EIO, std::generic_category());
}

StagedTree walkStagingTree(const fs::path &staging)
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
        std::sort(names.begin(), names.end(),
                  [](const fs::path &a, const fs::path &b) { return a.native() < b.native(); });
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
