pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessalune.Archive

// The folder shown as a path of buttons: the archive, then each folder down to the one shown.
// A deep path keeps the archive and the last folders; those between give way to one "…"
// button, which goes to the deepest of them. Each name gets an equal share of the width and
// is shortened in its middle when it needs more.
RowLayout {
    id: bar

    required property BrowseState browse
    required property string rootLabel
    required property string label

    readonly property var parts: bar.browse.folderParts
    // The folders shown beside the archive; the others hide behind "…".
    readonly property int shown: Math.min(bar.parts.length, 3)
    readonly property bool hides: bar.parts.length > bar.shown
    readonly property real share: Math.max(48, (bar.width - 24 * (bar.shown + 1)) / (bar.shown + 1 + (bar.hides ? 0.3 : 0)))

    spacing: 0
    Accessible.role: Accessible.ToolBar
    Accessible.name: bar.label

    AppButton {
        objectName: "pathRoot"
        kind: "text"
        text: bar.rootLabel
        elide: Text.ElideMiddle
        Layout.maximumWidth: bar.share
        onClicked: bar.browse.goUpTo(0)
    }
    Label {
        visible: bar.hides
        text: "›"
        color: Theme.muted
    }
    AppButton {
        objectName: "pathHidden"
        visible: bar.hides
        kind: "text"
        text: "…"
        Accessible.name: bar.parts.slice(0, bar.parts.length - bar.shown).join("/")
        onClicked: bar.browse.goUpTo(bar.parts.length - bar.shown)
    }
    Repeater {
        model: bar.shown
        delegate: RowLayout {
            id: crumb
            required property int index
            readonly property int depth: bar.parts.length - bar.shown + crumb.index + 1
            spacing: 0
            Label {
                text: "›"
                color: Theme.muted
            }
            AppButton {
                objectName: "pathPart" + crumb.depth
                kind: "text"
                text: bar.parts[crumb.depth - 1] ?? ""
                elide: Text.ElideMiddle
                Layout.maximumWidth: bar.share
                onClicked: bar.browse.goUpTo(crumb.depth)
            }
        }
    }
    Item { Layout.fillWidth: true }
}
