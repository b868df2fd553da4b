pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessalune.Archive
import "Lists.js" as Lists
import "Style.js" as Style

// The open archive: name and totals, the actions, where it extracts to, the safety summary,
// the options, and the entries of the current folder.
Item {
    id: page

    required property ArchiveAppState appState

    Texts { id: texts; appState: page.appState }

    // --- no archive open ------------------------------------------------------------------
    ColumnLayout {
        visible: !page.appState.hasArchive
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
            objectName: "browseEmptyOpen"
            kind: "filled"
            iconName: "folder"
            text: texts.t("open")
            Layout.alignment: Qt.AlignHCenter
            onClicked: page.appState.open()
        }
    }

    // --- an archive is open ---------------------------------------------------------------
    // In a small window the page scrolls as a whole, so the list keeps a usable height below
    // the controls; in a normal window the list takes all the height that is left.
    Flickable {
        id: scroller
        objectName: "browseScroller"
        visible: page.appState.hasArchive
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.height
        interactive: contentHeight > height + 1
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: scroller.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

        ColumnLayout {
            id: content
            width: scroller.width
            height: Math.max(scroller.height, implicitHeight)
            spacing: 10

            Label {
                objectName: "browseTitle"
                text: page.appState.archiveTitle
                font.pixelSize: 26
                font.bold: true
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                objectName: "browseSubtitle"
                text: page.appState.subtitle
                color: Style.muted
                elide: Text.ElideRight
                Layout.fillWidth: true
            }

            RowLayout {
                visible: page.appState.folder !== ""
                spacing: 6
                Layout.fillWidth: true

                RoundButton {
                    id: backButton
                    objectName: "browseBack"
                    flat: true
                    implicitWidth: 40
                    implicitHeight: 40
                    padding: 0
                    onClicked: page.appState.goBack()
                    ToolTip.visible: hovered
                    ToolTip.delay: 400
                    ToolTip.text: texts.t("backFolder")
                    Accessible.name: texts.t("backFolder")
                    contentItem: Item {
                        Icon {
                            anchors.centerIn: parent
                            width: 20
                            height: 20
                            name: "back"
                            color: "white"
                        }
                    }
                }
                Label {
                    objectName: "browseFolder"
                    text: page.appState.folder
                    elide: Text.ElideMiddle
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
                    enabled: page.appState.canExtract
                    onClicked: page.appState.extract()
                }
                AppButton {
                    objectName: "browseSelected"
                    kind: "outlined"
                    text: texts.t("selected")
                    enabled: page.appState.canExtractSelected
                    onClicked: page.appState.extractSelected()
                }
                AppButton {
                    objectName: "browsePreview"
                    kind: "outlined"
                    text: texts.t("preview")
                    enabled: page.appState.canPreview
                    onClicked: page.appState.previewSelected()
                }
                AppButton {
                    objectName: "browseTest"
                    kind: "outlined"
                    text: texts.t("test")
                    enabled: page.appState.canTest
                    onClicked: page.appState.test()
                }
                AppButton {
                    objectName: "browseOpen"
                    kind: "outlined"
                    text: texts.t("open")
                    enabled: page.appState.canOpen
                    onClicked: page.appState.open()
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
                        color: Style.muted
                    }
                    // The folder gives way first, keeping its start and its last part visible.
                    Label {
                        objectName: "browseDestination"
                        text: page.appState.destinationText
                        color: Style.muted
                        elide: Text.ElideMiddle
                        Layout.fillWidth: true
                    }
                }
                AppButton {
                    objectName: "browseChoose"
                    kind: "text"
                    iconName: "folderOpen"
                    text: texts.t("choose")
                    enabled: page.appState.canChooseDestination
                    Layout.alignment: Qt.AlignVCenter
                    onClicked: page.appState.chooseDestination()
                }
            }

            Rectangle {
                objectName: "safetyCard"
                Layout.fillWidth: true
                implicitHeight: cardRow.implicitHeight + 24
                radius: 10
                color: page.appState.hasRisks ? Qt.rgba(1, 0.69, 0.13, 0.10) : Qt.rgba(0.30, 0.76, 0.54, 0.10)
                border.color: page.appState.hasRisks ? Qt.rgba(1, 0.69, 0.13, 0.45) : Qt.rgba(0.30, 0.76, 0.54, 0.40)

                RowLayout {
                    id: cardRow
                    anchors.fill: parent
                    anchors.margins: 12
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 12

                    Icon {
                        name: page.appState.hasRisks ? "shieldWarning" : "verifiedUser"
                        color: page.appState.hasRisks ? Style.warning : Style.safe
                        Layout.preferredWidth: 24
                        Layout.preferredHeight: 24
                        Layout.alignment: Qt.AlignVCenter
                    }
                    Label {
                        objectName: "safetyText"
                        text: page.appState.hasRisks ? texts.t("risks") : texts.t("safe")
                        font.bold: true
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                    }
                    Label {
                        objectName: "safetyRatio"
                        text: page.appState.ratioText
                        color: Style.muted
                        Layout.alignment: Qt.AlignVCenter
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
                        model: page.appState.encodings
                        currentIndex: Lists.indexOf(page.appState.encodings, page.appState.encoding)
                        enabled: page.appState.canChangeEncoding
                        implicitContentWidthPolicy: ComboBox.WidestText
                        // Room before the second group when both share a line.
                        Layout.rightMargin: 20
                        onActivated: (index) => page.appState.setEncoding(page.appState.encodings[index])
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
                        model: page.appState.policyLabels
                        currentIndex: page.appState.policy
                        implicitContentWidthPolicy: ComboBox.WidestText
                        onActivated: (index) => page.appState.setPolicy(index)
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.topMargin: 4
                implicitHeight: 1
                color: Style.divider
            }

            ColumnRow {
                objectName: "browseHeadings"
                Layout.fillWidth: true
                implicitHeight: 28
                nameText: texts.t("nameCol")
                sizeText: texts.t("size")
                packedText: texts.t("packed")
                modifiedText: texts.t("modified")
                textColor: Style.muted
                bold: true
            }

            ListView {
                id: list
                objectName: "entryList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 6 * rowHeight
                clip: true
                model: page.appState.rows
                reuseItems: true
                boundsBehavior: Flickable.StopAtBounds
                // Rows have one fixed height, so the view never measures delegates it has not made.
                readonly property int rowHeight: 36
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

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

                    width: ListView.view.width
                    height: list.rowHeight
                    radius: 6
                    color: selected ? Style.selectedRow : "transparent"
                    // A recycled row takes its new colour at once; only a change of selection fades.
                    property bool fade: true
                    // The view has given the row its new data (and colour) when it reports the reuse.
                    ListView.onPooled: fade = false
                    ListView.onReused: fade = true
                    Behavior on color { enabled: row.fade; ColorAnimation { duration: 200 } }

                    ColumnRow {
                        anchors.fill: parent
                        iconName: row.isFolder ? "folder" : "file"
                        iconColor: row.isFolder ? Style.accent : Style.muted
                        nameText: row.name
                        sizeText: row.sizeText
                        packedText: row.packedText
                        modifiedText: row.modifiedText
                    }

                    MouseArea {
                        anchors.fill: parent
                        onClicked: page.appState.selectRow(row.path)
                        onDoubleClicked: page.appState.activateRow(row.path)
                    }
                }
            }
        }
    }
}
