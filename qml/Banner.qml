pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessalune.Archive
import "Style.js" as Style

// The last message of a job, with "open folder" while a result folder is known, and "close".
Rectangle {
    id: banner

    required property ArchiveAppState appState
    readonly property JobRunner jobs: banner.appState.jobs

    Texts { id: texts; appState: banner.appState }

    radius: 10
    color: Style.surface
    border.color: Style.divider
    implicitHeight: layout.implicitHeight + 16

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 8
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 8

        Label {
            objectName: "bannerText"
            text: banner.jobs.banner
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
        }
        AppButton {
            objectName: "bannerOpenFolder"
            kind: "text"
            visible: banner.jobs.hasResultFolder
            text: texts.t("openFolder")
            Layout.alignment: Qt.AlignVCenter
            onClicked: banner.jobs.openResultFolder()
        }
        AppButton {
            objectName: "bannerClose"
            kind: "text"
            text: texts.t("close")
            Layout.alignment: Qt.AlignVCenter
            onClicked: banner.jobs.closeBanner()
        }
    }
}
