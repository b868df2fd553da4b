// tessalune-cli extract-here ARCHIVE [--to-folder] [--lang CODE]
// The desktop's "Extract here" and "Extract to folder": a whole extraction with the window's
// defaults and no questions. The desktop gives it no terminal to ask on, so whatever the window
// would ask about first (an unsafe archive, risks that need consent, a password) or could not
// open goes to the window instead: it starts `tessalune-archive ARCHIVE` and exits 0.
//
// "Here" is the archive's own folder, with the engine's usual placement (several top-level
// names go into a folder named after the archive). "To folder" always puts the contents into
// that folder, even a single top-level name. Such a folder is always a new one: run twice, the
// action makes "name (2)" rather than merging into the first result.
//
// The window is started as `tessalune-archive --extract-here ARCHIVE` (or --extract-to-folder):
// it asks its question and then finishes the same extraction. A finished extraction is
// announced by a desktop notification with an "Open folder" button; the command waits for
// the button (at most a minute) so that the button still leads somewhere.
//
// Test hook: TESSALUNE_TEST_WINDOW_PROGRAM names the program started in place of the window,
// so tests can see the hand-over without starting a GUI.

#include "cli/cli_support.h"
#include "cli/commands.h"

#include "engine/archive_core.h"
#include "l10n/locale_store.h"
#include "l10n/words.h"
#include "platform/notification_sender.h"
#include "platform/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTextStream>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

using namespace tessalune;

namespace cli {

namespace {

// How long a shown notification keeps this command alive for its "Open folder" button.
constexpr std::chrono::milliseconds kNotificationWait{60000};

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

// The language of the notification: --lang, else the window's stored choice, else the
// system's locale.
QCoro::Task<QString> notificationLanguage(const Arguments &arguments)
{
    if (arguments.has(QStringLiteral("--lang")))
        co_return arguments.language();
    try {
        const LocaleStore store;
        const std::optional<QString> stored = co_await store.read();
        if (stored)
            co_return *stored;
    } catch (const std::exception &) {
        // No configuration folder: the system's locale decides.
    }
    co_return Words::detectLocale(QLocale::system().name());
}

QCoro::Task<void> announce(QString archive, QString folder, Arguments arguments)
{
    const Words words(co_await notificationLanguage(arguments));
    const std::unique_ptr<platform::NotificationSender> notifier = platform::loadNotificationSender();
    if (!notifier)
        co_return;
    std::function<void()> openFolder = [folder] { platform::openFolderFromConsole(folder); };
    const bool shown = co_await notifier->show(
        words.get(QStringLiteral("notifyDoneTitle")),
        words.get(QStringLiteral("notifyDoneText"))
            .arg(QFileInfo(archive).fileName(), QDir::toNativeSeparators(folder)),
        words.get(QStringLiteral("openFolder")), std::move(openFolder));
    if (shown)
        co_await notifier->settle(kNotificationWait);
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
        const QString destination = extraction_plan::extractionDirectory(archive, std::nullopt);
        const ExtractionRequest request{.archivePath = archive,
                                        .destinationRoot = destination,
                                        .scan = *scan,
                                        .policy = ConflictPolicy::keepBoth,
                                        .outputFolder = toFolder ? OutputFolder::named : OutputFolder::automatic,
                                        .newOutputFolder = true,
                                        .onProgress = terminalProgress()};
        const QStringList written = co_await core.extract(request);
        printWritten(written);
        const QString folder = extraction_plan::resultFolder(written, destination);
        co_await announce(archive, folder, arguments);
    });
    if (code != Success || reason.isEmpty())
        return code;

    const QString program = windowProgram();
    const QString action = toFolder ? QStringLiteral("--extract-to-folder") : QStringLiteral("--extract-here");
    if (!QProcess::startDetached(program, {action, archive})) {
        QTextStream(stderr) << "tessalune-cli: cannot start " << program << '\n';
        return OtherError;
    }
    nlohmann::ordered_json result;
    result["window"] = reason.toStdString();
    printJson(result);
    return Success;
}

} // namespace cli
