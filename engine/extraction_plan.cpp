// The rules shared by every front end around an extraction. See extraction_plan.h.

#include "engine/extraction_plan.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace tessalune::extraction_plan {

Gate gateFor(const ArchiveScan &scan, const QStringList &selection)
{
    Gate gate;
    gate.blocked = scan.unsafe() && selection.isEmpty();
    // A name Windows cannot hold is only shown on the listing: it is no reason to ask.
    gate.needsConsent = !gate.blocked
                        && std::any_of(scan.risks.values().cbegin(), scan.risks.values().cend(),
                                       [](ArchiveRisk risk) { return risk != ArchiveRisk::windowsName; });
    gate.encrypted = anyEncrypted(scan);
    return gate;
}

bool anyEncrypted(const ArchiveScan &scan)
{
    return std::any_of(scan.entries.cbegin(), scan.entries.cend(),
                       [](const ArchiveEntry &entry) { return entry.encrypted; });
}

bool hasSeveralTopLevelNames(const ArchiveScan &scan)
{
    // Each path's first part ("\\" separates as "/" does) against the first path's, read in
    // place: a listing of many thousand entries copies none of them.
    const auto firstPart = [](const QString &path) {
        const auto separator = std::find_if(path.cbegin(), path.cend(),
                                            [](QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); });
        return QStringView(path).first(separator - path.cbegin());
    };
    if (scan.entries.isEmpty())
        return false;
    const QStringView first = firstPart(scan.entries.constFirst().path);
    return std::any_of(scan.entries.cbegin() + 1, scan.entries.cend(),
                       [&](const ArchiveEntry &entry) { return firstPart(entry.path) != first; });
}

QString extractionDirectory(const QString &archivePath, const std::optional<QString> &chosen)
{
    if (chosen)
        return *chosen;
    return QDir::toNativeSeparators(QFileInfo(QDir::cleanPath(QDir::current().absoluteFilePath(archivePath))).path());
}

QString resultFolder(const QStringList &written, const QString &destination)
{
    const QDir root(destination);
    QString common;
    for (const QString &file : written) {
        const QString relative = QDir::fromNativeSeparators(root.relativeFilePath(file));
        const qsizetype cut = relative.indexOf(QLatin1Char('/'));
        const QString top = cut < 0 ? QString() : relative.left(cut);
        if (top.isEmpty() || top == QLatin1String("..") || (!common.isEmpty() && top != common))
            return destination;
        common = top;
    }
    return common.isEmpty() ? destination : QDir::toNativeSeparators(root.filePath(common));
}

} // namespace tessalune::extraction_plan
