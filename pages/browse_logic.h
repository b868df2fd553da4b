#pragma once
// What the browse page shows, computed from the open archive's scan and the current folder.
// Pure functions: the browse state and the row model call them; nothing here keeps state.

#include "engine/archive_types.h"

#include <QCollator>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tessalune::browse {

// The order of names as a person reads them: numbers by their value (note-2 before note-10),
// letters without regard to case, accents and scripts by the rules of the user's locale.
class NameOrder {
public:
    NameOrder();
    // Below zero when `a` comes first, zero when the order cannot tell them apart.
    int compare(QStringView a, QStringView b) const { return m_collator.compare(a, b); }
    // A key to compare many names with (made once per name, compared many times).
    QCollatorSortKey key(const QString &name) const { return m_collator.sortKey(name); }

private:
    QCollator m_collator;
};

// One row of a folder, without copying the entry: its index in the scan's entries, or a folder
// that the listing only implies through deeper paths (index -1, path in `folderKey`).
struct VisibleRow {
    qsizetype entry = -1;
    QString folderKey;
    // The order of the rows: folders first, then by `sortKey`, the row's name, in NameOrder.
    bool isFolder = false;
    QString sortKey;
};

// Whether a path (normalized) leaves the archive's tree: it starts at the root or a drive, or
// one of its parts is "..". Such an entry is never placed in a folder of the tree, where its
// ".." would read as the way up: it is one row of the top level, named by its whole path.
bool leavesTree(QStringView normalized);

// The rows of `visibleEntries` as references into the scan: what the row model keeps, so a
// folder of 100 000 entries costs a small vector, not 100 000 copies.
std::vector<VisibleRow> visibleRows(const ArchiveScan &scan, const QString &folder);

// The entry a row stands for (a made-up folder entry for index -1).
ArchiveEntry rowEntry(const ArchiveScan &scan, const VisibleRow &row);

// Rows of the folder `folder` ("" for the top level, otherwise a "/"-separated prefix ending
// in "/"): the entries directly inside it, plus a made-up folder entry for every subfolder the
// listing only names through deeper paths, and at the top level one row for each entry whose
// path leaves the tree. Folders first, then by name in NameOrder; rows it cannot tell apart
// keep the order in which the listing first named them.
QList<ArchiveEntry> visibleEntries(const ArchiveScan &scan, const QString &folder);

// "1023 B", "1.0 KB", ..., "1024.0 TB".
QString sizeText(qint64 bytes);

// Expansion of the unpacked size over the archive's size: "—" (also when a size is not known),
// "<0.1×", "2.5×".
QString ratioText(const ArchiveScan &scan);
// The same from totals already added up: `unpacked` bytes (`unpackedKnown` false when some size
// is not recorded) against `packed`.
QString ratioText(qint64 unpacked, bool unpackedKnown, qint64 packed);

// The entry path as the archive's folders are navigated: every backslash turned into "/".
QString normalizedPath(const QString &path);

// The row's name column: the normalized path without the current folder's prefix (the whole
// path for an entry that leaves the tree).
QString rowName(const ArchiveEntry &entry, const QString &folder);
// "—" for folders, `unknown` for a file whose size the archive does not record, otherwise
// sizeText of the value.
QString rowSize(const ArchiveEntry &entry, const QString &unknown);
QString rowPackedSize(const ArchiveEntry &entry);
// Local time as YYYY-MM-DD HH:MM:SS, "—" when the listing gave none.
QString rowModified(const ArchiveEntry &entry);

// The folder one level up from `folder` ("a/b/" -> "a/", "a/" -> "").
QString parentFolder(const QString &folder);
// The folder a double tap on a folder row enters; none for a folder whose path leaves the tree.
std::optional<QString> folderOf(const ArchiveEntry &entry);

// Whether the folder `folder` ("a/b/") still holds something in `scan` ("" always does).
bool folderStillThere(const ArchiveScan &scan, const QString &folder);

// Rounds halves away from zero to one decimal and prints exactly one decimal.
QString oneDecimal(double value);

// The entries with risks of their own: the first `named` paths (normalised, in listing order)
// and how many there are in all. Walks every entry of a risky listing: for a large one, call it
// off the window's thread.
struct AffectedEntries {
    QStringList paths;
    qsizetype count = 0;
};
AffectedEntries affectedEntries(const ArchiveScan &scan, int named);

} // namespace tessalune::browse
