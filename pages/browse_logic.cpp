#include "pages/browse_logic.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace browse {

QString normalizedPath(const QString &path)
{
    QString result = path;
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

QList<ArchiveEntry> _visibleEntries(const ArchiveScan &scan, const QString &folder)
{
    // A map that keeps the order of first insertion: the key's slot in `rows`, by key.
    QList<ArchiveEntry> rows;
    QHash<QString, qsizetype> slotOf;

    for (const ArchiveEntry &entry : scan.entries) {
        const QString n = normalizedPath(entry.path);
        if (!n.startsWith(folder))
            continue;
        const QString rest = n.mid(folder.size());
        if (rest.isEmpty())
            continue;
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        if (slash < 0) {
            // The listing's own entry wins over a folder made up for the same key, whichever
            // came first.
            const auto found = slotOf.constFind(n);
            if (found != slotOf.constEnd()) {
                rows[*found] = entry;
            } else {
                slotOf.insert(n, rows.size());
                rows.append(entry);
            }
            continue;
        }
        const QString key = folder + rest.left(slash);
        if (slotOf.contains(key))
            continue;
        ArchiveEntry synthesized;
        synthesized.path = key;
        synthesized.isFolder = true;
        slotOf.insert(key, rows.size());
        rows.append(synthesized);
    }

    // Sort keys computed once; the comparison is by UTF-16 code unit, never by locale.
    struct Keyed {
        bool isFolder;
        QString lowered;
        qsizetype index;
    };
    QList<Keyed> keyed;
    keyed.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        keyed.append({rows[i].isFolder, rows[i].path.toLower(), i});
    std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.isFolder != b.isFolder)
            return a.isFolder;
        return QString::compare(a.lowered, b.lowered, Qt::CaseSensitive) < 0;
    });
    QList<ArchiveEntry> sorted;
    sorted.reserve(rows.size());
    for (const Keyed &k : keyed)
        sorted.append(std::move(rows[k.index]));
    return sorted;
}

QString oneDecimal(double value)
{
    // std::round rounds halves away from zero; printing the rounded value with one decimal
    // then cannot round a second time.
    const double rounded = std::round(value * 10.0) / 10.0;
    return QString::number(rounded, 'f', 1);
}

QString _size(qint64 bytes)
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

QString _ratio(const ArchiveScan &scan)
{
    if (scan.packedBytes == 0)
        return QStringLiteral("—");
    const double x = double(scan.unpackedBytes()) / double(scan.packedBytes);
    if (x > 0.0 && x < 0.1)
        return QStringLiteral("<0.1×");
    return oneDecimal(x) + QStringLiteral("×");
}

QString rowName(const ArchiveEntry &entry, const QString &folder)
{
    return normalizedPath(entry.path).mid(folder.size());
}

QString rowSize(const ArchiveEntry &entry)
{
    return entry.isFolder ? QStringLiteral("—") : _size(entry.size);
}

QString rowPackedSize(const ArchiveEntry &entry)
{
    return entry.isFolder ? QStringLiteral("—") : _size(entry.packedSize);
}

QString rowModified(const ArchiveEntry &entry)
{
    if (!entry.modified || !entry.modified->isValid())
        return QStringLiteral("—");
    return entry.modified->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString parentFolder(const QString &folder)
{
    if (folder.isEmpty())
        return QString();
    const QString rest = folder.left(folder.size() - 1);
    const qsizetype slash = rest.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : rest.left(slash + 1);
}

QString folderOf(const ArchiveEntry &entry)
{
    return normalizedPath(entry.path) + QLatin1Char('/');
}

bool selectedIsFolder(const QList<ArchiveEntry> &rows, const std::optional<QString> &selected)
{
    if (!selected)
        return false;
    return std::any_of(rows.begin(), rows.end(),
                       [&](const ArchiveEntry &row) { return row.path == *selected && row.isFolder; });
}

} // namespace browse
