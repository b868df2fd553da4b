#include "app/main_window.h"

#include "app/accessible_items.h"
#include "app/archive_app_state.h"
#include "app/file_drag.h"
#include "app/toolkit_texts.h"
#include "platform/appearance.h"

#include <QFont>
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
const QString kThemeWatcherName = QStringLiteral("themeWatcher");

// The window's font names the faces of the language's script after a Latin one; every control
// takes its family from the window's font.
void applyFonts(QQuickWindow *window, const QString &language)
{
    const QStringList families = platform::interfaceFontFamilies(language);
    if (families.isEmpty())
        return;
    QFont font = window->property("font").value<QFont>();
    font.setFamilies(families);
    window->setProperty("font", font);
}

void followColorScheme(QQuickWindow *window)
{
    auto *watcher = new platform::ColorSchemeWatcher(window);
    watcher->setObjectName(kThemeWatcherName);
    const auto apply = [window](platform::ColorScheme scheme) {
        window->setProperty("darkTheme", scheme != platform::ColorScheme::light);
    };
    QObject::connect(watcher, &platform::ColorSchemeWatcher::changed, window, apply);
    apply(watcher->scheme());
}
} // namespace

void setTheme(QQuickWindow *window, bool dark)
{
    delete window->findChild<platform::ColorSchemeWatcher *>(kThemeWatcherName, Qt::FindDirectChildrenOnly);
    window->setProperty("darkTheme", dark);
}

QString mainQmlUrl()
{
    return moduleImportPath + QStringLiteral("/Tessalune/Archive/Main.qml");
}

QQuickWindow *create(QQmlEngine &engine, ArchiveAppState &state, QObject *dialogHost, QString *error)
{
    installAccessibleItems();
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
    followColorScheme(window);
    applyFonts(window, state.language());
    QObject::connect(&state, &ArchiveAppState::languageChanged, window,
                     [window, target = &state] { applyFonts(window, target->language()); });

    // Rows dragged out of the browse page leave as the desktop's drag of their unpacked files.
    QObject::connect(state.browse(), &BrowseState::dragReady, window,
                     [window](const QStringList &paths) { file_drag::start(window, paths); });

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
