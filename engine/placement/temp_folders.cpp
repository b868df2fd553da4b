#include "engine/placement/temp_folders.h"

#include "engine/placement/temp_journal.h"

namespace tessalune::temp_folders {

namespace {

QCoro::Task<void> removeQuietly(QString folder)
{
    co_await temp_journal::removeFolder(folder);
}

} // namespace

std::function<QCoro::Task<void>()> removal(QString folder)
{
    // The lambda only starts the coroutine; the folder is copied into the coroutine's frame,
    // so nothing depends on how long the lambda lives.
    return [folder = std::move(folder)]() { return removeQuietly(folder); };
}

} // namespace tessalune::temp_folders
