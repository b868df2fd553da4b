#pragma once
// How the account client reads the service's answers: the body as a JSON object, the refusal
// keys, and the checks on what an answer hands over (the session token, the profile, the
// one-time-code challenge, the management link). Everything here works on a status and bytes
// already received, apart from the network, so it can be tried on any answer (tests, fuzzing).
// Internal to ArchiveAccount.

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tessalune {

namespace account::answers {

// The member `name` of `object` when it is a JSON string.
std::optional<QString> textMember(const nlohmann::ordered_json &object, const char *name);

// The body as a JSON object: strict UTF-8, then JSON, then an object; or nothing.
std::optional<nlohmann::ordered_json> objectFrom(const QByteArray &body);

// The answer to a request on `path`: its JSON object when the status is 2xx and it does not say
// "ok": false. Otherwise AccountFailure with the problem its "error" member names (a body that
// is no JSON object: unavailable).
nlohmann::ordered_json accepted(const QString &path, int status, const QByteArray &body);

// The sign-in's one-time-code challenge when the answer asks for one; nothing when it does not.
// AccountFailure (unavailable) when it asks without a usable challenge.
std::optional<QString> challengeOf(const nlohmann::ordered_json &response);

// The session token an answer hands over; AccountFailure (unavailable) unless it has the
// token's format.
QString sessionTokenOf(const nlohmann::ordered_json &response);

struct Profile {
    QString username;
    QString maskedEmail;
};
// The profile answer's user name (1 to 80 characters) and masked e-mail address;
// AccountFailure (unavailable) otherwise.
Profile profileOf(const nlohmann::ordered_json &response);

// The management link of a ticket answer, which must lead to `host`'s own exchange page over
// HTTPS; AccountFailure (unavailable) otherwise.
QString managementLinkOf(const nlohmann::ordered_json &response, const QString &host);

} // namespace account::answers

} // namespace tessalune
