// The settings page: the language choices, the account card with its dialog, and the clearing
// of preview folders.

#include "pages/settings_state.h"

#include "engine/placement/temp_journal.h"
#include "pages/account_panel.h"
#include "pages/dialog_host.h"
#include "pages/job_runner.h"
#include "pages/preview_folders.h"

#include <QPointer>

#include <memory>

namespace tessalune {

SettingsState::SettingsState(PageContext context, QObject *parent) : QObject(parent), m_context(std::move(context))
{
    // A sign-in, sign-out or profile change shows on the account card at once.
    m_accountListener = m_context.account->addListener([this] {
        if (alive())
            emit accountSubtitleChanged();
    });
}

SettingsState::~SettingsState()
{
    dispose();
}

void SettingsState::dispose()
{
    m_alive = false;
    if (m_accountListener != 0)
        m_context.account->removeListener(m_accountListener);
    m_accountListener = 0;
}

QString SettingsState::t(const char *key) const
{
    return m_context.words->get(QString::fromLatin1(key));
}

QStringList SettingsState::languageCodeList()
{
    return languageCodes();
}

QStringList SettingsState::languageNames()
{
    // Each language by its own name, the same whatever language the window speaks.
    return {QStringLiteral("简体中文"), QStringLiteral("繁體中文"), QStringLiteral("English"),
            QStringLiteral("日本語"),   QStringLiteral("한국어"),   QStringLiteral("Français"),
            QStringLiteral("ไทย"),      QStringLiteral("Deutsch")};
}

QString SettingsState::accountSubtitle() const
{
    // A token whose profile could not be fetched is no sign-in to show.
    if (m_context.account->signedIn())
        return *m_context.account->username;
    return t("accountOptional");
}

void SettingsState::openAccount()
{
    accountDialogFlow();
}

QCoro::Task<> SettingsState::accountDialogFlow()
{
    QPointer<SettingsState> self(this);
    const std::shared_ptr<ArchiveAccount> account = m_context.account;
    const std::shared_ptr<ArchivePreferences> preferences = m_context.preferences;
    DialogHost *dialogs = m_context.dialogs;
    AccountPanel::Lookup lookup = [self](const QString &key) { return self ? self->m_context.words->get(key) : key; };
    AccountPanel::WebOpener openWebPage = [dialogs](const QString &url) { return dialogs->openWebPage(url); };
    // The views may still hold the panel while the dialog finishes closing; it goes once they
    // are done with it.
    const std::unique_ptr<AccountPanel, void (*)(AccountPanel *)> panel(
        new AccountPanel(account, preferences, std::move(lookup), std::move(openWebPage)),
        [](AccountPanel *p) { p->deleteLater(); });
    QCoro::Task<> shown = dialogs->showAccount(panel.get());
    co_await std::move(shown);
    panel->dismiss();
    if (!self || !alive())
        co_return;
    // The card is read again, whatever the account announced meanwhile; and whatever a sync
    // fetched while the dialog was open takes effect now, changed or not.
    emit accountSubtitleChanged();
    emit accountDialogClosed();
}

void SettingsState::clearCache()
{
    clearCacheFlow();
}

QCoro::Task<> SettingsState::clearCacheFlow()
{
    QPointer<SettingsState> self(this);
    PreviewFolders *previews = m_context.previews;
    const QStringList folders = previews->folders();
    for (const QString &folder : folders) {
        // A folder that is already gone counts as deleted; anything that stays behind (a file
        // held open elsewhere, no permission) is a failure, and stays in the journal.
        const bool deleted = co_await temp_journal::removeFolder(folder);
        if (!self || !alive())
            co_return;
        // A failed deletion ends the clearing: the list stays, so the folder is tried again by
        // the next clearing or at shutdown. So does a preview that arrived meanwhile.
        if (!deleted || previews->folders() != folders)
            co_return;
    }
    previews->forget();
    m_context.jobs->setBanner(t("done"));
}

} // namespace tessalune
