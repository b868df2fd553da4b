// The "startup" case: the fixed cost of one CLI run. `tessalune-cli inspect` of a ZIP holding
// one small file against the raw `7zz l -slt -ba` it runs inside, so the difference of the
// medians is what our process adds around the engine: loading, start-up, the journal of
// temporary folders, the route, parsing and printing.

#include "bench/bench_cases.h"
#include "bench/bench_zip.h"

#include <QDir>

#include <algorithm>

#include <cstdio>

namespace {

int run(const bench::BenchContext &context)
{
    const QString archive = QDir(context.workDirectory).filePath(QStringLiteral("tiny.zip"));
    if (!bench::writeStoredZip(archive, {QByteArrayLiteral("note.txt")}, [](int) { return QByteArray("hello\n"); })) {
        std::printf("startup: cannot write %s\n", qPrintable(archive));
        return 1;
    }
    // Milliseconds apart: many runs, so the medians mean something.
    bench::BenchContext many = context;
    many.runs = std::max(context.runs, 5) * 6;
    const QString binary = context.binDirectory + QStringLiteral("/7zz");
    const QString cli = context.binDirectory + QStringLiteral("/tessalune-cli");
    return bench::compare(QStringLiteral("startup"), many, {{binary, "l", "-slt", "-ba", archive}, {}},
                          {{cli, "inspect", archive}, {}});
}

const bench::Registration registration{"startup", "fixed cost of one CLI run: inspect of a one-file ZIP vs 7zz l",
                                       &run};

} // namespace
