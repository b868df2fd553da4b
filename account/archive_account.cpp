#include "account/archive_account.h"

#include "account/account_answers.h"
#include "account/account_exchange.h"
#include "account/account_logging.h"

#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

#include <exception>
#include <string>
#include <utility>

namespace tessalune {

using Problem = AccountFailure::Problem;

namespace {

const QString kLoginPath = QStringLiteral("/api/account/login");
const QString kCodePath = QStringLiteral("/api/account/login/mfa");
const QString kProfilePath = QStringLiteral("/api/account/player-center/profile");
const QString kLogoutPath = QStringLiteral("/api/account/logout");
const QString kSyncPath = QStringLiteral("/api/account/archive/sync");
const QString kTicketPath = QStringLiteral("/api/account/browser/web-sso/ticket");

constexpr qsizetype kMaxRequestBytes = 65536;

// The problem recorded for a failed sign-in step: the account's own failure says which;
// anything else came from the device's store.
Problem signInProblem(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AccountFailure &accountFailure) {
        return accountFailure.problem();
    } catch (...) {
        return Problem::storage;
    }
}

} // namespace

const QStringList &ArchiveAccount::paths()
{
    static const QStringList all{kLoginPath, kCodePath, kProfilePath, kLogoutPath, kSyncPath, kTicketPath};
    return all;
}

