#pragma once
// Files and folders in a test's temporary folder: writing what a test needs, and looking at
// what an operation left behind.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace testsupport {

// Writes files under `folder` (creating parent folders); returns `folder`.
QString writeTree(const QString &folder, const QList<QPair<QString, QByteArray>> &files);

// Paths below `folder` (relative, "/"-separated, sorted), links not followed.
QStringList treeOf(const QString &folder);

// Names directly in `folder` that begin with `prefix` (".tessalune-archive-", "tessalune-tar-").
QStringList leftovers(const QString &folder, const QString &prefix);

QByteArray readAll(const QString &path);
// Creates parent folders as needed; false (and a warning) when the file cannot be written.
bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace testsupport
