/*
 * Defines the process-wide hook variables that engine code consults. An empty std::function means
 * no hook is set, so callers test it before calling, as freeSpaceOf does.
 */
#include "engine/support/test_hooks.h"

namespace tessalune::test_hooks {

std::function<void()> afterRun;
std::function<tar_streams::FreeSpace(const QString &folder)> freeSpace;
std::function<void(PlacementBatch, std::size_t)> betweenPlacementBatches;
std::function<void(const std::filesystem::path &)> beforeFileIsPlaced;
std::function<bool()> sevenZipReadsRar;
std::function<void(EditStep)> beforeEditStep;
NoReplaceSupport noReplaceSupport = NoReplaceSupport::full;

} // namespace tessalune::test_hooks
