import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import "Style.js" as Style

// The fixed column on the left: brand, product name, the four pages, and the local-only note.
// The entries switch the page at any time, also while a job runs.
Rectangle {
    id: sidebar

    required property var appState
    function t(key) { return appState.t(key, appState.language) }

    color: Style.sidebar

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        anchors.topMargin: 24
        spacing: 4

        Label {
            text: "TESSALUNE"
            font.pixelSize: 11
            font.bold: true
            font.letterSpacing: 3
            color: Style.accent
            Layout.fillWidth: true
            Layout.leftMargin: 8
        }
        Label {
            objectName: "sidebarName"
            text: sidebar.t("name")
            font.pixelSize: 20
            font.bold: true
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.bottomMargin: 20
        }

        Repeater {
            model: [
                { key: "home", icon: "home", object: "navHome" },
                { key: "browse", icon: "folderOpen", object: "navBrowse" },
                { key: "create", icon: "createBox", object: "navCreate" },
                { key: "settings", icon: "settings", object: "navSettings" }
            ]

            delegate: ItemDelegate {
                id: entry

                required property var modelData
                required property int index
                // Any page number beyond the create page shows the settings page.
                readonly property bool current: index === 3 ? sidebar.appState.page >= 3
                                                            : sidebar.appState.page === index

                objectName: modelData.object
                text: sidebar.t(modelData.key)
                highlighted: current
                Layout.fillWidth: true
                leftPadding: 12
                rightPadding: 12
                onClicked: sidebar.appState.navigate(index)

                background: Rectangle {
                    radius: 8
                    color: entry.current ? Style.selectedRow
                                         : entry.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
                    Behavior on color { ColorAnimation { duration: 150 } }
                }

                contentItem: RowLayout {
                    spacing: 12
                    Icon {
                        name: entry.modelData.icon
                        color: entry.current ? Style.accent : Style.muted
                        Layout.preferredWidth: 20
                        Layout.preferredHeight: 20
                        Layout.alignment: Qt.AlignVCenter
                    }
                    Label {
                        text: entry.text
                        font.pixelSize: 15
                        font.bold: entry.current
                        color: entry.current ? "white" : "#D6DBE4"
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                    }
                }
            }
        }

        Item { Layout.fillHeight: true }

        Label {
            objectName: "sidebarLocal"
            text: sidebar.t("local")
            font.pixelSize: 12
            color: Style.muted
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.leftMargin: 8
        }
    }
}
