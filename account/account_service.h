#pragma once
// Where the account service lives and which certificates vouch for it.
//
// The address is a setting: a built-in https origin, replaced by the environment variable
// TESSALUNE_ACCOUNT_URL when that holds an https origin without a trailing slash (anything else
// is ignored). Certificate checks always stay on. For local runs and screenshots an extra trusted
// certificate (PEM) may be named by TESSALUNE_ACCOUNT_CA; it is honoured only when the service
// address is a loopback address, so the variable can never widen trust for the real service.

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace tessalune {

struct AccountServiceSettings {
    // The service's origin: "https://host[:port]", no path, no trailing slash.
    QString baseUrl;
    // Trusted in addition to the system's certificates (loopback addresses only).
    QList<QSslCertificate> extraCertificates;

    // The built-in origin of the account service.
    static QString builtInBaseUrl();
    // The built-in origin, or the overrides described above.
    static AccountServiceSettings fromEnvironment();
    // Exactly "https://" + host (+ ":" + port), nothing else: no user info, path, query,
    // fragment or trailing slash.
    static bool isHttpsOrigin(const QString &text);
    // 127.0.0.0/8, ::1 or "localhost".
    static bool isLoopback(const QString &origin);
    // The host of baseUrl ("account.example" for "https://account.example:8443").
    QString host() const;
};

} // namespace tessalune
