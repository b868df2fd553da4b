#pragma once
// Placement: how whatever an engine unpacked reaches the user's folder. Paths are proven to
// lie inside the chosen folder (containment.cpp), the staged tree is walked for links
// (staging.cpp), folders are proven once and held open (proven_folders.cpp) and files are put
// into place under the conflict policy (placement.cpp). Extraction drives these steps; the
// libarchive unpack writes its staged tree with the same path rules.
//
// Everything that touches the disk here works on std::filesystem::path, because entry names
// that come out of an archive are bytes on Linux and need not be valid UTF-8. QString appears
// only where a name turns into a message, a result or a _safePath test.

#include "engine/archive_types.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace tessalune::placement {

namespace fs = std::filesystem;

// The failures extraction raises: each sentence with its kind, so a call site names one thing.
struct FailureSentence {
    ArchiveFailure::Kind kind;
    const char *text;
};

using FailureKind = ArchiveFailure::Kind;
inline constexpr FailureSentence kUnsafeArchive{FailureKind::unsafe, "Unsafe archive path or link detected."};
inline constexpr FailureSentence kSelectionMissing{FailureKind::absent, "Selected entry is not in this archive."};
inline constexpr FailureSentence kSelectionUnsafe{FailureKind::unsafe, "This entry name cannot be selected safely."};
inline constexpr FailureSentence kCancelled{FailureKind::cancelled, "Archive operation cancelled."};
inline constexpr FailureSentence kLegacyWithPassword{FailureKind::unsupported,
                                                     "Legacy filename repair with encrypted ZIP is not supported."};
inline constexpr FailureSentence kLinkInStaging{FailureKind::unsafe, "Symbolic links are blocked during extraction."};
inline constexpr FailureSentence kOutputOutside{FailureKind::unsafe,
                                                "Destination folder points outside the selected folder."};
inline constexpr FailureSentence kUnsafeDirectory{FailureKind::unsafe, "Unsafe extracted directory path."};
inline constexpr FailureSentence kDestinationUnavailable{FailureKind::failed, "Destination folder is unavailable."};
inline constexpr FailureSentence kLinkOutside{FailureKind::unsafe,
                                              "Destination contains a link outside the selected folder."};
inline constexpr FailureSentence kUnsafeFile{FailureKind::unsafe, "Unsafe extracted file path."};
inline constexpr FailureSentence kTargetIsLink{FailureKind::unsafe, "Destination file is a symbolic link."};
inline constexpr FailureSentence kNoFreeName{FailureKind::failed, "No available output filename."};
inline constexpr FailureSentence kListingMismatch{FailureKind::damaged, "The archive changed since it was listed."};

[[noreturn]] inline void fail(const FailureSentence &sentence)
{
    throw ArchiveFailure(sentence.kind, QString::fromUtf8(sentence.text));
}

// QString <-> path, without loss: a name's bytes that are not UTF-8 travel as the raw bytes of
// nameFromBytes() (archive_types.h), so a path read back from the disk names the same file.
fs::path toFsPath(const QString &text);
QString fromFsPath(const fs::path &path);
// The path with "/" between its parts, for _safePath and for comparisons with entry paths.
QString genericText(const fs::path &path);

// The relative path an entry's file gets on this system: the entry path itself; on Windows,
// each part Windows cannot hold changed into one it can (risks::windowsSafePath).
fs::path entryPathOnDisk(const QString &entryPath);

// Lexically normal and without a trailing separator (except for a bare root), so that
// parent_path() walks one real component at a time.
fs::path cleaned(const fs::path &path);

// `folder` followed by one separator and `relative`. Unlike operator/, an absolute or
// rooted `relative` never replaces `folder`: a name from an archive can only ever be
// appended below the folder it is joined to.
fs::path joinBelow(const fs::path &folder, const fs::path &relative);

// Containment with links resolved: true when `directory` is `root` or lies below it.
bool withinRoot(const fs::path &directory, const fs::path &root);
// The same test against a root that is already resolved.
bool withinResolvedRoot(const fs::path &resolvedDirectory, const fs::path &resolvedRoot);

// Proves that `directory` lies inside `root`, then creates it. Throws ArchiveFailure with the
// link or unavailable message, or a filesystem error.
void safeDirectory(const fs::path &directory, const fs::path &root);

// The first "base (n)ext" beside `target` for which `exists` is false, n = 2..9999.
fs::path availableName(const fs::path &target, const std::function<bool(const fs::path &)> &exists);
// The same against the disk, where anything at a name (a dangling link too) takes it.
fs::path availableNameOnDisk(const fs::path &target);

// --- staging ----------------------------------------------------------------------------

