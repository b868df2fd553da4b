pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessalune.Archive
import "Scrolling.js" as Scrolling

// The page shown at start: what to do first, and the two ways to begin.
Item {
    id: page

    required property ArchiveAppState appState

    Texts { id: texts; appState: page.appState }

    // In a small window the page scrolls, with a scroll bar saying so; a control the keyboard
    // reaches is scrolled into sight.
    Flickable {
        id: scroller
        objectName: "homeScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight)
        interactive: contentHeight > height + 1
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

        Connections {
            target: scroller.Window.window
            function onActiveFocusItemChanged() {
                const focused = scroller.Window.activeFocusItem
                if (focused && Scrolling.within(focused, column))
                    Scrolling.reveal(scroller, column, focused)
            }
        }

        ColumnLayout {
            id: column
            // Room at the right for the scroll bar in a small window.
            width: Math.min(600, parent.width - (scroller.interactive ? 28 : 0))
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(0, (page.height - implicitHeight) / 2)
            spacing: 18

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 104
                Layout.preferredHeight: 104
                radius: 28
                color: Theme.surface
                border.color: Theme.divider

                Icon {
                    anchors.centerIn: parent
                    width: 56
                    height: 56
                    name: "archiveFolder"
                    color: Theme.accent
                }
            }
            Label {
                objectName: "homeHeading"
                text: texts.t("drop")
                font.pixelSize: 30
                font.bold: true
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
                Layout.topMargin: 6
            }
            Label {
                text: texts.t("tagline")
                font.pixelSize: 16
                color: Theme.muted
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
            Flow {
                id: buttons
                // Side by side when both fit, one under the other when not; centred either way.
                readonly property real together: openButton.implicitWidth + spacing + makeButton.implicitWidth
                readonly property real widest: Math.max(openButton.implicitWidth, makeButton.implicitWidth)
                spacing: 12
                Layout.topMargin: 10
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: together <= column.width ? together : Math.min(widest, column.width)

                AppButton {
                    id: openButton
                    objectName: "homeOpen"
                    kind: "filled"
                    iconName: "folder"
                    text: texts.t("open")
                    enabled: page.appState.browse.canOpen
                    ToolTip.visible: hovered || visualFocus
                    ToolTip.delay: 600
                    ToolTip.text: texts.t("tipOpen")
                    width: buttons.together <= column.width ? implicitWidth : buttons.Layout.preferredWidth
                    onClicked: page.appState.browse.open()
                }
                AppButton {
                    id: makeButton
                    objectName: "homeMake"
                    kind: "outlined"
                    iconName: "plus"
                    text: texts.t("make")
                    enabled: !page.appState.jobs.busy
                    width: buttons.together <= column.width ? implicitWidth : buttons.Layout.preferredWidth
                    onClicked: page.appState.navigate(ArchiveAppState.Create)
                }
            }

            // The archives opened lately, newest first: a click opens one again.
            ColumnLayout {
                objectName: "recentArchives"
                visible: page.appState.recentArchives.length > 0
                spacing: 2
                Layout.fillWidth: true
                Layout.topMargin: 18

                RowLayout {
                    spacing: 8
                    Layout.fillWidth: true

                    Label {
                        text: texts.t("recentArchives")
                        font.bold: true
                        color: Theme.muted
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                    }
                    AppButton {
                        objectName: "clearRecent"
                        kind: "text"
                        text: texts.t("clearRecent")
                        Layout.alignment: Qt.AlignVCenter
                        onClicked: page.appState.clearRecentArchives()
                    }
                }
                Repeater {
                    model: page.appState.recentArchives

                    AppButton {
                        id: recentButton

                        required property string modelData
                        required property int index

                        objectName: "recentArchive" + recentButton.index
                        kind: "text"
                        iconName: "archive"
                        // The name first; the whole path in the tooltip.
                        text: recentButton.modelData.replace(/^.*[\\/]/, "")
                        elide: Text.ElideMiddle
                        enabled: page.appState.browse.canOpen
                        Layout.maximumWidth: column.width
                        ToolTip.visible: hovered || visualFocus
                        ToolTip.delay: 600
                        ToolTip.text: recentButton.modelData
                        onClicked: page.appState.browse.open(recentButton.modelData)
                    }
                }
            }
        }
    }
}
