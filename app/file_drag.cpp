#include "app/file_drag.h"

#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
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
        QPointer<QDrag> drag = new QDrag(window);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction, Qt::CopyAction);
        if (drag)
            drag->deleteLater();
    });
}

} // namespace tessalune::file_drag
