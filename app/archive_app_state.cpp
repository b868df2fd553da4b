#include "app/archive_app_state.h"

#include "engine/placement/temp_journal.h"
#include "pages/dialog_host.h"
#include "pages/property_changes.h"
#include "platform/platform.h"

#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

namespace tessalune {

std::optional<QString> initialPathFromArguments(const QStringList &arguments)
{
    // The program's own name comes first; anything but exactly one more argument opens nothing.
    if (arguments.size() != 2)
        return std::nullopt;
    return arguments.at(1);
}

StartRequest startRequestFromArguments(const QStringList &arguments)
{
    if (arguments.size() == 3) {
        const QString &action = arguments.at(1);
        if (action == QLatin1String("--extract-here"))
            return {arguments.at(2), DesktopAction::extractHere};
        if (action == QLatin1String("--extract-to-folder"))
            return {arguments.at(2), DesktopAction::extractToFolder};
        return {};
    }
    return {initialPathFromArguments(arguments), DesktopAction::none};
}

namespace {

// How long the window's end waits for file work still on the thread pool before it leaves the
// folders that work used to the next start's sweep.
constexpr int kShutdownWaitMs = 3000;

// The preferences file under the per-user configuration folder, or an empty path when that
// folder cannot be determined: the window then runs on defaults and says so once.
QString preferencesFileOrNone(bool *unavailable)
{
    try {
        return ArchivePreferences::defaultFile();
    } catch (const platform::ConfigurationUnavailable &) {
        *unavailable = true;
        return QString();
    }
}

} // namespace

ArchiveAppState::ArchiveAppState(DialogHost *dialogs, QString applicationDirectory, QObject *parent)
    : QObject(parent)
    , m_dialogs(dialogs)
    , m_core(std::make_shared<ArchiveCore>(std::move(applicationDirectory)))
    , m_account(std::make_shared<ArchiveAccount>())
    , m_preferences(std::make_shared<ArchivePreferences>(preferencesFileOrNone(&m_preferencesUnavailable),
                                                         platform::systemLocaleName()))
    , m_recent(std::make_shared<RecentArchives>(RecentArchives::defaultFile(m_preferences->file())))
    , m_words(Words::detectLocale(platform::systemLocaleName()))
    , m_previews(std::make_unique<PreviewFolders>())
    , m_jobs(new JobRunner(m_core, dialogs, &m_words, this))
    , m_password(new PasswordField(this))
{
    PageContext context;
    context.core = m_core;
    context.preferences = m_preferences;
    context.account = m_account;
    context.dialogs = dialogs;
    context.words = &m_words;
    context.jobs = m_jobs;
    context.password = m_password;
    context.previews = m_previews.get();
    m_browse = new BrowseState(context, this);
    m_create = new CreateState(context, this);
    m_settings = new SettingsState(context, this);

    connect(m_browse, &BrowseState::archiveOpened, this, [this] {
        navigate(Browse);
        noteRecentFlow(m_browse->archivePath());
    });
    connect(m_settings, &SettingsState::accountDialogClosed, this, [this] { applyPreferences(m_preferences->values); });
    connect(m_browse, &BrowseState::archiveTitleChanged, this, &ArchiveAppState::windowTitleChanged);
    connect(this, &ArchiveAppState::languageChanged, this, &ArchiveAppState::windowTitleChanged);
}

ArchiveAppState::~ArchiveAppState()
{
    dispose();
}

template<typename Change>
void ArchiveAppState::changeLanguage(Change &&change)
{
    // The create page shows no text of its own; the other states' texts follow the language.
    applyAndAnnounce({this, m_jobs, m_browse, m_settings}, std::forward<Change>(change));
}

void ArchiveAppState::startUp(const QString &initialPath)
{
    // 1. The command-line archive is opened once the window has shown its first frame, so the
    //    user sees the window (and its progress row) while the listing runs.
    if (!initialPath.isEmpty())
        m_initialPath = initialPath;
    // 2. A saved sign-in comes back in the background; the window does not wait for it. The
    //    settings page follows the account's changes by itself.
    if (!m_restoreStarted) {
        m_restoreStarted = true;
        restoreAccountFlow();
    }
    // 3. The preferences are loaded once the first frame is up (firstFrameShown).

    // Temporary folders are written down while they exist, so a crash cannot strand them.
    temp_journal::open(journalFolder());
    m_journalOpened = true;
}

QString ArchiveAppState::windowTitle() const
{
    const QString product = t(QStringLiteral("name"));
    const QString archive = m_browse->archiveTitle();
    return archive.isEmpty() ? product : t(QStringLiteral("windowTitle")).arg(archive, product);
}

QString ArchiveAppState::journalFolder() const
{
    if (m_preferencesUnavailable)
        return QString();
    return temp_journal::defaultFolder();
}

QCoro::Task<> ArchiveAppState::sweepLeftoversFlow()
{
    // What an earlier run that crashed left behind goes first; nothing waits for it.
    co_await temp_journal::sweep(journalFolder());
}

void ArchiveAppState::firstFrameShown()
{
    if (m_firstFrameSeen)
        return;
    m_firstFrameSeen = true;
    loadPreferencesFlow();
    loadRecentFlow();
    sweepLeftoversFlow();
    if (!m_initialPath)
        return;
    const QString path = *m_initialPath;
    const DesktopAction action = m_desktopAction;
    // Queued: the window may report its frame from the render thread.
    QTimer::singleShot(0, this, [this, path, action] {
        if (!alive())
            return;
        if (action == DesktopAction::none)
            m_browse->open(path);
        else
            m_browse->desktopExtractFlow(path, action == DesktopAction::extractToFolder);
    });
}

void ArchiveAppState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_alive = false;
    m_jobs->dispose();
    m_browse->dispose();
    m_create->dispose();
    m_settings->dispose();
    m_account->dispose();
    m_preferences->dispose();
    m_core->cancel();
    m_password->clear();
    // Preview folders go with the window. One the user already deleted is simply skipped;
    // one that stays is swept at the next start.
    m_previews->removeAll();
    if (m_journalOpened) {
        // A job the window stopped waiting for (its engine slow to end) may have left its folder
        // behind. Once the file work on the pool has ended nothing writes there any more, and
        // the folder goes now; whatever stays remains in the journal for the next start.
        if (QThreadPool::globalInstance()->waitForDone(kShutdownWaitMs))
            temp_journal::removeRecordedNow();
        temp_journal::close();
    }
}

