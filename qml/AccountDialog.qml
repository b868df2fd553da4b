pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tessalune.Archive

// The account dialog: the account panel's view, 480 pixels wide, scrolling when the window is
// not tall enough for it, and one close button. However it closes (the button, Escape, a
// click outside, the panel asking), the settings page's state is told once, and the window
// then applies the preferences again.
Dialog {
    id: dialog

    required property ArchiveAppState appState
    property QmlDialogHost dialogHost: null
    property int requestId: 0
    property bool answered: false
    // The panel of the current opening; the settings page's state makes a new one each time.
    property AccountPanel panel: null

    Texts { id: texts; appState: dialog.appState }

    objectName: "accountDialog"
    title: texts.t("account")
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(480 + leftPadding + rightPadding, (parent ? parent.width : 560) - 40)
    // Never taller than the window; the content scrolls instead.
    height: Math.min(implicitHeight, (parent ? parent.height : 740) - 16)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // Close to the title and to the buttons, so a small window shows every control at once.
    topPadding: 12
    bottomPadding: 8
    Material.background: Theme.surface
    // Dim the window behind, darker than the style's own veil.
    Overlay.modal: Rectangle { color: Theme.scrim }

    function show(id: int, newPanel: AccountPanel) {
        requestId = id
        answered = false
        panel = newPanel
        // The view gets this opening's panel once, for its whole life.
        content.setSource("AccountPanelView.qml", { panel: newPanel, appState: dialog.appState })
        open()
    }
    // The settings page's state stopped waiting for this dialog: just go away.
    function withdraw(id: int) {
        if (id === requestId && !answered) {
            answered = true
            content.source = ""
            close()
        }
    }
    function finish() {
        if (answered)
            return
        answered = true
        const id = requestId
        // The view lets go of the panel before the settings page's state, which owns it, is told.
        content.source = ""
        close()
        if (dialogHost)
            dialogHost.answerNone(id)
    }

    onOpened: {
        scroller.contentY = 0
        const view = content.item as AccountPanelView
        if (view)
            view.focusFirstInput()
    }
    onAboutToHide: finish()

    // The panel asks to close: its close button, or code that holds the panel.
    Connections {
        target: dialog.panel

        function onCloseRequested() { dialog.finish() }
    }

    // A title that wraps rather than being cut in a language with a long one.
    header: Label {
        objectName: "accountTitle"
        text: dialog.title
        font.pixelSize: 20
        font.weight: Font.DemiBold
        wrapMode: Text.Wrap
        leftPadding: dialog.leftPadding
        rightPadding: dialog.rightPadding
        topPadding: 16
        bottomPadding: 4
    }

    // The dialog's only content item: the dialog takes its implicit size from it.
    Flickable {
        id: scroller
        objectName: "accountScroller"
        anchors.fill: parent
        implicitWidth: 480
        implicitHeight: content.implicitHeight
        contentWidth: width
        contentHeight: content.implicitHeight
        interactive: contentHeight > height + 1
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

        Loader {
            id: content
            // Room at the right for the scroll bar when there is one.
            width: scroller.width - (scroller.interactive ? 14 : 0)
        }
    }

    footer: DialogFooter {
        AppButton {
            objectName: "accountClose"
            kind: "text"
            text: texts.t("close")
            // Through the panel, the one way in which anything asks this dialog to close.
            onClicked: {
                if (dialog.panel)
                    dialog.panel.close()
                else
                    dialog.finish()
            }
        }
    }
}
