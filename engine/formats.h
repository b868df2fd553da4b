#pragma once
// What the engine knows about file formats by name alone, for decisions that must be made
// before, or without, looking inside a file.

#include <QStringList>
#include <QStringView>

namespace formats {

// Extensions (lower case, without the dot) of files that the desktop runs, installs or
// follows when it is asked to open them: programs, scripts, installers, packages and
// shortcuts. On Windows the system's own program extensions (PATHEXT) are added.
const QStringList &runnableExtensions();

// True when the last extension of `name` (a file name or a path with "/" or "\\"), compared
// without regard to case, is a runnable one. Trailing dots and spaces are ignored, as Windows
// ignores them when it opens "setup.exe." or "run.bat ".
bool isRunnableName(QStringView name);

} // namespace formats
