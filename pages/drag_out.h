#pragma once
// Dragging entries out of the browse page to the file manager. A drop target reads real files,
// and it reads them the moment the drop happens, so what is dragged is unpacked first, through
// the ordinary extraction, into a folder of its own (PreviewFolders, Purpose::drag). These are
// the rules around that unpack; the flow itself is BrowseState's (drag_out.cpp).

#include "engine/archive_types.h"

#include <QString>
#include <QStringList>

namespace tessalune::drag_out {

// What a drag of the chosen rows takes out of the archive: every row chosen, except that an
// archive with traversal or link risks gives out its safe files only (no folder, no link, no
// path that leaves the tree), as its extraction does. Empty when nothing chosen may go.
QStringList givenOut(const ArchiveScan &scan, const QStringList &chosen);

// What the drop target receives once `chosen` has been unpacked into `folder`, the extraction
// having written `written`: each chosen file or folder at its place there, in the order chosen.
// Files written for an item whose place holds nothing (a name the extraction had to change)
// are given as themselves. Reads the disk.
QStringList droppedPaths(const QString &folder, const QStringList &chosen, const QStringList &written);

} // namespace tessalune::drag_out
