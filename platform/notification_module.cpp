// The module that carries Notifier (and the D-Bus library it links) for the command line; see
// notification_sender.h.

#include "platform/notification_sender.h"
#include "platform/notifications.h"

namespace {

class ModuleSender : public platform::NotificationSender {
public:
    QCoro::Task<bool> show(QString title, QString text, QString actionLabel, std::function<void()> onAction) override
    {
        co_return co_await m_notifier.show(std::move(title), std::move(text), std::move(actionLabel),
                                           std::move(onAction));
    }
    QCoro::Task<void> settle(std::chrono::milliseconds limit) override { co_await m_notifier.settle(limit); }

private:
    platform::Notifier m_notifier;
};

} // namespace

extern "C" Q_DECL_EXPORT platform::NotificationSender *tessaluneMakeNotificationSender()
{
    return new ModuleSender;
}
