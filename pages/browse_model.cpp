#include "pages/browse_model.h"

#include "engine/rules/risks.h"
#include "pages/browse_logic.h"
#include "pages/search_text.h"

#include <algorithm>
#include <limits>

namespace tessalune {

BrowseModel::BrowseModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_index(std::make_shared<const browse::FolderIndex>())
{
}

int BrowseModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(searching() ? m_hits.size() : std::size_t(m_range.count));
}

const QString &BrowseModel::pathAt(int row) const
{
    return m_index->path(indexRow(row));
}

ArchiveEntry BrowseModel::entryAt(int row) const
{
    return m_index->entry(indexRow(row));
}

namespace {

QStringList riskKeys(const browse::FolderIndex &index, qsizetype row)
{
    QStringList keys;
    const RiskSet own = index.ownRisks(row);
    for (ArchiveRisk risk : own.values()) {
        switch (risk) {
        case ArchiveRisk::traversal:
            keys << QStringLiteral("riskTraversal");
            break;
        case ArchiveRisk::link:
            keys << QStringLiteral("riskLink");
            break;
        case ArchiveRisk::executable:
            keys << QStringLiteral("riskExecutable");
            break;
        case ArchiveRisk::disguisedName:
            keys << QStringLiteral("riskDisguised");
            break;
        case ArchiveRisk::windowsName:
            // Either the name itself, or another entry that differs from it only in case.
            keys << (risks::windowsNameHazards(index.path(row)) ? QStringLiteral("riskWindowsName")
                                                                : QStringLiteral("riskCaseTwin"));
            break;
        case ArchiveRisk::bomb:
        case ArchiveRisk::manyEntries:
            // Said of the whole archive by the safety card, never of one entry.
            break;
        }
    }
    if (index.risksInside(row))
        keys << QStringLiteral("riskInside");
    return keys;
}

} // namespace

QVariant BrowseModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const qsizetype row = indexRow(index.row());
    switch (role) {
    case PathRole:
        return m_index->path(row);
    case SelectedRole:
        return m_chosen.contains(m_index->path(row));
    case CurrentRole:
        return m_current.has_value() && *m_current == m_index->path(row);
    case Qt::DisplayRole:
    case NameRole:
        // A name's bytes that are not UTF-8 are shown as "\xE9"; the path role keeps them, so
        // a selection names the file itself.
        return shownName(m_index->name(row));
    case IsFolderRole:
        return m_index->isFolder(row);
    case FolderTextRole: {
        if (!searching())
            return QString();
        const QString folder = m_index->folderOf(row);
        return QLatin1Char('/') + shownName(folder.chopped(folder.isEmpty() ? 0 : 1));
    }
    case RiskKeysRole:
        return riskKeys(*m_index, row);
    case OutsideTreeRole:
        return browse::leavesTree(browse::normalizedPath(m_index->path(row)));
    default:
        break;
    }
    const ArchiveEntry entry = m_index->entry(row);
    switch (role) {
    case SizeTextRole:
        return browse::rowSize(entry, m_unknownSizeText);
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
        {FolderTextRole, "folderText"},
        {RiskKeysRole, "riskKeys"},
        {OutsideTreeRole, "outsideTree"},
        {CurrentRole, "current"},
    };
}

void BrowseModel::show(const std::optional<ArchiveScan> &scan, QString folder, const browse::Selection &selection,
                       QString search)
{
    const int countBefore = rowCount();
    beginResetModel();
    // A listing is never changed once made: the same entries are the same archive.
    const auto arranges = [&](const std::shared_ptr<const browse::FolderIndex> &index) {
        return index && index->scan().entries.isSharedWith(scan->entries) && index->scan().risks == scan->risks;
    };
    if (!scan) {
        if (!m_index->scan().entries.isEmpty() || !m_index->scan().risks.isEmpty())
            m_index = std::make_shared<const browse::FolderIndex>();
    } else if (arranges(m_offered)) {
        m_index = std::move(m_offered);
    } else if (!arranges(m_index)) {
        m_index = std::make_shared<const browse::FolderIndex>(*scan);
    }
    m_offered.reset();
    m_folder = std::move(folder);
    m_chosen = selection.set();
    m_current = selection.current();
    m_foldedSearch = browse::searchFolded(search);
    m_hits.clear();
    if (searching()) {
        m_range = {};
        m_hits = m_index->matches(m_foldedSearch);
    } else {
        m_range = m_index->folderRows(m_folder);
    }
    arrange();
    endResetModel();
    if (countBefore != rowCount())
        emit countChanged();
}

