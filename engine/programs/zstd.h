#pragma once
// The zstd program, bundled beside the executables: the command lines the engine gives it and
// how its output is read. It writes the .tar.zst archives, and tells the unpacked size of a
// Zstandard stream, which 7-Zip's console does not announce.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace tessalune::zstd {

// Environment variables through which a user's shell would change what zstd writes (its
// level, its threads); the runner removes them.
const QStringList &environmentOverrides();

// Compresses `input` into `output` at `level` (1..19), replacing an `output` left by nobody
// else (the caller has checked that nothing was there). Both are absolute paths.
QStringList compressArguments(const QString &level, const QString &input, const QString &output);

// The frame listing of a stream, with the sizes its frames carry.
QStringList frameListingArguments(const QString &stream);

// The payload size in a frame listing ("Decompressed Size: 2.87 MiB (3010560 B)"); zstd
// prints it only when every frame carries its content size.
std::optional<qint64> announcedSize(QStringView frameListing);

} // namespace tessalune::zstd
