#include "engine/placement/temp_journal.h"

#include "platform/platform.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QtConcurrent/QtConcurrentRun>

#include <filesystem>
#include <memory>
#include <system_error>

namespace tessalune::temp_journal {

namespace {

const QStringList &prefixes()
{
    static const QStringList list{QStringLiteral("tessalune-tar-"),     QStringLiteral(".tessalune-archive-"),
                                  QStringLiteral(".tessalune-create-"), QStringLiteral("tessalune-preview-"),
                                  QStringLiteral(".tessalune-edit-"),   QStringLiteral("tessalune-drag-")};
    return list;
}

struct Journal {
    QString folder; // where the journal goes once something is recorded; empty: closed
    QString file;   // set once the lock is held and the journal written
    std::unique_ptr<QLockFile> lock;
    QStringList folders;
};

Journal &journal()
{
    static Journal instance;
    return instance;
}

// The whole list, one path a line, rewritten in place. No sync to disk: what matters is the
// process dying, and its written pages survive that.
void writeJournal()
{
    Journal &state = journal();
    if (state.file.isEmpty())
        return;
    QFile file(state.file);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QByteArray bytes;
    for (const QString &folder : std::as_const(state.folders))
        bytes += QFile::encodeName(folder) + '\n';
    file.write(bytes);
}

// Runs on the thread pool.
QStringList sweepNow(const QString &folder)
{
    QStringList removed;
    const QDir dir(folder);
    const QStringList journals = dir.entryList({QStringLiteral("*.journal")}, QDir::Files);
    for (const QString &name : journals) {
        const QString stem = name.chopped(int(QStringLiteral(".journal").size()));
        if (stem == QString::number(QCoreApplication::applicationPid()))
            continue;
        // Held by a live process: its folders are in use.
        QLockFile lock(dir.filePath(stem + QStringLiteral(".lock")));
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0))
            continue;
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = file.readAll().split('\n');
            for (const QByteArray &line : lines) {
                if (line.isEmpty())
                    continue;
                const std::filesystem::path path(line.toStdString());
                std::error_code error;
                const auto status = std::filesystem::symlink_status(path, error);
                if (error || status.type() != std::filesystem::file_type::directory)
                    continue;
                if (!hasOurPrefix(QFile::decodeName(line)))
                    continue;
                if (removeTree(path))
                    removed.append(QFile::decodeName(line));
            }
            file.close();
        }
        QFile::remove(dir.filePath(name));
        lock.unlock();
    }
    return removed;
}

} // namespace

QString defaultFolder()
{
    try {
        const QString product = platform::joinPath(platform::configurationRoot(), QStringLiteral("TESSALUNE Archive"));
        return platform::joinPath(product, QStringLiteral("journal"));
    } catch (const platform::ConfigurationUnavailable &) {
        return QString();
    }
}

bool hasOurPrefix(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    for (const QString &prefix : prefixes()) {
        if (name.startsWith(prefix) && name.size() > prefix.size())
            return true;
    }
    return false;
}

void open(const QString &folder)
{
    close();
    journal().folder = folder;
}

namespace {

// The lock and the journal file, made when the first folder is recorded: a run that makes no
// temporary folder (a listing, most runs of the command line) writes nothing, and pays for no
// lock file, which the system is made to write through to the disk.
bool holdJournal()
{
    Journal &state = journal();
    if (!state.file.isEmpty())
        return true;
    if (state.folder.isEmpty() || !QDir().mkpath(state.folder)) {
        state.folder.clear();
        return false;
    }
    const QString stem = QDir(state.folder).filePath(QString::number(QCoreApplication::applicationPid()));
    state.lock = std::make_unique<QLockFile>(stem + QStringLiteral(".lock"));
    if (!state.lock->tryLock(0)) {
        state.lock.reset();
        state.folder.clear();
        return false;
    }
    state.file = stem + QStringLiteral(".journal");
    return true;
}

} // namespace

namespace {

// Whether anything (a folder, a file, a link) still has the name `path`.
bool nameExists(const QString &path)
{
    std::error_code error;
    const auto status = std::filesystem::symlink_status(QFile::encodeName(path).toStdString(), error);
    // A name that cannot even be looked at is counted as there: the sweep will try again.
    return status.type() != std::filesystem::file_type::not_found;
}

} // namespace

void close()
{
    Journal &state = journal();
    if (!state.file.isEmpty()) {
        state.folders.removeIf([](const QString &folder) { return !nameExists(folder); });
        if (state.folders.isEmpty())
            QFile::remove(state.file);
        else
            writeJournal();
    }
    state.file.clear();
    state.folder.clear();
    state.folders.clear();
    // Letting go of the lock hands what is still listed to the next start's sweep.
    state.lock.reset();
}

void removeRecordedNow()
{
    const QStringList folders = journal().folders;
    for (const QString &folder : folders) {
        // Only what carries our prefix and is a real folder, as the sweep would judge it.
        std::error_code error;
        const auto status = std::filesystem::symlink_status(QFile::encodeName(folder).toStdString(), error);
        const bool gone = status.type() == std::filesystem::file_type::not_found;
        if (gone
            || (!error && status.type() == std::filesystem::file_type::directory && hasOurPrefix(folder)
                && removeTree(folder)))
            forget(folder);
    }
}

void record(const QString &path)
{
    Journal &state = journal();
    if (path.isEmpty() || !holdJournal())
        return;
    state.folders.append(path);
    writeJournal();
}

void forget(const QString &path)
{
    Journal &state = journal();
    if (state.file.isEmpty())
        return;
    if (state.folders.removeAll(path) > 0)
        writeJournal();
}

QStringList recorded()
{
    return journal().folders;
}

QCoro::Task<QStringList> sweep(QString folder)
{
    if (folder.isEmpty())
        co_return QStringList();
    co_return co_await QtConcurrent::run(sweepNow, folder);
}

bool removeTree(const std::filesystem::path &folder) noexcept
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder, error);
    if (status.type() == fs::file_type::not_found)
        return true;
    if (error)
        return false;
    fs::remove_all(folder, error);
    if (!error)
        return true;
    // Give owner access back to every real folder below, links never followed, and try again.
    std::error_code walkError;
    if (fs::is_directory(status))
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, walkError);
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, walkError);
         !walkError && it != fs::recursive_directory_iterator(); it.increment(walkError)) {
        std::error_code statusError;
        if (fs::is_directory(it->symlink_status(statusError)))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, statusError);
    }
    error.clear();
    fs::remove_all(folder, error);
    return !error;
}

bool removeTree(const QString &folder) noexcept
{
#ifdef Q_OS_WIN
    return removeTree(std::filesystem::path(folder.toStdWString()));
#else
    return removeTree(std::filesystem::path(QFile::encodeName(folder).toStdString()));
#endif
}

namespace {

bool removeTreeOnPool(const QString &folder)
{
    return removeTree(folder);
}

} // namespace

QCoro::Task<bool> removeFolder(QString folder)
{
    // Named before the co_await (g++ 12, engine/support/async.h).
    QFuture<bool> removal = QtConcurrent::run(removeTreeOnPool, folder);
    const bool removed = co_await removal;
    if (removed)
        forget(folder);
    co_return removed;
}

} // namespace tessalune::temp_journal
