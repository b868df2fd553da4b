// The window's side of the large listings: `tessalune-bench --open-in-window ARCHIVE` opens the
// archive in the window's root state (headless, as the window drives it: listing, folder index,
// rows of the top folder) and prints how long that took. It runs as a child of the cases
// that call it, so the peak memory measured is that of an open window alone.

#include "app/archive_app_state.h"
#include "bench/bench_cases.h"
#include "bench/no_dialogs.h"
#include "pages/browse_model.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace tessalune;

namespace {

} // namespace

namespace bench {

int openInWindow(const QString &archive, const QString &binDirectory)
{
    // The root state keeps its preferences in a folder of its own, never in the real home.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    bench::NoDialogs dialogs;
    ArchiveAppState state(&dialogs, binDirectory);
    BrowseState &browse = *state.browse();
    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(browse.openFlow(archive));
    if (!browse.hasArchive()) {
        std::printf("the archive did not open: %s\n", qPrintable(state.jobs()->bannerText()));
        return 1;
    }
    std::printf("window: %lld entries, %d rows on top, open to rows in %lld ms\n",
                static_cast<long long>(browse.scan()->entries.size()), browse.rows()->rowCount(),
                static_cast<long long>(clock.elapsed()));
    std::fflush(stdout);
    return 0;
}

int measureWindowOpen(const QString &name, const BenchContext &context, const QString &archive)
{
    const QString self = context.binDirectory + QStringLiteral("/tessalune-bench");
    const Measurement window = measureThroughProbe({self, QStringLiteral("--open-in-window"), archive}, QString(),
                                                   QByteArray(), context.binDirectory);
    if (window.exitCode != 0) {
        std::printf("%s window: the open failed (exit %d)\n", qPrintable(name), window.exitCode);
        return 1;
    }
    std::printf("%s window: open to rows %.3f s, cpu %.3f s, peak RSS %.1f MiB\n", qPrintable(name), window.wallSeconds,
                window.cpuSeconds, window.peakRssKiB / 1024.0);
    return 0;
}

} // namespace bench
