#pragma once
// Temporary folders owned by one engine operation. Deleting a folder tree can take long
// (an unpacked tar may be gigabytes), so it happens on the thread pool, never on the
// event loop.

#include <QCoro/QCoroTask>
#include <QString>

namespace tessalune::temp_folders {

// Removes `directory` and everything below it, without following links. Errors are
// ignored: the folder is ours and only ever left behind, never half-used.
QCoro::Task<void> removeTree(QString directory);

} // namespace tessalune::temp_folders
