#pragma once
// ArchiveAccount: the one client of the account service. It signs a user in (user name and
// password, then a one-time code), fetches the profile, signs out, restores a saved session at
// start, asks for the single-sign-on link to the account's web page, and performs every HTTP
// exchange of the preference sync through one guarded operation, `request`.
//
// Everything runs on the caller's (the UI) thread; each exchange is awaited. Failures are
// AccountFailure problems: `request`, `managementUrl` and the vault fail to their caller,
// while signIn, completeSignIn and restore record the problem in `problem` instead.
//
// The session token lives in memory here, in the vault and in the Authorization header of
// authenticated requests; it is never written to a file or a log, never shown, and never part
// of an error text.
//
// Coroutines of this class use `this` after each suspension: callers that may drop the account
// meanwhile hold it in a shared_ptr for the duration of the call.

#include "account/account_service.h"
#include "account/change_notifier.h"
#include "account/device_account_vault.h"

#include "failures/account_failure.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace tessalune {

class ArchiveAccount : public ChangeNotifier {
public:
    // The six paths `request` accepts, in the order of the service's documentation.
    static const QStringList &paths();
    // "^[A-Za-z0-9_-]{48,256}$", matched against the whole text.
    static bool isSessionToken(const QString &text);
    // "a***@example.com" for "alice@example.com"; empty without a usable at sign.
    static QString maskEmail(const QString &email);
    // "zh" for zh and zh_Hant, "ja" for ja, "en" otherwise: the language part of web-page paths.
    static QString webLanguageSegment(const QString &language);

    explicit ArchiveAccount(AccountServiceSettings service = AccountServiceSettings::fromEnvironment(),
                            DeviceAccountVault vault = DeviceAccountVault());
    ~ArchiveAccount();
    ArchiveAccount(const ArchiveAccount &) = delete;
    ArchiveAccount &operator=(const ArchiveAccount &) = delete;

    // The token store, created with the account.
    const DeviceAccountVault vault;

    std::optional<QString> sessionToken;
    std::optional<QString> username;
    std::optional<QString> maskedEmail;
    std::optional<QString> challengeId;
    std::optional<tessalune::AccountFailure::Problem> problem;
    bool busy = false;

    // Signed in: both a session token and a user name.
    bool signedIn() const { return sessionToken.has_value() && username.has_value(); }
    const AccountServiceSettings &service() const { return m_service; }

    // One guarded exchange with the service (POST with `data`, GET without). Completes with the
    // answer's JSON object or fails with AccountFailure.
    QCoro::Task<nlohmann::ordered_json> request(QString path, bool authenticated = true,
                                                std::optional<nlohmann::ordered_json> data = std::nullopt);

    QCoro::Task<void> signIn(QString username, QString password);
    QCoro::Task<void> completeSignIn(QString code);
    // Fails only when the vault cannot delete the token (after recording the storage problem).
    QCoro::Task<void> signOut();
    // Called once at start.
    QCoro::Task<void> restore();
    // The single-sign-on link to the account's management page; fails with AccountFailure.
    QCoro::Task<QString> managementUrl(QString language);

    QCoro::Task<void> acceptAnswer(nlohmann::ordered_json response);
    QCoro::Task<void> fetchProfile();

private:
    AccountServiceSettings m_service;
};

} // namespace tessalune
