#include "app/archive_app_state.h"

#include "account/archive_account.h"
#include "account/archive_preferences.h"
#include "app/app_logging.h"
#include "app/dialog_host.h"
#include "engine/rules/formats.h"
#include "engine/placement/temp_journal.h"
#include "pages/browse_index.h"
#include "pages/browse_logic.h"
#include "pages/browse_model.h"
#include "platform/platform.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

using namespace tessalune;

std::optional<QString> initialPathFromArguments(const QStringList &arguments)
{
    // The program's own name comes first; anything but exactly one more argument opens nothing.
    if (arguments.size() != 2)
        return std::nullopt;
    return arguments.at(1);
}

namespace {

// The preferences file under the per-user configuration folder, or an empty path when that
// folder cannot be determined: the window then runs on defaults and says so once.
QString preferencesFileOrNone(bool *unavailable)
{
    try {
        return ArchivePreferences::_defaultFile();
    } catch (const platform::ConfigurationUnavailable &) {
        *unavailable = true;
        return QString();
    }
}

} // namespace

ArchiveAppState::ArchiveAppState(DialogHost *dialogs, QString applicationDirectory, QObject *parent)
    : QObject(parent)
    , m_dialogs(dialogs)
    , _core(std::make_shared<ArchiveCore>(std::move(applicationDirectory)))
    , _account(std::make_shared<ArchiveAccount>())
    , _preferences(std::make_shared<ArchivePreferences>(preferencesFileOrNone(&m_preferencesUnavailable),
                                                        platform::systemLocaleName()))
    , _words(Words::detectLocale(platform::systemLocaleName()))
    , m_rows(new BrowseModel(this))
{
}

ArchiveAppState::~ArchiveAppState()
{
    dispose();
}

void ArchiveAppState::startUp(const QString &initialPath)
{
    // 1. The command-line archive is opened once the window has shown its first frame, so the
    //    user sees the window (and its progress row) while the listing runs.
    if (!initialPath.isEmpty())
        m_initialPath = initialPath;
    // 2. A sign-in, sign-out or profile change redraws the window (the settings card shows the
    //    user name).
    if (m_accountListener == 0) {
        m_accountListener = _account->addListener([this] {
            if (alive())
                emit stateChanged();
        });
        // 3. A saved sign-in comes back in the background; the window does not wait for it.
        _restoreAccount();
    }
    // 4. The preferences are loaded once the first frame is up (firstFrameShown).

    // Temporary folders are written down while they exist, so a crash cannot strand them.
    temp_journal::open(journalFolder());
    m_journalOpened = true;
}

QString ArchiveAppState::journalFolder() const
{
    if (m_preferencesUnavailable)
        return QString();
    return temp_journal::defaultFolder();
}

QCoro::Task<> ArchiveAppState::_sweepLeftovers()
{
    // What an earlier run that crashed left behind goes first; nothing waits for it.
    co_await temp_journal::sweep(journalFolder());
}

void ArchiveAppState::firstFrameShown()
{
    if (m_firstFrameSeen)
        return;
    m_firstFrameSeen = true;
    _loadPreferences();
    _sweepLeftovers();
    if (!m_initialPath)
        return;
    const QString path = *m_initialPath;
    // Queued: the window may report its frame from the render thread.
    QTimer::singleShot(0, this, [this, path] {
        if (alive())
            _open(path);
    });
}

void ArchiveAppState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_alive = false;
    if (m_accountListener != 0)
        _account->removeListener(m_accountListener);
    m_accountListener = 0;
    _account->dispose();
    _preferences->dispose();
    _core->cancel();
    _passwordInput.clear();
    // Preview folders go with the window. One the user already deleted is simply skipped;
    // one that stays is swept at the next start.
    for (const QString &folder : std::as_const(_tempDirectories))
        temp_journal::removeTree(folder);
    _tempDirectories.clear();
    if (m_journalOpened)
        temp_journal::close();
}

QCoro::Task<> ArchiveAppState::_restoreAccount()
{
    const std::shared_ptr<ArchiveAccount> account = _account;
    try {
        QCoro::Task<> restore = account->restore();
        co_await std::move(restore);
    } catch (...) {
        // Only a vault that fails to forget a refused token ends up here; the account has
        // already recorded that as its problem, which the account dialog shows.
    }
}

QString ArchiveAppState::t(const QString &key, const QVariant &) const
{
    return _words.get(key);
}

QCoro::Task<> ArchiveAppState::_loadPreferences()
{
    QPointer<ArchiveAppState> self(this);
    const std::shared_ptr<ArchivePreferences> preferences = _preferences;
    co_await preferences->load();
    if (!self || !alive())
        co_return;
    if (m_preferencesUnavailable)
        update([&] { _banner = t(QStringLiteral("preferencesUnavailable")); });
    // A language the user picked while the file was read wins, and takes format and preset along.
    if (_languageTouched)
        co_return;
    PreferenceValues values = preferences->values;
    if (m_formatTouched)
        values.insert(QStringLiteral("format"), _format);
    if (m_presetTouched)
        values.insert(QStringLiteral("preset"), _preset);
    applyPreferences(values);
}

