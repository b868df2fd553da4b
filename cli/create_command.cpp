// tessalune-cli create SOURCE... OUTPUT --format zip|7z|tar|tar.gz|tar.xz|tar.zst
//                      [--preset fastest|balanced|smallest|longterm] [--volume-size SIZE]
//                      [--password-stdin] [--lang CODE]
// Packs files and folders into a new archive, split into volumes when asked (ZIP and 7z); an
// existing output is never replaced. Prints {"archive": OUTPUT, "volumes": [FILE...]}: the files
// written, one for an archive in one piece.

#include "cli/cli_support.h"
#include "cli/commands.h"

#include "engine/archive_core.h"
#include "engine/rules/volume_sizes.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <optional>

using namespace tessalune;

namespace cli {

namespace {

// The files a create wrote: the output itself, or its numbered volumes (x.7z.001, x.7z.002, ...).
QStringList writtenFiles(const QString &output)
{
    const QFileInfo info(output);
    if (info.isFile())
        return {info.absoluteFilePath()};
    const QRegularExpression volume(QStringLiteral("^") + QRegularExpression::escape(info.fileName())
                                    + QStringLiteral("\\.[0-9]+$"));
    QStringList files;
    const QDir folder = info.absoluteDir();
    for (const QString &name : folder.entryList(QDir::Files, QDir::Name)) {
        if (volume.match(name).hasMatch())
            files << folder.absoluteFilePath(name);
    }
    return files;
}

} // namespace

int runCreate(const QStringList &words)
{
    Arguments arguments;
    std::optional<qint64> volumeBytes;
    try {
        arguments = parseArguments(
            words, {QStringLiteral("--format"), QStringLiteral("--preset"), QStringLiteral("--volume-size")},
            {QStringLiteral("--password-stdin")}, -2);
        if (!arguments.values.contains(QStringLiteral("--format")))
            throw UsageError("option --format is required");
        if (arguments.has(QStringLiteral("--volume-size"))) {
            volumeBytes = volume_sizes::parse(arguments.value(QStringLiteral("--volume-size")));
            if (!volumeBytes)
                throw UsageError(("unknown volume size " + arguments.value(QStringLiteral("--volume-size"))
                                  + "; use 100m, 700m, 4g or a size such as 250m")
                                     .toStdString());
        }
    } catch (const UsageError &error) {
        return usageFailure(error);
    }

    // Like the create page: an empty password means no encryption.
    std::optional<QString> password;
    if (arguments.has(QStringLiteral("--password-stdin"))) {
        const QString typed = readPasswordFromStdin();
        if (!typed.isEmpty())
            password = typed;
    }

    const QStringList sources = arguments.positional.mid(0, arguments.positional.size() - 1);
    const QString output = arguments.positional.last();
    return execute(arguments.language(), [&]() -> QCoro::Task<void> {
        ArchiveCore core;
        const CancelOnInterrupt cancelOnInterrupt(core);
        co_await core.createFromMany(sources, output, arguments.value(QStringLiteral("--format")), terminalProgress(),
                                     password, arguments.value(QStringLiteral("--preset"), QStringLiteral("balanced")),
                                     volumeBytes);
        nlohmann::ordered_json volumes = nlohmann::ordered_json::array();
        for (const QString &file : writtenFiles(output))
            volumes.push_back(file.toStdString());
        printJson({{"archive", QFileInfo(output).absoluteFilePath().toStdString()}, {"volumes", volumes}});
    });
}

} // namespace cli
