// tessalune-cli extract ARCHIVE DEST [--selection PATH]... [--policy skip|replace|keepBoth|newer]
//                       [--encoding E] [--password-stdin] [--yes] [--lang CODE]
// Lists the archive, applies the safety decisions the window makes before an extraction, then
// extracts and prints {"written": [...]}.

#include "cli/cli_support.h"
#include "cli/commands.h"

#include "engine/archive_core.h"

#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace tessalune;

namespace cli {

namespace {

// The risks the window's consent dialog would name, as their value names.
QStringList consentRisks(const ArchiveScan &scan)
{
    QStringList names;
    for (ArchiveRisk risk : scan.risks.values()) {
        if (risk != ArchiveRisk::windowsName)
            names.append(riskValueName(risk));
    }
    return names;
}

// Whether the scan holds `selection` as an entry or as a folder of entries.
bool names(const ArchiveScan &scan, const QString &selection)
{
    const QString below = selection + QLatin1Char('/');
    return std::any_of(scan.entries.cbegin(), scan.entries.cend(), [&](const ArchiveEntry &entry) {
        return entry.path == selection || entry.path.startsWith(below);
    });
}

// Each selected path as the scan names it: given as `inspect` shows it ("\xE9" for a byte that
// is not UTF-8), it is read back into those bytes when the name as given is not in the archive.
QStringList selectionIn(const ArchiveScan &scan, const QStringList &selection)
{
    QStringList named;
    for (const QString &path : selection) {
        const QString raw = nameFromShown(path);
        named.append(!names(scan, path) && raw != path && names(scan, raw) ? raw : path);
    }
    return named;
}

} // namespace

int runExtract(const QStringList &words)
{
    Arguments arguments;
    ConflictPolicy policy = ConflictPolicy::keepBoth;
    try {
        arguments = parseArguments(
            words, {QStringLiteral("--selection"), QStringLiteral("--policy"), QStringLiteral("--encoding")},
            {QStringLiteral("--password-stdin"), QStringLiteral("--yes")}, 2);
        if (arguments.has(QStringLiteral("--policy"))) {
            const std::optional<ConflictPolicy> chosen = policyFromName(arguments.value(QStringLiteral("--policy")));
            // "ask" needs someone to answer: the window asks, a script cannot.
            if (chosen == ConflictPolicy::ask)
                throw UsageError("the policy ask needs the window to answer its questions; use skip, replace, "
                                 "keepBoth or newer");
            if (!chosen)
                throw UsageError(("unknown policy " + arguments.value(QStringLiteral("--policy"))
                                  + "; use skip, replace, keepBoth or newer")
                                     .toStdString());
            policy = *chosen;
        }
    } catch (const UsageError &error) {
        return usageFailure(error);
    }

    const QString archive = arguments.positional.at(0);
    const QString destination = QFileInfo(arguments.positional.at(1)).absoluteFilePath();
    const QString encoding = arguments.value(QStringLiteral("--encoding"), QStringLiteral("auto"));
    const QStringList selection = arguments.all(QStringLiteral("--selection"));
    std::optional<QString> password;
    if (arguments.has(QStringLiteral("--password-stdin")))
        password = readPasswordFromStdin();
    const bool consented = arguments.has(QStringLiteral("--yes"));

    bool refused = false;
    const int code = execute(arguments.language(), [&]() -> QCoro::Task<void> {
        ArchiveCore core;
        const CancelOnInterrupt cancelOnInterrupt(core);
        throwIfInterrupted();
        const ArchiveScan scan = co_await core.inspect(archive, encoding, password);
        throwIfInterrupted();
        const QStringList selected = selectionIn(scan, selection);

        // The window's safety decisions: an unsafe archive is never extracted whole; any other
        // risk needs the user's consent, which here is --yes.
        const extraction_plan::Gate gate = extraction_plan::gateFor(scan, selected);
        if (gate.blocked)
            throw ArchiveFailure(ArchiveFailure::Kind::unsafe, QStringLiteral("Unsafe archive path or link detected."));
        if (gate.needsConsent && !consented) {
            QTextStream(stderr) << "tessalune-cli: this archive needs consent before extraction (risks: "
                                << consentRisks(scan).join(QStringLiteral(", "))
                                << "). Run again with --yes to go ahead.\n";
            refused = true;
            co_return;
        }

        // Like the window, the password goes to the engine only when an entry is encrypted.
        // Named before the co_await (g++ 12, engine/support/async.h).
        const ExtractionRequest request{.archivePath = archive,
                                        .destinationRoot = destination,
                                        .scan = scan,
                                        .selection = selected,
                                        .policy = policy,
                                        .password = gate.encrypted ? password : std::nullopt,
                                        .encodingChoice = encoding,
                                        .onProgress = terminalProgress()};
        const QStringList written = co_await core.extract(request);
        printWritten(written);
    });
    if (code == Success && refused)
        return Failure;
    if (code == Success) {
        // Everything is written, placed and listed, and the staging folder is gone; the lists
        // of a large archive are freed by the system at once when the process ends.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    }
    return code;
}

} // namespace cli
