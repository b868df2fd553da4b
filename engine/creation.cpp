// Making new archives and testing existing ones. Both go through the runner, so only one
// engine process runs at a time and cancel stops whichever stage is running.

#include "engine/archive_core.h"
#include "engine/async_internal.h"
#include "engine/formats.h"
#include "engine/seven_zip.h"
#include "engine/zstd.h"
#include "engine/temp_journal.h"
#include "engine/temp_folders_internal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace tessalune {

namespace {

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

} // namespace

// What one create works with once its request has been checked.
struct ArchiveCore::Creation {
    formats::CreatableFormat format;
    QString level;                    // 1..9, from the preset
    std::optional<QString> password;
    ProgressCallback onProgress;
    QString output;                   // the archive to make, absolute
    QString outputDirectory;          // its folder, which exists
    QString workingDirectory;         // the source's parent folder: the engines run there
    QString sourceName;               // the one top-level item of the archive
};

QCoro::Task<void> ArchiveCore::create(QString source, QString output, QString format, ProgressCallback onProgress,
                                      std::optional<QString> password, QString preset)
{
    const OperationScope scope(*this);
    const std::optional<formats::CreatableFormat> type = formats::creatableFormat(format);
    if (!type)
        throw ArchiveFailure(ArchiveFailure::Kind::unsupported, QStringLiteral("Unsupported creation format."));

    // The engine runs in the source's parent folder, so both paths are fixed against the
    // current folder first; a relative output would otherwise land beside the source.
    const QString absoluteSource = QDir::cleanPath(QDir::current().absoluteFilePath(source));
    const QFileInfo sourceInfo(absoluteSource);
    if (!sourceInfo.isDir() && !sourceInfo.isFile())
        throw ArchiveFailure(ArchiveFailure::Kind::absent, QStringLiteral("Source file or folder does not exist."));
    if (password && !type->encrypts)
        throw ArchiveFailure(ArchiveFailure::Kind::failed, QStringLiteral("Encryption is supported only for ZIP and 7z."));
    const QString absoluteOutput = QDir::cleanPath(QDir::current().absoluteFilePath(output));
    if (somethingExistsAt(absoluteOutput))
        throw ArchiveFailure(ArchiveFailure::Kind::exists, QStringLiteral("Output archive already exists."));

    const QString outputDirectory = QFileInfo(absoluteOutput).absolutePath();
    if (!QDir().mkpath(outputDirectory))
        throw std::runtime_error(("Cannot create the folder " + outputDirectory).toStdString());

    // The archive holds the folder (or file) itself as its one top-level item.
    const Creation creation{.format = *type,
                            .level = levelOf(preset),
                            .password = std::move(password),
                            .onProgress = std::move(onProgress),
                            .output = absoluteOutput,
                            .outputDirectory = outputDirectory,
                            .workingDirectory = sourceInfo.absolutePath(),
                            .sourceName = sourceInfo.fileName()};
    if (type->compression == formats::Compression::none) {
        co_await createArchive(&creation);
        co_return;
    }

    // Compressed tar: a tar first, in a private folder beside the output so that the final
    // file is written on the same volume, then the compression into the output.
    QTemporaryDir privateFolder(QDir(outputDirectory).filePath(QStringLiteral(".tessalune-create-XXXXXX")));
    if (!privateFolder.isValid())
        throw std::runtime_error(("Cannot create a temporary folder in " + outputDirectory).toStdString());
    privateFolder.setAutoRemove(false);   // removed on the thread pool below, never on the event loop
    const QString folder = privateFolder.path();
    temp_journal::record(folder);
    // Named before the co_await (g++ 12, engine/async_internal.h).
    QCoro::Task<void> work = createCompressedTar(&creation, folder);
    const std::function<QCoro::Task<void>()> cleanUp = temp_folders::removal(folder);
    co_await async::withCleanUp(std::move(work), cleanUp);
}

QCoro::Task<void> ArchiveCore::createArchive(const Creation *creation)
{
    const QStringList arguments = seven_zip::addArguments({.type = creation->format.sevenZipType,
                                                           .level = creation->level,
                                                           .progress = true,
                                                           .encrypt = creation->password.has_value(),
                                                           .archive = creation->output,
                                                           .item = creation->sourceName});
    RunOptions options;
    options.password = creation->password;
    options.onProgress = creation->onProgress;
    options.workingDirectory = creation->workingDirectory;
    co_await _run(arguments, std::move(options));
}

QCoro::Task<void> ArchiveCore::createCompressedTar(const Creation *creation, QString folder)
{
    const QString tarPath = QDir(folder).filePath(formats::tarNameFor(QFileInfo(creation->output).fileName()));
    const QStringList tarArguments =
        seven_zip::addArguments({.type = QStringLiteral("tar"), .archive = tarPath, .item = creation->sourceName});
    RunOptions tarOptions;
    tarOptions.workingDirectory = creation->workingDirectory;
    co_await _run(tarArguments, std::move(tarOptions));
    // Neither stage reports progress (the window shows "working" throughout). A cancel
    // pressed while the tar stage ended is not lost: the compressor never starts.
    throwIfCancelled();
    if (creation->format.compression == formats::Compression::zstd) {
        RunOptions zstdOptions;
        zstdOptions.executable = zstdPath();   // looked up only now, after the tar stage
        const QStringList zstdArguments = zstd::compressArguments(creation->level, tarPath, creation->output);
        co_await _run(zstdArguments, std::move(zstdOptions));
        co_return;
    }
    const QStringList compressArguments = seven_zip::addArguments({.type = formats::sevenZipStreamType(creation->format.compression),
                                                                   .level = creation->level,
                                                                   .archive = creation->output,
                                                                   .item = tarPath});
    co_await _run(compressArguments);
}

QCoro::Task<QString> ArchiveCore::test(QString path, std::optional<QString> password)
{
    const OperationScope scope(*this);
    const routes::Route route = co_await this->route(path, QStringLiteral("auto"));
    const QString &first = route.firstVolume;
    if (!route.tarStream) {
        switch (route.reader) {
        case routes::Reader::arCopy: {
            // Our own walk reads every header against the file's size; a damaged one fails it.
            const std::optional<ArchiveScan> scan = co_await _inspectAr(first);
            if (scan)
                co_return QStringLiteral("Everything is Ok");
            break;   // the file changed since its marker was read: 7-Zip says what it is now
        }
        case routes::Reader::rarLibrary:
            co_return co_await testRar(first);
        case routes::Reader::legacyZip:
        case routes::Reader::sevenZip:
            break;
        }
    }
    const QStringList testArguments = seven_zip::testArguments(first);
    RunOptions testOptions;
    testOptions.password = password;
    const QString output = co_await _run(testArguments, std::move(testOptions));
    if (!route.tarStream)
        co_return output;

    // The outer test proves the compression stream; the tar inside it is tested on its own.
    // Named before the co_await (g++ 12, engine/async_internal.h).
    const MaterializedTar tar = co_await _materializeTar(first);
    const QStringList payloadArguments = seven_zip::testArguments(tar.tarFile);
    QCoro::Task<QString> work = _run(payloadArguments);
    const std::function<QCoro::Task<void>()> cleanUp = temp_folders::removal(tar.directory);
    co_return co_await async::withCleanUp(std::move(work), cleanUp);
}

} // namespace tessalune
