#include "platform/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QtGlobal>

#if defined(Q_OS_WIN)
#include <cstdio>
#include <io.h>
#include <windows.h>
#elif defined(Q_OS_LINUX)
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#else
#include <unistd.h>
#endif

#if !defined(Q_OS_WIN)
#include <ctime>
#endif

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

QString cacheRoot()
{
#ifdef Q_OS_WIN
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    return usableRoot(local) ? QDir::toNativeSeparators(local) : QString();
#else
    const QString xdg = qEnvironmentVariable("XDG_CACHE_HOME");
    if (usableRoot(xdg))
        return xdg;
    const QString home = qEnvironmentVariable("HOME");
    return usableRoot(home) ? home + QStringLiteral("/.cache") : QString();
#endif
}

void keepLocalTimeZoneForThisRun()
{
#ifndef Q_OS_WIN
    // With TZ unset the C library rereads its default zone file whenever it is asked to look;
    // naming that same file (":" reads it as a file) lets it see that nothing has changed.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
#endif
}

std::optional<LocalTimeParts> localTimeParts(qint64 secondsSinceEpoch)
{
#if defined(Q_OS_WIN)
    Q_UNUSED(secondsSinceEpoch);
    return std::nullopt;
#else
    // Qt 6.4 converts later and earlier moments by rules of its own (no daylight time before
    // 1970, a borrowed year after 2037); those are left to it.
    constexpr qint64 lastOfQtsSystemRange = 2145916799; // 2037-12-31T23:59:59Z
    if (secondsSinceEpoch < 0 || secondsSinceEpoch >= lastOfQtsSystemRange)
        return std::nullopt;
    const time_t moment = time_t(secondsSinceEpoch);
    tm parts{};
    if (!localtime_r(&moment, &parts) || parts.tm_sec > 59) // a leap second: Qt's way
        return std::nullopt;
    LocalTimeParts local;
    local.year = parts.tm_year + 1900;
    local.month = parts.tm_mon + 1;
    local.day = parts.tm_mday;
    local.hour = parts.tm_hour;
    local.minute = parts.tm_min;
    local.second = parts.tm_sec;
    local.offsetSeconds = int(parts.tm_gmtoff);
    return local;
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

QStringList programExtensions()
{
    QStringList extensions;
#ifdef Q_OS_WIN
    // ".COM;.EXE;.BAT;..." as the command processor reads it; any extension an installer
    // added there runs when opened, too.
    const QStringList listed = qEnvironmentVariable("PATHEXT").split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString extension : listed) {
        extension = extension.trimmed().toLower();
        if (extension.startsWith(QLatin1Char('.')))
            extension.remove(0, 1);
        if (!extension.isEmpty() && !extensions.contains(extension))
            extensions.append(extension);
    }
#endif
    return extensions;
}

bool namesIgnoreCase()
{
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    return true;
#else
    return false;
#endif
}

bool standardErrorIsTerminal()
{
#ifdef Q_OS_WIN
    return ::_isatty(::_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) != 0;
#endif
}

#ifdef Q_OS_WIN
namespace {

// One job for the whole program, never closed by us: the system closes our handle when this
// process ends, however it ends, and with the last handle gone every process in the job ends.
HANDLE killOnCloseJob()
{
    static const HANDLE job = []() -> HANDLE {
        const HANDLE made = ::CreateJobObjectW(nullptr, nullptr);
        if (!made)
            return nullptr;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            ::CloseHandle(made);
            return nullptr;
        }
        return made;
    }();
    return job;
}

void joinKillOnCloseJob(qint64 processId)
{
    // A child that cannot join still runs its course as before; the failure is worth a line in
    // the log, not a failed operation.
    const HANDLE job = killOnCloseJob();
    const HANDLE child = job ? ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(processId)) : nullptr;
    if (!child || !::AssignProcessToJobObject(job, child))
        qWarning("Engine process %lld does not end with this program (error %lu).", processId, ::GetLastError());
    if (child)
        ::CloseHandle(child);
}

} // namespace
#endif

void endWithParent(QProcess &process, std::function<void()> inChild)
{
#if defined(Q_OS_WIN)
    // QProcess starts the child running, so it joins the job a moment after it begins; the
    // engines start no processes of their own in that moment.
    Q_UNUSED(inChild);
    QObject::connect(&process, &QProcess::started, &process, [&process]() { joinKillOnCloseJob(process.processId()); });
#elif defined(Q_OS_LINUX)
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent, inChild = std::move(inChild)]() {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The signal only covers a parent that dies from now on. One that died before (while
        // this child was being made) has already handed us to another process, so we stop
        // here instead of running an engine nobody waits for.
        if (::getppid() != parent)
            ::_exit(127);
        if (inChild)
            inChild();
    });
#else
    if (inChild)
        process.setChildProcessModifier(std::move(inChild));
#endif
}

} // namespace platform
