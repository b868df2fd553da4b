/*
 * Connects the account dialog to a shared account and shared preferences, reading their state on
 * demand and passing their notifications on as `changed`. Each action starts a coroutine that
 * copies the shared pointers it needs into its own frame, so a request can outlive the panel.
 * Results come back through the listeners and the getters; a flow that reports its own failure
 * first checks that the panel still exists and is still shown. Dismissal, explicit or by
 * destruction, ends listening and drops the inputs.
 */
#include "pages/account_panel.h"

#include "account/archive_account.h"
#include "account/archive_preferences.h"

#include <QPointer>

#include <utility>

namespace tessalune {

namespace {

// The account and the preferences are held by every coroutine that waits on them: the dialog
// (and with it the panel) may close long before a sign-in or a sync ends.
QCoro::Task<> runSignIn(std::shared_ptr<ArchiveAccount> account, QString username, QString password)
{
    QCoro::Task<> signIn = account->signIn(std::move(username), std::move(password));
    co_await std::move(signIn);
}

QCoro::Task<> runCompleteSignIn(std::shared_ptr<ArchiveAccount> account, QString code)
{
    QCoro::Task<> complete = account->completeSignIn(std::move(code));
    co_await std::move(complete);
}

} // namespace

AccountPanel::AccountPanel(std::shared_ptr<ArchiveAccount> account, std::shared_ptr<ArchivePreferences> preferences,
                           Lookup t, WebOpener openWebPage, QObject *parent)
    : QObject(parent)
    , m_account(std::move(account))
    , m_preferences(std::move(preferences))
    , m_t(std::move(t))
    , m_openWebPage(std::move(openWebPage))
{
    // Both listeners capture a bare `this`, so their ids are kept for `dismiss()` to remove them
    // before the panel is gone.
    m_accountListener = m_account->addListener([this] { emit changed(); });
    m_preferencesListener = m_preferences->addListener([this] { emit changed(); });
}

AccountPanel::~AccountPanel()
{
    dismiss();
}

void AccountPanel::dismiss()
{
    // Makes a second call harmless: the destructor calls this again after an explicit dismissal,
    // and the listeners must be removed just once.
    if (!m_shown)
        return;
    m_shown = false;
    m_account->removeListener(m_accountListener);
    m_preferences->removeListener(m_preferencesListener);
    m_usernameInput.clear();
    m_passwordInput.clear();
    m_codeInput.clear();
    // Reset directly rather than through `setMessage`, so closing emits no `changed`.
    m_message.reset();
}

bool AccountPanel::signedIn() const
{
    return m_account->signedIn();
}

bool AccountPanel::codePending() const
{
    // A challenge counts only while signed out, so `signedIn` and `codePending` are never both
    // true.
    return !m_account->signedIn() && m_account->challengeId.has_value();
}

QString AccountPanel::username() const
{
    return signedIn() ? m_account->username.value_or(QString()) : QString();
}

QString AccountPanel::maskedEmail() const
{
    return signedIn() ? m_account->maskedEmail.value_or(QString()) : QString();
}

bool AccountPanel::accountBusy() const
{
    return m_account->busy;
}

bool AccountPanel::syncEnabled() const
{
    return m_preferences->syncEnabled;
}

bool AccountPanel::syncing() const
{
    return m_preferences->syncing;
}

std::optional<QString> AccountPanel::messageKey() const
{
    // The panel's own message hides the other two sources until it is cleared, which is why
    // `signInFlow` clears it before a new attempt.
    if (m_message)
        return m_message;
    if (m_account->problem)
        return tessalune::accountTextKey(*m_account->problem);
    return m_preferences->syncStatus;
}

QString AccountPanel::messageText() const
{
    const std::optional<QString> key = messageKey();
    // No key or an empty lookup function gives an empty text; `hasMessage` goes by the key alone.
    return key && m_t ? m_t(*key) : QString();
}

void AccountPanel::setMessage(std::optional<QString> key)
{
    if (m_message == key)
        return;
    m_message = std::move(key);
    emit changed();
}

void AccountPanel::setUsernameInput(const QString &text)
{
    // Unchanged text emits nothing, so an input bound both ways does not keep notifying itself.
    if (text == m_usernameInput)
        return;
    m_usernameInput = text;
    emit inputsChanged();
}

void AccountPanel::setPasswordInput(const QString &text)
{
    if (text == m_passwordInput)
        return;
    m_passwordInput = text;
    emit inputsChanged();
}

void AccountPanel::setCodeInput(const QString &text)
{
    if (text == m_codeInput)
        return;
    m_codeInput = text;
    emit inputsChanged();
}

// --- actions ------------------------------------------------------------------------------------

void AccountPanel::signInPressed()
{
    signInFlow();
}

QCoro::Task<> AccountPanel::signInFlow()
{
    // Enter in an input reaches here even while the button is disabled.
    if (!m_shown || m_account->busy)
        co_return;
    setMessage(std::nullopt);
    // The secret leaves its input before anything else happens: a second press cannot send it
    // again, and it is not kept on screen while the service answers.
    if (m_account->challengeId) {
        const QString code = std::exchange(m_codeInput, QString());
        emit inputsChanged();
        // Nothing touches the panel after this wait, nor after the one in the other branch, so
        // neither needs a guard against its destruction.
        co_await runCompleteSignIn(m_account, code);
    } else {
        const QString password = std::exchange(m_passwordInput, QString());
        emit inputsChanged();
        co_await runSignIn(m_account, m_usernameInput, password);
    }
}

void AccountPanel::signOutPressed()
{
    signOutFlow();
}

QCoro::Task<> AccountPanel::signOutFlow()
{
    // The panel may be destroyed during the wait. `self` then turns null and must be tested before
    // `m_shown`, which covers a panel that is dismissed but still alive.
    QPointer<AccountPanel> self(this);
    const std::shared_ptr<ArchiveAccount> account = m_account;
    bool failed = false;
    try {
        QCoro::Task<> signOut = account->signOut();
        co_await std::move(signOut);
    } catch (...) {
        // The vault kept the token; the user stays signed in.
        failed = true;
    }
    if (failed && self && self->m_shown)
        self->setMessage(QStringLiteral("accountStorage"));
}

void AccountPanel::openRegister()
{
    websiteFlow(false);
}

void AccountPanel::openManage()
{
    websiteFlow(true);
}

QCoro::Task<> AccountPanel::websiteFlow(bool manage)
{
    QPointer<AccountPanel> self(this);
    const std::shared_ptr<ArchiveAccount> account = m_account;
    // Copied before the wait, because the members can no longer be read once the panel is
    // destroyed.
    const WebOpener openWebPage = m_openWebPage;
    // Without a stored language, an empty string is passed on.
    const QString segment = ArchiveAccount::webLanguageSegment(
        m_preferences->values.value(QStringLiteral("language"), QString()));
    bool opened = false;
    try {
        QString url;
        if (manage) {
            QCoro::Task<QString> link = account->managementUrl(segment);
            url = co_await std::move(link);
        } else {
            // Built locally without asking the service: a segment of `en` gives the base address
            // followed by `/en/support/account/`.
            url = account->service().baseUrl + QLatin1Char('/') + segment + QStringLiteral("/support/account/");
        }
        // A missing opener counts as a failure to open, and so leads to the same message as a
        // refused link.
        opened = openWebPage && openWebPage(url);
    } catch (...) {
        // The service refused the link or could not be reached.
        opened = false;
    }
    if (!opened && self && self->m_shown)
        self->setMessage(QStringLiteral("accountUnavailable"));
}

void AccountPanel::setSyncEnabled(bool enabled)
{
    setSyncEnabledFlow(enabled);
}

QCoro::Task<> AccountPanel::setSyncEnabledFlow(bool enabled)
{
    const std::shared_ptr<ArchivePreferences> preferences = m_preferences;
    // Setting the current value again neither notifies nor saves.
    if (preferences->syncEnabled == enabled)
        co_return;
    preferences->syncEnabled = enabled;
    // The consent holds in memory at once, whatever becomes of the save.
    emit changed();
    try {
        QCoro::Task<> save = preferences->save();
        co_await std::move(save);
    } catch (...) {
        // Not reported: the switch keeps its place and the next save writes the consent.
    }
}

void AccountPanel::upload()
{
    synchronizeFlow(true);
}

void AccountPanel::restoreFromAccount()
{
    synchronizeFlow(false);
}

QCoro::Task<> AccountPanel::synchronizeFlow(bool upload)
{
    const std::shared_ptr<ArchiveAccount> account = m_account;
    const std::shared_ptr<ArchivePreferences> preferences = m_preferences;
    // Progress and outcome are not handled here: the panel reads them from the preferences through
    // `syncing` and `syncStatus`. The local pointers keep both objects alive until the sync ends,
    // even though the account is passed by reference.
    QCoro::Task<> sync = preferences->synchronize(*account, upload);
    co_await std::move(sync);
}

void AccountPanel::close()
{
    emit closeRequested();
}

} // namespace tessalune
