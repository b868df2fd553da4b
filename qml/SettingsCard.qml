pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A card of the settings page: an icon, a title and a line below it. An `actionable` card is
// pressed as a whole and shows a chevron at its end; any other card only informs.
AbstractButton {
    id: card

    property string iconName
    property string title
    property string subtitle
    property bool actionable: false

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    leftPadding: 16
    rightPadding: actionable ? 8 : 16
    topPadding: 14
    bottomPadding: 14
    hoverEnabled: actionable
    focusPolicy: actionable ? Qt.StrongFocus : Qt.NoFocus

    Keys.onReturnPressed: card.clicked()
    Keys.onEnterPressed: card.clicked()

    Accessible.role: actionable ? Accessible.Button : Accessible.StaticText
    // The control puts its own role back when assistive technology starts; this one stands.
    Accessible.onRoleChanged: {
        const role = card.actionable ? Accessible.Button : Accessible.StaticText
        if (Accessible.role !== role)
            Accessible.role = role
    }
    Accessible.name: title
    Accessible.description: subtitle

    contentItem: RowLayout {
        spacing: 16

        Icon {
            name: card.iconName
            color: Theme.accent
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter

            Label {
                text: card.title
                font.pixelSize: 15
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                text: card.subtitle
                color: Theme.muted
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        Icon {
            visible: card.actionable
            name: "chevronRight"
            color: Theme.muted
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            Layout.alignment: Qt.AlignVCenter
        }
    }

    background: Rectangle {
        radius: 10
        color: card.down ? Qt.tint(Theme.surface, Theme.pressFill)
                         : card.hovered ? Qt.tint(Theme.surface, Theme.hoverFill) : Theme.surface
        border.width: card.visualFocus ? 2 : 1
        border.color: card.visualFocus ? Theme.accent : Theme.divider

        Behavior on color { ColorAnimation { duration: 120 } }
    }
}
