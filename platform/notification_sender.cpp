#include "platform/notification_sender.h"

#include "platform/loaded_library.h"
#include "platform/platform.h"

#include <QDir>
#include <QProcess>

namespace platform {

bool openFolderFromConsole(const QString &folder)
{
#ifdef Q_OS_WIN
    return QProcess::startDetached(QStringLiteral("explorer.exe"), {QDir::toNativeSeparators(folder)});
#else
    return QProcess::startDetached(QStringLiteral("xdg-open"), {folder});
#endif
}

std::unique_ptr<NotificationSender> loadNotificationSender()
{
#ifdef Q_OS_WIN
    return nullptr;
#else
    // Beside the executable in the build folder; in the installed layout, in the program's own
    // folder of the library tree.
    const QDir here(applicationDirectory());
    static const LoadedLibrary module = LoadedLibrary::open(
        {here.filePath(QStringLiteral("tessalune-notifier.so")),
         QDir::cleanPath(here.filePath(QStringLiteral(TESSALUNE_INSTALLED_MODULE_DIR "/tessalune-notifier.so")))});
    const auto make = reinterpret_cast<MakeNotificationSender>(module.symbol(kNotificationSenderEntry));
    if (!make)
        return nullptr;
    return std::unique_ptr<NotificationSender>(make());
#endif
}

} // namespace platform
