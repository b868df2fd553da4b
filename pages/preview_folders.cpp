#include "pages/preview_folders.h"

#include "engine/placement/temp_journal.h"

#include <QDir>
#include <QTemporaryDir>

namespace tessalune {

QString PreviewFolders::make()
{
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tessalune-preview-XXXXXX"));
    if (!folder.isValid())
        return QString();
    folder.setAutoRemove(false);
    temp_journal::record(folder.path());
    m_folders.append(folder.path());
    return folder.path();
}

void PreviewFolders::removeAll()
{
    for (const QString &folder : std::as_const(m_folders))
        temp_journal::removeTree(folder);
    m_folders.clear();
}

} // namespace tessalune
