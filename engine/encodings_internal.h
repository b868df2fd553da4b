#pragma once
// The pure parts of the ZIP name repair, apart from the processes, so they can be checked
// on their own.

#include <QString>
#include <QStringList>

#include <optional>

namespace tessalune::encodings {

// A name read with the wrong code page shows replacement characters or private-use code points.
bool looksDamaged(const QString &name);

// How plausible a set of names is as East Asian text: frequent characters, kana and
// ideographs count for it, replacement and private-use characters against it.
int nameScore(const QStringList &names);

struct NameCandidate {
    QString encoding;
    QStringList names;
};
// Index of the best-scoring candidate; on a tie the earlier one stays. Nothing for an empty list.
std::optional<qsizetype> bestCandidate(const QList<NameCandidate> &candidates);

} // namespace tessalune::encodings
