/*
 * Writes a byte array to a path through QSaveFile and turns a failure at any step into a message
 * that names the folder or file.
 */
#include "platform/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace platform {

QString writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    const QString folder = QFileInfo(path).absolutePath();
    // An existing folder counts as success here.
    if (!QDir().mkpath(folder))
        return QStringLiteral("Cannot create folder %1").arg(folder);

    // QSaveFile writes beside the target, syncs to disk on commit and only then renames.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        // Marks the save as abandoned, so the partial temporary file is dropped and the target
        // keeps its old content.
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return {};
}

} // namespace platform
