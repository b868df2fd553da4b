pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessalune.Archive
import "Lists.js" as Lists

// The open archive: name and totals, the actions, where it extracts to, the safety summary,
// the options, and the entries of the current folder.
Item {
    id: page

    required property ArchiveAppState appState
    readonly property BrowseState browse: page.appState.browse

    Texts { id: texts; appState: page.appState }

    // The risks said below the rows: those of a hovered warning mark, and the selected row's.
    property string hoveredRiskText: ""
    readonly property string selectedRiskText: {
        const keys = page.browse.selectedRiskKeys
        const lines = []
        for (let i = 0; i < keys.length; ++i)
            lines.push(texts.t(keys[i]))
        return lines.join("\n")
    }

    // Ctrl+F: the search field, or the open button while no archive is open.
    function focusSearch() {
        if (!page.browse.hasArchive) {
            emptyOpen.forceActiveFocus(Qt.ShortcutFocusReason)
            return
        }
        searchField.forceActiveFocus(Qt.ShortcutFocusReason)
        searchField.selectAll()
    }

    // The keyboard moves the browse state's current row through the rows shown; with Shift it
    // chooses the rows from the anchor to the one it reaches.
    function moveSelection(step: int, extend: bool) {
        if (list.count === 0)
            return
        const current = page.browse.selectedRow
        const next = current < 0 ? (step > 0 ? 0 : list.count - 1)
                                 : Math.max(0, Math.min(list.count - 1, current + step))
        if (extend)
            page.browse.extendSelectionAt(next)
        else
            page.browse.selectRowAt(next)
        list.positionViewAtIndex(next, ListView.Contain)
    }

    // From the search field into the rows: the first one is selected unless one already is.
    function enterList() {
        if (list.count === 0)
            return
        if (page.browse.selectedRow < 0)
            moveSelection(1, false)
        list.forceActiveFocus(Qt.TabFocusReason)
    }

    // The context menu on the current row, from the keyboard (the Menu key, Shift+F10).
    function openMenuOnCurrentRow() {
        const index = page.browse.selectedRow
        const item = index < 0 ? null : list.itemAtIndex(index)
        if (!item)
            return
        entryMenu.openFor(page.browse.selected, page.browse.rows.isFolderAt(index), item, 24, item.height / 2)
    }

    EntryMenu {
        id: entryMenu
        browse: page.browse
        texts: texts
        onPropertiesRequested: (path) => propertiesDialog.show(texts.t("ctxProperties"), page.browse.properties(path),
                                                               texts.t("close"))
    }
    PropertiesDialog { id: propertiesDialog }

    // Keys no control of the page takes for itself: Escape ends the search, Backspace goes up.
    Keys.onEscapePressed: (event) => {
        event.accepted = page.browse.search !== ""
        if (event.accepted)
            page.browse.setSearch("")
    }
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Backspace && (page.browse.folder !== "" || page.browse.search !== "")) {
            page.browse.goBack()
            event.accepted = true
        }
    }

    // --- no archive open ------------------------------------------------------------------
    ColumnLayout {
        visible: !page.browse.hasArchive
        anchors.centerIn: parent
        width: Math.min(520, parent.width)
        spacing: 18

        Label {
            objectName: "browseEmpty"
            text: texts.t("empty")
            font.pixelSize: 18
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        AppButton {
            id: emptyOpen
            objectName: "browseEmptyOpen"
            kind: "filled"
            iconName: "folder"
            text: texts.t("open")
            Layout.alignment: Qt.AlignHCenter
            onClicked: page.browse.open()
            ToolTip.visible: hovered || visualFocus
            ToolTip.delay: 600
            ToolTip.text: texts.t("tipOpen")
        }
    }

    // --- an archive is open ---------------------------------------------------------------
    // In a small window the page scrolls as a whole, so the list keeps a usable height below
    // the controls; in a normal window the list takes all the height that is left. Whenever the
    // page's room or the archive changes, the rows are scrolled into sight (the controls above
    // them give way, a scroll bar showing there is more); a control reached with the keyboard
    // is scrolled into sight as well.
    Flickable {
        id: scroller
        objectName: "browseScroller"
        visible: page.browse.hasArchive
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.height
        interactive: contentHeight > height + 1
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

        // Scrolls as little as needed for the top `extent` pixels of `target` (an item inside the
        // page; all of it for a negative extent) to be in sight.
        function reveal(target: Item, extent: real) {
            const top = target.mapToItem(content, 0, 0).y
            const bottom = top + (extent < 0 ? target.height : Math.min(extent, target.height))
            const last = Math.max(0, scroller.contentHeight - scroller.height)
            if (bottom > scroller.contentY + scroller.height)
                scroller.contentY = Math.min(last, bottom - scroller.height + 4)
            if (top < scroller.contentY)
                scroller.contentY = Math.max(0, top - 4)
        }
        // The headings and the first four rows.
        function revealRows() {
            if (scroller.visible)
                scroller.reveal(listArea, 4 * 36)
        }
        // Once the layout has settled after a change.
        Timer {
            id: revealSoon
            interval: 0
            onTriggered: scroller.revealRows()
        }
        onHeightChanged: revealSoon.restart()
        onContentHeightChanged: revealSoon.restart()
        onVisibleChanged: revealSoon.restart()
        Connections {
            target: page.browse
            function onArchiveTitleChanged() { revealSoon.restart() }
        }
        // The controls above the rows grew or shrank (a folder row, options wrapping anew).
        Connections {
            target: listArea
            function onYChanged() { revealSoon.restart() }
        }
        Connections {
            target: scroller.Window.window
            function onActiveFocusItemChanged() {
                const focused = scroller.Window.activeFocusItem
                for (let item = focused; item; item = item.parent) {
                    if (item === content) {
                        if (focused === list)
                            scroller.revealRows()
                        else
                            scroller.reveal(focused, -1)
                        return
                    }
                }
            }
        }

        ColumnLayout {
            id: content
            // Room at the right for the scroll bar while there is one.
            width: scroller.width - (scroller.interactive ? 14 : 0)
            height: Math.max(scroller.height, implicitHeight)
            spacing: 10

            RowLayout {
                spacing: 6
                Layout.fillWidth: true

                Label {
                    objectName: "browseTitle"
                    text: page.browse.archiveTitle
                    font.pixelSize: 26
                    font.bold: true
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                RoundButton {
                    id: closeArchiveButton
                    objectName: "browseCloseArchive"
                    flat: true
                    implicitWidth: 40
                    implicitHeight: 40
                    padding: 0
                    enabled: page.browse.canCloseArchive
                    Layout.alignment: Qt.AlignVCenter
                    onClicked: page.browse.closeArchive()
                    Keys.onReturnPressed: closeArchiveButton.clicked()
                    Keys.onEnterPressed: closeArchiveButton.clicked()
                    ToolTip.visible: hovered || visualFocus
                    ToolTip.delay: 400
                    ToolTip.text: texts.t("tipCloseArchive")
                    Accessible.name: texts.t("closeArchive")
                    contentItem: Item {
                        Icon {
                            anchors.centerIn: parent
                            width: 20
                            height: 20
                            name: "close"
                            color: closeArchiveButton.enabled ? Theme.textStrong : Theme.muted
                        }
                    }
                    FocusRing { shown: closeArchiveButton.visualFocus; radius: 23 }
                }
            }
            Label {
                objectName: "browseSubtitle"
                text: page.browse.subtitle
                color: Theme.muted
                elide: Text.ElideRight
                Layout.fillWidth: true
            }

            RowLayout {
                visible: page.browse.folder !== ""
                spacing: 6
                Layout.fillWidth: true

                RoundButton {
                    id: backButton
                    objectName: "browseBack"
                    flat: true
                    implicitWidth: 40
                    implicitHeight: 40
                    padding: 0
                    onClicked: page.browse.goBack()
                    Keys.onReturnPressed: backButton.clicked()
                    Keys.onEnterPressed: backButton.clicked()
                    ToolTip.visible: hovered || visualFocus
                    ToolTip.delay: 400
                    ToolTip.text: texts.t("backFolder")
                    Accessible.name: texts.t("backFolder")
                    contentItem: Item {
                        Icon {
                            anchors.centerIn: parent
                            width: 20
                            height: 20
                            name: "back"
                            color: Theme.textStrong
                        }
                    }
                    FocusRing { shown: backButton.visualFocus; radius: 23 }
                }
                PathBar {
                    objectName: "browseFolder"
                    browse: page.browse
                    rootLabel: page.browse.archiveTitle
                    label: texts.t("pathBar")
                    Layout.fillWidth: true
                }
            }

            Flow {
                spacing: 8
                Layout.fillWidth: true
                Layout.topMargin: 4

                AppButton {
                    objectName: "browseExtract"
                    kind: "filled"
                    iconName: "extract"
                    text: texts.t("extract")
                    enabled: page.browse.canExtract
                    onClicked: page.browse.extract()
                    ToolTip.visible: hovered || visualFocus
                    ToolTip.delay: 600
                    ToolTip.text: texts.t("tipExtract")
                }
                AppButton {
                    objectName: "browseSelected"
                    kind: "outlined"
                    text: texts.t("selected")
                    enabled: page.browse.canExtractSelected
                    onClicked: page.browse.extractSelected()
                }
                AppButton {
                    objectName: "browsePreview"
                    kind: "outlined"
                    text: texts.t("preview")
                    enabled: page.browse.canPreview
                    onClicked: page.browse.previewSelected()
                }
                AppButton {
                    objectName: "browseTest"
                    kind: "outlined"
                    text: texts.t("test")
                    enabled: page.browse.canTest
                    onClicked: page.browse.test()
                    ToolTip.visible: hovered || visualFocus
                    ToolTip.delay: 600
                    ToolTip.text: texts.t("tipTest")
                }
                AppButton {
                    objectName: "browseOpen"
                    kind: "outlined"
                    text: texts.t("open")
                    enabled: page.browse.canOpen
                    onClicked: page.browse.open()
                    ToolTip.visible: hovered || visualFocus
                    ToolTip.delay: 600
                    ToolTip.text: texts.t("tipOpen")
                }
            }

            // Changing the archive. For a format that cannot be changed the buttons stay off and
            // the row says why when the pointer rests on it (a disabled button gets no hover).
            Flow {
                objectName: "browseEditRow"
                spacing: 8
                Layout.fillWidth: true

                HoverHandler { id: editHover }
                ToolTip.visible: editHover.hovered && page.browse.hasArchive && !page.browse.editable
                ToolTip.delay: 400
                ToolTip.text: page.browse.editBlockedReason

                AppButton {
                    objectName: "browseAdd"
                    kind: "outlined"
                    text: texts.t("editAdd")
                    enabled: page.browse.canEdit
                    onClicked: page.browse.addFiles()
                }
                AppButton {
                    objectName: "browseNewFolder"
                    kind: "outlined"
                    text: texts.t("editNewFolder")
                    enabled: page.browse.canEdit
                    onClicked: page.browse.newFolder()
                }
                AppButton {
                    objectName: "browseRename"
                    kind: "outlined"
                    text: texts.t("editRename")
                    enabled: page.browse.canEditSelected
                    onClicked: page.browse.renameSelected()
                }
                AppButton {
                    objectName: "browseDelete"
                    kind: "outlined"
                    text: texts.t("editDelete")
                    enabled: page.browse.canEditSelected
                    onClicked: page.browse.deleteSelected()
                }
            }

            RowLayout {
                spacing: 8
                Layout.fillWidth: true

                RowLayout {
                    spacing: 0
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter

                    Label {
                        text: texts.t("destination") + ": "
                        color: Theme.muted
                    }
                    // The folder gives way first, keeping its start and its last part visible.
                    Label {
                        objectName: "browseDestination"
                        text: page.browse.destinationText
                        color: Theme.muted
                        elide: Text.ElideMiddle
                        Layout.fillWidth: true
                    }
                }
                AppButton {
                    objectName: "browseChoose"
                    kind: "text"
                    iconName: "folderOpen"
                    text: texts.t("choose")
                    enabled: page.browse.canChooseDestination
                    Layout.alignment: Qt.AlignVCenter
                    onClicked: page.browse.chooseDestination()
                }
            }

            Rectangle {
                id: safetyCard
                objectName: "safetyCard"
                Layout.fillWidth: true
                implicitHeight: cardRow.implicitHeight + 24
                radius: 10
                color: page.browse.hasRisks ? Theme.riskCard : Theme.safeCard
                readonly property color tone: page.browse.hasRisks ? Theme.warning : Theme.safe
                border.color: Qt.rgba(safetyCard.tone.r, safetyCard.tone.g, safetyCard.tone.b, 0.45)

                RowLayout {
                    id: cardRow
                    anchors.fill: parent
                    anchors.margins: 12
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 12

                    Icon {
                        name: page.browse.hasRisks ? "shieldWarning" : "verifiedUser"
                        color: page.browse.hasRisks ? Theme.warning : Theme.safe
                        Layout.preferredWidth: 24
                        Layout.preferredHeight: 24
                        Layout.alignment: Qt.AlignVCenter
                    }
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter

                        Label {
                            objectName: "safetyText"
                            text: page.browse.hasRisks ? texts.t("risks") : texts.t("safe")
                            font.bold: true
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        // Which entries it is about: the first few by name, then how many more.
                        Label {
                            objectName: "safetyAffected"
                            visible: text !== ""
                            text: page.browse.affectedText
                            color: Theme.muted
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                    }
                    // The expansion ratio, with what it measures. The label is never cut: it may
                    // take half the card, and the summary beside it wraps first.
                    ColumnLayout {
                        spacing: 0
                        Layout.alignment: Qt.AlignVCenter
                        Layout.maximumWidth: Math.max(80, cardRow.width / 2)

                        Label {
                            objectName: "safetyRatioLabel"
                            text: texts.t("ratioLabel")
                            font.pixelSize: 11
                            color: Theme.muted
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignRight
                            Layout.maximumWidth: Math.max(80, cardRow.width / 2)
                            Layout.alignment: Qt.AlignRight
                        }
                        Label {
                            objectName: "safetyRatio"
                            text: page.browse.ratioText
                            font.bold: true
                            Layout.alignment: Qt.AlignRight
                        }
                    }
                }
            }

            Flow {
                spacing: 4
                Layout.fillWidth: true

                RowLayout {
                    spacing: 10
                    Label {
                        text: texts.t("encoding")
                        Layout.alignment: Qt.AlignVCenter
                    }
                    ComboBox {
                        objectName: "encodingBox"
                        Accessible.name: texts.t("encoding")
                        model: page.browse.encodings
                        currentIndex: Lists.indexOf(page.browse.encodings, page.browse.encoding)
                        enabled: page.browse.canChangeEncoding
                        implicitContentWidthPolicy: ComboBox.WidestText
                        // Room before the second group when both share a line.
                        Layout.rightMargin: 20
                        onActivated: (index) => page.browse.setEncoding(page.browse.encodings[index])
                    }
                }
                RowLayout {
                    spacing: 10
                    Label {
                        text: texts.t("conflict")
                        Layout.alignment: Qt.AlignVCenter
                    }
                    ComboBox {
                        objectName: "policyBox"
                        Accessible.name: texts.t("conflict")
                        model: page.browse.policyLabels
                        currentIndex: page.browse.policy
                        implicitContentWidthPolicy: ComboBox.WidestText
                        onActivated: (index) => page.browse.setPolicy(index)
                    }
                }
            }

            // Finds entries by name anywhere in the archive; emptied, the folder shows again.
            TextField {
                id: searchField
                objectName: "browseSearch"
                Layout.fillWidth: true
                Layout.maximumWidth: 460
                text: page.browse.search
                // The placeholder names the shortcut; no tooltip covers the options above it.
                placeholderText: texts.t("tipFind")
                leftPadding: 38
                rightPadding: clearButton.visible ? 44 : 12
                selectByMouse: true
                Accessible.name: texts.t("search")
                onTextEdited: page.browse.setSearch(text)
                Keys.onDownPressed: page.enterList()
                Keys.onReturnPressed: page.enterList()
                Keys.onEnterPressed: page.enterList()

                Icon {
                    name: "search"
                    color: Theme.muted
                    width: 20
                    height: 20
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                }
                RoundButton {
                    id: clearButton
                    objectName: "browseSearchClear"
                    visible: searchField.text !== ""
                    flat: true
                    implicitWidth: 36
                    implicitHeight: 36
                    padding: 0
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    ToolTip.visible: hovered
                    ToolTip.delay: 400
                    ToolTip.text: texts.t("clearSearch")
                    Accessible.name: texts.t("clearSearch")
                    onClicked: {
                        page.browse.setSearch("")
                        searchField.forceActiveFocus()
                    }
                    Keys.onReturnPressed: clearButton.clicked()
                    Keys.onEnterPressed: clearButton.clicked()
                    contentItem: Item {
                        Icon {
                            anchors.centerIn: parent
                            width: 18
                            height: 18
                            name: "close"
                            color: Theme.muted
                        }
                    }
                    FocusRing { shown: clearButton.visualFocus; radius: 21 }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.topMargin: 4
                implicitHeight: 1
                color: Theme.divider
            }

            SortHeadings {
                id: headings
                objectName: "browseHeadings"
                Layout.fillWidth: true
                labels: [texts.t("nameCol"), texts.t("size"), texts.t("packed"), texts.t("modified")]
                // The widest each column's cells get: sizes below 1024 of a unit, the word for
                // an unknown size, the date and time; in a narrow window the date alone.
                cellSamples: [[], ["8888.8 MB", texts.t("sizeUnknown")], ["8888.8 MB"], ["8888-88-88 88:88:88"]]
                narrowCellSamples: [[], ["8888.8 MB", texts.t("sizeUnknown")], ["8888.8 MB"], ["8888-88-88"]]
                sortColumn: page.browse.sortColumn
                sortDescending: page.browse.sortDescending
                ascendingText: texts.t("sortedAscending")
                descendingText: texts.t("sortedDescending")
                hintText: texts.t("sortHint")
                onSortRequested: (column) => page.browse.sortBy(column)
            }

            Item {
                id: listArea
                objectName: "browseListArea"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 6 * 36

                ListView {
                    id: list
                    objectName: "entryList"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.bottom: riskLine.top
                    anchors.bottomMargin: riskLine.visible ? 6 : 0
                    clip: true
                    model: page.browse.rows
                    reuseItems: true
                    boundsBehavior: Flickable.StopAtBounds
                    // Rows have one fixed height, so the view never measures delegates it has not made;
                    // search matches are taller, for the folder under the name.
                    readonly property int rowHeight: page.browse.search === "" ? 36 : 46
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                    // The selection is the browse state's; the keys below move it.
                    activeFocusOnTab: true
                    keyNavigationEnabled: false
                    Accessible.role: Accessible.List
                    Accessible.name: texts.t("entries")
                    Keys.onPressed: (event) => {
                        const pageStep = Math.max(1, Math.floor(list.height / list.rowHeight) - 1)
                        const extend = (event.modifiers & Qt.ShiftModifier) !== 0
                        if (event.key === Qt.Key_Up)
                            page.moveSelection(-1, extend)
                        else if (event.key === Qt.Key_Down)
                            page.moveSelection(1, extend)
                        else if (event.key === Qt.Key_PageDown)
                            page.moveSelection(pageStep, extend)
                        else if (event.key === Qt.Key_PageUp)
                            page.moveSelection(-pageStep, extend)
                        else if (event.key === Qt.Key_Home)
                            page.moveSelection(page.browse.selectedRow < 0 ? 1 : -list.count, extend)
                        else if (event.key === Qt.Key_End)
                            page.moveSelection(list.count, extend)
                        else if (event.matches(StandardKey.SelectAll))
                            page.browse.selectAll()
                        else if (event.key === Qt.Key_Menu
                                 || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)))
                            page.openMenuOnCurrentRow()
                        // Escape ends a search first (which lets go of the rows too), else the selection.
                        else if (event.key === Qt.Key_Escape && page.browse.hasSelection && page.browse.search === "")
                            page.browse.clearSelection()
                        else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && page.browse.hasSelection)
                            page.browse.activateRow(page.browse.selected)
                        else
                            return
                        event.accepted = true
                    }

                    delegate: Rectangle {
                        id: row

                        required property int index
                        required property string path
                        required property string name
                        required property bool isFolder
                        required property string sizeText
                        required property string packedText
                        required property string modifiedText
                        required property bool selected
                        required property bool current
                        required property string folderText
                        required property var riskKeys
                        required property bool outsideTree

                        // The row's risks in words, one per line ("" for none).
                        readonly property string riskText: {
                            const lines = []
                            for (let i = 0; i < row.riskKeys.length; ++i)
                                lines.push(texts.t(row.riskKeys[i]))
                            return lines.join("\n")
                        }

                        width: ListView.view.width
                        height: list.rowHeight
                        radius: 6
                        color: selected ? Theme.selectedRow : "transparent"
                        // Where the keyboard is: the current row of the focused list.
                        border.width: current && list.activeFocus ? 1 : 0
                        border.color: Theme.accent
                        // A recycled row takes its new colour at once; only a change of selection fades.
                        property bool fade: true
                        // The view has given the row its new data (and colour) when it reports the reuse.
                        ListView.onPooled: { fade = false; inView = false }
                        ListView.onReused: { fade = true; inView = true }
                        // Kept for reuse, the row is out of view and says nothing of its risks.
                        property bool inView: true
                        Behavior on color { enabled: row.fade; ColorAnimation { duration: 200 } }

                        objectName: "entryRow"
                        // Each cell with its column's name, as a table would read it.
                        Accessible.role: Accessible.ListItem
                        Accessible.name: texts.t("nameCol") + ": " + row.name
                                         + (row.folderText === "" ? "" : " (" + row.folderText + ")")
                                         + ", " + texts.t("size") + ": " + row.sizeText
                                         + ", " + texts.t("packed") + ": " + row.packedText
                                         + ", " + texts.t("modified") + ": " + row.modifiedText
                        Accessible.description: row.riskText
                        Accessible.selectable: true
                        Accessible.selected: row.selected

                        ColumnRow {
                            id: rowColumns
                            anchors.fill: parent
                            columnWidths: headings.columnWidths
                            dateOnly: headings.narrow
                            // A path that leaves the tree shows its risk in place of the folder or
                            // file icon: it is never the way up, and never entered.
                            iconName: row.outsideTree ? "shieldWarning" : row.isFolder ? "folder" : "file"
                            iconColor: row.outsideTree ? Theme.warning : row.isFolder ? Theme.accent : Theme.muted
                            nameText: row.name
                            detailText: row.folderText
                            warningText: row.riskText
                            // The hovered mark's risks take the line below the rows while hovered.
                            onWarningHoveredChanged: page.hoveredRiskText = rowColumns.warningHovered && row.inView
                                                                            ? row.riskText : ""
                            sizeText: row.sizeText
                            packedText: row.packedText
                            modifiedText: row.modifiedText
                        }

                        MouseArea {
                            id: rowMouse
                            anchors.fill: parent
                            acceptedButtons: Qt.LeftButton | Qt.RightButton
                            // Moved past the desktop's drag distance with the left button down, the row
                            // (with the others chosen, when it is one of them) is dragged out to the file
                            // manager; the list does not take the gesture for a flick meanwhile.
                            property point pressedAt
                            property bool dragging: false
                            preventStealing: true
                            onPressed: (mouse) => {
                                rowMouse.pressedAt = Qt.point(mouse.x, mouse.y)
                                rowMouse.dragging = false
                            }
                            onPositionChanged: (mouse) => {
                                if (rowMouse.dragging || !(mouse.buttons & Qt.LeftButton))
                                    return
                                const moved = Math.abs(mouse.x - rowMouse.pressedAt.x)
                                              + Math.abs(mouse.y - rowMouse.pressedAt.y)
                                if (moved < Qt.styleHints.startDragDistance)
                                    return
                                rowMouse.dragging = true
                                page.browse.startDrag(row.path)
                            }
                            onReleased: {
                                if (rowMouse.dragging)
                                    page.browse.releaseDrag()
                            }
                            onCanceled: {
                                if (rowMouse.dragging)
                                    page.browse.releaseDrag()
                            }
                            // Ctrl adds or takes away one row, Shift chooses a range, a plain click one
                            // row; the right button opens the row's menu. A drag is no click.
                            onClicked: (mouse) => {
                                if (rowMouse.dragging)
                                    return
                                if (mouse.button === Qt.RightButton)
                                    entryMenu.openFor(row.path, row.isFolder, row, mouse.x, mouse.y)
                                else if (mouse.modifiers & Qt.ControlModifier)
                                    page.browse.toggleRow(row.path)
                                else if (mouse.modifiers & Qt.ShiftModifier)
                                    page.browse.extendSelection(row.path)
                                else
                                    page.browse.selectRow(row.path)
                                list.forceActiveFocus(Qt.MouseFocusReason)
                            }
                            onDoubleClicked: (mouse) => {
                                if (mouse.button === Qt.LeftButton)
                                    page.browse.activateRow(row.path)
                            }
                        }
                    }
                }

                // The focused list with no row selected yet still shows where the keyboard is.
                Rectangle {
                    anchors.fill: list
                    visible: list.activeFocus && !page.browse.hasSelection
                    color: "transparent"
                    radius: 6
                    border.width: 1
                    border.color: Theme.accent
                }

                // The risks of the row in question, in words, below the rows: those of the hovered
                // warning mark, otherwise those of the selected row. It covers none of the columns.
                Rectangle {
                    id: riskLine
                    objectName: "browseRiskLine"
                    readonly property string riskText: page.hoveredRiskText !== "" ? page.hoveredRiskText
                                                                                    : page.selectedRiskText
                    visible: riskText !== ""
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: visible ? riskRow.implicitHeight + 16 : 0
                    radius: 8
                    color: Theme.warningSurface
                    border.color: Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, 0.45)

                    RowLayout {
                        id: riskRow
                        anchors.fill: parent
                        anchors.margins: 8
                        anchors.leftMargin: 12
                        spacing: 10

                        Icon {
                            name: "shieldWarning"
                            color: Theme.warning
                            Layout.preferredWidth: 18
                            Layout.preferredHeight: 18
                            Layout.alignment: Qt.AlignTop
                        }
                        Label {
                            objectName: "browseRiskText"
                            text: riskLine.riskText
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                }

                // An archive or a folder without entries says so instead of showing an empty table.
                Label {
                    objectName: "browseNoEntries"
                    visible: page.browse.search === "" && list.count === 0
                    anchors.top: parent.top
                    anchors.topMargin: 24
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(implicitWidth, parent.width - 24)
                    text: page.browse.folder === "" ? texts.t("emptyArchive") : texts.t("emptyFolder")
                    color: Theme.muted
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                Label {
                    objectName: "browseNoMatches"
                    visible: page.browse.search !== "" && list.count === 0
                    anchors.top: parent.top
                    anchors.topMargin: 24
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(implicitWidth, parent.width - 24)
                    text: texts.t("noMatches")
                    color: Theme.muted
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
            }

        }
    }
}
