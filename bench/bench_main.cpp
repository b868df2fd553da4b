// tessalune-bench [--runs N] [CASE...]: runs the named cases, or all of them.
// Run by hand on an otherwise idle machine; the figures mean little under load.

#include "bench/bench_cases.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

// Exit codes: 0 when the chosen cases all succeed, 1 when at least one fails, 2 for an unknown
// case name, 3 when no work folder can be made. The two child modes return their own codes.
int main(int argc, char **argv)
{
    // The window case's child needs a GUI application of its own, so it is told apart first.
    if (argc >= 2 && argc <= 3 && qstrcmp(argv[1], "--window-frames") == 0)
        return bench::windowFrames(argc, argv, argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString());
    // Qt allows one application object per process, and windowFrames() makes its own, so this one
    // must not exist before that branch.
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    bench::BenchContext context;
    context.binDirectory = QCoreApplication::applicationDirPath();

    if (arguments.size() == 2 && arguments.first() == QLatin1String("--open-in-window"))
        return bench::openInWindow(arguments.at(1), context.binDirectory);

    QStringList selected;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &word = arguments.at(i);
        // "--runs 0" and "--runs abc" both give one run, since toInt() yields 0 for text that is
        // not a number. A "--runs" with nothing after it is taken as a case name and rejected
        // below.
        if (word == QLatin1String("--runs") && i + 1 < arguments.size()) {
            context.runs = qMax(1, arguments.at(++i).toInt());
        } else if (word == QLatin1String("--list") || word == QLatin1String("--help")) {
            std::printf("usage: tessalune-bench [--runs N] [CASE...]\ncases:\n");
            for (const bench::BenchCase &c : bench::registeredCases())
                std::printf("  %-10s %s\n", qPrintable(c.name), qPrintable(c.description));
            return 0;
        } else {
            selected << word;
        }
    }
    // Names are checked before anything runs, so a typo in the last one does not cost a long
    // benchmark first.
    for (const QString &name : selected) {
        const auto &cases = bench::registeredCases();
        if (std::none_of(cases.begin(), cases.end(), [&](const bench::BenchCase &c) { return c.name == name; })) {
            std::fprintf(stderr, "tessalune-bench: unknown case %s (try --list)\n", qPrintable(name));
            return 2;
        }
    }

    int failures = 0;
    // Cases run in the order of the registry, not of the command line, and a name given twice runs
    // once.
    for (const bench::BenchCase &benchCase : bench::registeredCases()) {
        if (!selected.isEmpty() && !selected.contains(benchCase.name))
            continue;
        // Lives for one pass of the loop: the folder and the archives in it are deleted before the
        // next case starts.
        QTemporaryDir work(QDir::tempPath() + QStringLiteral("/tessalune-bench-XXXXXX"));
        if (!work.isValid()) {
            std::fprintf(stderr, "tessalune-bench: cannot create a temporary folder\n");
            return 3;
        }
        context.workDirectory = work.path();
        std::printf("== %s: %s\n", qPrintable(benchCase.name), qPrintable(benchCase.description));
        std::fflush(stdout);
        if (benchCase.run(context) != 0)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
