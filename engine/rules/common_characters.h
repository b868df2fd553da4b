#pragma once
// The characters and the words of file names that are common in each East Asian language, for
// judging which code page a set of legacy names was written in: the right one reads as common
// words, a wrong one as rare characters, punctuation and halves of other characters.

#include <QChar>
#include <QStringList>

namespace tessalune::encodings {

enum class Script {
    simplifiedChinese,  // the 3755 characters of the first level of GB 2312
    traditionalChinese, // the 5401 frequently used characters of Big5
    japanese,           // the 2965 kanji of the first level of JIS X 0208
};

// Whether `c` is one of the common characters of `script`.
bool isCommon(Script script, QChar c);

// Words that file names in the language of `script` often hold ("資料", "会議", "新建文件夹").
const QStringList &commonWords(Script script);

} // namespace tessalune::encodings
