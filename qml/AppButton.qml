pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A Material button in one of three kinds: "filled" (the page's main action), "outlined"
// (secondary actions) and "text" (quiet actions in rows and dialogs), optionally with an icon.
// It is as wide as its text needs: labels are never cut, unless `elide` says how to shorten a
// label that may be longer than the room it gets (a file name).
Button {
    id: control

    property string kind: "filled"
    property string iconName: ""
    property int elide: Text.ElideNone

    readonly property bool filled: kind === "filled"
    readonly property color labelColor: !enabled ? Theme.disabledText
                                                 : filled ? Theme.onAccent : Theme.accent

    // Screen readers read the label (the style would only give it once they are running).
    Accessible.name: text
    // Return and Enter press the focused button, as Space does.
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()
    font.capitalization: Font.MixedCase
    leftPadding: kind === "text" ? 10 : 18
    rightPadding: kind === "text" ? 10 : 18

    contentItem: ButtonLabel {
        iconName: control.iconName
        text: control.text
        font: control.font
        color: control.labelColor
        elide: control.elide
    }

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: control.Material.buttonHeight
        x: control.leftInset
        y: control.topInset
        width: control.width - control.leftInset - control.rightInset
        height: control.height - control.topInset - control.bottomInset
        radius: 4
        color: {
            if (control.filled) {
                if (!control.enabled)
                    return Theme.disabledFill
                return control.down ? Qt.darker(Theme.accent, 1.2)
                                    : control.hovered ? Qt.lighter(Theme.accent, 1.08) : Theme.accent
            }
            return control.down ? Theme.accentPress
                                : control.hovered ? Theme.accentHover : "transparent"
        }
        border.width: control.kind === "outlined" ? 1 : 0
        border.color: control.enabled ? Theme.outline : Theme.disabledFill

        Behavior on color { ColorAnimation { duration: 120 } }

        FocusRing { shown: control.visualFocus }
    }
}
