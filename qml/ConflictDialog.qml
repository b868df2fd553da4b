pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessalune.Archive

// A file of the archive meets one already at its place: replace it, skip it or keep both,
// optionally for every later clash of the same extraction. The files are staged already; the
// answer only decides how this one is put into place. Dismissing the dialog cancels.
Dialog {
    id: dialog

    property QmlDialogHost dialogHost: null
    property int requestId: 0
    property var prompt: ({})
    property bool answered: false

    objectName: "conflictDialog"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(560, (parent ? parent.width : 560) - 40)
    // Never taller than the window: the comparison scrolls, the buttons stay.
    height: Math.min(implicitHeight, (parent ? parent.height : implicitHeight) - 40)
    closePolicy: Popup.CloseOnEscape
    Material.background: Theme.surface
    Overlay.modal: Rectangle { color: Theme.scrim }

    function text(name: string): string {
        const value = dialog.prompt[name]
        return value === undefined ? "" : String(value)
    }

    function withdraw(id: int) {
        if (visible && id === requestId && !answered) {
            answered = true
            close()
        }
    }

    function ask(id: int, texts: var) {
        requestId = id
        prompt = texts
        title = text("title")
        applyToRest.checked = false
        answered = false
        open()
    }

    // choice: 0 replace, 1 skip, 2 keep both, -1 cancel.
    function finish(choice: int) {
        if (answered)
            return
        answered = true
        const id = requestId
        const rest = applyToRest.checked
        // Close first: the answer lets the extraction ask about the next file at once.
        close()
        if (dialogHost)
            dialogHost.answerConflict(id, choice, rest)
    }

    onAboutToHide: finish(-1)
    // Keeping both loses nothing: the keyboard starts there.
    onOpened: keepBothButton.forceActiveFocus(Qt.TabFocusReason)

    // The dialog's only content item: the dialog takes its implicit size from it.
    Flickable {
        id: scroller
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: content.implicitHeight
        implicitWidth: 480
        implicitHeight: content.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        ScrollBar.vertical: ScrollBar { policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

        ColumnLayout {
            id: content
            // Room at the right for the scroll bar when there is one.
            width: scroller.width - (scroller.interactive ? 14 : 0)
            spacing: 14

            RowLayout {
                spacing: 16
                Layout.fillWidth: true

                Icon {
                    name: "shieldWarning"
                    color: Theme.warning
                    Layout.preferredWidth: 32
                    Layout.preferredHeight: 32
                    Layout.alignment: Qt.AlignTop
                }
                Label {
                    objectName: "conflictMessage"
                    text: dialog.text("text")
                    wrapMode: Text.Wrap
                    lineHeight: 1.15
                    Layout.fillWidth: true
                }
            }

            // Both files side by side: what is there and what would come.
            GridLayout {
                objectName: "conflictComparison"
                columns: 3
                columnSpacing: 16
                rowSpacing: 6
                Layout.fillWidth: true
                Layout.leftMargin: 48

                Item { Layout.preferredWidth: 1 }
                Label {
                    text: dialog.text("existingHeading")
                    font.bold: true
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                }
                Label {
                    text: dialog.text("incomingHeading")
                    font.bold: true
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                }

                Label { text: dialog.text("sizeLabel"); color: Theme.muted }
                Label {
                    objectName: "conflictExistingSize"
                    text: dialog.text("existingSize")
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                }
                Label {
                    objectName: "conflictIncomingSize"
                    text: dialog.text("incomingSize")
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                }

                Label { text: dialog.text("modifiedLabel"); color: Theme.muted }
                Label {
                    text: dialog.text("existingModified")
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                }
                Label {
                    text: dialog.text("incomingModified")
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                }
            }

            CheckBox {
                id: applyToRest
                objectName: "conflictApplyToRest"
                text: dialog.text("applyToRestLabel")
                Layout.fillWidth: true
                Layout.leftMargin: 40
                contentItem: Label {
                    text: applyToRest.text
                    wrapMode: Text.Wrap
                    leftPadding: applyToRest.indicator.width + applyToRest.spacing
                    verticalAlignment: Text.AlignVCenter
                }
                Keys.onReturnPressed: toggle()
                Keys.onEnterPressed: toggle()
            }
        }
    }

    // Laid out from the right: keep both, the answer that loses nothing, at the far end.
    footer: DialogFooter {
        AppButton {
            id: keepBothButton
            objectName: "conflictKeepBoth"
            kind: "filled"
            text: dialog.text("keepBothLabel")
            onClicked: dialog.finish(2)
        }
        AppButton {
            objectName: "conflictReplace"
            kind: "outlined"
            text: dialog.text("replaceLabel")
            onClicked: dialog.finish(0)
        }
        AppButton {
            objectName: "conflictSkip"
            kind: "outlined"
            text: dialog.text("skipLabel")
            onClicked: dialog.finish(1)
        }
        AppButton {
            objectName: "conflictCancel"
            kind: "text"
            text: dialog.text("cancelLabel")
            onClicked: dialog.finish(-1)
        }
    }
}
