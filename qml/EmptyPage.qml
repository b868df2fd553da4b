import QtQuick

// Stands in for a page whose content has not been built yet: the sidebar can switch to it,
// and it shows nothing rather than controls that would do nothing.
Item {
    required property var appState
}
