import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import "Style.js" as Style

// The window: the sidebar on the left; on the right the progress row while a job runs, the
// banner while there is a message, and the current page. Everything shown is read from the
// root state; every action calls it.
ApplicationWindow {
    id: window

    required property var appState
    // Answers the root state's dialog requests (a QmlDialogHost); null when a test answers them.
    required property var dialogHost

    function t(key) { return appState.t(key, appState.language) }

    width: 1120
    height: 740
    minimumWidth: 720
    minimumHeight: 520
    title: t("name")
    color: "#12151B"

    Material.theme: Material.Dark
    Material.accent: Style.accent
    Material.primary: "#1E2430"
    Material.background: "#12151B"

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Sidebar {
            objectName: "sidebar"
            appState: window.appState
            Layout.preferredWidth: 210
            Layout.minimumWidth: 210
            Layout.maximumWidth: 210
            Layout.fillHeight: true
        }

        Item {
            id: mainArea
            objectName: "mainArea"
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 30
                spacing: 14

                ProgressRow {
                    objectName: "progressRow"
                    appState: window.appState
                    visible: window.appState.busy
                    Layout.fillWidth: true
                }
                Banner {
                    objectName: "banner"
                    appState: window.appState
                    visible: window.appState.hasBanner
                    Layout.fillWidth: true
                }
                StackLayout {
                    objectName: "pages"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    // 0 home, 1 browse, 2 create, anything else settings.
                    currentIndex: Math.max(0, Math.min(window.appState.page, 3))

                    HomePage { objectName: "homePage"; appState: window.appState }
                    BrowsePage { objectName: "browsePage"; appState: window.appState }
                    EmptyPage { objectName: "createPage"; appState: window.appState }
                    EmptyPage { objectName: "settingsPage"; appState: window.appState }
                }
            }

            // Files and folders from the desktop's file manager; the root state decides what a
            // drop means (ignored while busy, an archive opens, a folder becomes the source).
            DropArea {
                objectName: "dropArea"
                anchors.fill: parent
                keys: ["text/uri-list"]
                onDropped: (drop) => {
                    if (!drop.hasUrls)
                        return
                    window.appState.drop(drop.urls)
                    drop.acceptProposedAction()
                }
            }
        }
    }

    // --- the dialogs the root state asks for -------------------------------------------------

    PasswordDialog {
        id: passwordDialog
        appState: window.appState
        dialogHost: window.dialogHost
    }
    SafetyDialog {
        id: safetyDialog
        dialogHost: window.dialogHost
    }

    FileDialog {
        id: archiveDialog
        objectName: "archiveFileDialog"
        property int requestId: 0
        fileMode: FileDialog.OpenFile
        onAccepted: window.dialogHost.answerUrl(requestId, selectedFile)
        onRejected: window.dialogHost.answerNone(requestId)
    }
    FileDialog {
        id: anyFileDialog
        objectName: "anyFileDialog"
        property int requestId: 0
        fileMode: FileDialog.OpenFile
        onAccepted: window.dialogHost.answerUrl(requestId, selectedFile)
        onRejected: window.dialogHost.answerNone(requestId)
    }
    FileDialog {
        id: saveDialog
        objectName: "saveFileDialog"
        property int requestId: 0
        fileMode: FileDialog.SaveFile
        onAccepted: window.dialogHost.answerUrl(requestId, selectedFile)
        onRejected: window.dialogHost.answerNone(requestId)
    }
    FolderDialog {
        id: folderDialog
        objectName: "folderDialog"
        property int requestId: 0
        onAccepted: window.dialogHost.answerUrl(requestId, selectedFolder)
        onRejected: window.dialogHost.answerNone(requestId)
    }

    Connections {
        target: window.dialogHost
        ignoreUnknownSignals: true

        function onPasswordRequested(id, title, cancelLabel, confirmLabel) {
            passwordDialog.ask(id, title, cancelLabel, confirmLabel)
        }
        function onBlockingRequested(id, title, text, closeLabel) {
            safetyDialog.askBlocking(id, title, text, closeLabel)
        }
        function onConsentRequested(id, title, text, cancelLabel, continueLabel) {
            safetyDialog.askConsent(id, title, text, cancelLabel, continueLabel)
        }
        // An answer that did not come from the dialog on screen (a test, or a dialog the root
        // state no longer waits for) closes that dialog.
        function onAnswered(id) {
            passwordDialog.withdraw(id)
            safetyDialog.withdraw(id)
        }
        function onArchiveFileRequested(id, nameFilters) {
            archiveDialog.requestId = id
            archiveDialog.nameFilters = nameFilters
            archiveDialog.open()
        }
        function onFileRequested(id) {
            anyFileDialog.requestId = id
            anyFileDialog.open()
        }
        function onFolderRequested(id, startFolder, confirmText) {
            folderDialog.requestId = id
            if (startFolder.toString() !== "")
                folderDialog.currentFolder = startFolder
            folderDialog.acceptLabel = confirmText
            folderDialog.open()
        }
        function onSaveFileRequested(id, suggestedFile, confirmText) {
            saveDialog.requestId = id
            saveDialog.selectedFile = suggestedFile
            saveDialog.acceptLabel = confirmText
            saveDialog.open()
        }
    }
}
