#include "app/main_window.h"

#include "app/archive_app_state.h"
#include "app/toolkit_texts.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <memory>

namespace tessalune::mainwindow {

namespace {
// Where the resources of every QML module of the program live (Qt's own place for them from
// 6.5 on; 6.4 does not look there by itself).
const QString moduleImportPath = QStringLiteral("qrc:/qt/qml");
} // namespace

QString mainQmlUrl()
{
    return moduleImportPath + QStringLiteral("/Tessalune/Archive/Main.qml");
}

QQuickWindow *create(QQmlEngine &engine, ArchiveAppState &state, QObject *dialogHost, QString *error)
{
    if (!engine.importPathList().contains(moduleImportPath))
        engine.addImportPath(moduleImportPath);
    QQmlComponent component(&engine, QUrl(mainQmlUrl()));
    // Qt 6.4 crashes when a component that failed to load is asked for an object.
    if (!component.isReady()) {
        if (error)
            *error = component.errorString();
        return nullptr;
    }
    QObject *root = component.createWithInitialProperties({
        {QStringLiteral("appState"), QVariant::fromValue<QObject *>(&state)},
        {QStringLiteral("dialogHost"), QVariant::fromValue<QObject *>(dialogHost)},
    });
    auto *window = qobject_cast<QQuickWindow *>(root);
    if (!window) {
        if (error)
            *error = component.errorString();
        delete root;
        return nullptr;
    }
    // Qt's own dialogs speak the window's language.
    new ToolkitTexts(state, engine, window);
    // The command-line archive waits for the first frame, so the user sees the window (and
    // the progress row) while it is listed. frameSwapped comes from the render thread.
    auto connection = std::make_shared<QMetaObject::Connection>();
    QPointer<ArchiveAppState> target(&state);
    *connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, &state,
        [connection, target] {
            QObject::disconnect(*connection);
            if (target)
                target->firstFrameShown();
        },
        Qt::QueuedConnection);
    return window;
}

} // namespace tessalune::mainwindow
