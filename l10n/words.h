#pragma once
// Text lookup for one language, the choice of a language from the system's locale name,
// and the turning of an engine failure into a text the user can read.

#include "engine/archive_types.h"

#include <QString>
#include <QStringList>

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

    // The text to show for an engine failure: chosen by its kind; a failure without a kind
    // (made from a sentence alone) is still classified by the words of its sentence.
    QString failure(const tessalune::ArchiveFailure &failure) const;
    // The text for an English failure sentence, classified by its words.
    QString failure(const QString &message) const;

    // Maps an operating-system locale name ("zh-Hant-TW", "de_CH", ...) to a language code.
    static QString detectLocale(const QString &localeName);

    bool operator==(const Words &other) const { return m_code == other.m_code; }

private:
    QString m_code;
};

// Classifies an engine failure message and returns its short text in the given language.
QString localizeArchiveFailure(const QString &code, const QString &message);
// The short text for the failure's kind in the given language: a missing volume is followed by
// the volume's name, a cancel is the calm "cancelled" text; a failure without a kind falls back
// to the classification of its sentence.
QString localizeArchiveFailure(const QString &code, const tessalune::ArchiveFailure &failure);
