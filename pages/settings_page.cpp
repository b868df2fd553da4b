// The settings page: the language choice (stored with the preferences), the account card with
// its dialog, and the clearing of preview folders.

#include "account/archive_account.h"
#include "account/archive_preferences.h"
#include "app/archive_app_state.h"
#include "app/dialog_host.h"
#include "engine/placement/temp_journal.h"
#include "pages/account_panel.h"
#include "platform/platform.h"

#include <QPointer>

#include <memory>

using namespace tessalune;

QStringList ArchiveAppState::languageCodeList()
{
    return languageCodes();
}

QStringList ArchiveAppState::languageNames()
{
    // Each language by its own name, the same whatever language the window speaks.
    return {QStringLiteral("简体中文"), QStringLiteral("繁體中文"), QStringLiteral("English"),
            QStringLiteral("日本語"),   QStringLiteral("한국어"),   QStringLiteral("Français"),
            QStringLiteral("ไทย"),      QStringLiteral("Deutsch")};
}

QString ArchiveAppState::accountSubtitle() const
{
    // A token whose profile could not be fetched is no sign-in to show.
    if (_account->signedIn())
        return *_account->username;
    return t(QStringLiteral("accountOptional"));
}

void ArchiveAppState::openAccount()
{
    _accountDialog();
}

QCoro::Task<> ArchiveAppState::_accountDialog()
{
    QPointer<ArchiveAppState> self(this);
    const std::shared_ptr<ArchivePreferences> preferences = _preferences;
    DialogHost *dialogs = m_dialogs;
    AccountPanel::Lookup lookup = [self](const QString &key) { return self ? self->t(key) : key; };
    AccountPanel::WebOpener openWebPage = [dialogs](const QString &url) { return dialogs->openWebPage(url); };
    // The views may still hold the panel while the dialog finishes closing; it goes once they
    // are done with it.
    const std::unique_ptr<AccountPanel, void (*)(AccountPanel *)> panel(
        new AccountPanel(_account, preferences, std::move(lookup), std::move(openWebPage)),
        [](AccountPanel *p) { p->deleteLater(); });
    QCoro::Task<> shown = dialogs->showAccount(panel.get());
    co_await std::move(shown);
    panel->dismiss();
    if (!self || !alive())
        co_return;
    // Whatever a sync fetched while the dialog was open takes effect now, changed or not.
    applyPreferences(preferences->values);
}

void ArchiveAppState::setLanguage(const QString &code)
{
    if (!isLanguageCode(code))
        return;
    // The window switches at once; storing the choice comes after and cannot undo it.
    update([&] {
        _languageTouched = true;
        _words = Words(code);
    });
    _storeLanguage(code);
}

QCoro::Task<> ArchiveAppState::_storeLanguage(QString code)
{
    QPointer<ArchiveAppState> self(this);
    const std::shared_ptr<ArchivePreferences> preferences = _preferences;
    bool stored = true;
    try {
        co_await preferences->set(QStringLiteral("language"), code);
    } catch (...) {
        stored = false;
    }
    if (!stored && self && alive())
        update([&] { _banner = t(QStringLiteral("error")); });
}

void ArchiveAppState::clearCache()
{
    _clearCache();
}

QCoro::Task<> ArchiveAppState::_clearCache()
{
    QPointer<ArchiveAppState> self(this);
    const QStringList folders = _tempDirectories;
    for (const QString &folder : folders) {
        // A folder that is already gone counts as deleted; anything that stays behind (a file
        // held open elsewhere, no permission) is a failure, and stays in the journal.
        const bool deleted = co_await temp_journal::removeFolder(folder);
        if (!self || !alive())
            co_return;
        // A failed deletion ends the clearing: the list stays, so the folder is tried again by
        // the next clearing or at shutdown. So does a preview that arrived meanwhile.
        if (!deleted || _tempDirectories != folders)
            co_return;
    }
    update([&] {
        _tempDirectories.clear();
        _banner = t(QStringLiteral("done"));
    });
}
