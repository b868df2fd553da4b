#pragma once
// Desktop notifications: a short message outside the window with one action button. Here they
// go to the freedesktop notification service on the session bus; on Windows nothing is shown.
// Where no service answers, nothing is shown and nothing is said: a notification is a courtesy,
// never the only word about a result.

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

namespace platform {

class Notifier : public QObject {
    Q_OBJECT

public:
    explicit Notifier(QObject *parent = nullptr);
    ~Notifier() override;

    // Shows `title` and `text` (plain text) with one button `actionLabel`; `onAction` runs when
    // the user picks the button (or the notification itself). True when a service showed it.
    QCoro::Task<bool> show(QString title, QString text, QString actionLabel, std::function<void()> onAction);

    // Waits until every notification shown by this object has been closed or acted on, or
    // `limit` has passed; then withdraws those still open, whose button would lead nowhere
    // once this program has ended.
    QCoro::Task<void> settle(std::chrono::milliseconds limit);

    // Notifications shown and not yet closed or acted on.
    int openCount() const { return int(m_actions.size()); }

signals:
    void settled();

private slots:
    void onActionInvoked(uint id, const QString &key);
    void onClosed(uint id, uint reason);

private:
    void forget(uint id);

    QHash<uint, std::function<void()>> m_actions;
    bool m_listening = false;
};

} // namespace platform
