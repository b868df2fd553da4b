// window: the window as a user meets it. A child builds the window exactly as the application
// does (same style, same views, same root state) on Qt's offscreen platform, shows it, and says
// when its first frame is out; with an archive it opens it as the command line does and says
// when its rows are on screen (the first frame drawn after the rows model filled). The parent
// times both from the moment it started the child, so loading the program counts too. While
// the archive opens, a 10 ms timer on the UI thread records the longest wait between its ticks:
// the longest the window could not have answered the user.
//
// Lines: "window first_frame median X s", and per archive "window NAME rows median X s,
// worst_ui_gap Y ms". No raw command to set against.

#include "app/archive_app_state.h"
#include "app/main_window.h"
#include "bench/bench_cases.h"
#include "bench/bench_zip.h"
#include "bench/no_dialogs.h"
#include "pages/browse_model.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace tessalune;

namespace {

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

namespace bench {

int windowFrames(int argc, char **argv, const QString &archive)
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSamples(4);
    QSurfaceFormat::setDefaultFormat(format);
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlEngine engine;
    bench::NoDialogs dialogs;
    ArchiveAppState state(&dialogs, QCoreApplication::applicationDirPath());
    QString error;
    std::unique_ptr<QQuickWindow> window(mainwindow::create(engine, state, nullptr, &error));
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    state.startUp(archive);
    window->resize(1100, 720);
    window->show();

    QElapsedTimer sinceTick;
    qint64 worstGapMs = 0;
    QTimer ticks;
    ticks.setInterval(10);
    QObject::connect(&ticks, &QTimer::timeout, &app, [&] { worstGapMs = std::max(worstGapMs, sinceTick.restart()); });

    bool firstFrame = false;
    bool rowsFilled = false;
    BrowseModel &rows = *state.browse()->rows();
    const auto rowsReady = [&] { return state.browse()->hasArchive() && rows.rowCount() > 0; };
    QObject::connect(
        window.get(), &QQuickWindow::frameSwapped, &app,
        [&] {
            if (!firstFrame) {
                firstFrame = true;
                say("first-frame");
                if (archive.isEmpty()) {
                    QCoreApplication::exit(0);
                    return;
                }
                sinceTick.start();
                ticks.start();
            }
            if (!archive.isEmpty() && rowsFilled) {
                worstGapMs = std::max(worstGapMs, sinceTick.elapsed());
                std::printf("rows-on-screen %d worst-gap-ms %lld\n", rows.rowCount(),
                            static_cast<long long>(worstGapMs));
                std::fflush(stdout);
                QCoreApplication::exit(0);
            }
        },
        Qt::QueuedConnection);
    // The frame that counts is one drawn after the rows are there: ask for one once they are.
    const auto checkRows = [&] {
        if (!rowsFilled && rowsReady()) {
            rowsFilled = true;
            window->update();
        }
    };
    QObject::connect(&rows, &BrowseModel::countChanged, &app, checkRows);
    QObject::connect(state.browse(), &BrowseState::hasArchiveChanged, &app, checkRows);
    // Give up after two minutes rather than hang the benchmark.
    QTimer::singleShot(120000, &app, [] {
        say("timeout");
        QCoreApplication::exit(1);
    });
    const int code = app.exec();
    window.reset();
    state.dispose();
    return code;
}

namespace {

struct FrameTimes {
    double firstFrameSeconds = -1;
    double rowsSeconds = -1;
    long long worstGapMs = -1;
};

// Starts the child and times the lines it prints from the moment it was started.
FrameTimes timeWindow(const BenchContext &context, const QString &archive)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{QStringLiteral("--window-frames")};
    if (!archive.isEmpty())
        arguments << archive;
    FrameTimes times;
    QElapsedTimer clock;
    clock.start();
    child.start(context.binDirectory + QStringLiteral("/tessalune-bench"), arguments);
    while (child.state() != QProcess::NotRunning || child.canReadLine()) {
        if (!child.canReadLine() && !child.waitForReadyRead(130000))
            break;
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            const double seconds = double(clock.nsecsElapsed()) / 1e9;
            if (line == "first-frame") {
                times.firstFrameSeconds = seconds;
            } else if (line.startsWith("rows-on-screen")) {
                times.rowsSeconds = seconds;
                times.worstGapMs = line.split(' ').value(3).toLongLong();
            }
        }
    }
    child.waitForFinished(30000);
    return times;
}

int run(const BenchContext &context)
{
    QList<double> firstFrames;
    for (int i = 0; i <= context.runs; ++i) {
        const FrameTimes times = timeWindow(context, QString());
        if (times.firstFrameSeconds < 0) {
            std::printf("window: no first frame\n");
            return 1;
        }
        if (i > 0) // the first run warms the caches
            firstFrames.append(times.firstFrameSeconds);
    }
    std::printf("window first_frame median %.3f s\n", median(firstFrames));

    QList<QByteArray> names;
    names.reserve(100000);
    for (int i = 0; i < 100000; ++i)
        names.append("folder" + QByteArray::number(i / 1000).rightJustified(3, '0') + "/document-"
                     + QByteArray::number(i).rightJustified(6, '0') + ".txt");
    const QString archive100k = QDir(context.workDirectory).filePath(QStringLiteral("many.zip"));
    if (!writeStoredZip(archive100k, names, [](int i) { return QByteArray::number(i) + '\n'; })) {
        std::printf("window: cannot write %s\n", qPrintable(archive100k));
        return 1;
    }
    const QString archive1m = millionEntryZip();
    const QList<std::pair<const char *, QString>> archives{{"100k", archive100k}, {"1m", archive1m}};
    for (const auto &[label, archive] : archives) {
        if (archive.isEmpty()) {
            std::printf("window %s: no archive\n", label);
            return 1;
        }
        QList<double> rowTimes;
        long long worstGap = 0;
        const int runs = label == QByteArrayView("1m") ? std::min(context.runs, 3) : context.runs;
        for (int i = 0; i < runs; ++i) {
            const FrameTimes times = timeWindow(context, archive);
            if (times.rowsSeconds < 0) {
                std::printf("window %s: no rows on screen\n", label);
                return 1;
            }
            rowTimes.append(times.rowsSeconds);
            worstGap = std::max(worstGap, times.worstGapMs);
        }
        std::printf("window %s rows median %.3f s, worst_ui_gap %lld ms\n", label, median(rowTimes), worstGap);
    }
    return 0;
}

const Registration registration{"window", "the window: start to first frame, open to rows on screen (100k, 1m)", &run};

} // namespace

} // namespace bench
