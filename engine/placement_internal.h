#pragma once
// Test hooks of the placement step (engine/staging.cpp, engine/extraction.cpp). The races they
// stand for (a folder swapped for a link between two batches, a file that appears at a target
// after it was looked at, a file system without no-replace renames) cannot be timed from
// outside, so the tests reach in here.
//
// Set them only while no extraction runs, and put them back afterwards: they are plain
// process-wide values, read from the thread pool without a lock.

#include <cstddef>
#include <filesystem>
#include <functional>

namespace extraction::testing {

enum class PlacementBatch { folders, files };

// Called on the event loop before each batch of placements is handed to the pool, with the
// kind of batch and the index of its first item.
extern std::function<void(PlacementBatch batch, std::size_t begin)> betweenPlacementBatches;

// Called on the pool right before a staged file is put at `target` (the full path that would
// be reported), after the policy has looked at what is there.
extern std::function<void(const std::filesystem::path &target)> beforeFileIsPlaced;

// How much of the no-replace machinery the file system is made to lack.
enum class NoReplaceSupport {
    full,        // as the file system is
    noRename,    // renameat2(RENAME_NOREPLACE) reports EINVAL
    noHardLinks, // that, and linkat reports EPERM
};
extern NoReplaceSupport noReplaceSupport;

} // namespace extraction::testing
