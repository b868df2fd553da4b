pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessalune.Archive

// The window's password field, shared by the password dialog and the create page: one line,
// masked with "•" unless the eye button at its end has made it readable. `outlined` draws a
// border around field and button (a form field); otherwise the field is underlined, as in a
// dialog. The text goes to the password field's state as it is typed.
Rectangle {
    id: input

    required property ArchiveAppState appState
    readonly property PasswordField password: input.appState.password
    property bool outlined: false
    // Names for the tests and for assistive technology.
    property string fieldName: "passwordField"
    property string toggleName: "passwordToggle"
    property string accessibleName

    // What is typed (the password field's text).
    readonly property alias text: field.text

    // Enter in the field.
    signal accepted()

    Texts { id: texts; appState: input.appState }

    function focusField() {
        field.forceActiveFocus()
    }

    implicitWidth: row.implicitWidth + row.anchors.leftMargin + row.anchors.rightMargin
    implicitHeight: row.implicitHeight
    radius: 4
    color: "transparent"
    border.width: outlined ? (field.activeFocus ? 2 : 1) : 0
    border.color: field.activeFocus ? Theme.accent : Theme.outline

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: input.outlined ? 12 : 0
        anchors.rightMargin: input.outlined ? 4 : 0
        spacing: 4

        TextField {
            id: field
            objectName: input.fieldName
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: input.password.text
            echoMode: input.password.shown ? TextInput.Normal : TextInput.Password
            passwordCharacter: "•"
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
            // Qt Quick reports no name for a password field; the window's accessibility layer
            // (app/accessible_items.cpp) reads this one.
            readonly property string accessibleName: input.accessibleName
            Accessible.name: input.accessibleName
            // Inside a border the text sits in the middle and the field draws no line of its own;
            // otherwise it keeps the style's underline.
            leftPadding: input.outlined ? 0 : padding
            topPadding: input.outlined ? 12 : 8
            bottomPadding: input.outlined ? 12 : 16
            background: Rectangle {
                visible: !input.outlined
                y: field.height - height - field.bottomPadding + 8
                implicitWidth: 120
                height: field.activeFocus || field.hovered ? 2 : 1
                color: field.activeFocus ? field.Material.accentColor
                                         : field.hovered ? field.Material.primaryTextColor
                                                         : field.Material.hintTextColor
            }
            onTextEdited: input.password.text = text
            onAccepted: input.accepted()
        }
        RoundButton {
            objectName: input.toggleName
            flat: true
            implicitWidth: 40
            implicitHeight: 40
            padding: 0
            // Reached by Tab after the field; a click leaves the focus in the field.
            focusPolicy: Qt.TabFocus
            Layout.alignment: Qt.AlignVCenter
            Accessible.name: texts.t(input.password.shown ? "hidePassword" : "showPassword")
            onClicked: input.password.toggleShown()
            contentItem: Item {
                Icon {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    // Crossed out while the text is readable: pressing it hides the text again.
                    name: input.password.shown ? "eyeOff" : "eye"
                    color: Theme.muted
                }
            }
        }
    }
}
