#pragma once
// Moving a finished file to its place without ever losing what is already there. The engine's
// placement uses these where it works on paths (on Windows); on Linux it works relative to
// folders it holds open, with the same rules, and these serve the tests of the contract.

#include <filesystem>
#include <system_error>

namespace platform {

enum class MoveOutcome {
    moved,
    targetExists, // something is at the target, and it was left as it is
    otherVolume,  // the target lies on another volume: a rename cannot get there
    failed,       // anything else; the error says what
};

// Renames `from` to `to` while nothing is at `to`, in one step, never replacing: MoveFileExW
// without MOVEFILE_REPLACE_EXISTING on Windows; renameat2 with RENAME_NOREPLACE here, or, where
// the file system lacks it, a second name that the link call refuses to put over another.
MoveOutcome moveWithoutReplacing(const std::filesystem::path &from, const std::filesystem::path &to,
                                 std::error_code &error);

// Renames `from` over `to` in one step: whatever was at `to` stays whole until it is replaced.
MoveOutcome moveReplacing(const std::filesystem::path &from, const std::filesystem::path &to, std::error_code &error);

// Copies the bytes and the modification time of `from` to a new file `to`; never replaces: a
// file at `to` is left as it is (targetExists).
MoveOutcome copyWithoutReplacing(const std::filesystem::path &from, const std::filesystem::path &to,
                                 std::error_code &error);

// Whether `path` is a link of any kind, not followed: a symbolic link here; a reparse point
// (symbolic link, junction, mount point) on Windows.
bool isLinkOrReparsePoint(const std::filesystem::path &path);

} // namespace platform
