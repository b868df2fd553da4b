pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessalune.Archive
import "Wrapping.js" as Wrapping

// The fixed column on the left: brand, product name, the four pages, and the local-only note.
// The entries switch the page at any time, also while a job runs.
Rectangle {
    id: sidebar

    required property ArchiveAppState appState

    Texts { id: texts; appState: sidebar.appState }

    color: Theme.sidebar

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
            color: Theme.accent
            Layout.fillWidth: true
            Layout.leftMargin: 8
        }
        // The product name breaks between its words only.
        Label {
            objectName: "sidebarName"
            text: Wrapping.keepWordsWhole(texts.t("name"))
            Accessible.name: texts.t("name")
            font.pixelSize: 20
            font.bold: true
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.bottomMargin: 20
        }

        SidebarEntry {
            objectName: "navHome"
            appState: sidebar.appState
            page: ArchiveAppState.Home
            iconName: "home"
            text: texts.t("home")
            Layout.fillWidth: true
        }
        SidebarEntry {
            objectName: "navBrowse"
            appState: sidebar.appState
            page: ArchiveAppState.Browse
            iconName: "folderOpen"
            text: texts.t("browse")
            Layout.fillWidth: true
        }
        SidebarEntry {
            objectName: "navCreate"
            appState: sidebar.appState
            page: ArchiveAppState.Create
            iconName: "createBox"
            text: texts.t("create")
            Layout.fillWidth: true
        }
        SidebarEntry {
            objectName: "navSettings"
            appState: sidebar.appState
            page: ArchiveAppState.Settings
            iconName: "settings"
            text: texts.t("settings")
            Layout.fillWidth: true
        }

        Item { Layout.fillHeight: true }

        Label {
            objectName: "sidebarLocal"
            text: texts.t("local")
            font.pixelSize: 12
            color: Theme.muted
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.leftMargin: 8
        }
    }
}
