#include "pages/browse_model.h"

#include <algorithm>

using namespace tessalune;

BrowseModel::BrowseModel(QObject *parent) : QAbstractListModel(parent) {}

int BrowseModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

const QString &BrowseModel::pathAt(int row) const
{
    const browse::VisibleRow &visible = m_rows[std::size_t(row)];
    return visible.entry >= 0 ? m_scan.entries.at(visible.entry).path : visible.folderKey;
}

ArchiveEntry BrowseModel::entryAt(int row) const
{
    return browse::rowEntry(m_scan, m_rows[std::size_t(row)]);
}

QVariant BrowseModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= m_rows.size())
        return {};
    switch (role) {
    case PathRole:
        return pathAt(index.row());
    case SelectedRole:
        return m_selected.has_value() && *m_selected == pathAt(index.row());
    default:
        break;
    }
    const ArchiveEntry entry = entryAt(index.row());
    switch (role) {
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

void BrowseModel::show(const std::optional<ArchiveScan> &scan, QString folder, std::optional<QString> selected)
{
    const std::size_t countBefore = m_rows.size();
    beginResetModel();
    m_scan = scan.value_or(ArchiveScan());
    m_rows = scan ? browse::visibleRows(m_scan, folder) : std::vector<browse::VisibleRow>();
    m_folder = std::move(folder);
    m_selected = std::move(selected);
    endResetModel();
    if (countBefore != m_rows.size())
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

std::optional<ArchiveEntry> BrowseModel::find(const QString &path) const
{
    const int row = indexOf(path);
    if (row < 0)
        return std::nullopt;
    return entryAt(row);
}

int BrowseModel::indexOf(const std::optional<QString> &path) const
{
    if (!path)
        return -1;
    browse::VisibleRow probe;
    probe.sortKey = path->toLower();
    // The path may name a folder row or a file row: look in both groups.
    for (bool isFolder : {true, false}) {
        probe.isFolder = isFolder;
        const auto [first, last] = std::equal_range(m_rows.begin(), m_rows.end(), probe, browse::rowOrder);
        for (auto it = first; it != last; ++it) {
            const int row = int(it - m_rows.begin());
            if (pathAt(row) == *path)
                return row;
        }
    }
    return -1;
}
