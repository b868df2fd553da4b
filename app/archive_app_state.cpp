#include "app/archive_app_state.h"

#include "app/dialog_host.h"
#include "pages/browse_logic.h"
#include "pages/browse_model.h"
#include "platform/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <system_error>

std::optional<QString> initialPathFromArguments(const QStringList &arguments)
{
    // The program's own name comes first; anything but exactly one more argument opens nothing.
    if (arguments.size() != 2)
        return std::nullopt;
    return arguments.at(1);
}

const QStringList &archiveExtensions()
{
    static const QStringList extensions = [] {
        QStringList list{QStringLiteral("zip"), QStringLiteral("zipx"), QStringLiteral("7z"), QStringLiteral("rar"),
                         QStringLiteral("tar"), QStringLiteral("gz"),   QStringLiteral("tgz"), QStringLiteral("bz2"),
                         QStringLiteral("xz"),  QStringLiteral("zst"),  QStringLiteral("cab"), QStringLiteral("cpio"),
                         QStringLiteral("ar"),  QStringLiteral("jar"),  QStringLiteral("apk"), QStringLiteral("001")};
        // Volumes of a split set: .002 to .099, .r00 to .r99, .z01 to .z99.
        for (int i = 2; i <= 99; ++i)
            list.append(QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')));
        for (int i = 0; i <= 99; ++i)
            list.append(QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0')));
        for (int i = 1; i <= 99; ++i)
            list.append(QStringLiteral("z%1").arg(i, 2, 10, QLatin1Char('0')));
        return list;
    }();
    return extensions;
}

ArchiveAppState::ArchiveAppState(DialogHost *dialogs, QString applicationDirectory, QObject *parent)
    : QObject(parent)
    , m_dialogs(dialogs)
    , _core(std::make_shared<ArchiveCore>(std::move(applicationDirectory)))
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
    // 2.-4. Listening to the account, restoring a saved sign-in and loading the preferences
    //    (language, format and preset, unless the user has already picked a language) belong
    //    to the account and preference sync and plug in here, in that order.
}

void ArchiveAppState::firstFrameShown()
{
    if (m_firstFrameSeen)
        return;
    m_firstFrameSeen = true;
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
    // The account and the preferences are disposed of here first, once they exist.
    _core->cancel();
    _passwordInput.clear();
    // Preview folders go with the window. One the user already deleted is simply skipped.
    for (const QString &folder : std::as_const(_tempDirectories)) {
        const std::filesystem::path path(folder.toStdString());
        std::error_code error;
        if (std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::not_found)
            continue;
        std::filesystem::remove_all(path, error);
    }
    _tempDirectories.clear();
}

QString ArchiveAppState::t(const QString &key, const QVariant &) const
{
    return _words.get(key);
}

void ArchiveAppState::setLanguage(const QString &code)
{
    if (!isLanguageCode(code))
        return;
    update([&] {
        _languageTouched = true;
        _words = Words(code);
    });
    // Storing the choice in the preferences (and the banner when that fails) comes with the
    // preferences store.
}

void ArchiveAppState::afterUpdate()
{
    if (m_rowsScanRevision != m_scanRevision || m_rowsFolder != _folder) {
        m_rowsScanRevision = m_scanRevision;
        m_rowsFolder = _folder;
        m_rows->show(_scan, _folder, _selected);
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

QCoro::Task<> ArchiveAppState::_work(std::function<QCoro::Task<>()> job)
{
    if (!alive())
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
    std::optional<QString> archiveFailure;
    bool otherFailure = false;
    try {
        co_await job();
    } catch (const ArchiveFailure &failure) {
        archiveFailure = failure.message();
    } catch (...) {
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
    const std::optional<QString> pending = std::exchange(_pendingPath, std::nullopt);
    if (pending && pending != _archivePath) {
        // After the next frame, so the window shows the finished job before the next one starts.
        QTimer::singleShot(0, this, [this, path = *pending] {
            if (alive())
                _open(path);
        });
    }
}

// --- the open flow -----------------------------------------------------------------------------

QCoro::Task<> ArchiveAppState::_open(std::optional<QString> path)
{
    QPointer<ArchiveAppState> self(this);
    if (!path) {
        const QString groupLabel = QStringLiteral("Archives");
        const std::optional<QString> chosen = co_await m_dialogs->chooseArchiveFile(groupLabel, archiveExtensions());
        if (!self || !alive() || !chosen)
            co_return;
        path = chosen;
    }
    if (_busy) {
        // Only the last arrival is kept; the archive already open is never queued again.
        if (path != _archivePath)
            _pendingPath = path;
        co_return;
    }

    // The job is named before it is awaited: g++ 12 destroys a lambda that is converted to
    // std::function inside a co_await expression twice.
    std::function<QCoro::Task<>()> job = [this, self, path = *path]() -> QCoro::Task<> {
        const std::shared_ptr<ArchiveCore> core = _core;
        const QString encoding = _encoding;
        std::optional<ArchiveScan> scan;
        bool askForPassword = false;
        try {
            scan = co_await core->inspect(path, encoding);
        } catch (const ArchiveFailure &failure) {
            if (!failure.message().toLower().contains(QStringLiteral("password")))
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
        update([&] {
            _archivePath = path;
            _destination.reset();
            _scan = std::move(scan);
            ++m_scanRevision;
            _selected.reset();
            _folder.clear();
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
    if (paths.isEmpty() || _busy)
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
    return ArchiveCore::extractionDirectory(*_archivePath, _destination);
}

QStringList ArchiveAppState::encodings() const
{
    return {QStringLiteral("auto"), QStringLiteral("utf8"), QStringLiteral("gb18030"), QStringLiteral("big5"),
            QStringLiteral("shift_jis")};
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
    if (_busy || !_selected)
        return false;
    const std::optional<ArchiveEntry> row = m_rows->find(*_selected);
    return !(row && row->isFolder);
}
