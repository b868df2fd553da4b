#pragma once
// The free-space rule of the compressed-tar unpacking, kept apart so tests can reach it. The
// sizes a stream announces are read by the engines' units (seven_zip.h, zstd.h); a test hook
// (test_hooks.h) stands in a file system's figures so the rule can be tried without filling a
// disk.

#include <QtGlobal>

#include <algorithm>

namespace tessalune::tar_streams {

// Free and total bytes of the file system that holds a folder.
struct FreeSpace {
    qint64 available = 0;
    qint64 total = 0;
};

// What an unpack must leave free on the temporary folder's file system: 5 % of it, and never
// less than 1 GiB.
inline qint64 reserveFor(qint64 total)
{
    constexpr qint64 floor = qint64(1) << 30;
    return std::max(total / 20, floor);
}

} // namespace tessalune::tar_streams
