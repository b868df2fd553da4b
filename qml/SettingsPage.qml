pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessalune.Archive
import "Scrolling.js" as Scrolling
import "Lists.js" as Lists

// Settings: the window's language, what stays on this device, the account, and clearing the
// preview files of this run.
Item {
    id: page

    required property ArchiveAppState appState
    readonly property SettingsState settings: page.appState.settings

    Texts { id: texts; appState: page.appState }

    Flickable {
        id: scroller
        objectName: "settingsScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight
        interactive: contentHeight > height + 1
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        // Shown for as long as there is more below, so the rest of the page is not missed.
        ScrollBar.vertical: ScrollBar { policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

        // A control the keyboard reaches is scrolled into sight.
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
            width: Math.min(560, scroller.width - 14)
            spacing: 14

            Label {
                objectName: "settingsHeading"
                text: texts.t("settings")
                font.pixelSize: 26
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.bottomMargin: 6
            }

            // The languages by their own names, so anyone finds theirs whatever is shown now.
            RowLayout {
                spacing: 12

                Icon {
                    name: "language"
                    color: Theme.muted
                    Layout.preferredWidth: 22
                    Layout.preferredHeight: 22
                    Layout.alignment: Qt.AlignVCenter
                }
                ComboBox {
                    objectName: "languageBox"
                    Accessible.name: texts.t("language")
                    model: page.settings.languageNames
                    currentIndex: Lists.indexOf(page.settings.languageCodes, page.appState.language)
                    implicitContentWidthPolicy: ComboBox.WidestText
                    Layout.alignment: Qt.AlignVCenter
                    onActivated: (index) => page.appState.setLanguage(page.settings.languageCodes[index])
                }
            }

            SettingsCard {
                objectName: "privacyCard"
                iconName: "privacy"
                title: texts.t("privacy")
                subtitle: texts.t("local")
                Layout.fillWidth: true
                Layout.topMargin: 4
            }
            SettingsCard {
                objectName: "accountCard"
                iconName: "person"
                title: texts.t("account")
                subtitle: page.settings.accountSubtitle
                actionable: true
                Layout.fillWidth: true
                onClicked: page.settings.openAccount()
            }

            AppButton {
                objectName: "cacheButton"
                kind: "outlined"
                text: texts.t("cache")
                Layout.topMargin: 4
                Layout.maximumWidth: column.width
                onClicked: page.settings.clearCache()
            }
        }
    }
}
