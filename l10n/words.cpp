#include "l10n/words.h"

#include "l10n/text_tables.h"

#include "failures/failure_texts.h"

#include <utility>

namespace tessalune {

const QStringList &languageCodes()
{
    // The account texts are indexed by position in this list, so its order is fixed.
    static const QStringList codes{QStringLiteral("zh"), QStringLiteral("zh_Hant"), QStringLiteral("en"),
                                   QStringLiteral("ja"), QStringLiteral("ko"),      QStringLiteral("fr"),
                                   QStringLiteral("th"), QStringLiteral("de")};
    return codes;
}

bool isLanguageCode(const QString &code)
{
    return languageCodes().contains(code, Qt::CaseSensitive);
}

Words::Words(QString code) : m_code(isLanguageCode(code) ? std::move(code) : QStringLiteral("en")) {}

QString Words::get(const QString &key) const
{
    return l10n::lookupText(l10n::textTables(), m_code, key);
}

QString Words::failure(const ArchiveFailure &failure) const
{
    // A cancel is the user's own doing and gets its calm text rather than a failure text.
    if (std::optional<QString> text = failureText(m_code, failure))
        return std::move(*text);
    return get(QStringLiteral("cancelled"));
}

QString Words::detectLocale(const QString &localeName)
{
    const QString name = localeName.toLower().replace(QLatin1Char('-'), QLatin1Char('_'));
    if (name.startsWith(QLatin1String("zh"))) {
        // Traditional script is named outright ("zh_Hant_...") or implied by the region.
        if (name.contains(QLatin1String("hant")) || name.startsWith(QLatin1String("zh_tw"))
            || name.startsWith(QLatin1String("zh_hk")) || name.startsWith(QLatin1String("zh_mo")))
            return QStringLiteral("zh_Hant");
        return QStringLiteral("zh");
    }
    for (const char *prefix : {"ja", "ko", "fr", "th", "de"}) {
        if (name.startsWith(QLatin1String(prefix)))
            return QString::fromLatin1(prefix);
    }
    return QStringLiteral("en");
}

} // namespace tessalune
