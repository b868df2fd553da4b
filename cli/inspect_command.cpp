// tessalune-cli inspect ARCHIVE [--encoding E] [--password-stdin] [--lang CODE]
// Prints the scan of the archive as one JSON object.

#include "cli/cli_support.h"
#include "cli/commands.h"

#include "engine/archive_core.h"

#include <optional>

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

    return execute(arguments.language(), [&]() -> QCoro::Task<void> {
        ArchiveCore core;
        const ArchiveScan scan = co_await core.inspect(arguments.positional.first(),
                                                       arguments.value(QStringLiteral("--encoding"), QStringLiteral("auto")),
                                                       password);
        printScanJson(scan);
    });
}

} // namespace cli
