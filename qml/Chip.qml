pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// A choice chip (Material's filter chip): one of a small set of values. The selected one is
// filled and checked; pressing a chip only reports the press, so the create page's state decides what
// is selected and pressing the selected chip leaves it selected.
AbstractButton {
    id: chip

    property bool selected: false

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(32, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: selected ? 8 : 12
    rightPadding: 12
    topPadding: 6
    bottomPadding: 6
    hoverEnabled: true
    font.pixelSize: 14
    font.weight: Font.Medium

    Keys.onReturnPressed: chip.clicked()
    Keys.onEnterPressed: chip.clicked()

    Accessible.role: Accessible.RadioButton
    // The control puts its own role back when assistive technology starts; this one stands.
    Accessible.onRoleChanged: if (Accessible.role !== Accessible.RadioButton) Accessible.role = Accessible.RadioButton
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: selected

    contentItem: ButtonLabel {
        iconName: chip.selected ? "check" : ""
        text: chip.text
        font: chip.font
        color: chip.selected ? Theme.textStrong : Theme.textSoft
    }

    background: Rectangle {
        radius: 8
        color: chip.selected ? (chip.down ? Qt.darker(Theme.selectedRow, 1.15) : Theme.selectedRow)
                             : chip.down ? Theme.pressFill
                                         : chip.hovered ? Theme.hoverFill : "transparent"
        border.width: chip.selected ? 0 : 1
        border.color: Theme.outline

        Behavior on color { ColorAnimation { duration: 120 } }

        FocusRing { shown: chip.visualFocus; radius: 11 }
    }
}
