#pragma once
// Compressed tar streams (gzip, bzip2, xz, the old LZMA format or Zstandard around a tar, by
// what the stream holds rather than its name; see routes.h): the engine sees only the outer
// stream, so the tar inside is first unpacked into a private temporary folder, watched against
// the free space of that folder's file system (rules/free_space.h).

#include "engine/programs/runner.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace tessalune {

class Runner;

namespace tar_streams {

struct MaterializedTar {
    QString directory; // the "tessalune-tar-" folder; the caller deletes it
    QString tarFile;   // the one regular file inside it
};

// Runs 7-Zip with `arguments` while the file system of `folder`, where it writes, is watched: the
// engine is stopped once the reserve would be reached and "Not enough free space to unpack the
// archive." thrown. Used for every compression stream, whose written size is only announced.
// `announced` is the size the stream announces, if any (rules/free_space.h).
QCoro::Task<void> runWatchingSpace(Runner &runner, QStringList arguments, RunOptions options, QString folder,
                                   std::optional<qint64> announced);

// Unpacks the tar inside the stream at `path`. Throws "Not enough free space to unpack the
// archive." when it does not fit, and "Compressed TAR stream has no single TAR payload." when
// the stream holds anything but one file; the folder is removed on every failure.
QCoro::Task<MaterializedTar> _materializeTar(Runner &runner, QString path);

} // namespace tar_streams

} // namespace tessalune
