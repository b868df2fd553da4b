// tessalune-cli create SOURCE OUTPUT --format zip|7z|tar|tar.gz|tar.xz|tar.zst
//                      [--preset fastest|balanced|smallest|longterm] [--password-stdin] [--lang CODE]
// Packs one folder or file into a new archive; an existing output is never replaced.

#include "cli/cli_support.h"
#include "cli/commands.h"

#include "engine/archive_core.h"

#include <optional>

using namespace tessalune;

namespace cli {

int runCreate(const QStringList &words)
{
    Arguments arguments;
    try {
        arguments = parseArguments(words, {QStringLiteral("--format"), QStringLiteral("--preset")},
                                   {QStringLiteral("--password-stdin")}, 2);
        if (!arguments.values.contains(QStringLiteral("--format")))
            throw UsageError("option --format is required");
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

    return execute(arguments.language(), [&]() -> QCoro::Task<void> {
        ArchiveCore core;
        const CancelOnInterrupt cancelOnInterrupt(core);
        co_await core.create(arguments.positional.at(0), arguments.positional.at(1),
                             arguments.value(QStringLiteral("--format")), terminalProgress(), password,
                             arguments.value(QStringLiteral("--preset"), QStringLiteral("balanced")));
    });
}

} // namespace cli
