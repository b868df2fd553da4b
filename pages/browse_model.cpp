#include "pages/browse_model.h"

#include "pages/browse_logic.h"

BrowseModel::BrowseModel(QObject *parent) : QAbstractListModel(parent) {}

int BrowseModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant BrowseModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const ArchiveEntry &entry = m_rows.at(index.row());
    switch (role) {
    case PathRole:
        return entry.path;
    case Qt::DisplayRole:
    case NameRole:
        return browse::rowName(entry, m_folder);
    case IsFolderRole:
        return entry.isFolder;
    case SizeTextRole:
        return browse::rowSize(entry);
    case PackedTextRole:
        return browse::rowPackedSize(entry);
    case ModifiedTextRole:
        return browse::rowModified(entry);
    case SelectedRole:
        return m_selected.has_value() && *m_selected == entry.path;
    default:
        return {};
    }
}

QHash<int, QByteArray> BrowseModel::roleNames() const
{
    return {
        {PathRole, "path"},
        {NameRole, "name"},
        {IsFolderRole, "isFolder"},
        {SizeTextRole, "sizeText"},
        {PackedTextRole, "packedText"},
        {ModifiedTextRole, "modifiedText"},
        {SelectedRole, "selected"},
    };
}

void BrowseModel::setRows(QList<ArchiveEntry> rows, QString folder, std::optional<QString> selected)
{
    const bool countChanges = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    m_folder = std::move(folder);
    m_selected = std::move(selected);
    m_indexByPath.clear();
    m_indexByPath.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i)
        m_indexByPath.insert(m_rows.at(i).path, i);
    endResetModel();
    if (countChanges)
        emit countChanged();
}

void BrowseModel::setSelected(const std::optional<QString> &selected)
{
    if (selected == m_selected)
        return;
    const int before = indexOf(m_selected);
    m_selected = selected;
    const int after = indexOf(m_selected);
    for (int row : {before, after}) {
        if (row >= 0)
            emit dataChanged(index(row), index(row), {SelectedRole});
    }
}

const ArchiveEntry *BrowseModel::find(const QString &path) const
{
    const int row = indexOf(path);
    return row < 0 ? nullptr : &m_rows.at(row);
}

int BrowseModel::indexOf(const std::optional<QString> &path) const
{
    if (!path)
        return -1;
    return m_indexByPath.value(*path, -1);
}
