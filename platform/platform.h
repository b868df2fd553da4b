#pragma once
// The small layer that stands in for the Windows facilities the product is designed around.
// Everything here is QtCore only, so the engine and the CLI can use it without a GUI.

#include <QString>
#include <stdexcept>

namespace platform {

// Raised when the per-user configuration folder cannot be determined.
class ConfigurationUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Folder of the running executable ("beside the executable").
QString applicationDirectory();

// File names of the bundled engines, looked for in the application folder.
QString sevenZipFileName();   // 7z.exe on Windows, 7zz here
QString zstdFileName();       // zstd.exe on Windows, zstd here
// The system's tar program, started by bare name through the search path.
QString systemTarProgram();   // tar.exe on Windows, bsdtar here

// The per-user configuration root that stands in for APPDATA:
// %APPDATA% on Windows; $XDG_CONFIG_HOME, else $HOME/.config elsewhere.
// Throws ConfigurationUnavailable("Application preferences directory is unavailable.")
// when no usable value exists.
QString configurationRoot();

// The system's locale name as the runtime reports it (for example "de_DE").
QString systemLocaleName();

// Joins a folder and a name with the native separator.
QString joinPath(const QString &folder, const QString &name);

} // namespace platform
