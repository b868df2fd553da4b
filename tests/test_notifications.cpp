// Desktop notifications over a private session bus: silent where no notification service is
// there, and with one (a stand-in on its own connection) the message, the button and its
// action, and a notification closed without the button.

#include "platform/notification_sender.h"
#include "platform/notifications.h"
#include "tests/support/private_secret_service.h"
#include "tests/support/test_environment.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// The desktop's side: records what it is asked to show and what it is asked to close.
class StandInService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown {
        QString appName;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };
    QList<Shown> shown;
    QList<uint> closed;

public slots:
    uint Notify(const QString &appName, uint, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int)
    {
        shown.append({appName, icon, summary, body, actions, hints});
        return uint(40 + shown.size());
    }
    void CloseNotification(uint id) { closed.append(id); }
};

} // namespace

class NotificationsTest : public QObject {
    Q_OBJECT

    testsupport::PrivateSecretService m_bus;
    StandInService m_service;
    QDBusConnection m_desktop{QString()};

    // A signal of the notification service, sent from its own connection.
    void sendSignal(const QString &name, const QVariantList &arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, name);
        signal.setArguments(arguments);
        QVERIFY(m_desktop.send(signal));
    }

private slots:
    void initTestCase()
    {
        QString error;
        if (!m_bus.startBus(&error))
            QSKIP(qPrintable(error));
    }

    // Order matters: the first case runs before the service exists.
    void withoutAServiceNothingIsShown()
    {
        platform::Notifier notifier;
        bool acted = false;
        const bool shown = QCoro::waitFor(notifier.show(QStringLiteral("t"), QStringLiteral("x"),
                                                        QStringLiteral("Open folder"), [&acted] { acted = true; }));
        QVERIFY(!shown);
        QCOMPARE(notifier.openCount(), 0);
        QVERIFY(!acted);
    }

    void theButtonRunsItsAction()
    {
        m_desktop = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                                  QStringLiteral("stand-in desktop"));
        QVERIFY(m_desktop.isConnected());
        QVERIFY(m_desktop.registerObject(kPath, &m_service, QDBusConnection::ExportAllSlots));
        QVERIFY(m_desktop.registerService(kService));

        platform::Notifier notifier;
        int acted = 0;
        const bool shown = QCoro::waitFor(notifier.show(QStringLiteral("Extraction finished"),
                                                        QStringLiteral("“a<b>.zip” was extracted to /tmp/a & b"),
                                                        QStringLiteral("Open folder"), [&acted] { ++acted; }));
        QVERIFY(shown);
        QCOMPARE(m_service.shown.size(), 1);
        const StandInService::Shown &message = m_service.shown.first();
        QCOMPARE(message.appName, QStringLiteral("TESSALUNE Archive"));
        QCOMPARE(message.icon, QStringLiteral("net.tessalune.Archive"));
        QCOMPARE(message.summary, QStringLiteral("Extraction finished"));
        // A service that reads markup must not take a file name for a tag.
        QCOMPARE(message.body, QStringLiteral("“a&lt;b&gt;.zip” was extracted to /tmp/a &amp; b"));
        QVERIFY(message.actions.contains(QStringLiteral("Open folder")));
        QCOMPARE(message.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("net.tessalune.Archive"));
        QCOMPARE(notifier.openCount(), 1);

        // Another program's notification is none of ours.
        sendSignal(QStringLiteral("ActionInvoked"), {uint(7), QStringLiteral("open")});
        sendSignal(QStringLiteral("ActionInvoked"), {uint(41), QStringLiteral("open")});
        QTRY_COMPARE(acted, 1);
        QCOMPARE(notifier.openCount(), 0);
        QTRY_COMPARE(m_service.closed, QList<uint>{41});
        QCoro::waitFor(notifier.settle(5s));
    }

    // Closed without the button: the command line stops waiting at once, and the action never runs.
    void closingEndsTheWait()
    {
        platform::Notifier notifier;
        bool acted = false;
        QVERIFY(QCoro::waitFor(notifier.show(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("Open folder"),
                                             [&acted] { acted = true; })));
        const uint id = uint(40 + m_service.shown.size());
        QTimer::singleShot(50, this, [this, id] { sendSignal(QStringLiteral("NotificationClosed"), {id, uint(2)}); });
        QElapsedTimer clock;
        clock.start();
        QCoro::waitFor(notifier.settle(20s));
        QVERIFY2(clock.elapsed() < 10000, "settle waited for its limit");
        QCOMPARE(notifier.openCount(), 0);
        QVERIFY(!acted);
    }

    // Left open past the limit: withdrawn, so its button does not outlive the program.
    void aNotificationLeftOpenIsWithdrawn()
    {
        platform::Notifier notifier;
        QVERIFY(QCoro::waitFor(
            notifier.show(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("Open folder"), [] {})));
        const uint id = uint(40 + m_service.shown.size());
        QCoro::waitFor(notifier.settle(100ms));
        QCOMPARE(notifier.openCount(), 0);
        QTRY_VERIFY(m_service.closed.contains(id));
    }

    // The command line links no D-Bus library: its notifications come from the module beside
    // it, loaded at the first one, with the same message, button and wait.
    void theCommandLineNotifiesThroughTheModule()
    {
        const std::unique_ptr<platform::NotificationSender> sender = platform::loadNotificationSender();
        QVERIFY2(sender, "tessalune-notifier.so beside the test did not load");
        int acted = 0;
        QVERIFY(QCoro::waitFor(sender->show(QStringLiteral("Extraction finished"), QStringLiteral("a.zip"),
                                            QStringLiteral("Open folder"), [&acted] { ++acted; })));
        const uint id = uint(40 + m_service.shown.size());
        QCOMPARE(m_service.shown.last().summary, QStringLiteral("Extraction finished"));
        QCOMPARE(m_service.shown.last().appName, QStringLiteral("TESSALUNE Archive"));
        QTimer::singleShot(50, this, [this, id] {
            sendSignal(QStringLiteral("ActionInvoked"), {id, QStringLiteral("open")});
        });
        QElapsedTimer clock;
        clock.start();
        QCoro::waitFor(sender->settle(20s));
        QVERIFY2(clock.elapsed() < 10000, "settle waited for its limit");
        QCOMPARE(acted, 1);
        QTRY_VERIFY(m_service.closed.contains(id));
    }
};

TESSALUNE_TEST_MAIN(NotificationsTest)
#include "test_notifications.moc"
