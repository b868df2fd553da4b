#pragma once
// The ar walk over any readable device, apart from the file and the thread pool, so that it can
// be tried on bytes in memory (tests, fuzzing) exactly as it reads a file.

#include "engine/archive_types.h"

#include <QByteArray>

#include <optional>

class QIODevice;

namespace tessalune::ar_reader {

// Walks the ar archive that `device` holds (open for reading, `length` bytes long). Nothing when
// it does not start with the ar signature; ArchiveFailure for a damaged or unsupported archive.
std::optional<ArchiveScan> walk(QIODevice &device, qint64 length);

// The same walk over bytes in memory.
std::optional<ArchiveScan> walkBytes(const QByteArray &bytes);

} // namespace tessalune::ar_reader
