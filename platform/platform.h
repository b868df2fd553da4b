#pragma once
// The small layer that stands in for the Windows facilities the product is designed around.
// Everything here is QtCore only, so the engine and the CLI can use it without a GUI.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>

class QProcess;

namespace platform {

// Raised when the per-user configuration folder cannot be determined.
class ConfigurationUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Folder of the running executable ("beside the executable").
QString applicationDirectory();

// File names of the bundled engines, looked for in the application folder.
QString sevenZipFileName(); // 7z.exe on Windows, 7zz here
QString zstdFileName();     // zstd.exe on Windows, zstd here
// The system's tar program, started by bare name through the search path.
QString systemTarProgram(); // tar.exe on Windows, bsdtar here

// The per-user configuration root that stands in for APPDATA:
// %APPDATA% on Windows; $XDG_CONFIG_HOME, else $HOME/.config elsewhere.
// Throws ConfigurationUnavailable("Application preferences directory is unavailable.")
// when no usable value exists.
QString configurationRoot();

// The per-user folder for files that may be lost at any time without harm: %LOCALAPPDATA% on
// Windows; $XDG_CACHE_HOME, else $HOME/.cache elsewhere. Empty when there is none.
QString cacheRoot();

// For a short-lived process: the local time zone is read once and kept for the rest of the
// run. Without it the C library looks at the zone file again at every local-time conversion
// (a stat of /etc/localtime each time), which a listing of many entries pays per entry. Call
// before anything converts a time. Nothing to do on Windows.
void keepLocalTimeZoneForThisRun();

// A moment as the local clock shows it, with the zone's offset from UTC at that moment.
struct LocalTimeParts {
    int year = 0;
    int month = 0; // 1..12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int offsetSeconds = 0;
};

// `secondsSinceEpoch` in the local zone, read straight from the C library for the moments
// where Qt's own local time asks the C library the same question (1970 to the end of 2037),
// so both agree; nothing outside them, and nothing on Windows, where callers take Qt's way.
std::optional<LocalTimeParts> localTimeParts(qint64 secondsSinceEpoch);

// The system's locale name as the runtime reports it (for example "de_DE").
QString systemLocaleName();

// Joins a folder and a name with the native separator.
QString joinPath(const QString &folder, const QString &name);

// The system's own list of program extensions, lower case without the dot: PATHEXT on
// Windows; empty elsewhere, where the run bit marks a program instead.
QStringList programExtensions();

// Whether the system's file names ignore case ("A.txt" and "a.txt" name one file): true on
// Windows and macOS, false here.
bool namesIgnoreCase();

// Whether standard error is a terminal (a console on Windows), where a progress bar may be drawn.
bool standardErrorIsTerminal();

// Ties a child process to this program's life: once `process` has started, it ends when we
// end, however we end (a crash and a kill included). On Linux the kernel sends the child
// SIGKILL when the thread that started it goes, so start it from the event loop's thread; on
// Windows the child joins a job object that the system closes, killing its members, when
// this process ends. QProcess keeps a single step that runs in the child before its program
// (Unix only) and this function needs it, so anything else meant for that moment is passed
// as `inChild`: it runs there after ours and must be async-signal-safe. Call before start().
void endWithParent(QProcess &process, std::function<void()> inChild = {});

} // namespace platform
