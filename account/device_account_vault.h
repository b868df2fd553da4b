#pragma once
// DeviceAccountVault: the session token's home outside the application, in the user's secure
// store (Credential Manager on Windows, the Secret Service here), reached through QtKeychain
// under the channel name "net.tessalune.archive/accountVault".
//
// It has no state of its own. Each call is one asynchronous store operation; any error the
// store reports (none running, locked, refused, no handler at all) reaches the caller as a
// VaultFailure, which is deliberately not an AccountFailure: the account records it as
// "accountStorage". No error text ever carries the token.

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

namespace tessalune {

class VaultFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DeviceAccountVault {
public:
    // The channel name; also the service name under which the store files the token.
    static QString channelName();

    // `service` other than the channel name is for tests that must not share an entry.
    explicit DeviceAccountVault(QString service = channelName());

    // The stored token, or nullopt when none is stored.
    QCoro::Task<std::optional<QString>> read() const;
    // Stores the token, replacing any stored one.
    QCoro::Task<void> write(QString token) const;
    // The channel's "delete": removes the stored token; succeeds when none is stored.
    QCoro::Task<void> remove() const;

    const QString &service() const { return m_service; }

private:
    QString m_service;
};

} // namespace tessalune
