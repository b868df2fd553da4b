pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tessalune.Archive

// The context menu of the browse list's rows (a right click, the Menu key, Shift+F10). It acts
// on the row it was opened on; Extract to… takes every row chosen.
Menu {
    id: menu

    required property BrowseState browse
    required property Texts texts
    // Asked to show the properties of a row.
    signal propertiesRequested(string path)

    property string path: ""
    property bool isFolder: false

    objectName: "entryMenu"

    // Opens the menu for the row `rowPath` at a point of `item`.
    function openFor(rowPath: string, folder: bool, item: Item, x: real, y: real) {
        menu.browse.chooseForMenu(rowPath)
        menu.path = rowPath
        menu.isFolder = folder
        menu.popup(item, x, y)
    }

    MenuItem {
        objectName: "entryMenuOpen"
        text: menu.isFolder ? menu.texts.t("ctxOpen") : menu.texts.t("ctxPreview")
        enabled: menu.isFolder || menu.browse.canExtract
        onTriggered: menu.browse.activateRow(menu.path)
    }
    MenuItem {
        objectName: "entryMenuOpenWith"
        text: menu.texts.t("ctxOpenWith")
        enabled: !menu.isFolder && menu.browse.canExtract
        onTriggered: menu.browse.openWith(menu.path)
    }
    MenuItem {
        objectName: "entryMenuExtractTo"
        text: menu.texts.t("ctxExtractTo")
        enabled: menu.browse.canExtractSelected
        onTriggered: menu.browse.extractSelectedTo()
    }
    MenuSeparator {}
    MenuItem {
        objectName: "entryMenuCopyName"
        text: menu.texts.t("ctxCopyName")
        onTriggered: menu.browse.copyName(menu.path)
    }
    MenuItem {
        objectName: "entryMenuProperties"
        text: menu.texts.t("ctxProperties")
        onTriggered: menu.propertiesRequested(menu.path)
    }
}
