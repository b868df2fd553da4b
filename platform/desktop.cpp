#include "platform/desktop.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QDir>
#include <QGuiApplication>
#include <QUrl>

#ifdef Q_OS_WIN
#include <windows.h>
#include <shellapi.h>
#else
#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QVariantMap>
#endif

namespace platform {

namespace {

#ifndef Q_OS_WIN
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kOpenUriInterface = QStringLiteral("org.freedesktop.portal.OpenURI");
// The portal answers at once with a request handle, the chooser's result comes later; a portal
// that says nothing for this long is taken as absent.
constexpr int kPortalReplyMs = 5000;

// Asks the portal to show its application chooser for the file. The portal's OpenURI method
// takes no local addresses: the file goes as an open descriptor, which also leaves no name to
// be resolved a second time. False when no portal took the request.
QCoro::Task<bool> offerPortalChooser(QString path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
        co_return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        co_return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kOpenUriInterface,
                                                       QStringLiteral("OpenFile"));
    const QVariantMap options{{QStringLiteral("ask"), true}};
    // The descriptor object holds a duplicate: the file may close once the message is built.
    call << QString() << QVariant::fromValue(QDBusUnixFileDescriptor(file.handle())) << options;
    file.close();
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, kPortalReplyMs));
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    co_return watcher.reply().type() == QDBusMessage::ReplyMessage;
}
#endif

} // namespace

QCoro::Task<bool> openLocalPathWithChooser(QString path, std::function<bool(const QString &)> fallback)
{
#ifdef Q_OS_WIN
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    const HINSTANCE result = ShellExecuteW(nullptr, L"openas", native.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    if (reinterpret_cast<INT_PTR>(result) > 32)
        co_return true;
#else
    const bool offered = co_await offerPortalChooser(path);
    if (offered)
        co_return true;
#endif
    const bool opened = fallback ? fallback(path) : false;
    co_return opened;
}

void copyText(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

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
