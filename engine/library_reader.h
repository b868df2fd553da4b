#pragma once
// RAR where the bundled 7-Zip cannot read it: listed, tested and unpacked through libarchive in
// our own process (programs/libarchive_rar.h), holding the runner's one-task slot like an
// engine process. The route (routes.h) decides when this is the reader.

#include "engine/archive_types.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace tessalune {

class Runner;

namespace rar_library {

// Names of the old format in a code page are read under `encoding`, or repaired like ZIP
// names when it is "auto". Throws "Encrypted RAR archives cannot be opened by this build."
// for headers behind a password.
QCoro::Task<ArchiveScan> inspect(Runner &runner, QString path, QString encoding);
QCoro::Task<QString> test(Runner &runner, QString path);
// Writes the entries (all, or `selection` and what lies below it) below `staging`, under the
// names of the listing's code page; progress against `total` bytes.
QCoro::Task<void> unpack(Runner &runner, QString path, QString staging, QString scanEncoding,
                         std::optional<QString> selection, ProgressCallback onProgress, qint64 total);

} // namespace rar_library

} // namespace tessalune
