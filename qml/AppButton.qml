pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import "Style.js" as Style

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
    readonly property color labelColor: !enabled ? Qt.rgba(1, 1, 1, 0.38)
                                                 : filled ? "#0B1420" : Style.accent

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
                    return Qt.rgba(1, 1, 1, 0.12)
                return control.down ? Qt.darker(Style.accent, 1.2)
                                    : control.hovered ? Qt.lighter(Style.accent, 1.08) : Style.accent
            }
            return control.down ? Qt.rgba(0.48, 0.72, 1, 0.18)
                                : control.hovered ? Qt.rgba(0.48, 0.72, 1, 0.08) : "transparent"
        }
        border.width: control.kind === "outlined" ? 1 : 0
        border.color: control.enabled ? Style.outline : Qt.rgba(1, 1, 1, 0.12)

        Behavior on color { ColorAnimation { duration: 120 } }

        FocusRing { shown: control.visualFocus }
    }
}
