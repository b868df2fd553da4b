#pragma once
// Legacy ZIP names: the code page an archive is read under, and the repair of names stored in
// a legacy code page without saying which.

#include "engine/archive_types.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace tessalune {

class Runner;

namespace name_repair {

// The 7-Zip code-page switches for an encoding identifier; none for "auto" and "utf8".
// Throws "Unsupported filename encoding." for an identifier not offered.
QStringList _encodingArgs(const QString &encoding);

// The code-page switches for `encoding` as they apply to the archive at `path`: always to the
// ZIP family, to old RAR archives by their marker, never to formats whose names are Unicode.
QCoro::Task<QStringList> _encodingArgsForArchive(QString path, QString encoding);

// The encoding that read the names and the names in entry order; nothing when the names need
// no repair or no candidate reads them all.
using NameRepair = std::optional<std::pair<QString, QStringList>>;
QCoro::Task<NameRepair> _repairZipNames(Runner &runner, QString path, QList<ArchiveEntry> entries, QString encoding);

} // namespace name_repair

} // namespace tessalune
