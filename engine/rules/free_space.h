#pragma once
// The free-space rule of the compressed-tar unpacking, kept apart so tests can reach it. The
// sizes a stream announces are read by the engines' units (seven_zip.h, zstd.h); a test hook
// (test_hooks.h) stands in a file system's figures so the rule can be tried without filling a
// disk.

#include <QtGlobal>

#include <algorithm>
#include <optional>

namespace tessalune::tar_streams {

// Free and total bytes of the file system that holds a folder.
struct FreeSpace {
    qint64 available = 0;
    qint64 total = 0;
};

// What an unpack must leave free on the temporary folder's file system, given its size and the
// payload size the stream announces (none when it announces nothing). Two needs, the larger
// one kept:
// - a share of the file system stays for everyone else: 5 % of it;
// - the watch looks at the file system every tenth of a second, and the engine may write up to
//   about 1 GiB past the line in that time. A payload cannot overshoot by more than its own
//   size, and a small file system cannot give a gigabyte, so that margin is also held to an
//   eighth of the file system and to the announced payload.
// So a large disk keeps 5 %, a tiny archive opens on a small temporary folder, and what does not
// fit beside the reserve is still refused.
inline qint64 reserveFor(qint64 total, std::optional<qint64> payload)
{
    constexpr qint64 kWatchMargin = qint64(1) << 30;
    const qint64 share = std::max<qint64>(total, 0) / 20;
    qint64 margin = std::min(kWatchMargin, std::max<qint64>(total, 0) / 8);
    if (payload)
        margin = std::min(margin, std::max<qint64>(*payload, 0));
    return std::max(share, margin);
}

} // namespace tessalune::tar_streams
