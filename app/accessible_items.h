#pragma once
// What assistive technology is told about the window's items, where Qt Quick says too little
// or too much: Qt 6.4 reports a disabled control as enabled (a screen reader offers a button
// that does nothing), gives a control the role of its type whatever the view declares, names no
// password field, and lists hidden pages and closed dialogs among the window's children.
// installAccessibleItems() puts a thin layer over Qt Quick's own description of the window and
// of each item that corrects these and passes everything else through.

namespace tessalune {

// Installs the layer for every Qt Quick item described from now on; calling it again does
// nothing more.
void installAccessibleItems();

} // namespace tessalune
