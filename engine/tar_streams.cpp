// Compressed tar streams (.tar.gz, .tgz, .tar.xz, .tar.zst): the engine sees only the outer
// stream, so the tar inside is first unpacked into a private temporary folder. That folder
// lives on the system's temporary file system, which the user never chose and which may be
// small: an unpack must leave room there, and stops when it would not.

#include "engine/archive_core.h"
#include "engine/formats.h"
#include "engine/temp_journal.h"
#include "engine/tar_streams_internal.h"
#include "engine/temp_folders_internal.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <limits>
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
    temp_journal::forget(directory);
}

} // namespace engine_temp

namespace engine_tar {

qint64 reserveFor(qint64 total)
{
    constexpr qint64 floor = qint64(1) << 30;
    return std::max(total / 20, floor);
}

std::optional<qint64> sizeFromTechnicalListing(QStringView output)
{
    std::optional<qint64> sum;
    for (QStringView line : output.split(u'\n')) {
        line = line.trimmed();
        if (!line.startsWith(u"Size = "))
            continue;
        bool ok = false;
        const qint64 size = line.sliced(7).toLongLong(&ok);
        if (!ok || size < 0)
            continue;
        // An archive posing as a stream can list any number of entries; the sum saturates.
        const qint64 before = sum.value_or(0);
        sum = size > std::numeric_limits<qint64>::max() - before ? std::numeric_limits<qint64>::max() : before + size;
    }
    return sum;
}

std::optional<qint64> sizeFromZstdListing(QStringView output)
{
    static const QRegularExpression decompressed(QStringLiteral("^Decompressed Size:.*\\((\\d+) B\\)\\s*$"),
                                                 QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = decompressed.match(output);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 size = match.capturedView(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(size) : std::nullopt;
}

FreeSpaceProbe &freeSpaceTestHook()
{
    static FreeSpaceProbe hook;
    return hook;
}

} // namespace engine_tar

namespace {

const QString notEnoughSpace = QStringLiteral("Not enough free space to unpack the archive.");

// The engine writes fast; looking at the file system this often lets it write at most a few
// hundred megabytes past the line, which the reserve of at least 1 GiB absorbs.
constexpr int spaceWatchIntervalMs = 100;

std::optional<engine_tar::FreeSpace> freeSpaceOf(const QString &folder)
{
    if (const engine_tar::FreeSpaceProbe &hook = engine_tar::freeSpaceTestHook())
        return hook(folder);
    const QStorageInfo storage(folder);
    if (!storage.isValid() || !storage.isReady())
        return std::nullopt;   // nothing known to measure against: the engine's own errors decide
    return engine_tar::FreeSpace{storage.bytesAvailable(), storage.bytesTotal()};
}

// True while `folder`'s file system keeps the reserve after `more` bytes are written to it.
bool leavesReserve(const QString &folder, qint64 more)
{
    const std::optional<engine_tar::FreeSpace> space = freeSpaceOf(folder);
    if (!space)
        return true;
    return space->available - engine_tar::reserveFor(space->total) >= more;
}

// The payload size the outer stream announces, asked of 7-Zip and, for Zstandard (where 7-Zip
// gives none), of zstd. Only a first answer: gzip keeps the size modulo 4 GiB and a hostile
// stream may announce anything, so the unpack is watched all the same. A stream neither can
// read has no announced size; unpacking it then reports what is wrong with it. A cancel is
// passed on.
QCoro::Task<std::optional<qint64>> announcedPayloadSize(ArchiveCore &core, QString path)
{
    std::optional<qint64> size;
    try {
        const QStringList listing{QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-ba"), QStringLiteral("--"),
                                  path};
        const QString entries = co_await core._run(listing);
        size = engine_tar::sizeFromTechnicalListing(entries);
        if (!size && formats::isZstdStream(path)) {
            ArchiveCore::RunOptions options;
            options.executable = core.zstdPath();
            const QStringList frameListing{QStringLiteral("-lv"), QStringLiteral("--"), path};
            const QString frames = co_await core._run(frameListing, std::move(options));
            size = engine_tar::sizeFromZstdListing(frames);
        }
    } catch (const ArchiveFailure &failure) {
        if (failure.kind() == ArchiveFailure::Kind::cancelled)
            throw;
    } catch (const std::exception &) {
        // The engine could not be started for a look: the unpack will say why.
    }
    co_return size;
}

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
    return formats::isTarStream(path);
}

QCoro::Task<ArchiveCore::MaterializedTar> ArchiveCore::_materializeTar(QString path)
{
    // Refused before a byte is written when the stream's announced size already does not fit.
    const std::optional<qint64> announced = co_await announcedPayloadSize(*this, path);
    if (!leavesReserve(QDir::tempPath(), announced.value_or(0)))
        throw ArchiveFailure(ArchiveFailure::Kind::failed, notEnoughSpace);

    QTemporaryDir made(QDir::tempPath() + QStringLiteral("/tessalune-tar-XXXXXX"));
    if (!made.isValid())
        throw std::runtime_error(("Cannot create a temporary folder: " + made.errorString()).toStdString());
    made.setAutoRemove(false);
    const QString directory = made.path();
    temp_journal::record(directory);

    std::exception_ptr failure;
    MaterializedTar result;
    try {
        // The end-of-switches marker keeps an archive named "-something" from being read as a switch.
        // (Built before the await: g++ 12 cannot keep a braced list alive across co_await.)
        const QStringList arguments{QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-aoa"),
                                    QStringLiteral("-o") + directory, QStringLiteral("--"), path};
        // While the engine writes, the file system is watched and the engine stopped once the
        // reserve is reached, whatever size the stream announced. The engine is killed
        // directly rather than through cancel(), so the user's own cancel stays told apart.
        bool outOfSpace = false;
        QTimer watch;
        watch.setInterval(spaceWatchIntervalMs);
        QObject::connect(&watch, &QTimer::timeout, &watch, [this, &watch, &outOfSpace, directory]() {
            if (leavesReserve(directory, 0))
                return;
            outOfSpace = true;
            watch.stop();
            if (_process)
                _process->kill();
        });
        watch.start();
        try {
            co_await _run(arguments);
        } catch (...) {
            if (!outOfSpace || isCancelled())
                throw;
        }
        watch.stop();
        // A payload written between two looks is judged by where it left the file system.
        if (outOfSpace || !leavesReserve(directory, 0))
            throw ArchiveFailure(ArchiveFailure::Kind::failed, notEnoughSpace);
        QFuture<QStringList> walk = QtConcurrent::run(regularFilesBelow, directory);
        const QStringList files = co_await walk;
        // The event loop ran during the walk; a cancel pressed then ends the operation here,
        // before anyone reads the payload.
        throwIfCancelled();
        if (files.size() != 1)
            throw ArchiveFailure(ArchiveFailure::Kind::damaged, QStringLiteral("Compressed TAR stream has no single TAR payload."));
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
