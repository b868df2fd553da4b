// tessalune-cli add ARCHIVE PATH... [--into FOLDER] [--policy replace|skip|keepBoth] [--password-stdin]
// tessalune-cli delete ARCHIVE ENTRY... [--password-stdin]
// tessalune-cli rename ARCHIVE OLD NEW [--password-stdin]
// tessalune-cli mkdir ARCHIVE FOLDER [--password-stdin]
// Each changes the archive through a checked copy and prints
// {"archive", "changed", "added", "skipped", "removed"}.

#include "cli/cli_support.h"
#include "cli/commands.h"

#include "engine/archive_core.h"

#include <QFileInfo>

#include <optional>

using namespace tessalune;

namespace cli {

namespace {

// Turns the words of the add, delete, rename and mkdir commands into one edit of an archive. Each
// command function parses its words, answers a usage error itself, and otherwise hands runChange a
// callback that starts the engine operation. runChange builds the target, reading the password
// first if asked, awaits the callback's task on a fresh ArchiveCore inside execute, and prints the
// outcome as JSON. The command returns the exit code of execute.
nlohmann::ordered_json namesToJson(const QStringList &names)
{
    // Starts as an explicit array because a default-constructed json value is null: an empty list
    // must print as [], not null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const QString &name : names)
        list.push_back(name.toStdString());
    return list;
}

void printOutcome(const QString &archive, const EditOutcome &outcome)
{
    nlohmann::ordered_json result;
    result["archive"] = QFileInfo(archive).absoluteFilePath().toStdString();
    result["changed"] = outcome.changed;
    result["added"] = namesToJson(outcome.added);
    result["skipped"] = namesToJson(outcome.skipped);
    result["removed"] = namesToJson(outcome.removed);
    printJson(result);
}

// The target with the password read from standard input when asked for (an empty line: none).
EditTarget targetOf(const Arguments &arguments)
{
    EditTarget target{.archive = arguments.positional.at(0)};
    if (arguments.has(QStringLiteral("--password-stdin"))) {
        const QString typed = readPasswordFromStdin();
        if (!typed.isEmpty())
            target.password = typed;
    }
    target.onProgress = terminalProgress();
    return target;
}

// Runs one change of the archive and prints what it did.
int runChange(const Arguments &arguments,
              const std::function<QCoro::Task<EditOutcome>(ArchiveCore &, EditTarget)> &change)
{
    // Kept const and passed on as a copy: the callbacks move from their own EditTarget, while the
    // archive path here is still needed for printing afterwards.
    const EditTarget target = targetOf(arguments);
    return execute(arguments.language(), [&]() -> QCoro::Task<void> {
        ArchiveCore core;
        const CancelOnInterrupt cancelOnInterrupt(core);
        // Named, since g++ 12 may destroy a temporary of a co_await expression twice; the move
        // below is needed because a task cannot be copied.
        QCoro::Task<EditOutcome> task = change(core, target);
        const EditOutcome outcome = co_await std::move(task);
        printOutcome(target.archive, outcome);
    });
}

// targetOf spells the same switch out for itself. If the two texts differ, parsing accepts the
// switch but the password is not read.
const QString kPasswordStdin = QStringLiteral("--password-stdin");

} // namespace

int runAdd(const QStringList &words)
{
    Arguments arguments;
    ConflictPolicy policy = ConflictPolicy::keepBoth;
    try {
        arguments = parseArguments(words, {QStringLiteral("--into"), QStringLiteral("--policy")}, {kPasswordStdin}, -2);
        if (arguments.has(QStringLiteral("--policy"))) {
            const std::optional<ConflictPolicy> chosen = policyFromName(arguments.value(QStringLiteral("--policy")));
            // A policy that extract accepts can still be wrong here: newer is refused like an
            // unknown name, so --policy newer ends as a usage failure. The test for no value comes
            // first because the dereferences after it need one.
            if (!chosen || *chosen == ConflictPolicy::newer || *chosen == ConflictPolicy::ask)
                throw UsageError(("unknown policy " + arguments.value(QStringLiteral("--policy"))
                                  + "; use replace, skip or keepBoth")
                                     .toStdString());
            policy = *chosen;
        }
    } catch (const UsageError &error) {
        return usageFailure(error);
    }
    const QStringList sources = arguments.positional.mid(1);
    const QString into = arguments.value(QStringLiteral("--into"));
    // The locals are captured by reference, which holds because runChange returns only after
    // execute has finished with the callback.
    return runChange(arguments, [&](ArchiveCore &core, EditTarget target) {
        return core.add(std::move(target), sources, into, policy);
    });
}

int runDelete(const QStringList &words)
{
    Arguments arguments;
    try {
        arguments = parseArguments(words, {}, {kPasswordStdin}, -2);
    } catch (const UsageError &error) {
        return usageFailure(error);
    }
    const QStringList entries = arguments.positional.mid(1);
    return runChange(arguments,
                     [&](ArchiveCore &core, EditTarget target) { return core.remove(std::move(target), entries); });
}

int runRename(const QStringList &words)
{
    Arguments arguments;
    try {
        // Three words are required because the callback indexes positions 1 and 2: with a.zip
        // old.txt new.txt, old.txt is renamed to new.txt.
        arguments = parseArguments(words, {}, {kPasswordStdin}, 3);
    } catch (const UsageError &error) {
        return usageFailure(error);
    }
    return runChange(arguments, [&](ArchiveCore &core, EditTarget target) {
        return core.rename(std::move(target), arguments.positional.at(1), arguments.positional.at(2));
    });
}

int runMkdir(const QStringList &words)
{
    Arguments arguments;
    try {
        arguments = parseArguments(words, {}, {kPasswordStdin}, 2);
    } catch (const UsageError &error) {
        return usageFailure(error);
    }
    return runChange(arguments, [&](ArchiveCore &core, EditTarget target) {
        return core.makeFolder(std::move(target), arguments.positional.at(1));
    });
}

} // namespace cli
