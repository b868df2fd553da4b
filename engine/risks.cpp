// What a listing is checked for before anything of it is written to disk. The scan only
// records; the extract flows decide what to refuse or ask.

#include "engine/archive_core.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace {

constexpr qint64 bombFloorBytes = 4294967296LL;   // 4 GiB: below this nothing is a bomb
constexpr qint64 bombRatio = 1000;
constexpr qsizetype manyEntriesLimit = 100000;

const QRegularExpression &drivePrefix()
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z]:"));
    return pattern;
}

const QRegularExpression &capitalLettersWithL()
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Z]*L[A-Z]*$"));
    return pattern;
}

// 7-Zip prints the attributes of an entry that carries a Unix mode as the Windows letters,
// a space and the mode string ("A lrwxr-xr-x" for a symbolic link stored in a 7z). A link
// must be recognised there too, not only when the mode string stands first.
const QRegularExpression &unixLinkModeWord()
{
    static const QRegularExpression pattern(QStringLiteral("(?:^|\\s)l[-rwxsStT]{9}[.+@]?(?:\\s|$)"));
    return pattern;
}

const QRegularExpression &executableName()
{
    static const QRegularExpression pattern(QStringLiteral("\\.(exe|msi|bat|cmd|ps1|app|sh|scr|com)$"));
    return pattern;
}

const QRegularExpression &disguisedNamePattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\.(pdf|jpg|jpeg|png|txt|docx)\\.(exe|scr|bat|cmd)$"));
    return pattern;
}

} // namespace

bool ArchiveCore::_safePath(const QString &path)
{
    QString normalized = path;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (normalized.isEmpty())
        return false;
    // Also catches network paths ("//server/share") and paths that began with a backslash.
    if (normalized.startsWith(QLatin1Char('/')))
        return false;
    if (drivePrefix().match(normalized).hasMatch())
        return false;
    // An empty part comes from "a//b" or a trailing slash; both can resolve outside the
    // folder on some systems, so they are refused like "..".
    const QStringList parts = normalized.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".."))
            return false;
    }
    return true;
}

bool ArchiveCore::_isLink(const QString &attributes)
{
    qsizetype start = 0;
    while (start < attributes.size() && attributes.at(start).isSpace())
        ++start;
    const QString text = attributes.mid(start);
    if (text.startsWith(QLatin1Char('l')))
        return true;
    if (text.contains(QLatin1String(" ReparsePoint")))
        return true;
    if (text.endsWith(QLatin1String(" Link")))
        return true;
    if (capitalLettersWithL().match(text).hasMatch())
        return true;
    return unixLinkModeWord().match(text).hasMatch();
}

bool ArchiveCore::_isBomb(qint64 unpackedBytes, qint64 archiveFileSize)
{
    // Saturate instead of overflowing for absurd archive sizes.
    qint64 proportional = 0;
    if (archiveFileSize > 0 && archiveFileSize > std::numeric_limits<qint64>::max() / bombRatio)
        proportional = std::numeric_limits<qint64>::max();
    else
        proportional = archiveFileSize * bombRatio;
    return unpackedBytes > std::max(proportional, bombFloorBytes);
}

RiskSet ArchiveCore::_scanRisks(const QList<ArchiveEntry> &entries, qint64 archiveFileSize)
{
    RiskSet risks;
    qint64 unpacked = 0;
    for (const ArchiveEntry &entry : entries) {
        if (!_safePath(entry.path))
            risks.add(ArchiveRisk::traversal);
        if (_isLink(entry.attributes))
            risks.add(ArchiveRisk::link);
        const QString lowered = entry.path.toLower();
        if (executableName().match(lowered).hasMatch())
            risks.add(ArchiveRisk::executable);
        if (disguisedNamePattern().match(lowered).hasMatch())
            risks.add(ArchiveRisk::disguisedName);
        // Sizes come from outside; keep the total from wrapping around.
        if (entry.size > 0 && unpacked > std::numeric_limits<qint64>::max() - entry.size)
            unpacked = std::numeric_limits<qint64>::max();
        else
            unpacked += entry.size;
    }
    if (_isBomb(unpacked, archiveFileSize))
        risks.add(ArchiveRisk::bomb);
    if (entries.size() > manyEntriesLimit)
        risks.add(ArchiveRisk::manyEntries);
    return risks;
}
