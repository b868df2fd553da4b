pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessalune.Archive
import "Scrolling.js" as Scrolling

// Making an archive: what goes in (a folder or a file), the format and the preset, the password
// while the format can take one, and the button that asks where to save and starts.
Item {
    id: page

    required property ArchiveAppState appState
    readonly property CreateState create: page.appState.create

    Texts { id: texts; appState: page.appState }

    // In a small window the page scrolls; it never squeezes its controls. The start button stays
    // below it, in sight at any window size.
    Flickable {
        id: scroller
        objectName: "createScroller"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: startRow.top
        anchors.bottomMargin: 8
        contentWidth: width
        contentHeight: column.implicitHeight
        interactive: contentHeight > height + 1
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        // Shown for as long as there is more below, so the rest of the page is not missed.
        ScrollBar.vertical: ScrollBar { policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

        ColumnLayout {
            id: column
            // Room at the right for the scroll bar in a small window.
            width: Math.min(740, scroller.width - 14)
            spacing: 10

            Label {
                objectName: "createHeading"
                text: texts.t("make")
                font.pixelSize: 26
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.bottomMargin: 4
            }

            // The source: a folder (its name once chosen) or a single file.
            Flow {
                spacing: 8
                Layout.fillWidth: true

                AppButton {
                    objectName: "sourceFolderButton"
                    kind: "outlined"
                    iconName: "folderOpen"
                    text: page.create.hasSource ? page.create.sourceName : texts.t("source")
                    // A long folder name gives way in the middle, keeping its start and end.
                    elide: Text.ElideMiddle
                    width: Math.min(implicitWidth, column.width)
                    enabled: page.create.canChooseSource
                    onClicked: page.create.chooseSourceFolder()
                }
                AppButton {
                    objectName: "sourceFileButton"
                    kind: "outlined"
                    iconName: "file"
                    text: texts.t("sourceFile")
                    enabled: page.create.canChooseSource
                    onClicked: page.create.chooseSourceFile()
                }
            }

            // Everything the archive will hold: more files (several at once) or folders can be
            // added, and dropped onto the page.
            Label {
                text: texts.t("sources")
                color: Theme.muted
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.topMargin: 6
            }
            Repeater {
                objectName: "sourceList"
                model: page.create.sources

                RowLayout {
                    id: sourceRow
                    required property string modelData
                    required property int index

                    spacing: 8
                    Layout.fillWidth: true

                    Label {
                        objectName: "sourceItem_" + sourceRow.index
                        text: sourceRow.modelData
                        elide: Text.ElideMiddle
                        Layout.fillWidth: true
                    }
                    AppButton {
                        objectName: "removeSource_" + sourceRow.index
                        kind: "text"
                        text: texts.t("removeSource")
                        enabled: page.create.canChooseSource
                        onClicked: page.create.removeSource(sourceRow.index)
                    }
                }
            }
            Label {
                objectName: "dropSourcesHint"
                visible: page.create.sources.length === 0
                text: texts.t("dropSources")
                color: Theme.muted
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Flow {
                spacing: 8
                Layout.fillWidth: true

                AppButton {
                    objectName: "addSourceFilesButton"
                    kind: "text"
                    iconName: "file"
                    text: texts.t("addFiles")
                    enabled: page.create.canChooseSource
                    onClicked: page.create.addSourceFiles()
                }
                AppButton {
                    objectName: "addSourceFolderButton"
                    kind: "text"
                    iconName: "folderOpen"
                    text: texts.t("addFolder")
                    enabled: page.create.canChooseSource
                    onClicked: page.create.addSourceFolder()
                }
            }

            Label {
                id: formatLabel
                text: texts.t("format")
                color: Theme.muted
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.topMargin: 6
            }
            Flow {
                objectName: "formatChips"
                // One choice of several, named by the label above it.
                Accessible.role: Accessible.Grouping
                Accessible.name: formatLabel.text
                spacing: 8
                Layout.fillWidth: true

                Repeater {
                    model: page.create.formats

                    Chip {
                        required property string modelData

                        objectName: "formatChip_" + modelData
                        // The formats' own names, the same in every language.
                        text: modelData.toUpperCase()
                        selected: page.create.format === modelData
                        onClicked: page.create.setFormat(modelData)
                    }
                }
            }

            Label {
                id: presetLabel
                text: texts.t("preset")
                color: Theme.muted
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.topMargin: 6
            }
            Flow {
                objectName: "presetChips"
                Accessible.role: Accessible.Grouping
                Accessible.name: presetLabel.text
                spacing: 8
                Layout.fillWidth: true

                Repeater {
                    model: page.create.presets

                    Chip {
                        required property string modelData

                        objectName: "presetChip_" + modelData
                        text: texts.t(modelData)
                        selected: page.create.preset === modelData
                        onClicked: page.create.setPreset(modelData)
                    }
                }
            }

            // Volumes: ZIP and 7z only; for the other formats the choice rests, saying why.
            Label {
                text: texts.t("volumes")
                color: Theme.muted
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.topMargin: 6
            }
            RowLayout {
                objectName: "volumeRow"
                spacing: 8
                Layout.fillWidth: true

                HoverHandler { id: volumeHover }
                ToolTip.visible: volumeHover.hovered && !page.create.canSplit
                ToolTip.delay: 400
                ToolTip.text: texts.t("volumeOnlyZip7z")

                ComboBox {
                    objectName: "volumeBox"
                    model: page.create.volumeChoices
                    currentIndex: page.create.volumeIndex
                    enabled: page.create.canSplit && page.create.canChooseSource
                    Accessible.name: texts.t("volumes")
                    Layout.preferredWidth: 220
                    onActivated: (index) => page.create.setVolumeIndex(index)
                }
                TextField {
                    objectName: "customVolumeField"
                    visible: page.create.volumeIndex === 4
                    enabled: page.create.canSplit
                    text: page.create.customVolume
                    placeholderText: "250m"
                    Accessible.name: texts.t("volumeCustom")
                    Layout.preferredWidth: 140
                    onTextEdited: page.create.setCustomVolume(text)
                }
            }

            // Only formats that can encrypt offer a password.
            ColumnLayout {
                objectName: "createPasswordGroup"
                visible: page.create.formatTakesPassword
                spacing: 8
                Layout.fillWidth: true
                Layout.topMargin: 6

                Label {
                    id: passwordLabel
                    text: texts.t("password")
                    color: Theme.muted
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                PasswordInput {
                    appState: page.appState
                    outlined: true
                    fieldName: "createPasswordField"
                    toggleName: "createPasswordEye"
                    accessibleName: passwordLabel.text
                    Layout.fillWidth: true
                    Layout.maximumWidth: 420
                }
            }
        }

        // A control reached with the keyboard is scrolled into sight.
        Connections {
            target: scroller.Window.window
            function onActiveFocusItemChanged() {
                const focused = scroller.Window.activeFocusItem
                if (focused && Scrolling.within(focused, column))
                    Scrolling.reveal(scroller, column, focused)
            }
        }
    }

    Item {
        id: startRow
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        implicitHeight: startButton.implicitHeight + 8
        height: implicitHeight

        AppButton {
            id: startButton
            objectName: "startCreateButton"
            kind: "filled"
            iconName: "archive"
            text: texts.t("start")
            enabled: page.create.canCreate
            y: 8
            width: Math.min(implicitWidth, startRow.width)
            onClicked: page.create.create()
        }
    }
}
