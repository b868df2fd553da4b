#pragma once
// Temporary folders owned by one engine operation (an unpacked tar, the tar being compressed):
// how the operation lets go of them. Deleting a folder tree can take long (an unpacked tar may
// be gigabytes), so it happens on the thread pool, never on the event loop.

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace tessalune::temp_folders {

// The clean-up that removes `folder` (temp_journal::removeFolder), for async::withCleanUp.
// It never fails the operation: the folder is ours and only ever left behind, never half-used,
// and one that stays is kept by the journal for the next start's sweep.
std::function<QCoro::Task<void>()> removal(QString folder);

} // namespace tessalune::temp_folders
