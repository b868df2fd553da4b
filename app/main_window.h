#pragma once
// Builds the window (qml/Main.qml) over a root state and the host of its dialogs. Shared by the
// application, the screenshot program and the view tests, so all three show the same window.

#include <QString>

class QObject;
class QQmlEngine;
class QQuickWindow;

namespace tessalune {

class ArchiveAppState;

namespace mainwindow {

// The window's QML file inside the module Tessalune.Archive (compiled into the resources of
// tessalune_app_core).
QString mainQmlUrl();

// Creates the window; `dialogHost` is the object whose request signals the window's dialogs
// answer (a QmlDialogHost, or nullptr when dialogs are answered elsewhere). The caller owns
// the window. Returns nullptr (and the QML errors in `error`) when it cannot be built.
// After the window's first frame the root state's firstFrameShown() is called once.
// The window follows the desktop's light or dark preference (dark while the desktop states
// none) and draws its text in the fonts of the root state's language.
QQuickWindow *create(QQmlEngine &engine, ArchiveAppState &state, QObject *dialogHost, QString *error = nullptr);

// Shows the window in the dark or the light theme from now on, whatever the desktop prefers.
void setTheme(QQuickWindow *window, bool dark);

} // namespace mainwindow

} // namespace tessalune