QCoro::Task<> ArchiveAppState::restoreAccountFlow()
{
    const std::shared_ptr<ArchiveAccount> account = m_account;
    try {
        QCoro::Task<> restore = account->restore();
        co_await std::move(restore);
    } catch (...) {
        // Only a vault that fails to forget a refused token ends up here; the account has
        // already recorded that as its problem, which the account dialog shows.
    }
}

QCoro::Task<> ArchiveAppState::loadRecentFlow()
{
    QPointer<ArchiveAppState> self(this);
    const std::shared_ptr<RecentArchives> recent = m_recent;
    QCoro::Task<> loading = recent->load();
    co_await std::move(loading);
    if (self && alive())
        emit recentArchivesChanged();
}

void ArchiveAppState::clearRecentArchives()
{
    noteRecentFlow(std::nullopt);
}

QCoro::Task<> ArchiveAppState::noteRecentFlow(std::optional<QString> path)
{
    QPointer<ArchiveAppState> self(this);
    const std::shared_ptr<RecentArchives> recent = m_recent;
    // The list changes at once; the file follows.
    QCoro::Task<> store = path ? recent->add(*path) : recent->clear();
    emit recentArchivesChanged();
    bool stored = true;
    try {
        co_await std::move(store);
    } catch (...) {
        stored = false;
    }
    // Without a usable configuration folder the list lives for this run only, as said at start.
    if (!stored && self && alive() && !m_preferencesUnavailable)
        m_jobs->setBanner(t(QStringLiteral("error")), BannerKind::error);
}

QString ArchiveAppState::t(const QString &key, const QVariant &) const
{
    return m_words.get(key);
}

QCoro::Task<> ArchiveAppState::loadPreferencesFlow()
{
    QPointer<ArchiveAppState> self(this);
    const std::shared_ptr<ArchivePreferences> preferences = m_preferences;
    co_await preferences->load();
    if (!self || !alive())
        co_return;
    if (m_preferencesUnavailable)
        m_jobs->setBanner(t(QStringLiteral("preferencesUnavailable")), BannerKind::warning);
    // A language the user picked while the file was read wins, and takes format and preset along.
    if (m_languageTouched)
        co_return;
    PreferenceValues values = preferences->values;
    if (m_create->formatTouched())
        values.insert(QStringLiteral("format"), m_create->format());
    if (m_create->presetTouched())
        values.insert(QStringLiteral("preset"), m_create->preset());
    applyPreferences(values);
}

void ArchiveAppState::applyPreferences(const PreferenceValues &values)
{
    changeLanguage([&] {
        m_words = Words(
            values.value(QStringLiteral("language")).value_or(Words::detectLocale(platform::systemLocaleName())));
        m_create->applyChoices(values.value(QStringLiteral("format"), m_create->format()),
                               values.value(QStringLiteral("preset"), m_create->preset()));
    });
}

void ArchiveAppState::setLanguage(const QString &code)
{
    if (!isLanguageCode(code))
        return;
    // The window switches at once; storing the choice comes after and cannot undo it.
    m_languageTouched = true;
    changeLanguage([&] { m_words = Words(code); });
    storeLanguageFlow(code);
}

QCoro::Task<> ArchiveAppState::storeLanguageFlow(QString code)
{
    QPointer<ArchiveAppState> self(this);
    const std::shared_ptr<ArchivePreferences> preferences = m_preferences;
    bool stored = true;
    try {
        co_await preferences->set(QStringLiteral("language"), code);
    } catch (...) {
        stored = false;
    }
    if (!stored && self && alive())
        m_jobs->setBanner(t(QStringLiteral("error")), BannerKind::error);
}

void ArchiveAppState::navigate(int page)
{
    if (page == m_page)
        return;
    m_page = page;
    emit pageChanged();
}

void ArchiveAppState::drop(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls)
        paths.append(url.isLocalFile() ? url.toLocalFile() : QString());
    dropPaths(paths);
}

void ArchiveAppState::dropPaths(const QStringList &paths)
{
    // While a job runs or a dialog waits, a drop could start a second job or answer the
    // dialog with the wrong archive: it is ignored.
    if (paths.isEmpty() || m_jobs->occupied())
        return;
    const QString path = paths.first();
    if (path.isEmpty())
        return;
    // Files dropped on an open archive that can be changed are offered to it ("Add to ...?").
    if (m_page == Browse && m_browse->hasArchive() && m_browse->editable()) {
        m_browse->addDropped(paths);
        return;
    }
    if (m_page != Create && !QFileInfo(path).isDir()) {
        m_browse->open(path);
        return;
    }
    // A folder, or anything dropped on the create page, becomes what the create page packs;
    // several dropped items together become several items of the new archive.
    if (m_page == Create && paths.size() > 1) {
        QStringList local = paths;
        local.removeAll(QString());
        m_create->setSources(local);
    } else {
        m_create->setSource(path);
    }
    navigate(Create);
}

} // namespace tessalune
