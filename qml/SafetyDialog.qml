pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessalune.Archive

// The safety check before an extraction, in two forms: "blocking" only informs and has one
// close button; "consent" lists what was found and lets the user cancel or continue.
// Dismissing either answers "no".
Dialog {
    id: dialog

    property QmlDialogHost dialogHost: null
    property int requestId: 0
    property bool blocking: false
    property string message
    property string closeLabel
    property string cancelLabel
    property string continueLabel
    property bool answered: false

    objectName: "safetyDialog"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(520, (parent ? parent.width : 520) - 40)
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

    function askBlocking(id: int, titleText: string, text: string, closeText: string) {
        requestId = id
        blocking = true
        title = titleText
        message = text
        closeLabel = closeText
        answered = false
        open()
    }
    function askConsent(id: int, titleText: string, text: string, cancelText: string, continueText: string) {
        requestId = id
        blocking = false
        title = titleText
        message = text
        cancelLabel = cancelText
        continueLabel = continueText
        answered = false
        open()
    }
    function finish(accepted: bool) {
        if (answered)
            return
        answered = true
        const id = requestId
        // Close first: the answer may make the flow ask the next question at once.
        close()
        if (dialogHost)
            dialogHost.answerAccepted(id, accepted)
    }

    // Escape, a click outside or close(): the answer is "none" unless a button gave one.
    onAboutToHide: finish(false)
    // The keyboard starts on the safe answer: Return closes, or cancels; going on with a risky
    // extraction takes a deliberate Tab to "continue" first.
    onOpened: (dialog.blocking ? closeButton : cancelButton).forceActiveFocus(Qt.TabFocusReason)

    contentItem: RowLayout {
        spacing: 16

        Icon {
            name: "shieldWarning"
            color: Theme.warning
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            Layout.alignment: Qt.AlignTop
        }
        Label {
            objectName: "safetyMessage"
            text: dialog.message
            wrapMode: Text.Wrap
            lineHeight: 1.15
            Layout.fillWidth: true
        }
    }

    // Laid out from the right: the main button at the far end.
    footer: DialogFooter {
        AppButton {
            id: closeButton
            objectName: "safetyClose"
            visible: dialog.blocking
            kind: "filled"
            text: dialog.closeLabel
            onClicked: dialog.finish(false)
        }
        AppButton {
            objectName: "safetyContinue"
            visible: !dialog.blocking
            kind: "filled"
            text: dialog.continueLabel
            onClicked: dialog.finish(true)
        }
        AppButton {
            id: cancelButton
            objectName: "safetyCancel"
            visible: !dialog.blocking
            kind: "text"
            text: dialog.cancelLabel
            onClicked: dialog.finish(false)
        }
    }
}
