pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessalune.Archive

// Shown while a job runs: a thin bar (the job's fraction, or running without one), the
// percentage or "working", and the button that cancels the engine.
RowLayout {
    id: row

    required property ArchiveAppState appState
    readonly property JobRunner jobs: row.appState.jobs

    Texts { id: texts; appState: row.appState }

    spacing: 16

    ProgressBar {
        id: bar
        objectName: "progressBar"
        Accessible.name: texts.t("working")
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        indeterminate: !row.jobs.hasProgress
        from: 0
        to: 1
        value: row.jobs.hasProgress ? row.jobs.progress : 0
        implicitHeight: 3
        Material.accent: Theme.accent
    }
    Label {
        objectName: "progressText"
        text: row.jobs.progressText
        color: Theme.muted
        Layout.alignment: Qt.AlignVCenter
    }
    AppButton {
        objectName: "progressCancel"
        kind: "text"
        text: texts.t("cancel")
        Layout.alignment: Qt.AlignVCenter
        onClicked: row.jobs.cancel()
    }
}
