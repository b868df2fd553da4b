#pragma once
// The compiled-in texts of the window and the lookup over them.
//
// The texts live in three shapes: the account texts as one row of eight per key (indexed by the
// position of a language in languageCodes()), and the general texts split between a table by
// language (zh_Hant, ko, fr, th, de) and a table by key (zh, en, ja).

#include <QHash>
#include <QString>
#include <QStringList>

namespace tessalune {

namespace l10n {

using TextMap = QHash<QString, QString>;

struct TextTables {
    QHash<QString, QStringList> account; // key -> eight texts in languageCodes() order
    QHash<QString, TextMap> perLanguage; // language code -> (key -> text)
    QHash<QString, TextMap> perKey;      // key -> (language code -> text)
};

// The product's texts, built once on first use.
const TextTables &textTables();

// Account row by position, the language's own table, the key's table for the language, the key's
// English text, and finally the key itself. Kept separate from Words so it can be run over a
// hand-made table.
QString lookupText(const TextTables &tables, const QString &code, const QString &key);

} // namespace l10n

} // namespace tessalune
