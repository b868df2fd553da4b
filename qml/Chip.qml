pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import "Style.js" as Style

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
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: selected

    contentItem: ButtonLabel {
        iconName: chip.selected ? "check" : ""
        text: chip.text
        font: chip.font
        color: chip.selected ? "white" : "#D6DBE4"
    }

    background: Rectangle {
        radius: 8
        color: chip.selected ? (chip.down ? Qt.darker(Style.selectedRow, 1.15) : Style.selectedRow)
                             : chip.down ? Qt.rgba(1, 1, 1, 0.12)
                                         : chip.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
        border.width: chip.selected ? 0 : 1
        border.color: Style.outline

        Behavior on color { ColorAnimation { duration: 120 } }

        FocusRing { shown: chip.visualFocus; radius: 11 }
    }
}
