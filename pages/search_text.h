#pragma once
// How the browse page's search compares names: both the typed text and every name pass through
// searchFolded, so "STRASSE" finds "straße", "ΣΟΦΊΑ" finds "σοφία" and a name stored decomposed
// (as some systems write accented letters) is found by the same letters typed composed.

#include <QString>
#include <QStringView>

namespace tessalune::browse {

// `text` in composed form (NFC) with full Unicode case folding: the one-to-one foldings plus
// those that expand one letter into several (ß -> ss, ﬁ -> fi, İ -> i̇).
QString searchFolded(QStringView text);

} // namespace tessalune::browse
