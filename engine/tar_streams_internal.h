#pragma once
// Pieces of the compressed-tar unpacking kept apart so tests can reach them: the free-space
// rule, the readers of the engines' size reports, and a hook that stands in a file system's
// figures so the rule can be tried without filling a disk.

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace engine_tar {

// Free and total bytes of the file system that holds a folder.
struct FreeSpace {
    qint64 available = 0;
    qint64 total = 0;
};

// What an unpack must leave free on the temporary folder's file system: 5 % of it, and never
// less than 1 GiB.
qint64 reserveFor(qint64 total);

// The payload size an outer stream announces in `7zz l -slt -ba` output: the sum of its
// "Size = " figures; nothing when no figure is given (7-Zip gives none for Zstandard).
std::optional<qint64> sizeFromTechnicalListing(QStringView output);

// The payload size in `zstd -lv` output ("Decompressed Size: 2.87 MiB (3010560 B)"); zstd
// prints it only when every frame carries its content size.
std::optional<qint64> sizeFromZstdListing(QStringView output);

// Test hook: when set, answers in place of the file system for the folder asked about (the
// temporary folder before unpacking, the "tessalune-tar-" folder while the engine writes).
using FreeSpaceProbe = std::function<FreeSpace(const QString &folder)>;
FreeSpaceProbe &freeSpaceTestHook();

} // namespace engine_tar
