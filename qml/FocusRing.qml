pragma ComponentBehavior: Bound
import QtQuick

// Where the keyboard is: an outline around the parent item, 3 pixels outside it, shown while
// `shown` (a control's visualFocus: focus that came from the keyboard, not from a click).
Rectangle {
    property bool shown: false

    objectName: "focusRing"
    visible: shown
    anchors.fill: parent
    anchors.margins: -3
    radius: 7
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
}
