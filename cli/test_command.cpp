// tessalune-cli test ARCHIVE [--password-stdin] [--lang CODE]
// Checks the archive's integrity and prints what the engine reported.

#include "cli/cli_support.h"
#include "cli/commands.h"

#include "engine/archive_core.h"

#include <QTextStream>

#include <cstdio>
#include <optional>

using namespace tessalune;

namespace cli {

int runTest(const QStringList &words)
{
    Arguments arguments;
    try {
        arguments = parseArguments(words, {}, {QStringLiteral("--password-stdin")}, 1);
    } catch (const UsageError &error) {
        return usageFailure(error);
    }

    std::optional<QString> password;
    if (arguments.has(QStringLiteral("--password-stdin")))
        password = readPasswordFromStdin();

    return execute(arguments.language(), [&]() -> QCoro::Task<void> {
        ArchiveCore core;
        const CancelOnInterrupt cancelOnInterrupt(core);
        // The engine's report holds the archive's comment verbatim.
        const QString report = terminalText(co_await core.test(arguments.positional.first(), password));
        QTextStream out(stdout);
        out << report;
        if (!report.endsWith(QLatin1Char('\n')))
            out << '\n';
    });
}

} // namespace cli
