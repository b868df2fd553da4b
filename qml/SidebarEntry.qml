pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessalune.Archive

// One page of the sidebar: its icon and name, highlighted while it is the page shown.
ItemDelegate {
    id: entry

    required property ArchiveAppState appState
    required property int page
    property string iconName

    // Any page number beyond the last page shows the settings page.
    readonly property bool current: page === ArchiveAppState.Settings
                                    ? appState.page >= ArchiveAppState.Settings
                                    : appState.page === page

    highlighted: current
    // Reached by Tab like any button (a delegate would not take the focus).
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: entry.clicked()
    Keys.onEnterPressed: entry.clicked()

    Accessible.role: Accessible.PageTab
    // The control puts its own role back when assistive technology starts; this one stands.
    Accessible.onRoleChanged: if (Accessible.role !== Accessible.PageTab) Accessible.role = Accessible.PageTab
    Accessible.name: text
    Accessible.selectable: true
    Accessible.selected: current
    leftPadding: 12
    rightPadding: 12
    onClicked: appState.navigate(page)

    background: Rectangle {
        radius: 8
        color: entry.current ? Theme.selectedRow
                             : entry.hovered ? Theme.hoverFill : "transparent"
        border.width: entry.visualFocus ? 2 : 0
        border.color: Theme.accent
        Behavior on color { ColorAnimation { duration: 150 } }
    }

    contentItem: RowLayout {
        spacing: 12
        Icon {
            name: entry.iconName
            color: entry.current ? Theme.accent : Theme.muted
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            Layout.alignment: Qt.AlignVCenter
        }
        Label {
            text: entry.text
            font.pixelSize: 15
            font.bold: entry.current
            color: entry.current ? Theme.textStrong : Theme.textSoft
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
