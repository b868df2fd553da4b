// "Open with…" for a local file, over a private session bus: with a desktop portal (a stand-in
// on its own connection) the file goes to the portal's chooser as an open descriptor with "ask"
// set; with none, the file's default program opens it instead.

#include "platform/desktop.h"
#include "tests/support/private_secret_service.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_files.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

// The desktop's side: records each request and what the descriptor it was given reads.
class StandInPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.OpenURI")

public:
    struct Request {
        QString parentWindow;
        QByteArray content;
        QVariantMap options;
    };
    QList<Request> requests;

public slots:
    QDBusObjectPath OpenFile(const QString &parentWindow, const QDBusUnixFileDescriptor &fd, const QVariantMap &options)
    {
        QFile file;
        QByteArray content;
        if (fd.isValid() && file.open(fd.fileDescriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            content = file.readAll();
        requests.append({parentWindow, content, options});
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/t%1").arg(requests.size()));
    }
};

} // namespace

class OpenWithTest : public QObject {
    Q_OBJECT

    testsupport::PrivateSecretService m_bus;
    StandInPortal m_portal;
    QDBusConnection m_desktop{QString()};
    QTemporaryDir m_dir;
    QString m_file;

    bool openWithChooser(QStringList *fallbacks)
    {
        return QCoro::waitFor(platform::openLocalPathWithChooser(m_file, [fallbacks](const QString &path) {
            fallbacks->append(path);
            return true;
        }));
    }

private slots:
    void initTestCase()
    {
        QString error;
        if (!m_bus.startBus(&error))
            QSKIP(qPrintable(error));
        m_file = m_dir.filePath(QStringLiteral("notes.txt"));
        testsupport::writeFile(m_file, "a note");
    }

    // Order matters: the first case runs before the portal exists.
    void withoutAPortalTheDefaultProgramOpensIt()
    {
        QStringList fallbacks;
        QVERIFY(openWithChooser(&fallbacks));
        QCOMPARE(fallbacks, QStringList{m_file});
    }

    void thePortalShowsItsChooser()
    {
        m_desktop = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                                  QStringLiteral("stand-in portal"));
        QVERIFY(m_desktop.isConnected());
        QVERIFY(m_desktop.registerObject(kPath, &m_portal, QDBusConnection::ExportAllSlots));
        QVERIFY(m_desktop.registerService(kService));

        QStringList fallbacks;
        QVERIFY(openWithChooser(&fallbacks));
        QCOMPARE(fallbacks, QStringList());
        QCOMPARE(m_portal.requests.size(), 1);
        const StandInPortal::Request &request = m_portal.requests.first();
        QCOMPARE(request.content, QByteArray("a note"));
        QCOMPARE(request.options.value(QStringLiteral("ask")), QVariant(true));
    }

    // A file that cannot be read cannot be handed over; its default program is left to say why.
    void anUnreadableFileGoesToTheDefaultProgram()
    {
        QStringList fallbacks;
        const QString missing = m_dir.filePath(QStringLiteral("gone.txt"));
        QVERIFY(QCoro::waitFor(platform::openLocalPathWithChooser(missing, [&fallbacks](const QString &path) {
            fallbacks.append(path);
            return true;
        })));
        QCOMPARE(fallbacks, QStringList{missing});
        QCOMPARE(m_portal.requests.size(), 1);
    }
};

TESSALUNE_TEST_MAIN(OpenWithTest)
#include "test_open_with.moc"
