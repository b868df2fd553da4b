// tessalune-cli inspect ARCHIVE [--encoding E] [--password-stdin] [--lang CODE]
// Prints the scan of the archive as one JSON object.

#include "cli/cli_support.h"
#include "cli/commands.h"

#include "engine/archive_core.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace tessalune;

namespace cli {

int runInspect(const QStringList &words)
{
    Arguments arguments;
    try {
        arguments = parseArguments(words, {QStringLiteral("--encoding")}, {QStringLiteral("--password-stdin")}, 1);
    } catch (const UsageError &error) {
        return usageFailure(error);
    }

    std::optional<QString> password;
    if (arguments.has(QStringLiteral("--password-stdin")))
        password = readPasswordFromStdin();

    std::optional<ArchiveScan> scan;
    const int exitCode = execute(arguments.language(), [&]() -> QCoro::Task<void> {
        ArchiveCore core;
        const CancelOnInterrupt cancelOnInterrupt(core);
        scan = co_await core.inspect(arguments.positional.first(),
                                     arguments.value(QStringLiteral("--encoding"), QStringLiteral("auto")), password);
        printScanJson(*scan);
    });
    if (exitCode == Success) {
        // The output is complete and nothing is left on disk. A large scan is hundreds of
        // thousands of small allocations that the system takes back at once when the process
        // ends; freeing them one by one first would only delay the exit.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(exitCode);
    }
    return exitCode;
}

} // namespace cli
