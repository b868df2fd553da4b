#pragma once
// The desktop's drag of files out of the window: the file manager (or any drop target) is
// handed file addresses, offered as a copy.

#include <QStringList>

class QWindow;

namespace tessalune::file_drag {

// Starts a drag of `paths` (files and folders on disk) from `window`, unless the left button
// has been let go meanwhile. Returns at once; the drag runs once the current event is handled,
// in the toolkit's own loop, which keeps the window's events flowing.
void start(QWindow *window, const QStringList &paths);

} // namespace tessalune::file_drag
