#include "pages/browse_index.h"

#include "engine/archive_core.h"
#include "engine/rules/risks.h"
#include "pages/browse_logic.h"
#include "pages/search_text.h"

#include <algorithm>
#include <utility>

namespace tessalune::browse {

namespace {

// A folder met while reading the listing: "" (the top level) or a prefix ending in "/".
struct Folder {
    QString prefix;
    qint32 parent = -1;
    qint32 slot = -1; // the row that stands for it in its parent
};

// A row as it is collected, before the rows are put in their final order.
struct Slot {
    qint32 ref;    // entry index, or -1 - made-up folder index
    qint32 folder; // the folder whose row it is
};

// A listed entry's row by its key; -1 until it has one.
struct SlotOf {
    qint32 slot = -1;
};

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Appends the folded name; most names are plain ASCII, where folding is lowering the letters,
// and those skip the allocations of the general path.
void appendFolded(QString &out, QStringView name)
{
    if (!isAscii(name)) {
        out += searchFolded(name);
        return;
    }
    const qsizetype start = out.size();
    out += name;
    QChar *written = out.data() + start;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (written[i] >= QLatin1Char('A') && written[i] <= QLatin1Char('Z'))
            written[i] = QChar(written[i].unicode() + 32);
    }
}

QStringView lastPart(QStringView path)
{
    return path.sliced(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The name a row shows: the last part of its path, or the whole path when it leaves the tree.
QString rowNameOf(const QString &normalized)
{
    return leavesTree(normalized) ? normalized : lastPart(normalized).toString();
}

bool carriesEntryRisks(const RiskSet &risks)
{
    return risks.contains(ArchiveRisk::traversal) || risks.contains(ArchiveRisk::link)
           || risks.contains(ArchiveRisk::executable) || risks.contains(ArchiveRisk::disguisedName)
           || risks.contains(ArchiveRisk::windowsName);
}

} // namespace

FolderIndex::FolderIndex(ArchiveScan scan) : m_scan(std::move(scan))
{
    const QList<ArchiveEntry> &entries = m_scan.entries;
    m_affected = affectedEntries(m_scan, kNamedAffected);
    m_unpackedBytes = m_scan.unpackedBytes();
    m_unpackedBytesKnown = m_scan.unpackedBytesKnown();
    std::vector<Folder> folders{Folder{}};
    // Folders by their key (the prefix without its "/"), and the listed entries' rows by key:
    // a key names one row of one folder, so a later entry of that key takes over the row, and
    // a listed folder takes over the row made up for it, whichever comes first.
    QHash<QString, qint32> folderByKey;
    QHash<QString, SlotOf> slotOfEntry;
    slotOfEntry.reserve(entries.size());
    std::vector<Slot> collected;
    collected.reserve(std::size_t(entries.size()));

    // Entries of one folder usually follow each other: the folders the previous path went
    // through are reused for as long as the two paths agree, so most entries look up no folder.
    std::vector<std::pair<qsizetype, qint32>> chain; // ("/" position, folder) per level
    QString previous;

    // Risky entries and the row that stands for each: their marks are set once rows have
    // their final places.
    const bool marking = carriesEntryRisks(m_scan.risks);
    std::vector<std::pair<qsizetype, qint32>> risky;
    // Names that differ from an earlier one only in case are a risk of the pair, not of one
    // entry alone: they are found here once and remembered by entry.
    if (m_scan.risks.contains(ArchiveRisk::windowsName)) {
        for (qsizetype twin : risks::caseTwins(entries))
            m_caseTwins.push_back(qint32(twin));
    }
    auto nextTwin = m_caseTwins.cbegin();

    for (qsizetype index = 0; index < entries.size(); ++index) {
        const QString n = normalizedPath(entries.at(index).path);
        if (leavesTree(n)) {
            // One row of the top level under its whole path, never a folder of the tree: its ".."
            // must not read as the way up. A key of the tree never looks like it, so none clashes.
            chain.clear();
            previous.clear();
            SlotOf &listed = slotOfEntry[n];
            if (listed.slot < 0) {
                listed.slot = qint32(collected.size());
                collected.push_back(Slot{qint32(index), 0});
            }
            collected[std::size_t(listed.slot)].ref = qint32(index);
            const bool twin = nextTwin != m_caseTwins.cend() && *nextTwin == index;
            if (twin)
                ++nextTwin;
            if (marking && (twin || !risks::_entryRisks(entries.at(index)).isEmpty()))
                risky.emplace_back(index, listed.slot);
            continue;
        }
        qsizetype common = 0;
        const qsizetype limit = std::min(n.size(), previous.size());
        while (common < limit && n.at(common) == previous.at(common))
            ++common;
        while (!chain.empty() && chain.back().first >= common)
            chain.pop_back();

        qint32 parent = chain.empty() ? 0 : chain.back().second;
        for (qsizetype slash = n.indexOf(QLatin1Char('/'), chain.empty() ? 0 : chain.back().first + 1); slash >= 0;
             slash = n.indexOf(QLatin1Char('/'), slash + 1)) {
            const QString key = n.left(slash);
            qint32 id = folderByKey.value(key, -1);
            if (id < 0) {
                id = qint32(folders.size());
                Folder folder{n.left(slash + 1), parent, slotOfEntry.value(key).slot};
                if (folder.slot < 0) {
                    folder.slot = qint32(collected.size());
                    collected.push_back(Slot{-1 - qint32(m_madeUpFolders.size()), parent});
                    m_madeUpFolders.append(key);
                }
                folders.push_back(std::move(folder));
                folderByKey.insert(key, id);
            }
            chain.emplace_back(slash, id);
            parent = id;
        }
        previous = n;

        qint32 standing = -1;
        if (n.isEmpty() || n.endsWith(QLatin1Char('/'))) {
            // Never a row of its own; a path ending in "/" is stood for by its folder's row.
            if (!chain.empty() && chain.back().first == n.size() - 1)
                standing = folders[std::size_t(chain.back().second)].slot;
        } else {
            // One hash step finds the key's row or makes room for it.
            SlotOf &listed = slotOfEntry[n];
            if (listed.slot < 0) {
                const qint32 folder = folderByKey.value(n, -1);
                if (folder >= 0) {
                    listed.slot = folders[std::size_t(folder)].slot;
                } else {
                    listed.slot = qint32(collected.size());
                    collected.push_back(Slot{qint32(index), parent});
                }
            }
            standing = listed.slot;
            collected[std::size_t(standing)].ref = qint32(index);
        }
        const bool twin = nextTwin != m_caseTwins.cend() && *nextTwin == index;
        if (twin)
            ++nextTwin;
        if (marking && standing >= 0 && (twin || !risks::_entryRisks(entries.at(index)).isEmpty()))
            risky.emplace_back(index, standing);
    }
    slotOfEntry = {};

    // Each folder's rows in the page's order: folders first, then by name in NameOrder; names
    // it cannot tell apart keep the order in which they were first met. Each name's key is made
    // once, so a folder of 100 000 rows compares short byte strings, not names.
    std::vector<std::vector<qint32>> members(folders.size());
    for (qint32 slot = 0; slot < qint32(collected.size()); ++slot)
        members[std::size_t(collected[std::size_t(slot)].folder)].push_back(slot);
    const auto slotName = [&](qint32 slot) {
        const qint32 ref = collected[std::size_t(slot)].ref;
        return rowNameOf(normalizedPath(ref >= 0 ? entries.at(ref).path : m_madeUpFolders.at(-1 - ref)));
    };
    const auto slotIsFolder = [&](qint32 slot) {
        const qint32 ref = collected[std::size_t(slot)].ref;
        return ref < 0 || entries.at(ref).isFolder;
    };
    const NameOrder order;
    std::vector<qint32> rank(collected.size());
    for (std::vector<qint32> &rows : members) {
        struct Keyed {
            QCollatorSortKey key;
            bool isFolder;
            qint32 slot;
        };
        std::vector<Keyed> keys;
        keys.reserve(rows.size());
        for (qint32 slot : rows)
            keys.push_back(Keyed{order.key(slotName(slot)), slotIsFolder(slot), slot});
        std::stable_sort(keys.begin(), keys.end(), [](const Keyed &a, const Keyed &b) {
            if (a.isFolder != b.isFolder)
                return a.isFolder;
            return a.key.compare(b.key) < 0;
        });
        for (std::size_t i = 0; i < keys.size(); ++i) {
            rows[i] = keys[i].slot;
            rank[std::size_t(keys[i].slot)] = qint32(i);
        }
    }

    // The folders' runs one after another, each folder followed by its subfolders in the order
    // of their rows: the search's matches then read like a walk through the tree.
    std::vector<std::vector<qint32>> children(folders.size());
    for (qint32 id = 1; id < qint32(folders.size()); ++id)
        children[std::size_t(folders[std::size_t(id)].parent)].push_back(id);
    for (std::vector<qint32> &list : children) {
        std::sort(list.begin(), list.end(), [&](qint32 a, qint32 b) {
            return rank[std::size_t(folders[std::size_t(a)].slot)] < rank[std::size_t(folders[std::size_t(b)].slot)];
        });
    }
    std::vector<qint32> position(collected.size(), -1);
    m_refs.reserve(collected.size());
    std::vector<qint32> stack{0};
    while (!stack.empty()) {
        const qint32 id = stack.back();
        stack.pop_back();
        const std::vector<qint32> &rows = members[std::size_t(id)];
        if (!rows.empty())
            m_folders.insert(folders[std::size_t(id)].prefix, Range{qsizetype(m_refs.size()), qsizetype(rows.size())});
        for (qint32 slot : rows) {
            position[std::size_t(slot)] = qint32(m_refs.size());
            m_refs.push_back(collected[std::size_t(slot)].ref);
        }
        const std::vector<qint32> &subfolders = children[std::size_t(id)];
        stack.insert(stack.end(), subfolders.rbegin(), subfolders.rend());
    }
    // Done with the folders' members before the names take their room.
    members = {};
    children = {};
    rank = {};

    m_nameEnds.reserve(m_refs.size());
    // The names' lengths as listed: folding keeps most names as long as they are, and the
    // string grows where one comes out longer.
    qsizetype namesLength = 0;
    for (const qint32 ref : m_refs) {
        const QString &path = ref >= 0 ? entries.at(ref).path : m_madeUpFolders.at(-1 - ref);
        namesLength += path.size() - path.lastIndexOf(QLatin1Char('/')) - 1 + 1;
    }
    m_names.reserve(namesLength);
    for (qsizetype row = 0; row < rowCount(); ++row) {
        const qint32 ref = m_refs[std::size_t(row)];
        if (ref >= 0)
            appendFolded(m_names, rowNameOf(normalizedPath(entries.at(ref).path)));
        else
            appendFolded(m_names, lastPart(m_madeUpFolders.at(-1 - ref)));
        m_nameEnds.push_back(qint32(m_names.size()));
        m_names += QLatin1Char('/');
    }
    if (m_names.capacity() > m_names.size() + m_names.size() / 4)
        m_names.squeeze();

    if (risky.empty())
        return;
    m_marks.assign(m_refs.size(), 0);
    for (const auto &[index, slot] : risky) {
        const qsizetype row = position[std::size_t(slot)];
        if (m_refs[std::size_t(row)] == index)
            m_marks[std::size_t(row)] |= OwnRisk;
        else
            m_marks[std::size_t(row)] |= RiskInside;
        // Every folder above says so too, up to the top level, so the way to the entry is marked.
        for (qint32 folder = collected[std::size_t(slot)].folder; folder > 0;
             folder = folders[std::size_t(folder)].parent) {
            std::uint8_t &mark = m_marks[std::size_t(position[std::size_t(folders[std::size_t(folder)].slot)])];
            if (mark & RiskInside)
                break;
            mark |= RiskInside;
        }
    }
}

FolderIndex::Range FolderIndex::folderRows(const QString &folder) const
{
    return m_folders.value(folder);
}

const QString &FolderIndex::path(qsizetype row) const
{
    const qint32 ref = m_refs[std::size_t(row)];
    return ref >= 0 ? m_scan.entries.at(ref).path : m_madeUpFolders.at(-1 - ref);
}

bool FolderIndex::isFolder(qsizetype row) const
{
    const qint32 ref = m_refs[std::size_t(row)];
    return ref < 0 || m_scan.entries.at(ref).isFolder;
}

ArchiveEntry FolderIndex::entry(qsizetype row) const
{
    const qint32 ref = m_refs[std::size_t(row)];
    if (ref >= 0)
        return m_scan.entries.at(ref);
    ArchiveEntry madeUp;
    madeUp.path = m_madeUpFolders.at(-1 - ref);
    madeUp.isFolder = true;
    return madeUp;
}

const ArchiveEntry *FolderIndex::listedEntry(qsizetype row) const
{
    const qint32 ref = m_refs[std::size_t(row)];
    return ref >= 0 ? &m_scan.entries.at(ref) : nullptr;
}

QString FolderIndex::name(qsizetype row) const
{
    return rowNameOf(normalizedPath(path(row)));
}

QString FolderIndex::folderOf(qsizetype row) const
{
    return folderOf(path(row));
}

QString FolderIndex::folderOf(const QString &path)
{
    const QString n = normalizedPath(path);
    return leavesTree(n) ? QString() : n.left(n.lastIndexOf(QLatin1Char('/')) + 1);
}

qsizetype FolderIndex::locate(const QString &path) const
{
    // The rows of the path's folder are read through: their order follows the locale's rules,
    // which say nothing reliable about where a given path lies among them.
    const Range range = folderRows(folderOf(path));
    const qsizetype end = range.begin + range.count;
    for (qsizetype row = range.begin; row < end; ++row) {
        if (this->path(row) == path)
            return row;
    }
    return -1;
}

std::vector<qsizetype> FolderIndex::search(const QString &query) const
{
    return matches(searchFolded(query));
}

std::vector<qsizetype> FolderIndex::matches(QStringView folded) const
{
    std::vector<qsizetype> hits;
    if (folded.isEmpty())
        return hits;
    const QStringView names(m_names);
    qsizetype row = 0;
    qsizetype from = 0;
    while (from < names.size()) {
        const qsizetype at = names.indexOf(folded, from);
        if (at < 0)
            break;
        // Found positions only grow, so the row is found by walking on, not by searching.
        while (m_nameEnds[std::size_t(row)] < at)
            ++row;
        if (at + folded.size() <= m_nameEnds[std::size_t(row)]) {
            hits.push_back(row);
            from = m_nameEnds[std::size_t(row)] + 1;
        } else {
            // The text ran over into the next name (a query with "/"): not a match of either.
            from = at + 1;
        }
    }
    return hits;
}

bool FolderIndex::nameContains(qsizetype row, QStringView foldedQuery) const
{
    const qsizetype start = row == 0 ? 0 : m_nameEnds[std::size_t(row - 1)] + 1;
    return QStringView(m_names).sliced(start, m_nameEnds[std::size_t(row)] - start).contains(foldedQuery);
}

RiskSet FolderIndex::ownRisks(qsizetype row) const
{
    if (!(marks(row) & OwnRisk))
        return {};
    const qint32 ref = m_refs[std::size_t(row)];
    RiskSet risks = risks::_entryRisks(m_scan.entries.at(ref));
    if (std::binary_search(m_caseTwins.cbegin(), m_caseTwins.cend(), ref))
        risks.add(ArchiveRisk::windowsName);
    return risks;
}

bool FolderIndex::risksInside(qsizetype row) const
{
    return marks(row) & RiskInside;
}

std::size_t FolderIndex::bytes() const
{
    // QString data: a header of 16 bytes plus two bytes per unit and the terminator.
    const auto text = [](const QString &s) { return std::size_t(16 + 2 * (s.capacity() + 1)); };
    std::size_t total = sizeof(*this);
    total += m_refs.capacity() * sizeof(qint32);
    total += m_nameEnds.capacity() * sizeof(qint32);
    total += m_marks.capacity();
    total += m_caseTwins.capacity() * sizeof(qint32);
    total += text(m_names);
    for (const QString &folder : m_madeUpFolders)
        total += sizeof(QString) + text(folder);
    // A hash node holds the key and the value; the spans add about one byte per slot and a
    // pointer per 128 collected, counted generously as 16 bytes per node.
    for (auto it = m_folders.cbegin(); it != m_folders.cend(); ++it)
        total += sizeof(QString) + sizeof(Range) + 16 + (it.key().isEmpty() ? 0 : text(it.key()));
    return total;
}

} // namespace tessalune::browse
