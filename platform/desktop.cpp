#include "platform/desktop.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QLibraryInfo>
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

void preferPortalDialogs()
{
#ifndef Q_OS_WIN
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORMTHEME") || !qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        return;
    // Qt's portal theme sends every file dialog to the portal, even where none answers; so it
    // is chosen only where the session bus can start the portal.
    const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath)
                           + QStringLiteral("/platformthemes/libqxdgdesktopportal.so");
    if (!QFileInfo::exists(plugin))
        return;
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QFileInfo::exists(dir + QStringLiteral("/dbus-1/services/org.freedesktop.portal.Desktop.service"))) {
            qputenv("QT_QPA_PLATFORMTHEME", "xdgdesktopportal");
            return;
        }
    }
#endif
}

} // namespace platform
