pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// One row of the entry table in the four columns' widths the headings measured (SortHeadings),
// so rows and headings always line up. Kept to plain items: a long list makes many of these.
Item {
    id: columns

    // Name, size, packed, modified.
    property list<real> columnWidths: [0, 0, 0, 0]

    property string iconName: ""
    property color iconColor: Theme.textStrong
    property string nameText
    // Under the name, small and muted: where a search match lies.
    property string detailText
    // A warning mark at the end of the name column while the row carries risks; the page says
    // them in words in its own line, never over the row's other columns.
    property string warningText
    readonly property bool warningHovered: warningHover.hovered
    property string sizeText
    property string packedText
    property string modifiedText
    // In a narrow table the modified column shows the day alone ("yyyy-MM-dd"); the row's
    // accessible name and its properties keep the time.
    property bool dateOnly: false
    property color textColor: Theme.text
    property bool bold: false

    readonly property real gap: 12

    Row {
        x: 8
        spacing: columns.gap
        anchors.verticalCenter: parent.verticalCenter

        Item {
            width: columns.columnWidths[0]
            height: nameLabel.implicitHeight + (detailLabel.visible ? detailLabel.implicitHeight : 0)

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
                width: parent.width - x - (warningMark.visible ? warningMark.width + 6 : 0)
                text: columns.nameText
                font.bold: columns.bold
                color: columns.textColor
                elide: Text.ElideRight
            }
            Label {
                id: detailLabel
                objectName: "rowDetail"
                visible: columns.detailText !== ""
                x: nameLabel.x
                y: nameLabel.implicitHeight
                width: nameLabel.width
                text: columns.detailText
                font.pixelSize: 11
                color: Theme.muted
                // The start and the last folder say the most about where the match lies.
                elide: Text.ElideMiddle
            }
            Icon {
                id: warningMark
                objectName: "rowWarning"
                visible: columns.warningText !== ""
                name: "shieldWarning"
                color: Theme.warning
                width: 18
                height: 18
                x: parent.width - width
                anchors.verticalCenter: parent.verticalCenter

                HoverHandler { id: warningHover }
            }
        }
        Label {
            width: columns.columnWidths[1]
            text: columns.sizeText
            font.bold: columns.bold
            color: columns.textColor
            elide: Text.ElideRight
        }
        Label {
            width: columns.columnWidths[2]
            text: columns.packedText
            font.bold: columns.bold
            color: columns.textColor
            elide: Text.ElideRight
        }
        Label {
            width: columns.columnWidths[3]
            text: columns.dateOnly ? columns.modifiedText.split(" ")[0] : columns.modifiedText
            font.bold: columns.bold
            color: columns.textColor
            elide: Text.ElideRight
        }
    }
}
