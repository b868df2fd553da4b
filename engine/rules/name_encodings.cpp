// File-name encodings as rules: the engines' switches for an encoding identifier, and how
// plausible a set of names is under a code page.

#include "engine/rules/name_encodings.h"

#include "engine/archive_types.h"
#include "engine/rules/common_characters.h"
#include "engine/rules/formats.h"

namespace tessalune {

namespace {

bool isReplacementOrPrivate(char32_t code)
{
    return code == 0xFFFD || (code >= 0xE000 && code <= 0xF8FF);
}

// The script whose common characters a right reading under `encoding` yields.
std::optional<encodings::Script> scriptOf(const QString &encoding)
{
    if (encoding == QLatin1String("gb18030"))
        return encodings::Script::simplifiedChinese;
    if (encoding == QLatin1String("big5"))
        return encodings::Script::traditionalChinese;
    if (encoding == QLatin1String("shift_jis"))
        return encodings::Script::japanese;
    return std::nullopt;
}

} // namespace

namespace encodings {

bool looksDamaged(const QString &name)
{
    for (const QChar c : name) {
        if (isReplacementOrPrivate(c.unicode()))
            return true;
    }
    return hasRawBytes(name);
}

int nameScore(const QStringList &names, const QString &encoding)
{
    // A wrong code page reads the bytes of common characters as rare ones, as kana (GBK's rows
    // of kana are Big5's common characters), as half-width katakana (Shift_JIS reading GBK) or
    // not at all. So only what is common in the candidate's own language counts for it: a
    // Shift_JIS name of kanji alone is not taken for rare Chinese characters.
    const std::optional<Script> script = scriptOf(encoding);
    int score = 0;
    for (const QString &name : names) {
        for (qsizetype i = 0; i < name.size(); ++i) {
            const QChar c = name.at(i);
            if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
                ++i; // beyond the first plane: no common character lies there
                continue;
            }
            const char16_t unit = c.unicode();
            if (c.isSurrogate() || isReplacementOrPrivate(unit))
                score -= 12;
            else if (script && isCommon(*script, c))
                score += 4;
            else if (script == Script::japanese && unit >= 0x3040 && unit <= 0x30FF)
                score += 3;
        }
        // A word of the language is stronger evidence than its characters one by one: a wrong
        // reading may hit a common character by chance, hardly a word.
        if (script) {
            for (const QString &word : commonWords(*script))
                score += 6 * int(name.count(word));
        }
    }
    return score;
}

std::optional<qsizetype> bestCandidate(const QList<NameCandidate> &candidates)
{
    std::optional<qsizetype> best;
    int bestScore = -1000000;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const int score = nameScore(candidates.at(i).names, candidates.at(i).encoding);
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    return best;
}

} // namespace encodings

QString encodings::_headerCharset(const QString &encoding)
{
    const std::optional<formats::NameEncoding> known = formats::nameEncoding(encoding);
    return known ? QString(known->headerCharset) : QString();
}

} // namespace tessalune
