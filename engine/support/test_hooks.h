#pragma once
// Test hooks: the places where the engine lets a test stand in for timing or for the system.
// The races and limits they stand for (a cancel between two runs, a folder swapped for a link
// between two batches, a file that appears at a target after it was looked at, a file system
// without no-replace renames or without room) cannot be produced from outside on demand.
//
// Product code never sets them. Set them only while no operation runs, and put them back
// afterwards: they are plain process-wide values, some read from the thread pool without a lock.

#include "engine/rules/free_space.h"

#include <QString>

#include <cstddef>
#include <filesystem>
#include <functional>

namespace tessalune::test_hooks {

// Called each time an engine run has ended well, just before its caller goes on. A cancel
// pressed from here lands between two runs of one operation.
extern std::function<void()> afterRun;

// When set, answers in place of the file system for the folder asked about (the temporary
// folder before unpacking, the "tessalune-tar-" folder while the engine writes).
extern std::function<tar_streams::FreeSpace(const QString &folder)> freeSpace;

enum class PlacementBatch { folders, files };
// Called on the event loop before each batch of placements is handed to the pool, with the
// kind of batch and the index of its first item.
extern std::function<void(PlacementBatch batch, std::size_t begin)> betweenPlacementBatches;

// Called on the pool right before a staged file is put at `target` (the full path that would
// be reported), after the policy has looked at what is there.
extern std::function<void(const std::filesystem::path &target)> beforeFileIsPlaced;

// When set, answers in place of the bundled 7-Zip whether it reads RAR, and so chooses the
// route of RAR archives: true keeps them with 7-Zip, false sends them to libarchive.
extern std::function<bool()> sevenZipReadsRar;

// How much of the no-replace machinery the file system is made to lack.
enum class NoReplaceSupport {
    full,        // as the file system is
    noRename,    // renameat2(RENAME_NOREPLACE) reports EINVAL
    noHardLinks, // that, and linkat reports EPERM
};
extern NoReplaceSupport noReplaceSupport;

// The steps of a change to an archive, in order: the added files gathered (or the tar
// unpacked), the engine's run, the listing of the changed copy, and its move over the original.
enum class EditStep { copy, engineRun, test, replace };
// Called on the event loop as each step begins; a cancel or a throw from here lands in it.
extern std::function<void(EditStep step)> beforeEditStep;

} // namespace tessalune::test_hooks
