import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import "Style.js" as Style

// Asks for an archive's password. The input is the root state's password input; the eye
// button shows or hides what was typed. Enter or the confirm button answer with the text
// (an empty one included); the cancel button or any other way of closing answers with none.
Dialog {
    id: dialog

    required property var appState
    property var dialogHost: null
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
    Material.background: Style.surface
    // Dim the window behind, darker rather than the style's light veil on a dark theme.
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.55) }

    // The root state has its answer from elsewhere (or gave up waiting): just go away.
    function withdraw(id) {
        if (visible && id === requestId && !answered) {
            answered = true
            close()
        }
    }

    function ask(id, titleText, cancelText, confirmText) {
        requestId = id
        title = titleText
        cancelLabel = cancelText
        confirmLabel = confirmText
        answered = false
        open()
    }
    function finish(confirmed) {
        if (answered)
            return
        answered = true
        const id = requestId
        const text = field.text
        // Close first: the answer may make the root state ask the next question at once.
        close()
        if (dialogHost) {
            if (confirmed)
                dialogHost.answerText(id, text)
            else
                dialogHost.answerNone(id)
        }
    }

    onOpened: field.forceActiveFocus()
    // Escape, a click outside or close(): the answer is "none" unless a button gave one.
    onAboutToHide: finish(false)

    contentItem: RowLayout {
        spacing: 4

        TextField {
            id: field
            objectName: "passwordField"
            Layout.fillWidth: true
            text: dialog.appState.passwordInput
            echoMode: dialog.appState.showPassword ? TextInput.Normal : TextInput.Password
            passwordCharacter: "•"
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
            onTextEdited: dialog.appState.passwordInput = text
            onAccepted: dialog.finish(true)
        }
        RoundButton {
            objectName: "passwordToggle"
            flat: true
            implicitWidth: 40
            implicitHeight: 40
            padding: 0
            focusPolicy: Qt.NoFocus
            onClicked: dialog.appState.toggleShowPassword()
            contentItem: Item {
                Icon {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    // Crossed out while the text is readable: pressing it hides the text again.
                    name: dialog.appState.showPassword ? "eyeOff" : "eye"
                    color: Style.muted
                }
            }
        }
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
