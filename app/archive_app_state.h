#pragma once
// ArchiveAppState: the one object that lives as long as the window. It owns the engine facade,
// the account, the preferences and the current text table, holds which page shows, and makes
// the states the views read: the job runner (`jobs`) and one state per page (`browse`,
// `create`, `settings`), with the password field the dialog and the create page share
// (`password`). It starts the window up (the command-line archive, the preferences, the
// sign-in) and shuts it down, and it decides what a drop means.
//
// The views keep no state: they read properties and call invokable methods, here and on the
// page states, each of which announces a change of a property with that property's own NOTIFY
// signal. Texts come from `t`; a binding that shows a text also references `language` (for
// example `state.t("home", state.language)`) so that it is re-evaluated when the language
// changes. Awaitable flows are named as pages/job_runner.h describes.

#include "account/archive_account.h"
#include "account/archive_preferences.h"
#include "account/recent_archives.h"
#include "engine/archive_core.h"
#include "l10n/words.h"
#include "pages/browse_state.h"
#include "pages/create_state.h"
#include "pages/job_runner.h"
#include "pages/password_field.h"
#include "pages/preview_folders.h"
#include "pages/settings_state.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace tessalune {

class DialogHost;

// The archive to open at start: exactly one command-line argument is a path, none or several
// open nothing. `arguments` is the whole command line, the program's own name first.
std::optional<QString> initialPathFromArguments(const QStringList &arguments);

// What the desktop's extract actions hand to the window, before the archive's path:
// "--extract-here" or "--extract-to-folder".
enum class DesktopAction { none, extractHere, extractToFolder };
struct StartRequest {
    std::optional<QString> path;
    DesktopAction action = DesktopAction::none;
};
// One argument: an archive to open. An action's switch and one path: that action on it.
// Anything else: nothing.
StartRequest startRequestFromArguments(const QStringList &arguments);

class ArchiveAppState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The window's root state is made by the application.")

    Q_PROPERTY(int page READ page NOTIFY pageChanged)
    // The current language code; bindings reference it to follow language changes.
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)

    Q_PROPERTY(tessalune::JobRunner *jobs READ jobs CONSTANT)
    Q_PROPERTY(tessalune::BrowseState *browse READ browse CONSTANT)
    Q_PROPERTY(tessalune::CreateState *create READ create CONSTANT)
    Q_PROPERTY(tessalune::SettingsState *settings READ settings CONSTANT)
    Q_PROPERTY(tessalune::PasswordField *password READ password CONSTANT)
    // The archives opened lately, newest first (kept on this computer only, never synced).
    Q_PROPERTY(QStringList recentArchives READ recentArchives NOTIFY recentArchivesChanged)
    // "name.zip — TESSALUNE Archive" while an archive is open, else the product's name.
    Q_PROPERTY(QString windowTitle READ windowTitle NOTIFY windowTitleChanged)

