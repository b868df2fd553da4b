#include "app/file_drag.h"

#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWindow>

namespace tessalune::file_drag {

void start(QWindow *window, const QStringList &paths)
{
    if (!window || paths.isEmpty())
        return;
    // Not from inside the handler that reported the files ready: the drag's loop would run
    // beneath whatever called it.
    QTimer::singleShot(0, window, [window, paths] {
        if (!(QGuiApplication::mouseButtons() & Qt::LeftButton))
            return;
        QList<QUrl> urls;
        urls.reserve(paths.size());
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        auto *data = new QMimeData;
        data->setUrls(urls);
        // The toolkit owns the drag once it runs: the drop target asks for the addresses after
        // the drop, so it lives until the target says it has finished.
        auto *drag = new QDrag(window);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction, Qt::CopyAction);
    });
}

} // namespace tessalune::file_drag
