#include "pages/browse_logic.h"

#include "engine/rules/risks.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tessalune::browse {

QString normalizedPath(const QString &path)
{
    // Most listings use "/" already; those keep sharing the entry's own text.
    if (!path.contains(QLatin1Char('\\')))
        return path;
    QString result = path;
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

namespace {

// The user's locale; the bare "C" locale has no collation rules at all (its order is that of
// the character codes, blind to numbers and case), so it gives way to English ones.
QLocale collationLocale()
{
    const QLocale locale;
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
}

} // namespace

NameOrder::NameOrder() : m_collator(collationLocale())
{
    m_collator.setNumericMode(true);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

bool leavesTree(QStringView n)
{
    if (n.startsWith(QLatin1Char('/')))
        return true;
    if (n.size() >= 2 && n.at(1) == QLatin1Char(':') && n.at(0).unicode() < 128 && n.at(0).isLetter())
        return true;
    for (QStringView part : n.tokenize(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return true;
    }
    return false;
}

std::vector<VisibleRow> visibleRows(const ArchiveScan &scan, const QString &folder)
{
    // A map that keeps the order of first insertion: the key's slot in `rows`, by key.
    std::vector<VisibleRow> rows;
    QHash<QString, std::size_t> slotOf;
    // Entries of one subfolder usually follow each other; remembering the last subfolder
    // seen spares building and hashing its key for every one of them.
    QString lastFolderKey;

    const QList<ArchiveEntry> &entries = scan.entries;
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const QString n = normalizedPath(entries.at(index).path);
        const bool detached = leavesTree(n);
        if (detached ? !folder.isEmpty() : !n.startsWith(folder))
            continue;
        const QStringView rest = QStringView(n).mid(folder.size());
        if (rest.isEmpty())
            continue;
        const qsizetype slash = detached ? -1 : rest.indexOf(QLatin1Char('/'));
        if (slash < 0) {
            // The listing's own entry wins over a folder made up for the same key, whichever
            // came first.
            const auto found = slotOf.constFind(n);
            if (found != slotOf.constEnd()) {
                rows[*found] = VisibleRow{index, QString(), false, QString()};
            } else {
                slotOf.insert(n, rows.size());
                rows.push_back(VisibleRow{index, QString(), false, QString()});
            }
            continue;
        }
        const QStringView keyView = QStringView(n).left(folder.size() + slash);
        if (!lastFolderKey.isNull() && keyView == lastFolderKey)
            continue;
        lastFolderKey = keyView.toString();
        if (slotOf.contains(lastFolderKey))
            continue;
        slotOf.insert(lastFolderKey, rows.size());
        rows.push_back(VisibleRow{-1, lastFolderKey, true, QString()});
    }

    for (VisibleRow &row : rows) {
        if (row.entry < 0) {
            row.isFolder = true;
            row.sortKey = row.folderKey.mid(folder.size());
        } else {
            row.isFolder = entries.at(row.entry).isFolder;
            row.sortKey = rowName(entries.at(row.entry), folder);
        }
    }
    const NameOrder order;
    std::stable_sort(rows.begin(), rows.end(), [&](const VisibleRow &a, const VisibleRow &b) {
        if (a.isFolder != b.isFolder)
            return a.isFolder;
        return order.compare(a.sortKey, b.sortKey) < 0;
    });
    return rows;
}

ArchiveEntry rowEntry(const ArchiveScan &scan, const VisibleRow &row)
{
    if (row.entry >= 0)
        return scan.entries.at(row.entry);
    ArchiveEntry synthesized;
    synthesized.path = row.folderKey;
    synthesized.isFolder = true;
    return synthesized;
}

QList<ArchiveEntry> visibleEntries(const ArchiveScan &scan, const QString &folder)
{
    const std::vector<VisibleRow> rows = visibleRows(scan, folder);
    QList<ArchiveEntry> result;
    result.reserve(qsizetype(rows.size()));
    for (const VisibleRow &row : rows)
        result.append(rowEntry(scan, row));
    return result;
}

QString oneDecimal(double value)
{
    // std::round rounds halves away from zero; printing the rounded value with one decimal
    // then cannot round a second time.
    const double rounded = std::round(value * 10.0) / 10.0;
    return QString::number(rounded, 'f', 1);
}

QString sizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    static const char *const units[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes) / 1024.0;
    int unit = 0;
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    return oneDecimal(value) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString ratioText(const ArchiveScan &scan)
{
    return ratioText(scan.unpackedBytes(), scan.unpackedBytesKnown(), scan.packedBytes);
}

QString ratioText(qint64 unpacked, bool unpackedKnown, qint64 packed)
{
    if (packed == 0 || !unpackedKnown)
        return QStringLiteral("—");
    const double x = double(unpacked) / double(packed);
    if (x > 0.0 && x < 0.1)
        return QStringLiteral("<0.1×");
    return oneDecimal(x) + QStringLiteral("×");
}

QString rowName(const ArchiveEntry &entry, const QString &folder)
{
    const QString n = normalizedPath(entry.path);
    return leavesTree(n) ? n : n.mid(folder.size());
}

QString rowSize(const ArchiveEntry &entry, const QString &unknown)
{
    if (entry.isFolder)
        return QStringLiteral("—");
    return entry.sizeKnown ? sizeText(entry.size) : unknown;
}

QString rowPackedSize(const ArchiveEntry &entry)
{
    return entry.isFolder ? QStringLiteral("—") : sizeText(entry.packedSize);
}

QString rowModified(const ArchiveEntry &entry)
{
    if (!entry.hasModified())
        return QStringLiteral("—");
    return entry.modified()->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString parentFolder(const QString &folder)
{
    if (folder.isEmpty())
        return QString();
    const QString rest = folder.left(folder.size() - 1);
    const qsizetype slash = rest.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : rest.left(slash + 1);
}

std::optional<QString> folderOf(const ArchiveEntry &entry)
{
    const QString n = normalizedPath(entry.path);
    if (leavesTree(n))
        return std::nullopt;
    return n + QLatin1Char('/');
}

bool folderStillThere(const ArchiveScan &scan, const QString &folder)
{
    if (folder.isEmpty())
        return true;
    for (const ArchiveEntry &entry : scan.entries) {
        if ((browse::normalizedPath(entry.path) + QLatin1Char('/')).startsWith(folder))
            return true;
    }
    return false;
}

AffectedEntries affectedEntries(const ArchiveScan &scan, int named)
{
    AffectedEntries affected;
    if (scan.risks.isEmpty())
        return affected;
    for (const ArchiveEntry &entry : scan.entries) {
        if (risks::_entryRisks(entry).isEmpty())
            continue;
        if (affected.paths.size() < named)
            affected.paths.append(normalizedPath(entry.path));
        ++affected.count;
    }
    return affected;
}

} // namespace tessalune::browse
