// The account client's handling of the service's answers: the body cap while an answer
// arrives, then status and body read as the answer to each request, and the checks on what an
// answer hands over (token, profile, challenge, management link). Whoever answers the service's
// address writes these bytes. No network: the exchange itself is not part of this.
//
// Input: two bytes of status, one byte choosing the request and the piece size, then the body.

#include "account/account_answers.h"
#include "account/account_exchange.h"
#include "account/archive_account.h"
#include "failures/account_failure.h"

#include <QByteArray>
#include <QUrl>

#include <cstdint>
#include <cstdlib>

using namespace tessalune;

using tessalune::AccountFailure;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const int status = (data[0] << 8 | data[1]) % 1000;
    const QStringList &paths = ArchiveAccount::paths();
    const QString path = paths.at(data[2] % paths.size());
    const QByteArray body(reinterpret_cast<const char *>(data + 3), qsizetype(size - 3));

    // The cap, with a limit small enough for the input to cross it.
    const qint64 limit = 1 + data[2] * 16;
    account::CappedBody capped(limit);
    const qsizetype piece = 1 + data[1] % 97;
    for (qsizetype at = 0; at < body.size(); at += piece) {
        const QByteArray chunk = body.mid(at, piece);
        const qsizetype before = capped.bytes().size();
        const bool kept = capped.append(chunk);
        if (capped.bytes().size() > limit || kept != (capped.bytes().size() == before + chunk.size()))
            std::abort();
    }
    if (!capped.overLimit() && capped.bytes() != body)
        std::abort();

    try {
        const nlohmann::ordered_json answer = account::answers::accepted(path, status, body);
        if (status < 200 || status > 299)
            std::abort();
        try {
            (void)account::answers::challengeOf(answer);
        } catch (const AccountFailure &) {
        }
        try {
            const QString token = account::answers::sessionTokenOf(answer);
            if (!ArchiveAccount::isSessionToken(token))
                std::abort();
        } catch (const AccountFailure &) {
        }
        try {
            const account::answers::Profile profile = account::answers::profileOf(answer);
            if (profile.username.isEmpty())
                std::abort();
        } catch (const AccountFailure &) {
        }
        try {
            const QString link = account::answers::managementLinkOf(answer, QStringLiteral("account.example"));
            const QUrl url(link, QUrl::StrictMode);
            if (url.scheme() != QLatin1String("https") || url.host() != QLatin1String("account.example"))
                std::abort();
        } catch (const AccountFailure &) {
        }
    } catch (const AccountFailure &failure) {
        // An answer can only be refused or unusable; the store and the sync's own checks are
        // never its doing.
        const AccountFailure::Problem problem = failure.problem();
        if (problem == AccountFailure::Problem::storage || problem == AccountFailure::Problem::syncInvalid)
            std::abort();
    }
    return 0;
}
