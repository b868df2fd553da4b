pragma ComponentBehavior: Bound
import QtQuick

// The inside of an AppButton: the optional icon and the label, centred. As wide as both need;
// a label that gets less room than that is shortened the way `elide` says.
Item {
    id: content

    property string iconName: ""
    property string text
    property font font
    property color color
    property int elide: Text.ElideNone

    readonly property real iconSpace: iconName !== "" ? 18 + row.spacing : 0

    implicitWidth: iconSpace + label.implicitWidth
    implicitHeight: Math.max(18, label.implicitHeight)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8

        Icon {
            visible: content.iconName !== ""
            name: content.iconName
            width: 18
            height: 18
            color: content.color
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: label
            width: Math.min(implicitWidth, content.width - content.iconSpace)
            text: content.text
            font: content.font
            color: content.color
            elide: content.elide
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
