#pragma once
// File-name encodings as rules: what an encoding identifier asks of the engines, and how
// plausible a set of names read under a code page is. The name repair (name_repair.h) runs the
// engines; everything here is pure.

#include <QString>
#include <QStringList>

#include <optional>

namespace tessalune::encodings {

// "UTF-8", "GB18030", "BIG5", "SHIFT_JIS" for the identifiers; empty for "auto" and unknown ones.
QString _headerCharset(const QString &encoding);

// A name read with the wrong code page shows replacement characters, private-use code points or
// bytes that are not UTF-8 at all.
bool looksDamaged(const QString &name);

// How plausible a set of names is as text read under `encoding` (an identifier): the common
// characters of its language count for it (and kana for Shift_JIS), replacement, private-use
// characters and bytes that are not text against it.
int nameScore(const QStringList &names, const QString &encoding);

struct NameCandidate {
    QString encoding;
    QStringList names;
};
// Index of the best-scoring candidate; on a tie the earlier one stays. Nothing for an empty list.
std::optional<qsizetype> bestCandidate(const QList<NameCandidate> &candidates);

} // namespace tessalune::encodings
