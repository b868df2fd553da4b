#pragma once
// The choice of a multi-volume set's first part, apart from the file system: which scheme a
// chosen name belongs to, and which of the files beside it the engine must start from. Kept
// apart so it can be tried on any list of names (tests, fuzzing).

#include <QString>
#include <QStringList>

#include <vector>

namespace tessalune::volumes {

struct ListedFile {
    QString name; // the file name alone
    QString path; // its full path
};

// Whether `name` (a file name alone) may be one part of a set, so that the files beside it
// must be looked at; otherwise the chosen file is the archive.
bool mayBeVolume(const QString &name);

// The part to start from for the chosen file `name` at `absolutePath`, among `files` (the
// regular files of its folder, sorted by name). `absolutePath` itself when it stands alone.
// Throws ArchiveFailure naming the first missing part.
QString firstVolumeAmong(const QString &name, const QString &absolutePath, const std::vector<ListedFile> &files);

// Whether a file name (alone) may start a RAR set whose other parts lie beside it.
bool mayHaveRarVolumes(const QString &name);

// For the first volume of a RAR set (as _resolveFirstVolume gives it), among `files` (the
// regular files of its folder, sorted by name): every volume of the set in order, the first
// volume first ("x.part1.rar", "x.part2.rar", ...; or "x.rar", "x.r00", "x.r01", ..., "x.s00",
// ...). The list ends at the first number that is missing. Anything that is no RAR set gives
// the file alone.
QStringList rarVolumeSetAmong(const QString &firstVolume, const std::vector<ListedFile> &files);

// The name of the folder that several top-level entries go into: the archive's file name
// without its archive ending (and without ".partN.rar"); "Archive" when nothing is left.
QString _archiveStem(const QString &path);

} // namespace tessalune::volumes
