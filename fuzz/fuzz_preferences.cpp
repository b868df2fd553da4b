// preferences.json as read at start, and the validator that also judges what the account
// service sends for a sync. The file may have been written by anyone who can write the user's
// configuration folder, and a sync answer by whoever answers the service's address.
//
// Whatever reads as valid must come back the same after the store writes it out again.

#include "account/archive_preferences.h"
#include "account/preferences_document.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

using namespace tessalune;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const preferences_document::ReadOutcome outcome = preferences_document::read(bytes);

    // The validator on its own, over any JSON value (a sync answer's "preferences" member).
    const nlohmann::ordered_json value = nlohmann::ordered_json::parse(bytes.cbegin(), bytes.cend(), nullptr,
                                                                       /*allow_exceptions=*/false);
    if (!value.is_discarded()) {
        try {
            (void)ArchivePreferences::validate(value);
        } catch (const tessalune::AccountFailure &failure) {
            if (failure.problem() != tessalune::AccountFailure::Problem::syncInvalid)
                std::abort();
        }
    }

    if (outcome.kind != preferences_document::ReadOutcome::Valid)
        return 0;
    ArchivePreferences preferences{QString(), QStringLiteral("en_US")};
    preferences.values.merge(outcome.values);
    preferences.syncEnabled = outcome.syncEnabled;
    const preferences_document::ReadOutcome again = preferences_document::read(preferences.encode());
    if (again.kind != preferences_document::ReadOutcome::Valid || again.syncEnabled != outcome.syncEnabled)
        std::abort();
    for (const auto &member : outcome.values.members()) {
        if (again.values.value(member.first) != member.second)
            std::abort();
    }
    return 0;
}
