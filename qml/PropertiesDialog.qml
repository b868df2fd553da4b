pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessalune.Archive

// The properties of one entry: its name, path, sizes, time, attributes and checksum, as the
// browse state lists them ([{label, value}]). Values wrap and can be selected and copied.
Dialog {
    id: dialog

    property var lines: []
    property string closeLabel

    objectName: "propertiesDialog"
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(520, (parent ? parent.width : 520) - 40)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Material.background: Theme.surface
    Overlay.modal: Rectangle { color: Theme.scrim }

    function show(titleText: string, entryLines: var, closeText: string) {
        title = titleText
        lines = entryLines
        closeLabel = closeText
        open()
    }

    onOpened: closeButton.forceActiveFocus()

    GridLayout {
        width: parent.width
        columns: 2
        columnSpacing: 16
        rowSpacing: 8

        Repeater {
            model: dialog.lines.length * 2
            delegate: TextEdit {
                required property int index
                readonly property var line: dialog.lines[Math.floor(index / 2)]
                readonly property bool isLabel: index % 2 === 0
                objectName: isLabel ? "" : "propertyValue"
                text: isLabel ? line.label : line.value
                color: isLabel ? Theme.muted : Theme.text
                readOnly: true
                selectByMouse: !isLabel
                activeFocusOnTab: false
                wrapMode: isLabel ? TextEdit.NoWrap : TextEdit.WrapAnywhere
                Layout.fillWidth: !isLabel
                Layout.maximumWidth: isLabel ? dialog.availableWidth / 2 : -1
                Layout.alignment: Qt.AlignTop
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    footer: DialogFooter {
        AppButton {
            id: closeButton
            objectName: "propertiesClose"
            kind: "filled"
            text: dialog.closeLabel
            onClicked: dialog.close()
        }
    }
}
