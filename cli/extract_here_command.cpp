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

#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

#include <cstdio>
#include <optional>

using namespace tessalune;

namespace cli {

namespace {

// Why the window takes over, as printed in {"window": ...}: whatever it would ask about first.
QString handOverReason(const ArchiveScan &scan)
{
    const extraction_plan::Gate gate = extraction_plan::gateFor(scan, {});
    if (gate.blocked)
        return QStringLiteral("unsafe");
    if (gate.needsConsent)
        return QStringLiteral("consent");
    if (gate.encrypted)
        return QStringLiteral("password");
    return QString();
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
        // Named, not a temporary of the co_await expression (g++ 12 may destroy those twice).
        const std::optional<QString> noPassword;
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

        // The window's default policy: nothing already there is overwritten. Named before the
        // co_await (g++ 12, engine/support/async.h).
        const ExtractionRequest request{.archivePath = archive,
                                        .destinationRoot = extraction_plan::extractionDirectory(archive, std::nullopt),
                                        .scan = *scan,
                                        .policy = ConflictPolicy::keepBoth,
                                        .outputFolder = toFolder ? OutputFolder::named : OutputFolder::automatic,
                                        .onProgress = terminalProgress()};
        const QStringList written = co_await core.extract(request);
        printWritten(written);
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
