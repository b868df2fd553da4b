// Compressed tar streams (.tar.gz, .tgz, .tar.xz, .tar.zst): the engine sees only the outer
// stream, so the tar inside is first unpacked into a private temporary folder.

#include "engine/archive_core.h"
#include "engine/temp_folders_internal.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace engine_temp {

QCoro::Task<void> removeTree(QString directory)
{
    // The future is a named local: g++ 12 destroys some temporaries of a co_await
    // expression twice.
    QFuture<void> removal = QtConcurrent::run([name = QFile::encodeName(directory)]() {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(name.toStdString()), ignored);
    });
    co_await removal;
}

} // namespace engine_temp

namespace {

// Regular files below `directory`, up to two (two already means "not a single payload").
QStringList regularFilesBelow(const QString &directory)
{
    QStringList found;
    std::error_code error;
    const std::filesystem::path root(QFile::encodeName(directory).toStdString());
    auto it = std::filesystem::recursive_directory_iterator(root, error);
    if (error)
        throw std::runtime_error("Cannot list " + root.string() + ": " + error.message());
    for (const std::filesystem::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error)
            throw std::runtime_error("Cannot list " + root.string() + ": " + error.message());
        if (it->is_regular_file(error) && !it->is_symlink(error)) {
            found.append(QFile::decodeName(QByteArray::fromStdString(it->path().native())));
            if (found.size() > 1)
                break;
        }
    }
    return found;
}

} // namespace

bool ArchiveCore::_isTarStream(const QString &path)
{
    for (const char *ending : {".tar.gz", ".tar.xz", ".tar.zst", ".tgz"}) {
        if (path.endsWith(QLatin1String(ending), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QCoro::Task<ArchiveCore::MaterializedTar> ArchiveCore::_materializeTar(QString path)
{
    QTemporaryDir made(QDir::tempPath() + QStringLiteral("/tessalune-tar-XXXXXX"));
    if (!made.isValid())
        throw std::runtime_error(("Cannot create a temporary folder: " + made.errorString()).toStdString());
    made.setAutoRemove(false);
    const QString directory = made.path();

    std::exception_ptr failure;
    MaterializedTar result;
    try {
        // The end-of-switches marker keeps an archive named "-something" from being read as a switch.
        // (Built before the await: g++ 12 cannot keep a braced list alive across co_await.)
        const QStringList arguments{QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-aoa"),
                                    QStringLiteral("-o") + directory, QStringLiteral("--"), path};
        co_await _run(arguments);
        QFuture<QStringList> walk = QtConcurrent::run(regularFilesBelow, directory);
        const QStringList files = co_await walk;
        if (files.size() != 1)
            throw ArchiveFailure(QStringLiteral("Compressed TAR stream has no single TAR payload."));
        result = MaterializedTar{directory, files.first()};
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await engine_temp::removeTree(directory);
        std::rethrow_exception(failure);
    }
    co_return result;
}
