#pragma once
// The preview folders of this run: the browse page's preview writes each previewed file into a
// folder of its own; the settings page's clearing deletes them, and so does the window when it
// goes. Every folder is written down in the temporary-folder journal while it exists, so a
// crash cannot strand it.

#include <QString>
#include <QStringList>

namespace tessalune {

class PreviewFolders {
public:
    // A fresh "tessalune-preview-" folder in the system's temporary folder, listed here and in
    // the journal; empty when it cannot be made.
    QString make();
    // The folders made and not yet cleared, oldest first.
    const QStringList &folders() const { return m_folders; }
    // The clearing has deleted every listed folder.
    void forget() { m_folders.clear(); }
    // Deletes every listed folder now (one the user already deleted is simply skipped; one that
    // stays is swept at the next start).
    void removeAll();

private:
    QStringList m_folders;
};

} // namespace tessalune
