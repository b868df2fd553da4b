pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tessalune.Archive

// Asks for one name (rename, new folder). Enter or the confirm button answer with the text; the
// cancel button or any other way of closing answers with none.
Dialog {
    id: dialog

    property QmlDialogHost dialogHost: null
    property int requestId: 0
    property string label
    property string cancelLabel
    property string confirmLabel
    property bool answered: false

    objectName: "nameDialog"
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(460, (parent ? parent.width : 460) - 40)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Material.background: Theme.surface
    Overlay.modal: Rectangle { color: Theme.scrim }

    function withdraw(id: int) {
        if (visible && id === requestId && !answered) {
            answered = true
            close()
        }
    }

    function ask(id: int, titleText: string, labelText: string, initial: string, cancelText: string,
                 confirmText: string) {
        requestId = id
        title = titleText
        label = labelText
        cancelLabel = cancelText
        confirmLabel = confirmText
        field.text = initial
        answered = false
        open()
    }
    function finish(confirmed: bool) {
        if (answered)
            return
        answered = true
        const id = requestId
        const text = field.text
        close()
        if (dialogHost) {
            if (confirmed && text.length > 0)
                dialogHost.answerText(id, text)
            else
                dialogHost.answerNone(id)
        }
    }

    onOpened: {
        field.forceActiveFocus()
        // The name without its extension is selected, ready to be typed over.
        const dot = field.text.lastIndexOf(".")
        field.select(0, dot > 0 ? dot : field.text.length)
    }
    onAboutToHide: finish(false)

    TextField {
        id: field
        objectName: "nameField"
        width: parent.width
        placeholderText: dialog.label
        Accessible.name: dialog.label
        selectByMouse: true
        onAccepted: dialog.finish(true)
    }

    footer: DialogFooter {
        AppButton {
            objectName: "nameConfirm"
            kind: "filled"
            text: dialog.confirmLabel
            enabled: field.text.length > 0
            onClicked: dialog.finish(true)
        }
        AppButton {
            objectName: "nameCancel"
            kind: "text"
            text: dialog.cancelLabel
            onClicked: dialog.finish(false)
        }
    }
}
