// File-name encodings as rules: the engines' switches for an encoding identifier, and how
// plausible a set of names is under a code page.

#include "engine/rules/name_encodings.h"

#include "engine/archive_types.h"
#include "engine/rules/formats.h"

namespace tessalune {

namespace {

// Characters that turn up constantly in Chinese and Japanese file names; a name read with the
// right code page tends to contain them.
const QString &frequentCharacters()
{
    static const QString set = QString::fromUtf8(
        "的一是在不了人我有他这中大来上国个到说们为子和地出道你时生华文日語本語中文解压文件資料学校会社圧縮書庫");
    return set;
}

bool isReplacementOrPrivate(char32_t code)
{
    return code == 0xFFFD || (code >= 0xE000 && code <= 0xF8FF);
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

int nameScore(const QStringList &names)
{
    const QString &frequent = frequentCharacters();
    int score = 0;
    for (const QString &name : names) {
        for (const char32_t code : name.toUcs4()) {
            if (isReplacementOrPrivate(code))
                score -= 12;
            // Every member of the set lies in the Basic Multilingual Plane.
            if (code <= 0xFFFF && frequent.contains(QChar(char16_t(code))))
                score += 4;
            if (code >= 0x3040 && code <= 0x30FF)
                score += 3;
            if (code >= 0x4E00 && code <= 0x9FFF)
                score += 1;
        }
    }
    return score;
}

std::optional<qsizetype> bestCandidate(const QList<NameCandidate> &candidates)
{
    std::optional<qsizetype> best;
    int bestScore = -1000000;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const int score = nameScore(candidates.at(i).names);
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
