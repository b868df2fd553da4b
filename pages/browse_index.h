#pragma once
// The listing arranged by folder, made once per scan. Every row any folder can show is laid out
// in one array, each folder's rows side by side and already in the page's order, so a folder
// change only picks a range out of it; the rows' folded names lie in one string beside it, so
// the search reads one block of memory instead of 100 000 small ones.
//
// A row stands for an entry (its index in the listing) or for a folder that the listing only
// names through deeper paths. Which rows a folder shows, and in which order, is exactly what
// browse::visibleEntries says for that folder.

#include "engine/archive_types.h"
#include "pages/browse_logic.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace tessalune::browse {

class FolderIndex {
public:
    // A run of rows: [begin, begin + count).
    struct Range {
        qsizetype begin = 0;
        qsizetype count = 0;
    };

    explicit FolderIndex(ArchiveScan scan = ArchiveScan());

    const ArchiveScan &scan() const { return m_scan; }
    // Rows of all folders together.
    qsizetype rowCount() const { return qsizetype(m_refs.size()); }

    // The rows of `folder` ("" for the top level, otherwise a prefix ending in "/"); an empty
    // range when no row lies in it.
    Range folderRows(const QString &folder) const;

    // What a row shows: its entry's path as listed (or the made-up folder's key), whether it is
    // a folder, the entry itself (a made-up folder entry for a folder without one), its name
    // (the last part of the path) and the folder that holds it ("" or a prefix ending in "/").
    const QString &path(qsizetype row) const;
    bool isFolder(qsizetype row) const;
    ArchiveEntry entry(qsizetype row) const;
    // The listed entry of the row, without a copy; nullptr for a made-up folder.
    const ArchiveEntry *listedEntry(qsizetype row) const;
    QString name(qsizetype row) const;
    QString folderOf(qsizetype row) const;
    // The folder whose rows hold an entry of this path.
    static QString folderOf(const QString &path);

    // The row whose path is `path`, wherever it lies; -1 when no folder shows such a row.
    qsizetype locate(const QString &path) const;

    // The rows whose name contains `query` (case and composition ignored, see searchFolded),
    // in the order of the rows: a folder's matches, then those of its subfolders in turn.
    // An empty query matches nothing.
    std::vector<qsizetype> search(const QString &query) const;
    // The same for a query searchFolded has already made.
    std::vector<qsizetype> matches(QStringView foldedQuery) const;
    // Whether the row's name contains `foldedQuery`, a text searchFolded has already made.
    bool nameContains(qsizetype row, QStringView foldedQuery) const;

    // Risks the entry of the row carries itself (none for a made-up folder).
    RiskSet ownRisks(qsizetype row) const;
    // Whether entries inside the row's folder carry risks (or a listed entry that is not shown
    // as a row of its own stands behind this row, such as "a/" behind the folder "a").
    bool risksInside(qsizetype row) const;

    // Memory this index holds beyond the listing it shares, in bytes.
    // The entries with risks of their own, as the safety card names them (the first
    // kNamedAffected). Found with the rest, off the window's thread.
    static constexpr int kNamedAffected = 3;
    const AffectedEntries &affected() const { return m_affected; }
    // The listing's unpacked total (ArchiveScan::unpackedBytes and unpackedBytesKnown), added up
    // here once for the same reason.
    qint64 unpackedBytes() const { return m_unpackedBytes; }
    bool unpackedBytesKnown() const { return m_unpackedBytesKnown; }
    std::size_t bytes() const;

private:
    AffectedEntries m_affected;
    qint64 m_unpackedBytes = 0;
    bool m_unpackedBytesKnown = true;
    enum RowMark : std::uint8_t { OwnRisk = 1, RiskInside = 2 };

    std::uint8_t marks(qsizetype row) const { return m_marks.empty() ? 0 : m_marks[std::size_t(row)]; }

    ArchiveScan m_scan;
    // Per row: the entry's index when >= 0, otherwise -1 - the made-up folder's index.
    std::vector<qint32> m_refs;
    QStringList m_madeUpFolders;
    QHash<QString, Range> m_folders;
    // The folded names in row order, each followed by a "/" (a name never holds one), and
    // where each name's "/" is.
    QString m_names;
    std::vector<qint32> m_nameEnds;
    // RowMark bits per row; empty when no entry carries a risk of its own.
    std::vector<std::uint8_t> m_marks;
    // Entries whose name differs from an earlier entry's only in case, ascending.
    std::vector<qint32> m_caseTwins;
};

} // namespace tessalune::browse
