// Making new archives and testing existing ones. Both go through the runner, so only one
// engine process runs at a time and cancel stops whichever stage is running.

#include "engine/archive_core.h"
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

    const QFileInfo outputInfo(absoluteOutput);
    const QString outputDirectory = outputInfo.absolutePath();
    if (!QDir().mkpath(outputDirectory))
        throw std::runtime_error(("Cannot create the folder " + outputDirectory).toStdString());

    const QString level = levelOf(preset);
    // The archive holds the folder (or file) itself as its one top-level item.
    const QString workingDirectory = sourceInfo.absolutePath();
    const QString sourceName = sourceInfo.fileName();

    if (type->compression == formats::Compression::none) {
        const QStringList arguments = seven_zip::addArguments({.type = type->sevenZipType,
                                                                .level = level,
                                                                .progress = true,
                                                                .encrypt = password.has_value(),
                                                                .archive = absoluteOutput,
                                                                .item = sourceName});
        RunOptions options;
        options.password = password;
        options.onProgress = std::move(onProgress);
        options.workingDirectory = workingDirectory;
        co_await _run(arguments, std::move(options));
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

    const QString tarPath = QDir(folder).filePath(formats::tarNameFor(outputInfo.fileName()));

    // Argument lists are built before each co_await: g++ 12 cannot keep a braced list of
    // temporaries alive across a suspension point.
    std::exception_ptr failure;
    try {
        const QStringList tarArguments =
            seven_zip::addArguments({.type = QStringLiteral("tar"), .archive = tarPath, .item = sourceName});
        RunOptions tarOptions;
        tarOptions.workingDirectory = workingDirectory;
        co_await _run(tarArguments, std::move(tarOptions));
        // Neither stage reports progress (the window shows "working" throughout). A cancel
        // pressed while the tar stage ended is not lost: the compressor never starts.
        throwIfCancelled();
        if (type->compression == formats::Compression::zstd) {
            RunOptions zstdOptions;
            zstdOptions.executable = zstdPath();   // looked up only now, after the tar stage
            const QStringList zstdArguments = zstd::compressArguments(level, tarPath, absoluteOutput);
            co_await _run(zstdArguments, std::move(zstdOptions));
        } else {
            const QStringList compressArguments = seven_zip::addArguments(
                {.type = formats::sevenZipStreamType(type->compression), .level = level, .archive = absoluteOutput, .item = tarPath});
            co_await _run(compressArguments);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await temp_folders::removeTree(folder);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<QString> ArchiveCore::test(QString path, std::optional<QString> password)
{
    const OperationScope scope(*this);
    const QString first = co_await _resolveFirstVolume(path);
    if (formats::isArName(first)) {
        const std::optional<ArchiveScan> scan = co_await _inspectAr(first);
        if (scan)
            co_return QStringLiteral("Everything is Ok");
    }
    const QStringList testArguments = seven_zip::testArguments(first);
    RunOptions testOptions;
    testOptions.password = password;
    QString output = co_await _run(testArguments, std::move(testOptions));
    if (!_isTarStream(first))
        co_return output;

    // The outer test proves the compression stream; the tar inside it is tested on its own.
    const MaterializedTar tar = co_await _materializeTar(first);
    std::exception_ptr failure;
    try {
        const QStringList payloadArguments = seven_zip::testArguments(tar.tarFile);
        output = co_await _run(payloadArguments);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await temp_folders::removeTree(tar.directory);
    if (failure)
        std::rethrow_exception(failure);
    co_return output;
}

} // namespace tessalune
