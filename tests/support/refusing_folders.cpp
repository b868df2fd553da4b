#include "tests/support/refusing_folders.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <sys/stat.h>

namespace testsupport {

namespace {

// Runs a mount tool and returns what went wrong, or nothing.
QString runMountTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return program + QStringLiteral(" did not run: ") + process.errorString();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return errors.isEmpty() ? program + QStringLiteral(" ended with %1").arg(process.exitCode()) : errors;
    }
    return QString();
}

} // namespace

QString sysfsFolder()
{
    const QString folder = QStringLiteral("/sys/kernel");
    if (!QFileInfo(folder).isDir())
        return QString();
    // Only a folder that really refuses a new name will do.
    const QByteArray probe = QFile::encodeName(folder + QStringLiteral("/tessalune-probe"));
    if (::mkdir(probe.constData(), 0700) == 0) {
        ::rmdir(probe.constData());
        return QString();
    }
    return folder;
}

QString unreadableSystemFile()
{
    // Every bus has these two write-only files; "platform" is there on every system.
    for (const char *candidate :
         {"/sys/bus/platform/uevent", "/sys/bus/platform/drivers_probe", "/sys/bus/pci/rescan"}) {
        const QString path = QString::fromLatin1(candidate);
        if (!QFileInfo(path).isFile())
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return path;
    }
    return QString();
}

MountedFolder::MountedFolder(ReadOnly)
{
    mount(QStringLiteral("ro,size=1m"));
}

MountedFolder::MountedFolder(qint64 bytes)
{
    mount(QStringLiteral("size=%1").arg(bytes));
}

void MountedFolder::mount(const QString &options)
{
    if (!m_mountPoint.isValid()) {
        m_why = QStringLiteral("no temporary folder: ") + m_mountPoint.errorString();
        return;
    }
    const QString failure = runMountTool(QStringLiteral("mount"),
                                         {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), options,
                                          QStringLiteral("tessalune-test"), m_mountPoint.path()});
    if (!failure.isEmpty()) {
        m_why = QStringLiteral("cannot mount a tmpfs here (") + failure + QLatin1Char(')');
        return;
    }
    m_path = m_mountPoint.path();
}

MountedFolder::~MountedFolder()
{
    if (m_path.isEmpty())
        return;
    // Lazily, so that a process still inside it cannot keep the mount (and the folder) behind.
    const QString failure = runMountTool(QStringLiteral("umount"), {QStringLiteral("-l"), m_path});
    if (!failure.isEmpty())
        qWarning("cannot unmount %s: %s", qPrintable(m_path), qPrintable(failure));
}

} // namespace testsupport
