/*
 * Writes folder trees for tests and reads them back, reporting trouble through return values and
 * warnings rather than exceptions. Listings include hidden and system entries, so a dot-file left
 * behind still shows up.
 */
#include "tests/support/test_files.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace testsupport {

QString writeTree(const QString &folder, const QList<QPair<QString, QByteArray>> &files)
{
    // A failed write only leaves writeFile's warning; the loop goes on and the folder is returned
    // all the same.
    for (const auto &file : files)
        writeFile(folder + QLatin1Char('/') + file.first, file.second);
    return folder;
}

QStringList treeOf(const QString &folder)
{
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext())
        paths.append(base.relativeFilePath(it.next()));
    paths.sort();
    return paths;
}

QStringList leftovers(const QString &folder, const QString &prefix)
{
    return QDir(folder).entryList({prefix + QLatin1Char('*')},
                                  QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // An unreadable file and an empty one both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // An unchecked failure here surfaces when the file is opened.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
        return true;
    qWarning() << "cannot write" << path;
    return false;
}

} // namespace testsupport