public:
    // The pages of the main area, the values of `page`.
    enum Page { Home = 0, Browse = 1, Create = 2, Settings = 3 };
    Q_ENUM(Page)

    // `applicationDirectory` is where the engines are looked for (empty: beside the executable).
    explicit ArchiveAppState(DialogHost *dialogs, QString applicationDirectory = QString(), QObject *parent = nullptr);
    ~ArchiveAppState() override;

    // --- start-up and shutdown --------------------------------------------------------------
    // Called once when the window's root is created, with the command-line archive (if any).
    Q_INVOKABLE void startUp(const QString &initialPath = QString());
    // Before startUp: the archive of the start-up is extracted as the desktop's action asked,
    // after the questions that made the command line hand it over.
    void setDesktopAction(DesktopAction action) { m_desktopAction = action; }
    // Called by the window after its first frame has been shown; opens the command-line archive.
    Q_INVOKABLE void firstFrameShown();
    // Cancels a running engine and deletes the preview folders; the destructor calls it too.
    void dispose();

    // --- texts ------------------------------------------------------------------------------
    // `dependsOn` is ignored; bindings pass `language` there to be re-evaluated on a change.
    Q_INVOKABLE QString t(const QString &key, const QVariant &dependsOn = QVariant()) const;

    // Switches the whole window to another language at once (a member of the settings page's
    // languageCodes; anything else is ignored) and marks the choice as the user's own, so
    // preferences that finish loading later do not override it.
    Q_INVOKABLE void setLanguage(const QString &code);

    // --- the window -------------------------------------------------------------------------
    Q_INVOKABLE void navigate(int page);
    // Files and folders dropped on the window; only the first counts. While the window is
    // occupied a drop is ignored; a folder, or anything dropped on the create page, becomes what
    // the create page packs; anything else is opened.
    Q_INVOKABLE void drop(const QList<QUrl> &urls);
    Q_INVOKABLE void dropPaths(const QStringList &paths);
    // Empties the list of recent archives; the banner says "error" when it cannot be stored.
    Q_INVOKABLE void clearRecentArchives();

    // --- the flows ---------------------------------------------------------------------------
    // Stores the language choice; the banner says "error" when that fails.
    QCoro::Task<> storeLanguageFlow(QString code);
    // Loads the preferences and applies language, format and preset unless the user already
    // picked a language in this run.
    QCoro::Task<> loadPreferencesFlow();
    // Removes the temporary folders that a run which crashed left behind.
    QCoro::Task<> sweepLeftoversFlow();
    // Restores a saved sign-in; started once at start-up, nothing waits for it.
    QCoro::Task<> restoreAccountFlow();
    // Reads the list of recent archives; started with the preferences, nothing waits for it.
    QCoro::Task<> loadRecentFlow();
    // Puts an archive that was opened in front of the list, or empties the list (no path).
    QCoro::Task<> noteRecentFlow(std::optional<QString> path);

    // --- reading the state -------------------------------------------------------------------
    int page() const { return m_page; }
    QString language() const { return m_words.code(); }
    JobRunner *jobs() const { return m_jobs; }
    BrowseState *browse() const { return m_browse; }
    CreateState *create() const { return m_create; }
    SettingsState *settings() const { return m_settings; }
    PasswordField *password() const { return m_password; }
    const PreviewFolders &previews() const { return *m_previews; }
    ArchivePreferences &preferences() const { return *m_preferences; }
    ArchiveAccount &account() const { return *m_account; }
    ArchiveCore &core() const { return *m_core; }
    bool languageTouched() const { return m_languageTouched; }
    QStringList recentArchives() const { return m_recent->paths(); }
    QString windowTitle() const;
    const RecentArchives &recent() const { return *m_recent; }

signals:
    void pageChanged();
    void languageChanged();
    void recentArchivesChanged();
    void windowTitleChanged();

private:
    // Applies a change that may switch the text table, and announces what it changed here and
    // on the states whose texts follow the language.
    template<typename Change>
    void changeLanguage(Change &&change);
    // Language, format and preset from the stored preferences, in one change.
    void applyPreferences(const PreferenceValues &values);
    // Whether the window still holds this state; checked after every wait.
    bool alive() const { return m_alive; }
    // The folder of the temporary-folder journal, beside the preferences; empty when unusable.
    QString journalFolder() const;

    DialogHost *m_dialogs;
    bool m_alive = true;
    bool m_disposed = false;
    std::optional<QString> m_initialPath;
    DesktopAction m_desktopAction = DesktopAction::none;
    bool m_firstFrameSeen = false;
    bool m_journalOpened = false;
    bool m_restoreStarted = false;
    // Set while the preferences store is built (so declared before it) when the configuration
    // folder cannot be used: the window then runs on defaults.
    bool m_preferencesUnavailable = false;

    std::shared_ptr<ArchiveCore> m_core;
    // Shared with the coroutines that wait on the account (restore, the dialog's actions), whose
    // work goes on after a suspension even if the window has gone meanwhile.
    std::shared_ptr<ArchiveAccount> m_account;
    // Shared with the coroutines that store a preference, so a late completion finds it alive.
    std::shared_ptr<ArchivePreferences> m_preferences;
    // Beside the preferences; shared with the coroutines that write it.
    std::shared_ptr<RecentArchives> m_recent;
    // The page states read it through a pointer: a language switch assigns to it in place.
    Words m_words;
    bool m_languageTouched = false;
    int m_page = Home;
    std::unique_ptr<PreviewFolders> m_previews;

    // Children of this object, made in the constructor.
    JobRunner *m_jobs;
    PasswordField *m_password;
    BrowseState *m_browse;
    CreateState *m_create;
    SettingsState *m_settings;
};

} // namespace tessalune