void ArchiveAppState::applyPreferences(const PreferenceValues &values)
{
    update([&] {
        _words = Words(values.value(QStringLiteral("language"))
                           .value_or(Words::detectLocale(platform::systemLocaleName())));
        _format = values.value(QStringLiteral("format"), _format);
        _preset = values.value(QStringLiteral("preset"), _preset);
    });
}

void ArchiveAppState::afterUpdate()
{
    if (m_rowsScanRevision != m_scanRevision || m_rowsFolder != _folder || m_rowsSearch != m_search) {
        m_rowsScanRevision = m_scanRevision;
        m_rowsFolder = _folder;
        m_rowsSearch = m_search;
        m_rows->show(_scan, _folder, _selected, m_search);
    } else {
        m_rows->setSelected(_selected);
    }
    emit stateChanged();
}

void ArchiveAppState::setProgressFromJob(double fraction)
{
    // The engine repeats a percentage in several pieces of output; only a new value is news.
    if (_progress == fraction)
        return;
    update([&] { _progress = fraction; });
}

// --- the job runner ---------------------------------------------------------------------------

ArchiveAppState::DialogFlow::DialogFlow(ArchiveAppState *state)
    : m_state(state)
{
    ++state->m_flowsInDialog;
    state->update([] {});
}

ArchiveAppState::DialogFlow::~DialogFlow()
{
    if (!m_state)
        return;
    --m_state->m_flowsInDialog;
    if (!m_state->alive())
        return;
    m_state->update([] {});
    if (!m_state->occupied())
        m_state->openPendingLater();
}

void ArchiveAppState::openPendingLater()
{
    const std::optional<QString> pending = std::exchange(_pendingPath, std::nullopt);
    if (!pending || pending == _archivePath)
        return;
    // After the next frame, so the window shows the finished job before the next one starts.
    QTimer::singleShot(0, this, [this, path = *pending] {
        if (alive())
            _open(path);
    });
}

QCoro::Task<> ArchiveAppState::_work(std::function<QCoro::Task<>()> job)
{
    // One job at a time: a second one is refused, never run beside the first.
    if (!alive() || _busy)
        co_return;
    QPointer<ArchiveAppState> self(this);
    update([&] {
        _busy = true;
        _progress.reset();
        _banner.reset();
        _resultFolder.reset();
    });

    // Only the failure's kind and sentence are kept here; the text is made once it is known
    // that the window is still there.
    std::optional<ArchiveFailure> archiveFailure;
    bool otherFailure = false;
    try {
        co_await job();
    } catch (const ArchiveFailure &failure) {
        qCDebug(appLog).noquote() << "job failed:" << failureKindName(failure.kind()) << failure.message();
        archiveFailure = failure;
    } catch (const std::exception &error) {
        qCDebug(appLog) << "job failed:" << error.what();
        otherFailure = true;
    } catch (...) {
        qCDebug(appLog) << "job failed with an unknown error";
        otherFailure = true;
    }
    if (!self || !alive())
        co_return;
    if (archiveFailure || otherFailure) {
        const QString message = archiveFailure ? _words.failure(*archiveFailure) : t(QStringLiteral("error"));
        update([&] { _banner = message; });
    }

    update([&] {
        _busy = false;
        _progress.reset();
    });
    if (m_closing && !m_closeAllowed) {
        m_closeAllowed = true;
        emit readyToClose();
        co_return;
    }
    // A flow still inside its dialogs opens the pending archive when it lets go.
    if (!occupied())
        openPendingLater();
}

// --- the open flow -----------------------------------------------------------------------------

QCoro::Task<> ArchiveAppState::_open(std::optional<QString> path)
{
    QPointer<ArchiveAppState> self(this);
    if (!path) {
        if (occupied())
            co_return;
        std::optional<QString> chosen;
        {
            const DialogFlow flow(this);
            const QString groupLabel = QStringLiteral("Archives");
            chosen = co_await m_dialogs->chooseArchiveFile(groupLabel, formats::openDialogExtensions());
        }
        if (!self || !alive() || !chosen)
            co_return;
        path = chosen;
    }
    if (occupied()) {
        // Only the last arrival is kept; the archive already open is never queued again.
        if (path != _archivePath)
            _pendingPath = path;
        co_return;
    }

    // The job is named before it is awaited (g++ 12, engine/support/async.h).
    std::function<QCoro::Task<>()> job = [this, self, path = *path]() -> QCoro::Task<> {
        const std::shared_ptr<ArchiveCore> core = _core;
        const QString encoding = _encoding;
        std::optional<ArchiveScan> scan;
        bool askForPassword = false;
        try {
            scan = co_await core->inspect(path, encoding);
        } catch (const ArchiveFailure &failure) {
            // By its kind, never by its sentence: the sentence may carry entry names.
            if (failure.kind() != ArchiveFailure::Kind::password)
                throw;
            askForPassword = true;
        }
        if (askForPassword) {
            if (!self || !alive())
                co_return;
            const std::optional<QString> password = co_await _passwordDialog();
            if (!self || !alive() || !password)
                co_return;
            // One retry only: a wrong password ends the job with the engine's own failure.
            scan = co_await core->inspect(path, encoding, password);
        }
        if (!self || !alive())
            co_return;
        // The browse page's arrangement of the listing is made on a worker thread: for a large
        // archive it takes a moment the window should not freeze for.
        const auto arrange = [listed = *scan] { return std::make_shared<const browse::FolderIndex>(listed); };
        QFuture<std::shared_ptr<const browse::FolderIndex>> arranging = QtConcurrent::run(arrange);
        std::shared_ptr<const browse::FolderIndex> arranged = co_await arranging;
        if (!self || !alive())
            co_return;
        m_rows->offerIndex(std::move(arranged));
        update([&] {
            _archivePath = path;
            _destination.reset();
            _scan = std::move(scan);
            ++m_scanRevision;
            _selected.reset();
            _folder.clear();
            m_search.clear();
            _page = 1;
        });
    };
    co_await _work(std::move(job));
}

