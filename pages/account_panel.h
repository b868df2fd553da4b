#pragma once
// AccountPanel: what the account dialog shows and does. It reads the account and the
// preferences as they are (it has no copy of their state), announces `changed` whenever either
// of them notifies, and keeps only what belongs to this one opening of the dialog: the three
// text inputs and its own message. A new panel is made each time the dialog opens, so the
// inputs start empty and no earlier message is shown.
//
// The session token is never exposed: no property, no text of the panel carries it.

#include "account/archive_account.h"
#include "account/archive_preferences.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace tessalune {

class AccountPanel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The account panel is made by the root state for each opening of the dialog.")

    // Which of the three views shows: signed in, waiting for the one-time code, or neither.
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool codePending READ codePending NOTIFY changed)
    Q_PROPERTY(QString username READ username NOTIFY changed)
    Q_PROPERTY(QString maskedEmail READ maskedEmail NOTIFY changed)
    Q_PROPERTY(bool accountBusy READ accountBusy NOTIFY changed)
    Q_PROPERTY(bool syncEnabled READ syncEnabled NOTIFY changed)
    Q_PROPERTY(bool syncing READ syncing NOTIFY changed)
    // Sign in, register's neighbour, manage and sign out wait while the account works.
    Q_PROPERTY(bool canSignIn READ canSignIn NOTIFY changed)
    // The two sync buttons: only with consent and while no sync runs.
    Q_PROPERTY(bool canSync READ canSync NOTIFY changed)
    Q_PROPERTY(bool showProgress READ showProgress NOTIFY changed)
    Q_PROPERTY(bool hasMessage READ hasMessage NOTIFY changed)
    Q_PROPERTY(QString messageText READ messageText NOTIFY changed)

    Q_PROPERTY(QString usernameInput READ usernameInput WRITE setUsernameInput NOTIFY inputsChanged)
    Q_PROPERTY(QString passwordInput READ passwordInput WRITE setPasswordInput NOTIFY inputsChanged)
    Q_PROPERTY(QString codeInput READ codeInput WRITE setCodeInput NOTIFY inputsChanged)

public:
    // A text key to the text in the window's current language.
    using Lookup = std::function<QString(const QString &key)>;
    // Opens a web address in the user's browser; false when that could not be started.
    using WebOpener = std::function<bool(const QString &url)>;

    AccountPanel(std::shared_ptr<ArchiveAccount> account, std::shared_ptr<ArchivePreferences> preferences, Lookup t,
                 WebOpener openWebPage, QObject *parent = nullptr);
    ~AccountPanel() override;

    bool signedIn() const;
    bool codePending() const;
    QString username() const;
    QString maskedEmail() const;
    bool accountBusy() const;
    bool syncEnabled() const;
    bool syncing() const;
    bool canSignIn() const { return !accountBusy(); }
    bool canSync() const { return syncEnabled() && !syncing(); }
    bool showProgress() const { return accountBusy() || syncing(); }
    bool hasMessage() const { return messageKey().has_value(); }
    QString messageText() const;
    // The panel's own message, else the account's failure, else the outcome of the last sync.
    std::optional<QString> messageKey() const;

    const QString &usernameInput() const { return m_usernameInput; }
    const QString &passwordInput() const { return m_passwordInput; }
    const QString &codeInput() const { return m_codeInput; }
    void setUsernameInput(const QString &text);
    void setPasswordInput(const QString &text);
    void setCodeInput(const QString &text);

    // The sign-in button (and Enter in the password or code input): the password step, or the
    // code step while a challenge is pending. The password or code is taken out of its input.
    Q_INVOKABLE void signInPressed();
    // The public account page and the account's management page, in the browser.
    Q_INVOKABLE void openRegister();
    Q_INVOKABLE void openManage();
    Q_INVOKABLE void signOutPressed();
    // The consent switch: stored at once; a failed save is not reported.
    Q_INVOKABLE void setSyncEnabled(bool enabled);
    Q_INVOKABLE void upload();
    Q_INVOKABLE void restoreFromAccount();
    // The close button: asks whoever shows the panel to close the dialog.
    Q_INVOKABLE void close();

    // The dialog has closed: the panel stops following the account and the preferences, lets
    // go of what was typed, and results that arrive later no longer show.
    void dismiss();
    bool shown() const { return m_shown; }

    // The flows behind the actions above (the invokables start them and do not wait).
    QCoro::Task<> signInFlow();
    QCoro::Task<> signOutFlow();
    QCoro::Task<> websiteFlow(bool manage);
    QCoro::Task<> setSyncEnabledFlow(bool enabled);
    QCoro::Task<> synchronizeFlow(bool upload);

signals:
    // The account or the preferences announced a change, or the panel's message changed.
    void changed();
    void inputsChanged();
    void closeRequested();

private:
    void setMessage(std::optional<QString> key);

    std::shared_ptr<ArchiveAccount> m_account;
    std::shared_ptr<ArchivePreferences> m_preferences;
    Lookup m_t;
    WebOpener m_openWebPage;
    int m_accountListener = 0;
    int m_preferencesListener = 0;
    bool m_shown = true;

    QString m_usernameInput;
    QString m_passwordInput;
    QString m_codeInput;
    std::optional<QString> m_message;
};

} // namespace tessalune
