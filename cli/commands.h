#pragma once
// The sub-commands of tessalune-cli. Each takes the arguments after its own name and
// returns the process exit code: 0 success, 1 ArchiveFailure, 2 bad usage, 3 other error.

#include <QStringList>

namespace cli {

enum ExitCode { Success = 0, Failure = 1, Usage = 2, OtherError = 3 };

int runInspect(const QStringList &arguments);
int runExtract(const QStringList &arguments);
int runTest(const QStringList &arguments);
int runCreate(const QStringList &arguments);
// Changes to an archive that exists.
int runAdd(const QStringList &arguments);
int runDelete(const QStringList &arguments);
int runRename(const QStringList &arguments);
int runMkdir(const QStringList &arguments);
// The desktop's "Extract here" / "Extract to folder".
int runExtractHere(const QStringList &arguments);

// The usage text printed for bad usage.
QString usageText();

} // namespace cli