bool ArchiveAccount::isSessionToken(const QString &text)
{
    // Anchored at both ends of the text: a plain "$" would also match before a final line feed.
    static const QRegularExpression format(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{48,256}")));
    return format.match(text).hasMatch();
}

QString ArchiveAccount::maskEmail(const QString &email)
{
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    if (at < 1)
        return QString();
    // The first character whole, even when it takes two UTF-16 units.
    const qsizetype firstLength = email.at(0).isHighSurrogate() && at >= 2 ? 2 : 1;
    return email.left(firstLength) + QStringLiteral("***") + email.mid(at);
}

QString ArchiveAccount::webLanguageSegment(const QString &language)
{
    if (language.startsWith(QLatin1String("zh")))
        return QStringLiteral("zh");
    if (language == QLatin1String("ja"))
        return QStringLiteral("ja");
    return QStringLiteral("en");
}

ArchiveAccount::ArchiveAccount(AccountServiceSettings service, DeviceAccountVault vault)
    : vault(std::move(vault))
    , m_service(std::move(service))
{
}

ArchiveAccount::~ArchiveAccount() = default;

QCoro::Task<nlohmann::ordered_json> ArchiveAccount::request(QString path, bool authenticated,
                                                            std::optional<nlohmann::ordered_json> data)
{
    // Checked before anything else: a wrong path or a missing session never opens a connection.
    if (!paths().contains(path) || (authenticated && !sessionToken))
        throw AccountFailure(Problem::expired);

    try {
        QNetworkRequest request(QUrl(m_service.baseUrl + path));
        request.setRawHeader("Accept", "application/json");
        request.setRawHeader("Cache-Control", "no-store");
        if (authenticated)
            request.setRawHeader("Authorization", "Bearer " + sessionToken->toUtf8());

        std::optional<QByteArray> body;
        if (data) {
            body = QByteArray::fromStdString(data->dump());
            if (body->size() > kMaxRequestBytes)
                throw AccountFailure(Problem::syncInvalid);
            request.setRawHeader("Content-Type", "application/json; charset=utf-8");
        }

        const QList<QSslCertificate> extraCertificates = m_service.extraCertificates;
        QCoro::Task<account::HttpAnswer> exchanging = account::exchange(request, body, extraCertificates);
        const account::HttpAnswer answer = co_await std::move(exchanging);

        co_return account::answers::accepted(path, answer.status, answer.body);
    } catch (const AccountFailure &) {
        throw;
    } catch (const account::ExchangeFailure &failure) {
        // Transport, TLS, time limits: fixed texts that name no header, so no token.
        qCInfo(accountLog) << "Account exchange failed:" << path << failure.what();
        throw AccountFailure(Problem::unavailable);
    } catch (...) {
        // Anything else (an encoding error, say) may quote bytes of the body: not logged.
        throw AccountFailure(Problem::unavailable);
    }
}

QCoro::Task<void> ArchiveAccount::signIn(QString username, QString password)
{
    busy = true;
    problem.reset();
    challengeId.reset();
    notify();

    try {
        nlohmann::ordered_json body = nlohmann::ordered_json::object();
        body["username"] = username.trimmed().toStdString();
        body["password"] = password.toStdString();
        body["login_purpose"] = "WEB_ACCOUNT_2FA";
        const std::optional<nlohmann::ordered_json> data = std::move(body);
        QCoro::Task<nlohmann::ordered_json> login = request(kLoginPath, false, data);
        nlohmann::ordered_json response = co_await std::move(login);

        if (std::optional<QString> challenge = account::answers::challengeOf(response)) {
            // No token yet: the sign-in waits for the one-time code.
            challengeId = std::move(challenge);
        } else {
            QCoro::Task<void> accepting = acceptAnswer(std::move(response));
            co_await std::move(accepting);
        }
    } catch (...) {
        problem = signInProblem(std::current_exception());
    }

    busy = false;
    notify();
}

QCoro::Task<void> ArchiveAccount::completeSignIn(QString code)
{
    if (!challengeId)
        co_return;

    busy = true;
    problem.reset();
    notify();

    try {
        nlohmann::ordered_json body = nlohmann::ordered_json::object();
        body["auth_challenge_id"] = challengeId->toStdString();
        body["otp_code"] = code.trimmed().toStdString();
        const std::optional<nlohmann::ordered_json> data = std::move(body);
        QCoro::Task<nlohmann::ordered_json> verifying = request(kCodePath, false, data);
        nlohmann::ordered_json response = co_await std::move(verifying);
        QCoro::Task<void> accepting = acceptAnswer(std::move(response));
        co_await std::move(accepting);
    } catch (...) {
        // The challenge stays, so another code can be tried.
        problem = signInProblem(std::current_exception());
    }

    busy = false;
    notify();
}

QCoro::Task<void> ArchiveAccount::acceptAnswer(nlohmann::ordered_json response)
{
    const QString token = account::answers::sessionTokenOf(response);

    sessionToken = token;
    try {
        // The token is stored only once the profile proves it works; the store is the last step
        // that can fail, so a failure never leaves a stored token behind.
        QCoro::Task<void> profiling = fetchProfile();
        co_await std::move(profiling);
        QCoro::Task<void> storing = vault.write(token);
        co_await std::move(storing);
        challengeId.reset();
    } catch (...) {
        sessionToken.reset();
        username.reset();
        maskedEmail.reset();
        throw;
    }
}

QCoro::Task<void> ArchiveAccount::fetchProfile()
{
    QCoro::Task<nlohmann::ordered_json> fetching = request(kProfilePath);
    const nlohmann::ordered_json response = co_await std::move(fetching);

    account::answers::Profile profile = account::answers::profileOf(response);
    username = std::move(profile.username);
    maskedEmail = std::move(profile.maskedEmail);
}

QCoro::Task<void> ArchiveAccount::signOut()
{
    busy = true;
    notify();

    try {
        QCoro::Task<void> removing = vault.remove();
        co_await std::move(removing);
    } catch (...) {
        // The sign-in stays as it was: a token the store still holds must stay reachable.
        busy = false;
        problem = Problem::storage;
        notify();
        throw;
    }

    if (sessionToken) {
        try {
            const std::optional<nlohmann::ordered_json> data = nlohmann::ordered_json::object();
            QCoro::Task<nlohmann::ordered_json> loggingOut = request(kLogoutPath, true, data);
            co_await std::move(loggingOut);
        } catch (...) {
            // The local sign-out does not depend on the service.
        }
    }

    sessionToken.reset();
    username.reset();
    maskedEmail.reset();
    challengeId.reset();
    problem.reset();
    busy = false;
    notify();
}

QCoro::Task<void> ArchiveAccount::restore()
{
    busy = true;
    notify();

    bool expired = false;
    try {
        QCoro::Task<std::optional<QString>> reading = vault.read();
        sessionToken = co_await std::move(reading);
        if (sessionToken && !isSessionToken(*sessionToken)) {
            // Not a token this application could have stored: drop it unsent.
            QCoro::Task<void> removing = vault.remove();
            co_await std::move(removing);
            sessionToken.reset();
        }
        if (sessionToken) {
            QCoro::Task<void> profiling = fetchProfile();
            co_await std::move(profiling);
        }
    } catch (const AccountFailure &failure) {
        // Anything but an expired session (the service unreachable, say) keeps the token for the
        // next start.
        problem = failure.problem();
        expired = failure.problem() == Problem::expired;
    } catch (...) {
        problem = Problem::storage;
        sessionToken.reset();
    }

    std::exception_ptr deletionFailure;
    if (expired) {
        // The token is dead either way; only its copy in the store may outlive a failed deletion.
        sessionToken.reset();
        try {
            QCoro::Task<void> removing = vault.remove();
            co_await std::move(removing);
        } catch (...) {
            deletionFailure = std::current_exception();
        }
    }

    busy = false;
    notify();
    if (deletionFailure)
        std::rethrow_exception(deletionFailure);
}

QCoro::Task<QString> ArchiveAccount::managementUrl(QString language)
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["target_path"] = (QLatin1Char('/') + webLanguageSegment(language) + QStringLiteral("/support/account/"))
                              .toStdString();
    const std::optional<nlohmann::ordered_json> data = std::move(body);
    QCoro::Task<nlohmann::ordered_json> ticketing = request(kTicketPath, true, data);
    const nlohmann::ordered_json response = co_await std::move(ticketing);

    co_return account::answers::managementLinkOf(response, m_service.host());
}

} // namespace tessalune
