#pragma once
// Hands a local file, folder or web address to the desktop's own handler
// (the shell on Windows, xdg-open here). Never waits for the handler.

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace platform {

// Opens a local file or folder with the program the desktop associates with it.
bool openLocalPath(const QString &path);

// Offers the desktop's "open with" choice of programs for a local file: the desktop portal's
// chooser here, the shell's on Windows. Where neither answers, `fallback` opens the file (the
// program the desktop associates with it, by default). Resolves once the chooser is up or the
// fallback has run, never waiting for the user's pick; true when the file was handed on.
QCoro::Task<bool> openLocalPathWithChooser(QString path, std::function<bool(const QString &)> fallback = openLocalPath);

// Puts a text on the system clipboard.
void copyText(const QString &text);

// Opens a web address in the user's browser.
bool openUrl(const QString &url);

// Called before the application object is made: file dialogs go through the desktop portal
// (the desktop's own, translated and themed dialogs) where a session has one and Qt's portal
// theme is installed, unless the user chose a platform theme. Elsewhere the window's own
// dialogs serve. Windows: nothing to do, its dialogs are the system's.
void preferPortalDialogs();

} // namespace platform
