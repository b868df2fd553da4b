/*
 * Shows desktop notifications over the session bus and runs a callback when one is clicked. show
 * stores the callback in m_actions under the id the service returns; the service's signals then
 * reach onActionInvoked or onClosed, and both remove the entry through forget. When the last entry
 * goes, forget emits settled, which settle waits for up to its limit. On Windows show reports
 * false and stores nothing, so settle returns at once.
 */
#include "platform/notifications.h"

#include <QCoro/QCoroSignal>

#ifndef Q_OS_WIN
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QVariantMap>
#endif

namespace platform {

namespace {

#ifndef Q_OS_WIN
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The action key of the one button; "default" is a click on the notification itself.
const QString kActionKey = QStringLiteral("open");
const QString kDefaultKey = QStringLiteral("default");
#endif

} // namespace

Notifier::Notifier(QObject *parent) : QObject(parent) {}

Notifier::~Notifier() = default;

#ifdef Q_OS_WIN

QCoro::Task<bool> Notifier::show(QString, QString, QString, std::function<void()>)
{
    co_return false;
}

void Notifier::onActionInvoked(uint, const QString &) {}

void Notifier::onClosed(uint, uint) {}

#else

// The arguments are taken by value because the coroutine can suspend below and still needs
// onAction afterwards.
QCoro::Task<bool> Notifier::show(QString title, QString text, QString actionLabel, std::function<void()> onAction)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    // Subscribed once per Notifier, since a repeated connect could run the slots twice for one
    // signal. The SLOT strings are matched at run time, so they must change together with the
    // slots' parameters.
    if (!m_listening) {
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(onClosed(uint, uint)));
        m_listening = true;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Services that take markup in the body would read "<" in a file name as a tag.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("net.tessalune.Archive")}};
    // The 0 replaces no earlier notification and the -1 leaves the display time to the service.
    // Actions go as key and label pairs, here two keys with one label.
    call << QStringLiteral("TESSALUNE Archive") << uint(0) << QStringLiteral("net.tessalune.Archive") << title
         << text.toHtmlEscaped() << QStringList{kDefaultKey, actionLabel, kActionKey, actionLabel} << hints << int(-1);
    QDBusPendingCallWatcher watcher(bus.asyncCall(call));
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusMessage reply = watcher.reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return false;
    const uint id = reply.arguments().constFirst().toUInt();
    m_actions.insert(id, std::move(onAction));
    co_return true;
}

void Notifier::onActionInvoked(uint id, const QString &key)
{
    // The service also signals about other programs' notifications; only ids stored by show count.
    if (!m_actions.contains(id) || (key != kActionKey && key != kDefaultKey))
        return;
    // Copied out first, because forget removes the entry that holds it.
    const std::function<void()> action = m_actions.value(id);
    forget(id);
    // The button was used: the notification has done its work.
    QDBusMessage close = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                        QStringLiteral("CloseNotification"));
    close << id;
    QDBusConnection::sessionBus().send(close);
    if (action)
        action();
}

void Notifier::onClosed(uint id, uint)
{
    forget(id);
}

#endif

void Notifier::forget(uint id)
{
    // An unknown id removes nothing and emits nothing. With 4 and 7 open, closing 4 is silent,
    // closing 7 emits settled, and a second close of 7 is silent again.
    if (m_actions.remove(id) && m_actions.isEmpty())
        emit settled();
}

QCoro::Task<void> Notifier::settle(std::chrono::milliseconds limit)
{
    if (m_actions.isEmpty())
        co_return;
    co_await qCoro(this, &Notifier::settled, limit);
#ifndef Q_OS_WIN
    // Entries are left only when the limit ran out first; those notifications are closed here.
    for (const uint id : m_actions.keys()) {
        QDBusMessage close = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                            QStringLiteral("CloseNotification"));
        close << id;
        QDBusConnection::sessionBus().send(close);
    }
#endif
    m_actions.clear();
}

} // namespace platform
