#pragma once
// A Secret Service of the test's own: a private D-Bus session bus with no service activation,
// and optionally gnome-keyring-daemon on it with an unlocked keyring in a temporary folder.
// Without the keyring, the bus has no Secret Service at all: a real "store unavailable".
//
// startBus() points DBUS_SESSION_BUS_ADDRESS at the private bus, so it must run before the
// process first connects to a session bus (the first vault call does; a failed attempt on the
// dead address the test environment sets does not stick). The connection stays on this bus for
// the rest of the process: after the destructor, store calls fail ("The connection is closed").

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class PrivateSecretService {
public:
    PrivateSecretService();
    ~PrivateSecretService();

    bool startBus(QString *error = nullptr);
    // Starts the keyring daemon on the private bus and waits until it owns the Secret Service name.
    bool startKeyring(QString *error = nullptr);
    // Ends the keyring daemon; the store is unavailable from then on.
    void stopKeyring();

private:
    QTemporaryDir m_folder;
    QProcess m_bus;
    QProcess m_keyring;
};

} // namespace testsupport
