// Making new archives. Every stage goes through the runner, so only one engine process runs at
// a time and cancel stops whichever stage is running.

#include "engine/creation.h"

#include "engine/programs/runner.h"
#include "engine/support/async.h"
#include "engine/rules/formats.h"
#include "engine/programs/seven_zip.h"
#include "engine/programs/zstd.h"
#include "engine/placement/temp_journal.h"
#include "engine/placement/temp_folders.h"
#include "engine/support/system_failures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

namespace tessalune {

namespace {

// Smaller volumes are a mistake in the size, not a wish: thousands of files for a few megabytes.
constexpr qint64 kSmallestVolume = qint64(64) << 10;

QString levelOf(const QString &preset)
{
    if (preset == QLatin1String("fastest"))
        return QStringLiteral("1");
    if (preset == QLatin1String("smallest"))
        return QStringLiteral("9");
    if (preset == QLatin1String("longterm"))
        return QStringLiteral("7");
    return QStringLiteral("5");
}

// Anything at all at the path counts, a dangling link included: the engine would write
// through it.
bool somethingExistsAt(const QString &path)
{
    std::error_code error;
    const auto status = std::filesystem::symlink_status(QFile::encodeName(path).toStdString(), error);
    return !error && status.type() != std::filesystem::file_type::not_found;
}

// What one create works with once its request has been checked.
struct Creation {
    Runner &runner;
    formats::CreatableFormat format;
    QString level; // 1..9, from the preset
    std::optional<QString> password;
    ProgressCallback onProgress;
    QString output;           // the archive to make, absolute
    QString outputDirectory;  // its folder, which exists
    QString workingDirectory; // the sources' common parent folder, where the engines run; empty
                              // when they have none and the items are absolute
    QStringList items;        // the top-level items of the archive, relative to workingDirectory
    std::optional<qint64> volumeBytes;
};

QCoro::Task<void> createArchive(const Creation *creation);
QCoro::Task<void> createCompressedTar(const Creation *creation, QString folder);

// Removes a half-written output file; never a folder, never through a link. Runs on the pool.
void removePartialOutput(const QString &output)
{
    const std::filesystem::path path(QFile::encodeName(output).toStdString());
    std::error_code error;
    if (std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::regular)
        std::filesystem::remove(path, error);
}

// The volumes "<output>.001", "<output>.002", ... of a failed create; on the pool.
void removeVolumeFiles(const QString &output)
{
    for (int number = 1; number < 100000; ++number) {
        const QString volume = output + QStringLiteral(".%1").arg(number, 3, 10, QLatin1Char('0'));
        if (!somethingExistsAt(volume))
            return;
        removePartialOutput(volume);
    }
}

QCoro::Task<void> removePartialVolumes(QString output)
{
    (co_await async::onPool(&removeVolumeFiles, output)).take();
}

} // namespace

QCoro::Task<void> creation::create(Runner &runner, QString source, QString output, QString format,
                                   ProgressCallback onProgress, std::optional<QString> password, QString preset)
{
    return createFromMany(runner, QStringList{std::move(source)}, std::move(output), std::move(format),
                          std::move(onProgress), std::move(password), std::move(preset), std::nullopt);
}

QCoro::Task<void> creation::createFromMany(Runner &runner, QStringList sources, QString output, QString format,
                                           ProgressCallback onProgress, std::optional<QString> password, QString preset,
                                           std::optional<qint64> volumeBytes)
{
    const Runner::OperationScope scope(runner);
    const std::optional<formats::CreatableFormat> type = formats::creatableFormat(format);
    if (!type)
        throw ArchiveFailure(ArchiveFailure::Kind::unsupported, QStringLiteral("Unsupported creation format."));
    if (sources.isEmpty())
        throw ArchiveFailure(ArchiveFailure::Kind::absent, QStringLiteral("Source file or folder does not exist."));

    // The engine runs in the sources' parent folder, so every path is fixed against the
    // current folder first; a relative output would otherwise land beside the sources.
    QStringList absoluteSources;
    QStringList names;
    for (const QString &source : std::as_const(sources)) {
        const QString absoluteSource = QDir::cleanPath(QDir::current().absoluteFilePath(source));
        const QFileInfo sourceInfo(absoluteSource);
        if (!sourceInfo.isDir() && !sourceInfo.isFile())
            throw ArchiveFailure(ArchiveFailure::Kind::absent, QStringLiteral("Source file or folder does not exist."));
        // Two items of one name would become one entry, or two entries of one name.
        if (names.contains(sourceInfo.fileName()))
            throw ArchiveFailure(ArchiveFailure::Kind::exists,
                                 QStringLiteral("Two sources have the same name: %1")
                                     .arg(withoutControlCharacters(sourceInfo.fileName())));
        names << sourceInfo.fileName();
        absoluteSources << absoluteSource;
    }
    if (password && !type->encrypts)
        throw ArchiveFailure(ArchiveFailure::Kind::failed,
                             QStringLiteral("Encryption is supported only for ZIP and 7z."));
    if (volumeBytes && (type->compression != formats::Compression::none || type->sevenZipType == QLatin1String("tar")))
        throw ArchiveFailure(ArchiveFailure::Kind::unsupported,
                             QStringLiteral("Volumes are made only for ZIP and 7z."));
    if (volumeBytes && *volumeBytes < kSmallestVolume)
        throw ArchiveFailure(ArchiveFailure::Kind::unsupported, QStringLiteral("The volume size is too small."));
    const QString absoluteOutput = QDir::cleanPath(QDir::current().absoluteFilePath(output));
    if (somethingExistsAt(absoluteOutput) || (volumeBytes && somethingExistsAt(absoluteOutput + QLatin1String(".001"))))
        throw ArchiveFailure(ArchiveFailure::Kind::exists, QStringLiteral("Output archive already exists."));

    const QString outputDirectory = QFileInfo(absoluteOutput).absolutePath();
    std::error_code folderError;
    std::filesystem::create_directories(QFile::encodeName(outputDirectory).toStdString(), folderError);
    if (folderError)
        throw system_failures::failureOf(folderError, system_failures::Side::destination,
                                         u"Cannot create the output folder",
                                         QFile::encodeName(outputDirectory).toStdString());

    // Sources of one folder are named relative to it; sources from several folders by their
    // full paths, which the engine stores under their last names all the same.
    QString workingDirectory = QFileInfo(absoluteSources.first()).absolutePath();
    for (const QString &source : std::as_const(absoluteSources)) {
        if (QFileInfo(source).absolutePath() != workingDirectory)
            workingDirectory.clear();
    }
    const QStringList items = workingDirectory.isEmpty() ? absoluteSources : names;

    // The archive holds each folder (or file) itself as a top-level item.
    const Creation creation{.runner = runner,
                            .format = *type,
                            .level = levelOf(preset),
                            .password = std::move(password),
                            .onProgress = std::move(onProgress),
                            .output = absoluteOutput,
                            .outputDirectory = outputDirectory,
                            .workingDirectory = workingDirectory,
                            .items = items,
                            .volumeBytes = volumeBytes};
    if (type->compression == formats::Compression::none) {
        if (!volumeBytes) {
            co_await createArchive(&creation);
            co_return;
        }
        // Volumes the engine wrote before it failed are ours: none existed when it began.
        QCoro::Task<void> work = createArchive(&creation);
        const std::function<QCoro::Task<void>()> cleanUp = [absoluteOutput]() -> QCoro::Task<void> {
            return removePartialVolumes(absoluteOutput);
        };
        co_await async::withCleanUp(std::move(work), cleanUp, async::CleanUp::afterFailure);
        co_return;
    }

    // Compressed tar: a tar first, in a private folder beside the output so that the final
    // file is written on the same volume, then the compression into the output.
    // Removed on the thread pool below, never on the event loop.
    const QString folder = system_failures::makePrivateFolder(outputDirectory, QStringLiteral(".tessalune-create-"),
                                                              system_failures::Side::destination);
    temp_journal::record(folder);
    // Named before the co_await (g++ 12, engine/support/async.h).
    QCoro::Task<void> work = createCompressedTar(&creation, folder);
    const std::function<QCoro::Task<void>()> cleanUp = temp_folders::removal(folder);
    co_await async::withCleanUp(std::move(work), cleanUp);
}

namespace {

QCoro::Task<void> createArchive(const Creation *creation)
{
    const QStringList arguments = seven_zip::addArguments({.type = creation->format.sevenZipType,
                                                           .level = creation->level,
                                                           .progress = true,
                                                           .encrypt = creation->password.has_value(),
                                                           .archive = creation->output,
                                                           .item = creation->items.first(),
                                                           .moreItems = creation->items.mid(1),
                                                           .volumeBytes = creation->volumeBytes});
    RunOptions options;
    options.password = creation->password;
    options.onProgress = creation->onProgress;
    options.workingDirectory = creation->workingDirectory;
    co_await creation->runner._run(arguments, std::move(options));
}

QCoro::Task<void> createCompressedTar(const Creation *creation, QString folder)
{
    const QString tarPath = QDir(folder).filePath(formats::tarNameFor(QFileInfo(creation->output).fileName()));
    const QStringList tarArguments = seven_zip::addArguments({.type = QStringLiteral("tar"),
                                                              .archive = tarPath,
                                                              .item = creation->items.first(),
                                                              .moreItems = creation->items.mid(1)});
    RunOptions tarOptions;
    tarOptions.workingDirectory = creation->workingDirectory;
    co_await creation->runner._run(tarArguments, std::move(tarOptions));
    // Neither stage reports progress (the window shows "working" throughout). A cancel
    // pressed while the tar stage ended is not lost: the compressor never starts.
    creation->runner.throwIfCancelled();
    if (creation->format.compression == formats::Compression::zstd) {
        RunOptions zstdOptions;
        zstdOptions.executable = creation->runner.zstdPath(); // looked up only now, after the tar stage
        const QStringList zstdArguments = zstd::compressArguments(creation->level, tarPath, creation->output);
        // zstd leaves what it wrote when it fails (a full disk, a cancel); nothing was at the
        // output's name when the create began, so that half-written file is ours to remove.
        std::exception_ptr failure;
        try {
            co_await creation->runner._run(zstdArguments, std::move(zstdOptions));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            (co_await async::onPool(&removePartialOutput, creation->output)).take();
            std::rethrow_exception(failure);
        }
        co_return;
    }
    const QStringList compressArguments = seven_zip::addArguments(
        {.type = formats::sevenZipStreamType(creation->format.compression),
         .level = creation->level,
         .archive = creation->output,
         .item = tarPath});
    co_await creation->runner._run(compressArguments);
}

} // namespace

} // namespace tessalune
