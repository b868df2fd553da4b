// The settings page: the language choice (stored with the preferences), the account card and
// the clearing of preview folders.

#include "account/archive_preferences.h"
#include "app/archive_app_state.h"
#include "engine/temp_journal.h"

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
    return t(QStringLiteral("accountOptional"));
}

void ArchiveAppState::openAccount()
{
    // The account dialog arrives with the account client.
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
