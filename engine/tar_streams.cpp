// Compressed tar streams (gzip, bzip2, xz, the old LZMA format or Zstandard around a tar, by
// what the stream holds rather than its name; see routes.h): the engine sees only the outer
// stream, so the tar inside is first unpacked into a private temporary folder. That folder
// lives on the system's temporary file system, which the user never chose and which may be
// small: an unpack must leave room there, and stops when it would not.

#include "engine/tar_streams.h"

#include "engine/programs/runner.h"
#include "engine/support/async.h"
#include "engine/rules/formats.h"
#include "engine/placement/temp_journal.h"
#include "engine/rules/free_space.h"
#include "engine/placement/temp_folders.h"
#include "engine/programs/seven_zip.h"
#include "engine/support/test_hooks.h"
#include "engine/programs/zstd.h"
#include "engine/support/system_failures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

namespace tessalune {

namespace {

const QString kNotEnoughSpace = QStringLiteral("Not enough free space to unpack the archive.");

// The engine writes fast; looking at the file system this often lets it write at most a few
// hundred megabytes past the line, which the reserve's margin absorbs (rules/free_space.h).
constexpr int kSpaceWatchIntervalMs = 100;

std::optional<tar_streams::FreeSpace> freeSpaceOf(const QString &folder)
{
    if (test_hooks::freeSpace)
        return test_hooks::freeSpace(folder);
    const QStorageInfo storage(folder);
    if (!storage.isValid() || !storage.isReady())
        return std::nullopt; // nothing known to measure against: the engine's own errors decide
    return tar_streams::FreeSpace{storage.bytesAvailable(), storage.bytesTotal()};
}

// True while `folder`'s file system keeps the reserve for a payload of the announced size after
// `more` bytes are written to it.
bool leavesReserve(const QString &folder, qint64 more, std::optional<qint64> announced)
{
    const std::optional<tar_streams::FreeSpace> space = freeSpaceOf(folder);
    if (!space)
        return true;
    return space->available - tar_streams::reserveFor(space->total, announced) >= more;
}

// The payload size the outer stream announces, asked of 7-Zip and, for Zstandard (where 7-Zip
// gives none), of zstd. Only a first answer: gzip keeps the size modulo 4 GiB and a hostile
// stream may announce anything, so the unpack is watched all the same. A stream neither can
// read has no announced size; unpacking it then reports what is wrong with it. A cancel is
// passed on.
QCoro::Task<std::optional<qint64>> announcedPayloadSize(Runner &runner, QString path)
{
    std::optional<qint64> size;
    try {
        const QStringList listing = seven_zip::streamListingArguments(path);
        const QString entries = co_await runner._run(listing);
        size = seven_zip::announcedSize(entries);
        if (!size && formats::isZstdStream(path)) {
            RunOptions options;
            options.executable = runner.zstdPath();
            const QStringList frameListing = zstd::frameListingArguments(path);
            const QString frames = co_await runner._run(frameListing, std::move(options));
            size = zstd::announcedSize(frames);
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
        throw system_failures::failureOf(error, system_failures::Side::temporary, u"Cannot list the unpacked stream",
                                         root);
    for (const std::filesystem::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error)
            throw system_failures::failureOf(error, system_failures::Side::temporary,
                                             u"Cannot list the unpacked stream", root);
        if (it->is_regular_file(error) && !it->is_symlink(error)) {
            found.append(QFile::decodeName(QByteArray::fromStdString(it->path().native())));
            if (found.size() > 1)
                break;
        }
    }
    return found;
}

// The unpacking of the stream's payload into its folder, watched against the free space.
QCoro::Task<tar_streams::MaterializedTar> unpackPayload(Runner &runner, QString stream, QString directory,
                                                        std::optional<qint64> announced)
{
    const QStringList arguments = seven_zip::unpackStreamArguments(stream, directory);
    co_await tar_streams::runWatchingSpace(runner, arguments, RunOptions(), directory, announced);
    const QStringList files = (co_await async::onPool(&regularFilesBelow, directory)).take();
    // The event loop ran during the walk; a cancel pressed then ends the operation here,
    // before anyone reads the payload.
    runner.throwIfCancelled();
    if (files.size() != 1)
        throw ArchiveFailure(ArchiveFailure::Kind::damaged,
                             QStringLiteral("Compressed TAR stream has no single TAR payload."));
    co_return tar_streams::MaterializedTar{directory, files.first()};
}

} // namespace

QCoro::Task<void> tar_streams::runWatchingSpace(Runner &runner, QStringList arguments, RunOptions options,
                                                QString folder, std::optional<qint64> announced)
{
    // While the engine writes, the file system is watched and the engine stopped once the
    // reserve is reached, whatever size the stream announced. The engine is killed
    // directly rather than through cancel(), so the user's own cancel stays told apart.
    bool outOfSpace = false;
    QTimer watch;
    watch.setInterval(kSpaceWatchIntervalMs);
    QObject::connect(&watch, &QTimer::timeout, &watch, [&runner, &watch, &outOfSpace, folder, announced]() {
        if (leavesReserve(folder, 0, announced))
            return;
        outOfSpace = true;
        watch.stop();
        runner.killProgram();
    });
    watch.start();
    try {
        co_await runner._run(arguments, std::move(options));
    } catch (...) {
        if (!outOfSpace || runner.isCancelled())
            throw;
    }
    watch.stop();
    // What was written between two looks is judged by where it left the file system.
    if (outOfSpace || !leavesReserve(folder, 0, announced))
        throw ArchiveFailure(ArchiveFailure::Kind::noSpace, kNotEnoughSpace);
}

QCoro::Task<tar_streams::MaterializedTar> tar_streams::_materializeTar(Runner &runner, QString path)
{
    // Refused before a byte is written when the stream's announced size already does not fit.
    const std::optional<qint64> announced = co_await announcedPayloadSize(runner, path);
    if (!leavesReserve(QDir::tempPath(), announced.value_or(0), announced))
        throw ArchiveFailure(ArchiveFailure::Kind::noSpace, kNotEnoughSpace);

    const QString directory = system_failures::makePrivateFolder(QDir::tempPath(), QStringLiteral("tessalune-tar-"),
                                                                 system_failures::Side::temporary);
    temp_journal::record(directory);

    // The folder goes with a failure; after success it is the caller's to delete. The work and
    // its clean-up are named before the co_await (g++ 12, engine/support/async.h).
    QCoro::Task<MaterializedTar> work = unpackPayload(runner, path, directory, announced);
    const std::function<QCoro::Task<void>()> cleanUp = temp_folders::removal(directory);
    co_return co_await async::withCleanUp(std::move(work), cleanUp, async::CleanUp::afterFailure);
}

} // namespace tessalune
