pragma ComponentBehavior: Bound
import QtQuick

// The button row at the bottom of the window's dialogs: right-aligned, wrapping to more lines
// when the labels do not fit beside each other.
Item {
    id: footer

    default property alias buttons: flow.data

    implicitHeight: flow.implicitHeight + 24
    implicitWidth: flow.implicitWidth + 32

    Flow {
        id: flow
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 4
        spacing: 8
        layoutDirection: Qt.RightToLeft
    }
}