void BrowseModel::setSort(SortColumn column, bool descending)
{
    if (column == m_sortColumn && descending == m_sortDescending)
        return;
    beginResetModel();
    m_sortColumn = column;
    m_sortDescending = descending;
    arrange();
    endResetModel();
}

void BrowseModel::arrange()
{
    m_order.clear();
    if (m_sortColumn == SortColumn::name && !m_sortDescending)
        return;
    const qsizetype count = searching() ? qsizetype(m_hits.size()) : m_range.count;
    m_order.reserve(std::size_t(count));
    for (qsizetype i = 0; i < count; ++i)
        m_order.push_back(searching() ? m_hits[std::size_t(i)] : m_range.begin + i);

    // One value per row, read once: the sort compares numbers only. By name the value is the
    // row's place as it comes; folders, which have no sizes, keep their name order.
    struct Keyed {
        bool isFolder;
        qint64 value;
        qsizetype row;
    };
    std::vector<Keyed> keys;
    keys.reserve(m_order.size());
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype row = m_order[std::size_t(i)];
        const bool isFolder = m_index->isFolder(row);
        const ArchiveEntry *entry = m_index->listedEntry(row);
        qint64 value = i;
        if (!isFolder && entry) {
            switch (m_sortColumn) {
            case SortColumn::name:
                break;
            case SortColumn::size:
                value = entry->size;
                break;
            case SortColumn::packed:
                value = entry->packedSize;
                break;
            case SortColumn::modified:
                // Entries without a time come before every time.
                value = entry->modifiedTime;
                break;
            }
        }
        keys.push_back(Keyed{isFolder, value, row});
    }
    const bool descending = m_sortDescending;
    const bool byName = m_sortColumn == SortColumn::name;
    std::stable_sort(keys.begin(), keys.end(), [descending, byName](const Keyed &a, const Keyed &b) {
        if (a.isFolder != b.isFolder)
            return a.isFolder;
        if (a.isFolder && !byName)
            return false;
        return descending ? a.value > b.value : a.value < b.value;
    });
    for (std::size_t i = 0; i < keys.size(); ++i)
        m_order[i] = keys[i].row;
}

void BrowseModel::setSelection(const browse::Selection &selection)
{
    if (selection.set() == m_chosen && selection.current() == m_current)
        return;
    // The rows that change: those chosen before or now but not both, and the two current ones.
    // Many of them (Ctrl+A, a long Shift range) are announced as one span.
    QList<int> rows;
    const auto note = [this, &rows](const QString &path) {
        const int row = indexOf(path);
        if (row >= 0)
            rows.append(row);
    };
    const QSet<QString> &now = selection.set();
    if (m_chosen.size() + now.size() <= 64) {
        for (const QString &path : std::as_const(m_chosen))
            if (!now.contains(path))
                note(path);
        for (const QString &path : now)
            if (!m_chosen.contains(path))
                note(path);
        for (const std::optional<QString> &path : {m_current, selection.current()})
            if (path)
                note(*path);
    } else if (rowCount() > 0) {
        rows = {0, rowCount() - 1};
    }
    m_chosen = now;
    m_current = selection.current();
    if (rows.isEmpty())
        return;
    const auto [low, high] = std::minmax_element(rows.cbegin(), rows.cend());
    if (rows.size() > 2) {
        for (int row : std::as_const(rows))
            emit dataChanged(index(row), index(row), {SelectedRole, CurrentRole});
        return;
    }
    emit dataChanged(index(*low), index(*high), {SelectedRole, CurrentRole});
}

QStringList BrowseModel::shownPaths() const
{
    QStringList paths;
    const int count = rowCount();
    paths.reserve(count);
    for (int row = 0; row < count; ++row)
        paths.append(pathAt(row));
    return paths;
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
    const qsizetype row = m_index->locate(*path);
    if (row < 0)
        return -1;
    if (!m_order.empty()) {
        const auto found = std::find(m_order.begin(), m_order.end(), row);
        return found != m_order.end() ? int(found - m_order.begin()) : -1;
    }
    if (searching()) {
        const auto found = std::lower_bound(m_hits.begin(), m_hits.end(), row);
        return found != m_hits.end() && *found == row ? int(found - m_hits.begin()) : -1;
    }
    return row >= m_range.begin && row < m_range.begin + m_range.count ? int(row - m_range.begin) : -1;
}

} // namespace tessalune
