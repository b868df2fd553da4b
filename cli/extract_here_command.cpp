// tessalune-cli extract-here ARCHIVE [--to-folder] [--lang CODE]
// The desktop's "Extract here" and "Extract to folder": a whole extraction with the window's
// defaults and no questions. The desktop gives it no terminal to ask on, so whatever the window
// would ask about first (an unsafe archive, risks that need consent, a password) or could not
// open goes to the window instead: it starts `tessalune-archive ARCHIVE` and exits 0.
//
// "Here" is the archive's own folder, with the engine's usual placement (several top-level
// names go into a folder named after the archive). "To folder" always puts the contents into
// that folder, even a single top-level name.
//
// Test hook: TESSALUNE_TEST_WINDOW_PROGRAM names the program started in place of the window,
// so tests can see the hand-over without starting a GUI.

#include "cli/cli_support.h"
#include "cli/commands.h"

#include "engine/archive_core.h"
#include "platform/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace tessalune;

namespace cli {

namespace {

// Why the window takes over, as printed in {"window": ...}.
QString handOverReason(const ArchiveScan &scan)
{
    if (scan.unsafe())
        return QStringLiteral("unsafe");
    if (!scan.risks.isEmpty())
        return QStringLiteral("consent");
    const bool encrypted = std::any_of(scan.entries.cbegin(), scan.entries.cend(),
                                       [](const ArchiveEntry &entry) { return entry.encrypted; });
    if (encrypted)
        return QStringLiteral("password");
    return QString();
}

qsizetype topLevelNameCount(const ArchiveScan &scan)
{
    QSet<QString> names;
    for (const ArchiveEntry &entry : scan.entries) {
        QString path = entry.path;
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        names.insert(path.section(QLatin1Char('/'), 0, 0));
        if (names.size() > 1)
            break;
    }
    return names.size();
}

// The folder named after the archive below `root`, as the engine picks it for several
// top-level names: the stem itself when it is free or already a folder, else "stem (2)" and on.
QString folderNamedAfter(const QString &root, const QString &stem)
{
    QString candidate = platform::joinPath(root, stem);
    for (int n = 2; QFileInfo::exists(candidate) && !QFileInfo(candidate).isDir() && n <= 9999; ++n)
        candidate = platform::joinPath(root, stem + QStringLiteral(" (%1)").arg(n));
    return candidate;
}

QString windowProgram()
{
    const QString standIn = qEnvironmentVariable("TESSALUNE_TEST_WINDOW_PROGRAM");
    if (!standIn.isEmpty())
        return standIn;
    return platform::joinPath(platform::applicationDirectory(), QStringLiteral("tessalune-archive"));
}

} // namespace

int runExtractHere(const QStringList &words)
{
    Arguments arguments;
    try {
        arguments = parseArguments(words, {}, {QStringLiteral("--to-folder")}, 1);
    } catch (const UsageError &error) {
        return usageFailure(error);
    }
    const QString archive = QFileInfo(arguments.positional.at(0)).absoluteFilePath();
    const bool toFolder = arguments.has(QStringLiteral("--to-folder"));
    const QString encoding = QStringLiteral("auto");

    QString reason;
    const int code = execute(arguments.language(), [&]() -> QCoro::Task<void> {
        ArchiveCore core;
        const CancelOnInterrupt cancelOnInterrupt(core);
        throwIfInterrupted();
        // Named, not temporaries of the co_await expressions (g++ 12 may destroy those twice).
        const std::optional<QString> noPassword;
        const std::optional<QString> wholeArchive;
        std::optional<ArchiveScan> scan;
        try {
            scan = co_await core.inspect(archive, encoding, noPassword);
        } catch (const ArchiveFailure &failure) {
            if (failure.kind() == ArchiveFailure::Kind::cancelled)
                throw;
            // Headers behind a password, or an archive that cannot be read: the window asks
            // for the password, or says in the user's language what is wrong.
            reason = failure.kind() == ArchiveFailure::Kind::password ? QStringLiteral("password")
                                                                      : QStringLiteral("unreadable");
        }
        throwIfInterrupted();
        if (!scan)
            co_return;
        reason = handOverReason(*scan);
        if (!reason.isEmpty())
            co_return;

        QString destination = ArchiveCore::extractionDirectory(archive, std::nullopt);
        if (toFolder && topLevelNameCount(*scan) == 1) {
            const QString firstVolume = co_await core._resolveFirstVolume(archive);
            destination = folderNamedAfter(destination, ArchiveCore::_archiveStem(firstVolume));
        }
        const ProgressCallback progress = terminalProgress();
        // The window's default policy: nothing already there is overwritten.
        const QStringList written = co_await core.extract(archive, destination, encoding, progress, noPassword,
                                                          ConflictPolicy::keepBoth, *scan, wholeArchive);
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const QString &path : written)
            list.push_back(path.toStdString());
        nlohmann::ordered_json result;
        result["written"] = std::move(list);
        printJson(result);
    });
    if (code != Success || reason.isEmpty())
        return code;

    const QString program = windowProgram();
    if (!QProcess::startDetached(program, {archive})) {
        QTextStream(stderr) << "tessalune-cli: cannot start " << program << '\n';
        return OtherError;
    }
    nlohmann::ordered_json result;
    result["window"] = reason.toStdString();
    printJson(result);
    return Success;
}

} // namespace cli
