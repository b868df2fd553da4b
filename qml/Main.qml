pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Tessalune.Archive

// The window: the sidebar on the left; on the right the progress row while a job runs, the
// banner while there is a message, and the current page. Everything shown is read from the
// root state and the states it holds (the job runner, the pages); every action calls them.
ApplicationWindow {
    id: window

    required property ArchiveAppState appState
    // Answers the dialog requests of the pages' flows; null when a test answers them.
    required property QmlDialogHost dialogHost

    Texts { id: texts; appState: window.appState }

    width: 1120
    height: 740
    minimumWidth: 720
    minimumHeight: 520
    title: window.appState.windowTitle
    color: Theme.background

    // The desktop's light or dark preference, kept here by the program (mainwindow::create).
    property bool darkTheme: true
    Binding {
        target: Theme
        property: "dark"
        value: window.darkTheme
    }
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.accent
    Material.primary: Theme.primary
    Material.background: Theme.background
    Material.foreground: Theme.text
    // Parts of Qt's own popups (the stand-in file dialog's list and fields) draw with the
    // palette, not the Material colours: it follows the theme too.
    palette.window: Theme.background
    palette.windowText: Theme.text
    palette.base: Theme.surface
    palette.alternateBase: Theme.background
    palette.text: Theme.text
    palette.button: Theme.surface
    palette.buttonText: Theme.text
    palette.brightText: Theme.textStrong
    palette.highlight: Theme.selectedRow
    palette.highlightedText: Theme.textStrong
    palette.placeholderText: Theme.muted
    palette.toolTipBase: Theme.surface
    palette.toolTipText: Theme.text
    palette.mid: Theme.divider
    palette.dark: Theme.outline
    palette.light: Theme.surface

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
                    visible: window.appState.jobs.busy
                    Layout.fillWidth: true
                }
                Banner {
                    objectName: "banner"
                    appState: window.appState
                    visible: window.appState.jobs.hasBanner
                    Layout.fillWidth: true
                }
                StackLayout {
                    objectName: "pages"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    // In the order of the pages; any page number beyond them shows the settings.
                    currentIndex: Math.max(ArchiveAppState.Home, Math.min(window.appState.page, ArchiveAppState.Settings))

                    HomePage { objectName: "homePage"; appState: window.appState }
                    BrowsePage { id: browsePage; objectName: "browsePage"; appState: window.appState }
                    CreatePage { objectName: "createPage"; appState: window.appState }
                    SettingsPage { objectName: "settingsPage"; appState: window.appState }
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

    // Keyboard: Ctrl+O opens an archive and Ctrl+F finds in the open one, from any page. A
    // shortcut does not reach past an open dialog.
    Shortcut {
        sequence: "Ctrl+O"
        onActivated: {
            if (window.appState.browse.canOpen)
                window.appState.browse.open()
        }
    }
    Shortcut {
        sequence: "Ctrl+F"
        onActivated: {
            window.appState.navigate(ArchiveAppState.Browse)
            browsePage.focusSearch()
        }
    }
    // Ctrl+E extracts and Ctrl+T tests the open archive, Ctrl+W puts it away, Ctrl+Q closes the
    // window (through the same way out as its close button, which waits for a running job).
    Shortcut {
        sequence: "Ctrl+E"
        onActivated: {
            if (window.appState.browse.hasArchive && window.appState.browse.canExtract)
                window.appState.browse.extract()
        }
    }
    Shortcut {
        sequence: "Ctrl+T"
        onActivated: {
            if (window.appState.browse.hasArchive && window.appState.browse.canTest)
                window.appState.browse.test()
        }
    }
    Shortcut {
        sequence: "Ctrl+W"
        onActivated: window.appState.browse.closeArchive()
    }
    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: window.close()
    }

    // --- the dialogs the pages' flows ask for ------------------------------------------------

    PasswordDialog {
        id: passwordDialog
        appState: window.appState
        dialogHost: window.dialogHost
    }
    SafetyDialog {
        id: safetyDialog
        dialogHost: window.dialogHost
    }
    NameDialog {
        id: nameDialog
        dialogHost: window.dialogHost
    }
    ConflictDialog {
        id: conflictDialog
        dialogHost: window.dialogHost
    }
    AccountDialog {
        id: accountDialog
        appState: window.appState
        dialogHost: window.dialogHost
    }

    FileDialog {
        onVisibleChanged: if (visible) window.standInDialogShown()
        id: archiveDialog
        objectName: "archiveFileDialog"
        property int requestId: 0
        fileMode: FileDialog.OpenFile
        // Every visible word is the window's own: where the desktop has no dialog to offer,
        // Qt's stand-in would otherwise show its English defaults.
        title: texts.t("open")
        acceptLabel: texts.t("unlock")
        rejectLabel: texts.t("cancel")
        onAccepted: window.dialogHost.answerUrl(requestId, selectedFile)
        onRejected: window.dialogHost.answerNone(requestId)
    }
    // Qt 6.4 draws the stand-in file dialog's path bar from its plain style, whose background
    // is always white whatever the theme: once a dialog is shown, its bar takes the theme's colour.
    function paintStandInPathBars(item) {
        if (String(item).indexOf("FolderBreadcrumbBar") === 0 && item.background) {
            item.background.color = Qt.binding(() => Theme.background)
            item.background.border.color = Qt.binding(() => Theme.divider)
            return
        }
        for (let i = 0; i < item.children.length; ++i)
            paintStandInPathBars(item.children[i])
    }
    function standInDialogShown() {
        pathBarPainting.restart()
    }
    Timer {
        id: pathBarPainting
        interval: 0
        onTriggered: window.paintStandInPathBars(window.contentItem.parent)
    }
    FileDialog {
        onVisibleChanged: if (visible) window.standInDialogShown()
        id: anyFileDialog
        objectName: "anyFileDialog"
        property int requestId: 0
        fileMode: FileDialog.OpenFile
        title: texts.t("sourceFile")
        acceptLabel: texts.t("sourceFile")
        rejectLabel: texts.t("cancel")
        onAccepted: window.dialogHost.answerUrl(requestId, selectedFile)
        onRejected: window.dialogHost.answerNone(requestId)
    }
    FileDialog {
        onVisibleChanged: if (visible) window.standInDialogShown()
        id: filesDialog
        objectName: "filesDialog"
        property int requestId: 0
        fileMode: FileDialog.OpenFiles
        title: texts.t("addFiles")
        acceptLabel: texts.t("addFiles")
        rejectLabel: texts.t("cancel")
        onAccepted: window.dialogHost.answerUrls(requestId, selectedFiles)
        onRejected: window.dialogHost.answerNone(requestId)
    }
    FileDialog {
        onVisibleChanged: if (visible) window.standInDialogShown()
        id: saveDialog
        objectName: "saveFileDialog"
        property int requestId: 0
        fileMode: FileDialog.SaveFile
        title: texts.t("save")
        rejectLabel: texts.t("cancel")
        onAccepted: window.dialogHost.answerUrl(requestId, selectedFile)
        onRejected: window.dialogHost.answerNone(requestId)
    }
    FolderDialog {
        onVisibleChanged: if (visible) window.standInDialogShown()
        id: folderDialog
        objectName: "folderDialog"
        property int requestId: 0
        rejectLabel: texts.t("cancel")
        onAccepted: window.dialogHost.answerUrl(requestId, selectedFolder)
        onRejected: window.dialogHost.answerNone(requestId)
    }

    // Closing during a job: the job runner cancels it and the window waits (the progress row
    // says so) until the engine has stopped and its folders are gone.
    onClosing: (close) => {
        if (!window.appState.jobs.requestClose())
            close.accepted = false
    }
    Connections {
        target: window.appState.jobs

        function onReadyToClose() { window.close() }
    }

    Connections {
        target: window.dialogHost

        function onPasswordRequested(id: int, title: string, cancelLabel: string, confirmLabel: string) {
            passwordDialog.ask(id, title, cancelLabel, confirmLabel)
        }
        function onBlockingRequested(id: int, title: string, text: string, closeLabel: string) {
            safetyDialog.askBlocking(id, title, text, closeLabel)
        }
        function onConsentRequested(id: int, title: string, text: string, cancelLabel: string, continueLabel: string) {
            safetyDialog.askConsent(id, title, text, cancelLabel, continueLabel)
        }
        function onConflictRequested(id: int, prompt: var) {
            conflictDialog.ask(id, prompt)
        }
        // An answer that did not come from the dialog on screen (a test, or a dialog no flow
        // waits for any more) closes that dialog.
        function onAnswered(id: int) {
            passwordDialog.withdraw(id)
            nameDialog.withdraw(id)
            safetyDialog.withdraw(id)
            conflictDialog.withdraw(id)
            accountDialog.withdraw(id)
        }
        function onAccountRequested(id: int, panel: AccountPanel) {
            accountDialog.show(id, panel)
        }
        function onArchiveFileRequested(id: int, nameFilters: list<string>) {
            archiveDialog.requestId = id
            archiveDialog.nameFilters = nameFilters
            archiveDialog.open()
        }
        function onTextRequested(id: int, title: string, label: string, initial: string, cancelLabel: string,
                                 confirmLabel: string) {
            nameDialog.ask(id, title, label, initial, cancelLabel, confirmLabel)
        }
        function onFilesRequested(id: int) {
            filesDialog.requestId = id
            filesDialog.open()
        }
        function onFileRequested(id: int) {
            anyFileDialog.requestId = id
            anyFileDialog.open()
        }
        function onFolderRequested(id: int, startFolder: url, confirmText: string) {
            folderDialog.requestId = id
            if (String(startFolder) !== "")
                folderDialog.currentFolder = startFolder
            folderDialog.acceptLabel = confirmText
            folderDialog.title = confirmText
            folderDialog.open()
        }
        function onSaveFileRequested(id: int, suggestedFile: url, confirmText: string) {
            saveDialog.requestId = id
            saveDialog.selectedFile = suggestedFile
            saveDialog.acceptLabel = confirmText
            saveDialog.open()
        }
    }
}
