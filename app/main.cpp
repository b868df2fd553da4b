// TESSALUNE Archive: the window. Exactly one command-line argument is an archive to open at
// start; none or several open nothing. The desktop's extract actions come as a switch before
// the archive (--extract-here, --extract-to-folder) when they need the window's questions.

#include "app/archive_app_state.h"
#include "app/main_window.h"
#include "app/qml_dialog_host.h"
#include "app/stop_requests.h"
#include "platform/desktop.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace tessalune;

namespace {

// TESSALUNE_SNAPSHOT=FILE.png saves one picture of the window once the start-up archive is
// shown (or after 20 s) and quits: how the start command is checked on a machine without a
// screen of its own.
void arrangeSnapshot(QQuickWindow *window, ArchiveAppState *state, const QString &file)
{
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto *poll = new QTimer(window);
    poll->setInterval(250);
    QObject::connect(poll, &QTimer::timeout, window, [=] {
        const bool settled = state->browse()->hasArchive() && !state->jobs()->busy() && clock->elapsed() > 1500;
        if (!settled && clock->elapsed() < 20000)
            return;
        poll->stop();
        // One more moment for the page switch to be drawn.
        QTimer::singleShot(500, window, [window, file] {
            const bool saved = window->grabWindow().save(file);
            std::fprintf(stderr, "%s %s\n", saved ? "snapshot saved:" : "snapshot failed:", qPrintable(file));
            QCoreApplication::exit(saved ? 0 : 1);
        });
    });
    poll->start();
}

} // namespace

int main(int argc, char **argv)
{
    // Icons are drawn as vector shapes; multisampling gives them smooth edges.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSamples(4);
    QSurfaceFormat::setDefaultFormat(format);

    platform::preferPortalDialogs();

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("TESSALUNE Archive"));
    QGuiApplication::setOrganizationName(QStringLiteral("TESSALUNE"));
    // Docks and task switchers match the window to its launcher by the desktop file's name
    // (the Wayland app id; StartupWMClass in the entry does it for X11), and show its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("net.tessalune.Archive"));
    QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("net.tessalune.Archive"),
                                                    QIcon(QStringLiteral(":/net.tessalune.Archive.svg"))));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    const StartRequest start = startRequestFromArguments(QGuiApplication::arguments());

    // The engine is made first so it is destroyed last: objects the QML layer has seen must go
    // while it still exists (it frees its bookkeeping of them when it is destroyed).
    QQmlEngine engine;
    QObject::connect(&engine, &QQmlEngine::quit, &app, &QGuiApplication::quit);
    QmlDialogHost dialogs;
    ArchiveAppState state(&dialogs);

    QString error;
    std::unique_ptr<QQuickWindow> window(mainwindow::create(engine, state, &dialogs, &error));
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    state.setDesktopAction(start.action);
    state.startUp(start.path.value_or(QString()));
    window->show();

    const QString snapshot = qEnvironmentVariable("TESSALUNE_SNAPSHOT");
    if (!snapshot.isEmpty())
        arrangeSnapshot(window.get(), &state, snapshot);

    // A terminate request or Ctrl+C ends the program the way closing the window does: the job
    // is cancelled and cleaned up first, instead of leaving its engine and staging folder behind.
    StopRequests stopRequests(state.jobs());
    QObject::connect(&stopRequests, &StopRequests::quitRequested, &app, [] { QCoreApplication::exit(0); });

    const int code = app.exec();
    stopRequests.absorbFromNow();
    // The window goes first: its bindings must not read a state that is being torn down.
    window.reset();
    state.dispose();
    return stopRequests.received() ? stopRequests.exitCode() : code;
}
