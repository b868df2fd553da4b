/*
 * Makes temporary folders that outlast the QTemporaryDir creating them, and keeps each path listed
 * here and in the journal until a removal takes it off.
 */
#include "pages/preview_folders.h"

#include "engine/placement/temp_journal.h"

#include <QDir>
#include <QTemporaryDir>

namespace tessalune {

QString PreviewFolders::make(Purpose purpose)
{
    const QString pattern = purpose == Purpose::drag ? QStringLiteral("/tessalune-drag-XXXXXX")
                                                     : QStringLiteral("/tessalune-preview-XXXXXX");
    QTemporaryDir folder(QDir::tempPath() + pattern);
    if (!folder.isValid())
        return QString();
    // Otherwise the local object's destructor would delete the folder on return, leaving the
    // caller a dead path.
    folder.setAutoRemove(false);
    temp_journal::record(folder.path());
    m_folders.append(folder.path());
    return folder.path();
}

QCoro::Task<bool> PreviewFolders::remove(QString folder)
{
    // Delisting before the wait makes a second call for the same folder return false at once.
    if (!m_folders.removeOne(folder))
        co_return false;
    // Named before the co_await (g++ 12, engine/support/async.h).
    QCoro::Task<bool> removal = temp_journal::removeFolder(folder);
    const bool removed = co_await std::move(removal);
    co_return removed;
}

void PreviewFolders::removeAll()
{
    for (const QString &folder : std::as_const(m_folders))
        temp_journal::removeTree(folder);
    m_folders.clear();
}

} // namespace tessalune
