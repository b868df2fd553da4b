#pragma once
// Folders proven to lie inside the output folder, and held open while files are placed
// (staging.cpp walks the staged tree, placement.cpp moves its files, proven_folders.cpp holds
// the folders). On POSIX systems every folder is reached from an open folder one component at
// a time without following links, so a folder swapped for a link after the proof cannot
// redirect a write; elsewhere the same order of checks runs on paths.

#include "engine/placement/placement.h"

#include <QtGlobal>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessalune::placement {

// ArchiveFailure for errno after a call at the destination (system_failures.h): notWritable
// when permission is refused, noSpace when the disk is full. `what` is lower case ("cannot
// create folder"); the sentence names `second` when given (the target), else `first`.
[[noreturn]] void throwErrno(const char *what, const fs::path &first, const fs::path &second = {});

#ifdef Q_OS_UNIX

// Folders are held only as anchors for the *at calls: O_PATH needs no read permission on them.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Opens `resolved` (a path with no links in it) one component at a time with O_NOFOLLOW.
// Returns -1 with errno set when a component is missing, no folder, or has become a link
// since the path was resolved.
int openResolved(const fs::path &resolved);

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
int openBelow(int root, const fs::path &relative);

// Like openBelow(), but makes the folders that are missing, and says why it cannot go on: a
// link on the way is refused whatever it points at, since only the proven folder and what is
// made inside it may receive files. `shown` names the folder in error messages.
int openOrMakeBelow(int root, const fs::path &relative, const fs::path &shown);

// True when both open files are the same file.
bool sameFile(int first, int second);

// lstat relative to a folder; false when nothing is there.
bool statAt(int folder, const fs::path &name, struct stat &info);

// Empties the open folder `folder` (readable, not O_PATH), never following a link: a link is
// removed as a name, not entered.
bool removeContents(int folder) noexcept;

// A staging folder and the folder it was made in, held open (see HeldStaging).
struct StagingFolder {
    fs::path path; // as it was made: the engines write into it by this path
    fs::path name;
    ProvenFolder parent;
    ProvenFolder folder;
};

// The folders of one placement, held open (see HeldFolders).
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
    void verify() const;
};

#else // not POSIX: the same order of checks on paths.

struct StagingFolder {
    fs::path path;
};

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

#endif

// Makes the staged folder `relative` in the held output folder, proven inside it on the way.
void makeFolderBelow(const PlacementFolders &held, const fs::path &relative);

// Makes the place of a folder that goes whole (PlacementPlan): an empty folder of our own,
// remembered in `whole`. A name already taken is proven like any other folder and left as it
// is; the whole folder's files then go one by one.
void makeEmptyPlace(const PlacementFolders &held, const fs::path &relative, PlacementPlan::WholeFolder &whole);

} // namespace tessalune::placement
