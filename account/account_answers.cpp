/*
 * Turns a received status and body into checked values or a thrown AccountFailure. The path starts
 * at accepted(), which parses the body through objectFrom and passes on an object that was not
 * refused. The remaining readers pick members out of that object through textMember and check them
 * before handing them over. After a password sign-in, challengeOf has to be asked before
 * sessionTokenOf, which throws when the answer holds no token.
 */
#include "account/account_answers.h"

#include "account/archive_account.h"

#include "failures/account_failure.h"

#include <QStringDecoder>
#include <QUrl>

#include <string>

namespace tessalune {

namespace account::answers {

using Problem = AccountFailure::Problem;

namespace {

const QString kSyncPath = QStringLiteral("/api/account/archive/sync");
const QString kExchangePath = QStringLiteral("/api/account/web-sso/exchange");

constexpr qsizetype kMinChallengeLength = 20;
constexpr qsizetype kMaxUsernameLength = 80;

// Characters as a reader counts them (code points), not UTF-16 units.
qsizetype characterCount(const QString &text)
{
    // A character outside the basic plane takes two UTF-16 units but counts once, so 80 emoji
    // measure 80, not 160.
    return text.toUcs4().size();
}

// The problem a refused answer names in its "error" member.
Problem problemOf(const nlohmann::ordered_json &answer, const QString &path)
{
    // Empty when "error" is absent or not a string; an empty optional equals none of the keys
    // below, so the path decides.
    const std::optional<QString> error = textMember(answer, "error");
    if (error == QLatin1String("invalid_credentials"))
        return Problem::credentials;
    if (error == QLatin1String("otp_invalid") || error == QLatin1String("challenge_invalid")
        || error == QLatin1String("challenge_expired"))
        return Problem::codeInvalid;
    if (error == QLatin1String("authentication_required"))
        return Problem::expired;
    if (error == QLatin1String("rate_limited"))
        return Problem::rateLimited;
    return path == kSyncPath ? Problem::syncUnavailable : Problem::unavailable;
}

} // namespace

std::optional<QString> textMember(const nlohmann::ordered_json &object, const char *name)
{
    // On a value that is not an object, find() gives end(), so that case yields nothing too.
    const auto member = object.find(name);
    if (member == object.end() || !member->is_string())
        return std::nullopt;
    return QString::fromStdString(member->get_ref<const std::string &>());
}

std::optional<nlohmann::ordered_json> objectFrom(const QByteArray &body)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding is lazy: the conversion to QString does the work, and hasError() means nothing
    // before it. The text itself is not needed.
    const QString text = decoder.decode(body);
    Q_UNUSED(text);
    if (decoder.hasError())
        return std::nullopt;
    nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(body.cbegin(), body.cend(), nullptr,
                                                                  /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

nlohmann::ordered_json accepted(const QString &path, int status, const QByteArray &body)
{
    std::optional<nlohmann::ordered_json> object = objectFrom(body);
    if (!object)
        throw AccountFailure(Problem::unavailable);

    // Only a boolean false refuses; a missing "ok" or the string "false" leaves the decision to
    // the status.
    const auto ok = object->find("ok");
    const bool refused = ok != object->end() && ok->is_boolean() && !ok->get<bool>();
    if (status >= 200 && status <= 299 && !refused)
        return std::move(*object);
    // A 200 with "ok": false lands here as well as a 401.
    throw AccountFailure(problemOf(*object, path));
}

std::optional<QString> challengeOf(const nlohmann::ordered_json &response)
{
    // A missing "status" compares unequal, so it reads as no challenge.
    if (textMember(response, "status") != QLatin1String("mfa_required"))
        return std::nullopt;
    const std::optional<QString> challenge = textMember(response, "challenge_id");
    if (!challenge || characterCount(*challenge) < kMinChallengeLength)
        throw AccountFailure(Problem::unavailable);
    return challenge;
}

QString sessionTokenOf(const nlohmann::ordered_json &response)
{
    const std::optional<QString> token = textMember(response, "session_token");
    if (!token || !ArchiveAccount::isSessionToken(*token))
        throw AccountFailure(Problem::unavailable);
    return *token;
}

Profile profileOf(const nlohmann::ordered_json &response)
{
    const std::optional<QString> name = textMember(response, "username");
    const std::optional<QString> email = textMember(response, "email");
    if (!name || !email)
        throw AccountFailure(Problem::unavailable);
    const qsizetype length = characterCount(*name);
    if (length < 1 || length > kMaxUsernameLength)
        throw AccountFailure(Problem::unavailable);
    // An address without a usable at sign is not refused: maskEmail returns an empty string and
    // the profile still passes.
    return Profile{*name, ArchiveAccount::maskEmail(*email)};
}

QString managementLinkOf(const nlohmann::ordered_json &response, const QString &host)
{
    const std::optional<QString> text = textMember(response, "exchange_url");
    if (!text)
        throw AccountFailure(Problem::unavailable);
    // The link is opened in a browser with a one-time ticket in it: it must lead to the service's
    // own exchange page and nowhere else.
    const QUrl url(*text, QUrl::StrictMode);
    // The host must match exactly, so a subdomain fails; the path is compared encoded, so "%2F"
    // does not pass for a slash.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host() != host
        || url.path(QUrl::FullyEncoded) != kExchangePath)
        throw AccountFailure(Problem::unavailable);
    return url.toString(QUrl::FullyEncoded);
}

} // namespace account::answers

} // namespace tessalune
