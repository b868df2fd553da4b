#include "platform/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QtGlobal>

namespace platform {

namespace {
const char *const kConfigurationUnavailable = "Application preferences directory is unavailable.";

// A variable counts only when it holds an absolute path; "null/..." is what some
// launchers leave behind when the variable was never resolved.
bool usableRoot(const QString &value)
{
    return !value.isEmpty() && !value.startsWith(QLatin1String("null/")) && QDir::isAbsolutePath(value);
}
} // namespace

QString applicationDirectory()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object (early start-up, some tests) fall back to /proc.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return self.exists() ? QFileInfo(self.symLinkTarget()).absolutePath() : QDir::currentPath();
}

QString sevenZipFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("7z.exe");
#else
    return QStringLiteral("7zz");
#endif
}

QString zstdFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("zstd.exe");
#else
    return QStringLiteral("zstd");
#endif
}

QString systemTarProgram()
{
#ifdef Q_OS_WIN
    return QStringLiteral("tar.exe");
#else
    return QStringLiteral("bsdtar");
#endif
}

QString configurationRoot()
{
#ifdef Q_OS_WIN
    const QString appData = qEnvironmentVariable("APPDATA");
    if (!usableRoot(appData))
        throw ConfigurationUnavailable(kConfigurationUnavailable);
    return QDir::toNativeSeparators(appData);
#else
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (usableRoot(xdg))
        return xdg;
    const QString home = qEnvironmentVariable("HOME");
    if (usableRoot(home))
        return home + QStringLiteral("/.config");
    throw ConfigurationUnavailable(kConfigurationUnavailable);
#endif
}

QString systemLocaleName()
{
    return QLocale::system().name();
}

QString joinPath(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return name;
    const QChar separator = QDir::separator();
    if (folder.endsWith(separator) || folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + separator + name;
}

} // namespace platform