QCoro::Task<std::optional<QString>> ArchiveAppState::_passwordDialog()
{
    update([&] {
        _passwordInput.clear();
        _showPassword = false;
    });
    emit passwordInputChanged();
    const QString title = t(QStringLiteral("passwordNeeded"));
    const QString cancelLabel = t(QStringLiteral("cancel"));
    const QString confirmLabel = t(QStringLiteral("unlock"));
    co_return co_await m_dialogs->askPassword(title, cancelLabel, confirmLabel);
}

// --- window and home page ----------------------------------------------------------------------

void ArchiveAppState::open(const QString &path)
{
    if (path.isEmpty())
        _open();
    else
        _open(path);
}

void ArchiveAppState::navigate(int page)
{
    update([&] { _page = page; });
}

void ArchiveAppState::cancel()
{
    _core->cancel();
}

bool ArchiveAppState::requestClose()
{
    if (m_closeAllowed || !_busy)
        return true;
    if (m_closing)
        return false;
    update([&] { m_closing = true; });
    _core->cancel();
    // An engine that does not react still cannot hold the window open for long.
    QTimer::singleShot(5000, this, [this] {
        if (m_closeAllowed)
            return;
        m_closeAllowed = true;
        emit readyToClose();
    });
    return false;
}

void ArchiveAppState::closeBanner()
{
    // The result folder stays: the next job clears it.
    update([&] { _banner.reset(); });
}

void ArchiveAppState::openResultFolder()
{
    if (_resultFolder)
        m_dialogs->openWithDesktop(*_resultFolder);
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
    if (paths.isEmpty() || occupied())
        return;
    // Only the first item counts.
    const QString path = paths.first();
    if (path.isEmpty())
        return;
    if (_page != 2 && !QFileInfo(path).isDir()) {
        _open(path);
        return;
    }
    // A folder, or anything dropped on the create page, becomes what the create page packs.
    update([&] {
        _source = path;
        _page = 2;
    });
}

void ArchiveAppState::setPasswordInput(const QString &text)
{
    if (text == _passwordInput)
        return;
    _passwordInput = text;
    emit passwordInputChanged();
}

void ArchiveAppState::setShowPassword(bool show)
{
    if (show == _showPassword)
        return;
    update([&] { _showPassword = show; });
}

// --- reading the state ---------------------------------------------------------------------------

QString ArchiveAppState::progressText() const
{
    if (m_closing)
        return t(QStringLiteral("closingWait"));
    if (!_progress)
        return t(QStringLiteral("working"));
    return percentText(*_progress);
}

QString ArchiveAppState::percentText(double fraction)
{
    // llround rounds halves away from zero.
    return QString::number(std::llround(fraction * 100.0)) + QLatin1Char('%');
}

QString ArchiveAppState::archiveTitle() const
{
    if (!_archivePath)
        return QString();
    const QString &path = *_archivePath;
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QDir::separator()));
    return path.mid(cut + 1);
}

QString ArchiveAppState::subtitle() const
{
    if (!_scan)
        return QString();
    return QString::number(_scan->entries.size()) + QStringLiteral(" · ") + browse::_size(_scan->unpackedBytes());
}

QString ArchiveAppState::destinationText() const
{
    if (!_archivePath)
        return QString();
    return extraction_plan::extractionDirectory(*_archivePath, _destination);
}

QStringList ArchiveAppState::encodings() const
{
    return formats::nameEncodings();
}

QStringList ArchiveAppState::policyLabels() const
{
    return {t(QStringLiteral("skip")), t(QStringLiteral("replace")), t(QStringLiteral("both")),
            t(QStringLiteral("newer"))};
}

QString ArchiveAppState::ratioText() const
{
    return _scan ? browse::_ratio(*_scan) : QString();
}

QObject *ArchiveAppState::rowsObject() const
{
    return m_rows;
}

bool ArchiveAppState::canPreview() const
{
    if (occupied() || !_selected)
        return false;
    const std::optional<ArchiveEntry> row = m_rows->find(*_selected);
    return !(row && row->isFolder);
}
