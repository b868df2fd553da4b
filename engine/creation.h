#pragma once
// Making new archives: ZIP, 7z and tar by 7-Zip in one run; tar.gz, tar.xz and tar.zst as a tar
// made first in a private folder beside the output, then compressed into it.

#include "engine/archive_types.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace tessalune {

class Runner;

namespace creation {

// `source` (a file or a folder) becomes the archive's one top-level item. `format` is one of
// formats::creatableFormats(), `preset` one of "fastest", "balanced", "smallest", "longterm".
// Nothing is ever written over: an existing output fails "Output archive already exists.".
QCoro::Task<void> create(Runner &runner, QString source, QString output, QString format, ProgressCallback onProgress,
                         std::optional<QString> password, QString preset);

// `sources` (files and folders, no two of one name) become the archive's top-level items. With
// `volumeBytes` (ZIP and 7z only) the archive is split into "<output>.001", "<output>.002", ...
// of that size, which open again from any one of them.
QCoro::Task<void> createFromMany(Runner &runner, QStringList sources, QString output, QString format,
                                 ProgressCallback onProgress, std::optional<QString> password, QString preset,
                                 std::optional<qint64> volumeBytes);

} // namespace creation

} // namespace tessalune
