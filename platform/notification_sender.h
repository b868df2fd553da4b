#pragma once
// Desktop notifications for a program that links no D-Bus library itself: the command line,
// where most runs show none and should not load the bus library at start-up. The Notifier of
// notifications.h sits in a module of its own, loaded at the first notification. Where the
// module is missing, or on Windows, nothing is shown, as where no notification service answers.

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

// What Notifier offers, behind an interface the module implements.
class NotificationSender {
public:
    virtual ~NotificationSender() = default;
    virtual QCoro::Task<bool> show(QString title, QString text, QString actionLabel,
                                   std::function<void()> onAction) = 0;
    virtual QCoro::Task<void> settle(std::chrono::milliseconds limit) = 0;
};

// Opens a folder in the file manager from a program without a GUI of its own (the command
// line's notification button): xdg-open here, the explorer on Windows. Does not wait.
bool openFolderFromConsole(const QString &folder);

// The module's sender; null when the module cannot be loaded.
std::unique_ptr<NotificationSender> loadNotificationSender();

// The function the module exports: a new sender, owned by the caller.
using MakeNotificationSender = NotificationSender *(*)();
inline constexpr char kNotificationSenderEntry[] = "tessaluneMakeNotificationSender";

} // namespace platform
