#pragma once
// The rows of the browse page's table as a list model. The rows of a folder are computed once
// when the folder or the archive changes (one pass over the listing and a sort) and kept as
// references into the scan; each row's texts are made only when the view asks for them, so a
// folder of 100 000 entries scrolls and navigates without a pause.

#include "engine/archive_types.h"
#include "pages/browse_logic.h"

#include <QAbstractListModel>
#include <QHash>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

class BrowseModel : public QAbstractListModel {
    Q_OBJECT
    // Known to QML tooling only as the root state's `rows`; never made from QML.
    QML_ANONYMOUS
    Q_PROPERTY(int count READ rowCountProperty NOTIFY countChanged)

public:
    enum Role {
        PathRole = Qt::UserRole + 1,  // "path": the entry's path as listed (what selection holds)
        NameRole,                     // "name": path without the current folder's prefix
        IsFolderRole,                 // "isFolder"
        SizeTextRole,                 // "sizeText"
        PackedTextRole,               // "packedText"
        ModifiedTextRole,             // "modifiedText"
        SelectedRole,                 // "selected": the row is the selection
    };

    explicit BrowseModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Shows the folder `folder` of `scan` (no scan: no rows).
    void show(const std::optional<tessalune::ArchiveScan> &scan, QString folder, std::optional<QString> selected);
    // Moves the highlight; only the two rows concerned change.
    void setSelected(const std::optional<QString> &selected);

    // The row whose path is `path`, as an entry; nullopt when the folder has no such row.
    std::optional<tessalune::ArchiveEntry> find(const QString &path) const;
    tessalune::ArchiveEntry entryAt(int row) const;

signals:
    void countChanged();

private:
    int rowCountProperty() const { return int(m_rows.size()); }
    int indexOf(const std::optional<QString> &path) const;
    const QString &pathAt(int row) const;

    tessalune::ArchiveScan m_scan;  // shares the root state's entries; never copied entry by entry
    // Sorted, so a path is found by binary search on its lower-cased form; no index to build.
    std::vector<browse::VisibleRow> m_rows;
    QString m_folder;
    std::optional<QString> m_selected;
};
