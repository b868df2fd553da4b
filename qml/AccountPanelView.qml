pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tessalune.Archive

// The inside of the account dialog: signed out (user name and password), waiting for the
// one-time code, or signed in (the profile, the web page, sign-out and the preference sync);
// below that the progress bar while something runs and the message line. Everything is read
// from the panel, which follows the account and the preferences.
ColumnLayout {
    id: view

    required property AccountPanel panel
    required property ArchiveAppState appState

    // Puts the cursor where the user types first.
    function focusFirstInput() {
        if (panel.codePending)
            codeField.forceActiveFocus()
        else if (!panel.signedIn)
            usernameField.forceActiveFocus()
    }

    // Enter in the password or code input does what the sign-in button does, when it may.
    function submit() {
        if (panel.canSignIn)
            panel.signInPressed()
    }

    Texts { id: texts; appState: view.appState }

    spacing: 10

    Label {
        objectName: "accountOptionalText"
        text: texts.t("accountOptional")
        color: Theme.muted
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    // --- signed out: the password step -------------------------------------------------------
    ColumnLayout {
        visible: !view.panel.signedIn && !view.panel.codePending
        spacing: 4
        Layout.fillWidth: true

        Label {
            id: usernameLabel
            text: texts.t("username")
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        TextField {
            id: usernameField
            objectName: "accountUsername"
            text: view.panel.usernameInput
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            Accessible.name: usernameLabel.text
            Layout.fillWidth: true
            Layout.bottomMargin: 8
            onTextEdited: view.panel.usernameInput = text
            onAccepted: passwordField.forceActiveFocus()
        }
        Label {
            id: passwordLabel
            text: texts.t("loginPassword")
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        TextField {
            id: passwordField
            objectName: "accountPassword"
            text: view.panel.passwordInput
            echoMode: TextInput.Password
            passwordCharacter: "•"
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhSensitiveData | Qt.ImhNoAutoUppercase
            // Qt Quick reports no name for a password field; the window's accessibility layer
            // (app/accessible_items.cpp) reads this one.
            readonly property string accessibleName: passwordLabel.text
            Accessible.name: passwordLabel.text
            Layout.fillWidth: true
            onTextEdited: view.panel.passwordInput = text
            onAccepted: view.submit()
        }
    }

    // --- signed out: the code step -----------------------------------------------------------
    ColumnLayout {
        visible: !view.panel.signedIn && view.panel.codePending
        spacing: 4
        Layout.fillWidth: true

        Label {
            objectName: "accountMfaInstruction"
            text: texts.t("mfaInstruction")
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.bottomMargin: 8
        }
        Label {
            id: codeLabel
            text: texts.t("verificationCode")
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        TextField {
            id: codeField
            objectName: "accountCode"
            text: view.panel.codeInput
            inputMethodHints: Qt.ImhNoPredictiveText
            Accessible.name: codeLabel.text
            Layout.fillWidth: true
            onTextEdited: view.panel.codeInput = text
            onAccepted: view.submit()
        }
    }

    // Side by side while they fit, one below the other when a language's labels are long.
    Flow {
        visible: !view.panel.signedIn
        spacing: 8
        Layout.fillWidth: true
        Layout.topMargin: 4

        AppButton {
            objectName: "accountSignIn"
            kind: "filled"
            text: texts.t("signIn")
            enabled: view.panel.canSignIn
            onClicked: view.panel.signInPressed()
        }
        AppButton {
            objectName: "accountRegister"
            kind: "text"
            text: texts.t("register")
            onClicked: view.panel.openRegister()
        }
    }

    // --- signed in ---------------------------------------------------------------------------
    ColumnLayout {
        visible: view.panel.signedIn
        spacing: 10
        Layout.fillWidth: true

        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true

            Label {
                objectName: "accountName"
                text: view.panel.username
                font.pixelSize: 22
                font.weight: Font.DemiBold
                wrapMode: Text.WrapAnywhere
                Layout.fillWidth: true
            }
            Label {
                objectName: "accountEmail"
                text: view.panel.maskedEmail
                visible: text !== ""
                color: Theme.muted
                wrapMode: Text.WrapAnywhere
                Layout.fillWidth: true
            }
        }

        Flow {
            spacing: 8
            Layout.fillWidth: true

            AppButton {
                objectName: "accountManage"
                kind: "outlined"
                text: texts.t("accountManage")
                enabled: view.panel.canSignIn
                onClicked: view.panel.openManage()
            }
            AppButton {
                objectName: "accountSignOut"
                kind: "outlined"
                text: texts.t("signOut")
                enabled: view.panel.canSignIn
                onClicked: view.panel.signOutPressed()
            }
        }

        Rectangle {
            color: Theme.divider
            implicitHeight: 1
            Layout.fillWidth: true
            Layout.topMargin: 4
        }

        // The consent to sync: what is synchronised is said right under the switch's title.
        RowLayout {
            spacing: 12
            Layout.fillWidth: true

            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter

                Label {
                    id: syncTitle
                    text: texts.t("lightSync")
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "accountSyncConsent"
                    text: texts.t("syncConsent")
                    color: Theme.muted
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
            Switch {
                objectName: "accountSyncSwitch"
                checked: view.panel.syncEnabled
                enabled: !view.panel.syncing
                Accessible.name: syncTitle.text
                Layout.alignment: Qt.AlignVCenter
                onToggled: view.panel.setSyncEnabled(checked)
            }
        }

        Flow {
            spacing: 8
            Layout.fillWidth: true

            AppButton {
                objectName: "accountSyncUpload"
                kind: "outlined"
                text: texts.t("syncUpload")
                enabled: view.panel.canSync
                onClicked: view.panel.upload()
            }
            AppButton {
                objectName: "accountSyncRestore"
                kind: "outlined"
                text: texts.t("syncRestore")
                enabled: view.panel.canSync
                onClicked: view.panel.restoreFromAccount()
            }
        }
    }

    // --- what is going on --------------------------------------------------------------------
    ProgressBar {
        objectName: "accountProgress"
        visible: view.panel.showProgress
        indeterminate: true
        Layout.fillWidth: true
    }
    Label {
        objectName: "accountMessage"
        visible: view.panel.hasMessage
        text: view.panel.messageText
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}
