#pragma once
// Helpers shared by the sub-commands of tessalune-cli: argument parsing, the password from
// standard input, scans as JSON, progress on a terminal, and the one place where the ending
// of a command becomes its exit code.

#include "cli/commands.h"
#include "engine/archive_types.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <stdexcept>

namespace cli {

// Bad usage: the command prints the message and the usage text and exits with 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Arguments {
    QStringList positional;
    QHash<QString, QString> values;   // "--encoding" -> "utf8"
    QSet<QString> flags;              // "--password-stdin"

    QString value(const QString &option, const QString &fallback = QString()) const { return values.value(option, fallback); }
    bool has(const QString &option) const { return values.contains(option) || flags.contains(option); }
    // The --lang value when given, else empty (English failures).
    QString language() const { return value(QStringLiteral("--lang")); }
};

// Splits the words after the command name. `valueOptions` take the next word as their value,
// `flagOptions` stand alone; "--lang" is accepted by every command and must be one of the
// application's language codes. Anything else, or a positional count other than
// `positionalCount`, throws UsageError.
Arguments parseArguments(const QStringList &words, const QStringList &valueOptions, const QStringList &flagOptions,
                         qsizetype positionalCount);

// The password given with --password-stdin: standard input up to the first line break.
QString readPasswordFromStdin();

nlohmann::ordered_json entryToJson(const ArchiveEntry &entry);
// entries, risks, packedBytes, unpackedBytes, encoding, unsafe, requiresConsent.
nlohmann::ordered_json scanToJson(const ArchiveScan &scan);
// Writes one JSON value and a line feed to standard output.
void printJson(const nlohmann::ordered_json &value);
// Writes scanToJson(scan) like printJson, without building the whole tree at once.
void printScanJson(const ArchiveScan &scan);

// A progress bar on standard error while standard error is a terminal; otherwise no callback.
ProgressCallback terminalProgress();

// Runs `body` to its end on an event loop and maps how it ended to the exit code:
// 0 success; 1 ArchiveFailure, its English message (or its text in `language`) on standard
// error; 2 UsageError; 3 any other error.
int execute(const QString &language, const std::function<QCoro::Task<void>()> &body);

// Prints a usage error and the usage text; returns ExitCode::Usage.
int usageFailure(const UsageError &error);

} // namespace cli
