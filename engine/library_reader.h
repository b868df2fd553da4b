#pragma once
// Archives read through libarchive in our own process (programs/libarchive.h), holding the
// runner's one-task slot like an engine process: RAR where the bundled 7-Zip cannot read it, and
// archives that 7-Zip cannot read but the library can (a ZIP behind a self-extractor's bytes,
// tar members in the sparse formats of pax headers). The route (routes.h) decides when this is
// the reader.

#include "engine/archive_types.h"
#include "engine/programs/libarchive.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace tessalune {

class Runner;

namespace library_reader {

using libarchive::Formats;

// Whether libarchive is asked after 7-Zip failed this way: not when the archive wants a password,
// a volume is missing, the file cannot be read or the work was stopped.
bool mayReadWhereSevenZipFailed(ArchiveFailure::Kind kind);

// RAR: names of the old format in a code page are read under `encoding`, or repaired like ZIP
// names when it is "auto"; throws "Encrypted RAR archives cannot be opened by this build." for
// headers behind a password. Any other format: names as stored, one file, no volumes.
QCoro::Task<ArchiveScan> inspect(Runner &runner, QString path, QString encoding, Formats accepted = Formats::rar);
QCoro::Task<QString> test(Runner &runner, QString path, Formats accepted = Formats::rar);
// Writes the entries (all, or those of `selection` and what lies below them) below `staging`, under the
// names of the listing's code page; progress against `total` bytes.
QCoro::Task<void> unpack(Runner &runner, QString path, QString staging, QString scanEncoding, QStringList selection,
                         ProgressCallback onProgress, qint64 total, Formats accepted = Formats::rar);

} // namespace library_reader

} // namespace tessalune
