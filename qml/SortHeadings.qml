pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// The entry table's column headings. Each heading is a button: a click (or Return, Enter, Space
// once it has the keyboard) sorts by its column, a second one turns the order round; the sorted
// column shows its direction with a caret.
//
// The headings also decide the columns' widths for every row (columnWidths, handed to each
// ColumnRow): size, packed and modified are as wide as their widest text or their heading with
// its caret, measured in the fonts the window draws them in; the name takes the rest. Where that
// would leave the name too little room, the cells' shorter forms are measured instead (narrow).
Item {
    id: headings

    // The headings' texts, in the order of the columns.
    property list<string> labels
    // For each column after the name, the widest texts its cells can hold; and the same for the
    // cells' shorter forms shown while narrow.
    property var cellSamples: [[], [], [], []]
    property var narrowCellSamples: cellSamples
    // The least the name column keeps before the cells take their shorter forms.
    property real nameRoom: 200
    readonly property real gap: 12
    readonly property real caretRoom: 2 + 16
    readonly property real room: Math.max(0, headings.width - 16 - 3 * headings.gap)
    readonly property bool narrow: headings.room - headings.fixedWidths(headings.cellSamples)[0] < headings.nameRoom
    readonly property list<real> columnWidths: {
        const widths = headings.fixedWidths(headings.narrow ? headings.narrowCellSamples : headings.cellSamples)
        return [Math.max(0, headings.room - widths[0]), widths[1], widths[2], widths[3]]
    }

    // The widths of the size, packed and modified columns at 1..3 for these samples, and at 0
    // the three together.
    function fixedWidths(samples: var): var {
        // Read so that the widths are measured again when the language's font changes.
        const fonts = [headingProbe.font, cellProbe.font]
        const widths = [0, 0, 0, 0]
        let sum = 0
        for (let column = 1; column < 4; ++column) {
            let widest = column < headings.labels.length
                         ? headingMetrics.advanceWidth(headings.labels[column]) + headings.caretRoom : 0
            const texts = column < samples.length ? samples[column] : []
            for (let i = 0; i < texts.length; ++i)
                widest = Math.max(widest, cellMetrics.advanceWidth(texts[i]))
            widths[column] = Math.ceil(widest) + 2
            sum += widths[column]
        }
        widths[0] = sum
        return widths
    }

    // Headings are bold, the rows' cells plain.
    Label { id: headingProbe; visible: false; font.bold: true }
    Label { id: cellProbe; visible: false }
    FontMetrics { id: headingMetrics; font: headingProbe.font }
    FontMetrics { id: cellMetrics; font: cellProbe.font }

    property int sortColumn: 0
    property bool sortDescending: false
    property string ascendingText
    property string descendingText
    property string hintText

    signal sortRequested(int column)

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
                width: headings.columnWidths[heading.index] + 8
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
                            width: Math.min(implicitWidth, heading.width - 8 - (heading.sorted ? headings.caretRoom : 0))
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
