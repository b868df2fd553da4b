#pragma once
// What assistive technology is told about the window's items, where Qt Quick says too little:
// Qt 6.4 reports a disabled control as enabled, so a screen reader offers a button that does
// nothing when pressed. installAccessibleItems() puts a thin layer over Qt Quick's own
// description of each item that adds the disabled state and passes everything else through.

namespace tessalune {

// Installs the layer for every Qt Quick item described from now on; calling it again does
// nothing more.
void installAccessibleItems();

} // namespace tessalune
