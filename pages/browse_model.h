#pragma once
// The rows of the browse page's table as a list model. The rows of a folder are computed once
// when the folder or the archive changes (O(n) plus a sort); each row's texts are made only when
// the view asks for them, so a folder of 100 000 entries scrolls without a pause.

#include "engine/archive_types.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class BrowseModel : public QAbstractListModel {
    Q_OBJECT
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

    // Replaces every row (a new archive, or another folder of it).
    void setRows(QList<ArchiveEntry> rows, QString folder, std::optional<QString> selected);
    // Moves the highlight; only the two rows concerned change.
    void setSelected(const std::optional<QString> &selected);

    const QList<ArchiveEntry> &rows() const { return m_rows; }
    // The row whose path is `path`, or nullptr.
    const ArchiveEntry *find(const QString &path) const;

signals:
    void countChanged();

private:
    int rowCountProperty() const { return int(m_rows.size()); }
    int indexOf(const std::optional<QString> &path) const;

    QList<ArchiveEntry> m_rows;
    QHash<QString, int> m_indexByPath;
    QString m_folder;
    std::optional<QString> m_selected;
};
