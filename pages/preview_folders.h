#pragma once
// The temporary folders this run hands to the desktop: the browse page's preview writes each
// previewed file into a folder of its own, and a drag out of the page unpacks what is dragged
// into one, so the file manager copies real files. The settings page's clearing deletes them,
// and so does the window when it goes. Every folder is written down in the temporary-folder
// journal while it exists, so a crash cannot strand it.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace tessalune {

class PreviewFolders {
public:
    enum class Purpose { preview, drag };

    // A fresh "tessalune-preview-" (or "tessalune-drag-") folder in the system's temporary
    // folder, listed here and in the journal; empty when it cannot be made.
    QString make(Purpose purpose = Purpose::preview);
    // The folders made and not yet cleared, oldest first.
    const QStringList &folders() const { return m_folders; }
    // The clearing has deleted every listed folder.
    void forget() { m_folders.clear(); }
    // Deletes one listed folder on the thread pool (a drag that never started); it leaves the
    // list at once, and the journal once it is gone. False when something of it stays (the
    // next start's sweep takes it then).
    QCoro::Task<bool> remove(QString folder);
    // Deletes every listed folder now (one the user already deleted is simply skipped; one that
    // stays is swept at the next start).
    void removeAll();

private:
    QStringList m_folders;
};

} // namespace tessalune
