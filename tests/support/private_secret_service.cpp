#include "tests/support/private_secret_service.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLibrary>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTimer>

namespace testsupport {

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Lets the test's event loop run for a moment instead of sleeping through it.
void pause(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// The default collection the store files new secrets into, as the bus reports it: empty when
// nobody owns the Secret Service name or the call fails, "/" while no default exists yet.
QString defaultCollection()
{
    QProcess query;
    query.start(QStringLiteral("dbus-send"),
                {QStringLiteral("--session"), QStringLiteral("--print-reply=literal"),
                 QStringLiteral("--reply-timeout=2000"), QStringLiteral("--dest=org.freedesktop.secrets"),
                 QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service.ReadAlias"),
                 QStringLiteral("string:default")});
    if (!query.waitForFinished(5000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return {};
    return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
}

bool secretServiceOwned()
{
    QProcess query;
    query.start(QStringLiteral("dbus-send"),
                {QStringLiteral("--session"), QStringLiteral("--print-reply=literal"),
                 QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                 QStringLiteral("string:org.freedesktop.secrets")});
    if (!query.waitForFinished(5000) || query.exitCode() != 0)
        return false;
    return query.readAllStandardOutput().contains("true");
}

// GLib's shared session-bus connection (the one the Secret Service client uses) ends the whole
// process with SIGTERM when the bus goes away. The private bus does go away, in the destructor,
// while a test program may still be running its event loop. Turn that off on the connection
// to the new bus and keep a reference, so that this very connection stays the shared one.
// GLib is reached through its C symbols: the tests have no GLib headers to build against.
void survivePrivateBusEnd()
{
    QLibrary gio(QStringLiteral("gio-2.0"), 0);
    using BusGet = void *(*)(int busType, void *cancellable, void **error);
    using SetExitOnClose = void (*)(void *connection, int exitOnClose);
    const auto busGet = reinterpret_cast<BusGet>(gio.resolve("g_bus_get_sync"));
    const auto setExitOnClose = reinterpret_cast<SetExitOnClose>(gio.resolve("g_dbus_connection_set_exit_on_close"));
    if (!busGet || !setExitOnClose)
        return;
    constexpr int sessionBus = 2; // G_BUS_TYPE_SESSION
    if (void *connection = busGet(sessionBus, nullptr, nullptr))
        setExitOnClose(connection, 0);
}

void end(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace

PrivateSecretService::PrivateSecretService() = default;

PrivateSecretService::~PrivateSecretService()
{
    end(m_keyring);
    end(m_bus);
}

bool PrivateSecretService::startBus(QString *error)
{
    if (!m_folder.isValid()) {
        setError(error, QStringLiteral("cannot create a temporary folder"));
        return false;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
        setError(error, QStringLiteral("dbus-daemon is not installed"));
        return false;
    }
    // No service directories: nothing is ever activated on this bus, so a missing Secret
    // Service stays missing instead of starting the desktop's keyring.
    const QString config = m_folder.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, QStringLiteral("cannot write %1").arg(config));
        return false;
    }
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig>\n"
                              "  <type>session</type>\n"
                              "  <listen>unix:path=%1</listen>\n"
                              "  <auth>EXTERNAL</auth>\n"
                              "  <policy context=\"default\">\n"
                              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                              "    <allow eavesdrop=\"true\"/>\n"
                              "    <allow own=\"*\"/>\n"
                              "  </policy>\n"
                              "</busconfig>\n")
                   .arg(m_folder.filePath(QStringLiteral("bus")).toHtmlEscaped())
                   .toUtf8());
    file.close();

    m_bus.setProcessChannelMode(QProcess::SeparateChannels);
    m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                QStringLiteral("--print-address")});
    // The address is printed once the bus listens.
    QByteArray output;
    const QDeadlineTimer deadline(10000);
    while (!output.contains('\n') && !deadline.hasExpired()) {
        if (!m_bus.waitForReadyRead(int(deadline.remainingTime())))
            break;
        output += m_bus.readAllStandardOutput();
    }
    const QByteArray address = output.left(output.indexOf('\n')).trimmed();
    if (address.isEmpty()) {
        setError(
            error,
            QStringLiteral("dbus-daemon did not start: %1").arg(QString::fromLocal8Bit(m_bus.readAllStandardError())));
        end(m_bus);
        return false;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    survivePrivateBusEnd();
    return true;
}

bool PrivateSecretService::startKeyring(QString *error)
{
    if (m_bus.state() != QProcess::Running) {
        setError(error, QStringLiteral("the private bus is not running"));
        return false;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()) {
        setError(error, QStringLiteral("gnome-keyring-daemon is not installed"));
        return false;
    }
    // The keyring files and the daemon's control socket stay inside the temporary folder.
    const QDir root(m_folder.path());
    for (const char *sub : {"home", "data", "config", "runtime"})
        root.mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")));
    environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
    environment.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
    m_keyring.setProcessEnvironment(environment);
    m_keyring.setProcessChannelMode(QProcess::SeparateChannels);
    m_keyring.start(QStringLiteral("gnome-keyring-daemon"), {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                                             QStringLiteral("--components=secrets")});
    if (!m_keyring.waitForStarted(5000)) {
        setError(error, QStringLiteral("gnome-keyring-daemon did not start: %1").arg(m_keyring.errorString()));
        return false;
    }
    // --unlock reads the login keyring's password up to end of input and creates that keyring
    // unlocked. An entirely empty input creates no keyring at all, so give it a line.
    m_keyring.write("throwaway\n");
    m_keyring.closeWriteChannel();

    // Ready once it owns the Secret Service name and has a default collection to store into.
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (m_keyring.state() == QProcess::NotRunning) {
            setError(error, QStringLiteral("gnome-keyring-daemon ended: %1")
                                .arg(QString::fromLocal8Bit(m_keyring.readAllStandardError())));
            return false;
        }
        const QString collection = defaultCollection();
        if (!collection.isEmpty() && collection != QLatin1String("/"))
            return true;
        pause(50);
    }
    setError(error, QStringLiteral("gnome-keyring-daemon did not offer a keyring within 10 s: %1")
                        .arg(QString::fromLocal8Bit(m_keyring.readAllStandardError())));
    end(m_keyring);
    return false;
}

void PrivateSecretService::stopKeyring()
{
    end(m_keyring);
    // The bus frees the name when it sees the daemon's connection close; until then a call
    // could still be routed to the dead daemon and wait for its reply time-out.
    const QDeadlineTimer deadline(5000);
    while (m_bus.state() == QProcess::Running && secretServiceOwned() && !deadline.hasExpired())
        pause(20);
}

} // namespace testsupport
