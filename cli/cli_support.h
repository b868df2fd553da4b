#pragma once
// Helpers shared by the sub-commands of tessalune-cli: argument parsing, the password from
// standard input, scans as JSON, progress on a terminal, and the one place where the ending
// of a command becomes its exit code.

#include "cli/commands.h"
#include "engine/archive_types.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMetaObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <stdexcept>

namespace tessalune {
class ArchiveCore;
}

namespace cli {

// Bad usage: the command prints the message and the usage text and exits with 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Arguments {
    QStringList positional;
    QHash<QString, QString> values;       // "--encoding" -> "utf8" (the last one given)
    QHash<QString, QStringList> repeated; // every value of an option, in the order given
    QSet<QString> flags;                  // "--password-stdin"

    QString value(const QString &option, const QString &fallback = QString()) const
    {
        return values.value(option, fallback);
    }
    // Every value given for `option` ("--selection a --selection b"); empty when none.
    QStringList all(const QString &option) const { return repeated.value(option); }
    bool has(const QString &option) const { return values.contains(option) || flags.contains(option); }
    // The --lang value when given, else empty (English failures).
    QString language() const { return value(QStringLiteral("--lang")); }
};

// Splits the words after the command name. `valueOptions` take the next word as their value,
// `flagOptions` stand alone; "--lang" is accepted by every command and must be one of the
// application's language codes. Anything else, or a positional count other than
// `positionalCount` (a negative count -N: at least N), throws UsageError.
Arguments parseArguments(const QStringList &words, const QStringList &valueOptions, const QStringList &flagOptions,
                         qsizetype positionalCount);

// The password given with --password-stdin: standard input up to the first line break.
QString readPasswordFromStdin();

// `text` as it may reach a terminal: its line breaks kept, every other control character
// removed (a tab becomes a space). For anything that came from an engine or an archive.
QString terminalText(const QString &text);

nlohmann::ordered_json entryToJson(const tessalune::ArchiveEntry &entry);
// entries, risks, packedBytes, unpackedBytes, encoding, unsafe, requiresConsent.
nlohmann::ordered_json scanToJson(const tessalune::ArchiveScan &scan);
// Writes one JSON value and a line feed to standard output.
void printJson(const nlohmann::ordered_json &value);
// Prints {"written":[paths]}, the answer of an extraction.
void printWritten(const QStringList &written);
// Writes scanToJson(scan) like printJson, without building the whole tree at once.
void printScanJson(const tessalune::ArchiveScan &scan);

// A progress bar on standard error while standard error is a terminal; otherwise no callback.
tessalune::ProgressCallback terminalProgress();

// While it lives, Ctrl+C or a terminate request cancels `core`'s running work; the command's
// own clean-up still runs, and execute() then exits with 130 or 143.
class CancelOnInterrupt {
public:
    explicit CancelOnInterrupt(tessalune::ArchiveCore &core);
    ~CancelOnInterrupt();
    CancelOnInterrupt(const CancelOnInterrupt &) = delete;
    CancelOnInterrupt &operator=(const CancelOnInterrupt &) = delete;

private:
    QMetaObject::Connection m_connection;
};

// Between the steps of a command: ends it as cancelled once an interrupt has arrived, so a
// request that came while no engine ran is not lost.
void throwIfInterrupted();

// Runs `body` to its end on an event loop and maps how it ended to the exit code:
// 0 success; 1 ArchiveFailure, its English message (or its text in `language`) on standard
// error; 2 UsageError; 3 any other error; 130 or 143 when Ctrl+C or a terminate request
// stopped it (after the work was cancelled and cleaned up). Work that finished all the same
// ends with 0, whenever the request came.
int execute(const QString &language, const std::function<QCoro::Task<void>()> &body);

// Prints a usage error and the usage text; returns ExitCode::Usage.
int usageFailure(const UsageError &error);

} // namespace cli
