#pragma once
// The volumes of a set in reading order, for readers that take every volume at once (libarchive
// reads a RAR set from the list of its files, not from its first volume).

#include <QStringList>

namespace tessalune::volumes {

// For the first volume of a RAR set (as _resolveFirstVolume gives it): every volume of the set
// in order, the first volume first ("x.part1.rar", "x.part2.rar", ...; or "x.rar", "x.r00",
// "x.r01", ..., "x.s00", ...). The list ends at the first number that is missing. Anything that
// is no RAR set gives the file alone. Reads the folder: run it on the thread pool.
QStringList rarVolumeSet(const QString &firstVolume);

} // namespace tessalune::volumes
