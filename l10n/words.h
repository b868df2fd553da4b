#pragma once
// Text lookup for one language, the choice of a language from the system's locale name,
// and the text the user reads for a failure.

#include "failures/archive_failure.h"

#include <QString>
#include <QStringList>

namespace tessalune {

// The eight supported languages, in this fixed order (the account table is indexed by it).
const QStringList &languageCodes();
bool isLanguageCode(const QString &code);

// Immutable lookup for one language; never fails.
class Words {
public:
    // Callers pass members of languageCodes(); anything else behaves like "en".
    explicit Words(QString code = QStringLiteral("en"));

    const QString &code() const { return m_code; }

    // Account table by position, per-language table, per-key table, English, the key itself.
    QString get(const QString &key) const;

    // The text to show for an engine failure, chosen by its kind (failures/failure_texts.h);
    // a cancel is the calm "cancelled" text.
    QString failure(const tessalune::ArchiveFailure &failure) const;

    // Maps an operating-system locale name ("zh-Hant-TW", "de_CH", ...) to a language code.
    static QString detectLocale(const QString &localeName);

    bool operator==(const Words &other) const { return m_code == other.m_code; }

private:
    QString m_code;
};

} // namespace tessalune
