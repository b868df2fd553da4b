#pragma once
// Unix ar archives, read by our own walk rather than by an engine, so that each member's data
// offset is known and extraction copies members straight out of the file. The walk works over
// any readable device, so it can be tried on bytes in memory (tests, fuzzing) exactly as it
// reads a file.

#include "engine/archive_types.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QIODevice;

namespace tessalune::ar_reader {

// Walks the ar archive that `device` holds (open for reading, `length` bytes long). Nothing when
// it does not start with the ar signature; ArchiveFailure for a damaged or unsupported archive.
std::optional<ArchiveScan> walk(QIODevice &device, qint64 length);

// The same walk over bytes in memory.
std::optional<ArchiveScan> walkBytes(const QByteArray &bytes);

// The walk of the file at `path`, on the thread pool so that a library with a hundred
// thousand members never stalls the window. Nothing when the file is no ar archive.
QCoro::Task<std::optional<ArchiveScan>> _inspectAr(QString path);

} // namespace tessalune::ar_reader
