pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// The entry table's column headings, laid out like ColumnRow (4 : 2 : 2 : 4). Each heading is a
// button: a click (or Return, Enter, Space once it has the keyboard) sorts by its column, a
// second one turns the order round; the sorted column shows its direction with a caret.
Item {
    id: headings

    // The headings' texts, in the order of the columns.
    property list<string> labels
    property int sortColumn: 0
    property bool sortDescending: false
    property string ascendingText
    property string descendingText
    property string hintText

    signal sortRequested(int column)

    readonly property real gap: 12
    readonly property real unit: Math.max(0, (width - 16 - 3 * gap) / 12)

    implicitHeight: 30

    Row {
        x: 8 - 4
        spacing: headings.gap - 8
        anchors.verticalCenter: parent.verticalCenter

        Repeater {
            model: 4

            AbstractButton {
                id: heading

                required property int index
                readonly property bool sorted: headings.sortColumn === heading.index

                objectName: "sortHeading" + heading.index
                // The button reaches a little past its column on both sides, so the focus ring
                // does not touch the text; the text itself lines up with the rows.
                width: headings.unit * (heading.index === 0 || heading.index === 3 ? 4 : 2) + 8
                height: 28
                focusPolicy: Qt.StrongFocus
                hoverEnabled: true
                text: heading.index < headings.labels.length ? headings.labels[heading.index] : ""

                Accessible.role: Accessible.ColumnHeader
                // The control puts its own role back when assistive technology starts; this one stands.
                Accessible.onRoleChanged: if (Accessible.role !== Accessible.ColumnHeader) Accessible.role = Accessible.ColumnHeader
                Accessible.name: heading.text
                Accessible.description: heading.sorted ? (headings.sortDescending ? headings.descendingText
                                                                                   : headings.ascendingText)
                                                       : headings.hintText

                ToolTip.visible: heading.hovered && headings.hintText !== ""
                ToolTip.delay: 600
                ToolTip.text: headings.hintText

                Keys.onReturnPressed: heading.clicked()
                Keys.onEnterPressed: heading.clicked()
                onClicked: headings.sortRequested(heading.index)

                contentItem: Item {
                    Row {
                        x: 4
                        spacing: 2
                        anchors.verticalCenter: parent.verticalCenter

                        Label {
                            width: Math.min(implicitWidth, heading.width - 8 - (heading.sorted ? 18 : 0))
                            anchors.verticalCenter: parent.verticalCenter
                            text: heading.text
                            font.bold: true
                            color: heading.sorted || heading.hovered ? Theme.text : Theme.muted
                            elide: Text.ElideRight
                        }
                        Icon {
                            visible: heading.sorted
                            name: headings.sortDescending ? "sortDown" : "sortUp"
                            color: Theme.accent
                            width: 16
                            height: 16
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
                background: FocusFrame {
                    shown: heading.visualFocus
                    color: heading.down ? Theme.pressFill : heading.hovered ? Theme.hoverFill : "transparent"
                }
            }
        }
    }
}