// The staged tree as the walk found it: relative paths in listing order.
struct StagedTree {
    // What lies below one folder: folders [index + 1, foldersEnd) and files [filesBegin,
    // filesEnd) of the lists below. `plain`: nothing below it but folders and regular files of
    // a single name each, so it could go into place as it stands.
    struct Span {
        std::size_t foldersEnd = 0;
        std::size_t filesBegin = 0;
        std::size_t filesEnd = 0;
        bool plain = true;
    };
    std::vector<fs::path> folders;
    std::vector<fs::path> files;
    bool hasLink = false;
    // One per folder, as the walk found them; empty once the lists have been cut down.
    std::vector<Span> spans;
};

// Lists the staging folder recursively without following links; stops at the first link.
StagedTree walkStaging(const fs::path &staging);

// The folders placement works in (the destination root, the output folder, the staging
// folder), resolved and proven once, then held open for every batch: whatever is renamed or
// swapped for a link on the way later, the files go into the folder that was proven, never
// to wherever a name has come to point. Shared by the batches; closed with the last owner.
struct PlacementFolders;
using HeldFolders = std::shared_ptr<const PlacementFolders>;

// Opens `root` (the user's choice; links in its own path are resolved once), then `output`
// and `staging`, proving both inside `root`. Throws ArchiveFailure with the output-outside
// message when `output` is not inside, or with the staging link message.
HeldFolders holdPlacementFolders(const fs::path &root, const fs::path &output, const fs::path &staging);

// How a staged tree goes into place. A folder whose files number at most one batch and below
// which everything is plain goes whole: the folder phase makes only an empty folder at its
// place, and the file phase swaps the staged folder with that empty one in one rename, once
// it has been shown to be still the very folder made, still empty. Nothing that was there
// before is ever replaced, so no policy has anything to decide for the files inside; where the
// swap cannot be made (something else at the name, another file system, no exchanging rename)
// the folder's files are placed one by one as any others.
struct PlacementPlan {
    struct WholeFolder {
        std::size_t folder = 0; // index in StagedTree::folders
        std::size_t foldersEnd = 0;
        std::size_t filesBegin = 0;
        std::size_t filesEnd = 0;
        fs::path path;                      // relative, as in StagedTree::folders
        std::vector<fs::path> emptyFolders; // below it with no file below them (made one by one otherwise)
        // Filled by the folder phase: the empty folder it made at the folder's place.
        bool made = false;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
    };
    static constexpr std::size_t kNone = std::size_t(-1);
    std::vector<WholeFolder> wholeFolders; // in listing order
    // Per staged folder: the whole folder it is or lies in, or kNone.
    std::vector<std::size_t> wholeFolderOf;
    // The first file of each batch of the file phase; a whole folder never spans two batches.
    std::vector<std::size_t> fileBatches;
};

// Plans the placement of `tree` in file batches of at most `batchLimit` files (a whole folder
// counting for all of its files).
PlacementPlan planPlacement(const StagedTree &tree, std::size_t batchLimit);

// Proves each staged folder's place in the held output folder and creates it, in order. With a
// plan, folders inside a whole folder are left to its move, and the whole folder's own place
// is made empty and remembered in the plan.
void placeFolders(const HeldFolders &held, const std::vector<fs::path> *folders, std::size_t begin, std::size_t end,
                  PlacementPlan *plan = nullptr);

// Puts the staged files [begin, end) into the held output folder under `policy`, in order;
// returns the full paths written (below the output folder as the caller named it). With a
// plan, whole folders that start in the range go with one rename each.
std::vector<fs::path> placeFiles(const HeldFolders &held, const std::vector<fs::path> *files, std::size_t begin,
                                 std::size_t end, ConflictPolicy policy, const PlacementPlan *plan = nullptr);

// The staging folder of one extraction, held open from the moment it is made together with
// the folder it was made in (the destination root). An engine writes into it by its path for
// a long time; if the destination is renamed away and a link put in its place meanwhile, the
// staging folder has moved along with it, and only the held folders still lead to it.
struct StagingFolder;
using HeldStaging = std::shared_ptr<const StagingFolder>;

// Holds the staging folder `staging`, just made inside the destination root.
HeldStaging holdStaging(const fs::path &staging);
// The path the staging folder was made at, which the engines write into.
const fs::path &stagingPathOf(const HeldStaging &staging);

// The destination root `root` still leads to the folder the staging folder was made in;
// otherwise it has been renamed away and replaced (by a link or another folder) since, and
// nothing is placed: the output-outside failure.
void verifyStagingRoot(const HeldStaging &staging, const fs::path &root);

// Removes the staging folder through the held folders, wherever it has been moved: a
// destination swapped for a link meanwhile can neither keep it alive nor point the removal
// elsewhere. True when it is gone.
bool removeHeldStaging(const HeldStaging &staging) noexcept;

// Copies `size` bytes of `source` from `offset` into `target` (created or truncated), one block
// of a mebibyte at a time. `cancelled` is read between blocks: once it is raised the copy stops
// with the cancel failure, so a cancel lands within a block whatever the member's size.
void copyRange(const fs::path &source, qint64 offset, qint64 size, const fs::path &target,
               const std::atomic<bool> *cancelled = nullptr);

} // namespace tessalune::placement
