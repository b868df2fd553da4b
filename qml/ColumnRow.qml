pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// The four columns of the entry table in widths 4 : 2 : 2 : 4, used for the headings and for
// every row, so both always line up. Kept to plain items: a long list makes many of these.
Item {
    id: columns

    property string iconName: ""
    property color iconColor: "white"
    property string nameText
    property string sizeText
    property string packedText
    property string modifiedText
    property color textColor: "#E8ECF2"
    property bool bold: false

    readonly property real gap: 12
    readonly property real unit: Math.max(0, (width - 16 - 3 * gap) / 12)

    Row {
        x: 8
        spacing: columns.gap
        anchors.verticalCenter: parent.verticalCenter

        Item {
            width: columns.unit * 4
            height: nameLabel.implicitHeight

            Icon {
                id: rowIcon
                visible: columns.iconName !== ""
                name: columns.iconName
                color: columns.iconColor
                width: 18
                height: 18
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                id: nameLabel
                x: rowIcon.visible ? 28 : 0
                width: parent.width - x
                text: columns.nameText
                font.bold: columns.bold
                color: columns.textColor
                elide: Text.ElideRight
            }
        }
        Label {
            width: columns.unit * 2
            text: columns.sizeText
            font.bold: columns.bold
            color: columns.textColor
            elide: Text.ElideRight
        }
        Label {
            width: columns.unit * 2
            text: columns.packedText
            font.bold: columns.bold
            color: columns.textColor
            elide: Text.ElideRight
        }
        Label {
            width: columns.unit * 4
            text: columns.modifiedText
            font.bold: columns.bold
            color: columns.textColor
            elide: Text.ElideRight
        }
    }
}
