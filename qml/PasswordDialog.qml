pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tessalune.Archive

// Asks for an archive's password. The input is the window's password field; the eye
// button shows or hides what was typed. Enter or the confirm button answer with the text
// (an empty one included); the cancel button or any other way of closing answers with none.
Dialog {
    id: dialog

    required property ArchiveAppState appState
    property QmlDialogHost dialogHost: null
    property int requestId: 0
    property string cancelLabel
    property string confirmLabel
    property bool answered: false

    objectName: "passwordDialog"
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(460, (parent ? parent.width : 460) - 40)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Material.background: Theme.surface
    // Dim the window behind, darker than the style's own veil.
    Overlay.modal: Rectangle { color: Theme.scrim }

    // The flow that asked has its answer from elsewhere (or gave up waiting): just go away.
    function withdraw(id: int) {
        if (visible && id === requestId && !answered) {
            answered = true
            close()
        }
    }

    function ask(id: int, titleText: string, cancelText: string, confirmText: string) {
        requestId = id
        title = titleText
        cancelLabel = cancelText
        confirmLabel = confirmText
        answered = false
        open()
    }
    function finish(confirmed: bool) {
        if (answered)
            return
        answered = true
        const id = requestId
        const text = input.text
        // Close first: the answer may make the flow ask the next question at once.
        close()
        if (dialogHost) {
            if (confirmed)
                dialogHost.answerText(id, text)
            else
                dialogHost.answerNone(id)
        }
    }

    onOpened: input.focusField()
    // Escape, a click outside or close(): the answer is "none" unless a button gave one.
    onAboutToHide: finish(false)

    PasswordInput {
        id: input
        appState: dialog.appState
        accessibleName: dialog.title
        width: parent.width
        onAccepted: dialog.finish(true)
    }

    // Laid out from the right: the confirm button at the far end, cancel before it.
    footer: DialogFooter {
        AppButton {
            objectName: "passwordUnlock"
            kind: "filled"
            text: dialog.confirmLabel
            onClicked: dialog.finish(true)
        }
        AppButton {
            objectName: "passwordCancel"
            kind: "text"
            text: dialog.cancelLabel
            onClicked: dialog.finish(false)
        }
    }
}
