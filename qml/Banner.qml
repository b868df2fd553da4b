pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessalune.Archive

// The last message of a job, with "open folder" while a result folder is known, and "close".
Rectangle {
    id: banner

    required property ArchiveAppState appState
    readonly property JobRunner jobs: banner.appState.jobs

    Texts { id: texts; appState: banner.appState }

    // Each kind of message has its own colour and icon, so a failure never reads as a success.
    readonly property string kind: banner.jobs.bannerKind
    readonly property color tone: kind === "error" ? Theme.error : kind === "warning" ? Theme.warning : Theme.safe

    radius: 10
    color: kind === "error" ? Theme.errorSurface : kind === "warning" ? Theme.warningSurface : Theme.safeSurface
    border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.55)
    implicitHeight: layout.implicitHeight + 16
    Accessible.role: Accessible.AlertMessage
    Accessible.name: texts.t(kind === "error" ? "messageError" : kind === "warning" ? "messageWarning" : "messageSuccess")
    Accessible.description: banner.jobs.banner

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 8
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 8

        Icon {
            objectName: "bannerIcon"
            name: banner.kind === "error" ? "errorCircle" : banner.kind === "warning" ? "warningTriangle" : "successCircle"
            color: banner.tone
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
            Layout.alignment: Qt.AlignVCenter
        }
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
