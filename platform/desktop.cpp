#include "platform/desktop.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {

bool openLocalPath(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool openUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    return QDesktopServices::openUrl(parsed);
}

} // namespace platform
