// What a listing is checked for before anything of it is written to disk. The scan only
// records; the extract flows decide what to refuse or ask.

#include "engine/rules/risks.h"

#include <QRegularExpression>

#include <algorithm>
#include <initializer_list>
#include <limits>

namespace tessalune::risks {

namespace {

constexpr qint64 kBombFloorBytes = 4294967296LL; // 4 GiB: below this nothing is a bomb
constexpr qint64 kBombRatio = 1000;

// 7-Zip prints the attributes of an entry that carries a Unix mode as the Windows letters,
// a space and the mode string ("A lrwxr-xr-x" for a symbolic link stored in a 7z). A link
// must be recognised there too, not only when the mode string stands first.
const QRegularExpression &unixLinkModeWord()
{
    static const QRegularExpression pattern(QStringLiteral("(?:^|\\s)l[-rwxsStT]{9}[.+@]?(?:\\s|$)"));
    return pattern;
}

// The extension rules look at the end of the name only, so they are tested on a lowered tail
// instead of lowering every whole path: a listing of 100 000 entries pays for this per entry.
constexpr qsizetype kNameTailLength = 24;

bool endsWithExtension(QStringView name, std::initializer_list<QLatin1StringView> extensions,
                       qsizetype *matched = nullptr)
{
    for (QLatin1StringView extension : extensions) {
        if (name.size() > extension.size() && name.endsWith(extension)
            && name.at(name.size() - extension.size() - 1) == QLatin1Char('.')) {
            if (matched)
                *matched = extension.size() + 1;
            return true;
        }
    }
    return false;
}

bool isProgramName(QStringView lowered)
{
    using namespace Qt::Literals::StringLiterals;
    return endsWithExtension(lowered,
                             {"exe"_L1, "msi"_L1, "bat"_L1, "cmd"_L1, "ps1"_L1, "app"_L1, "sh"_L1, "scr"_L1, "com"_L1});
}

bool isDisguisedName(QStringView lowered)
{
    using namespace Qt::Literals::StringLiterals;
    qsizetype programPart = 0;
    if (!endsWithExtension(lowered, {"exe"_L1, "scr"_L1, "bat"_L1, "cmd"_L1}, &programPart))
        return false;
    return endsWithExtension(lowered.chopped(programPart),
                             {"pdf"_L1, "jpg"_L1, "jpeg"_L1, "png"_L1, "txt"_L1, "docx"_L1});
}

// Applies an end-of-name rule, to the lowered tail of a name, the way an end anchor does: at
// the very end, and also before one final line feed.
template<typename Rule>
bool nameEndMatches(QStringView lowered, Rule rule)
{
    if (rule(lowered))
        return true;
    return lowered.endsWith(QLatin1Char('\n')) && rule(lowered.chopped(1));
}

bool isReservedWindowsName(QStringView part)
{
    using namespace Qt::Literals::StringLiterals;
    // The device name counts alone and before any extension: "nul.tar.gz" is NUL.
    const qsizetype dot = part.indexOf(QLatin1Char('.'));
    const QStringView stem = dot < 0 ? part : part.first(dot);
    const auto is = [](QStringView text, QLatin1StringView name) {
        return text.compare(name, Qt::CaseInsensitive) == 0;
    };
    if (is(stem, "CON"_L1) || is(stem, "PRN"_L1) || is(stem, "AUX"_L1) || is(stem, "NUL"_L1))
        return true;
    if (stem.size() != 4 || !(is(stem.first(3), "COM"_L1) || is(stem.first(3), "LPT"_L1)))
        return false;
    // A port number 1 to 9; Windows takes the superscript digits 1 to 3 for ports too.
    const char16_t digit = stem.at(3).unicode();
    return (digit >= u'1' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3';
}

bool isForbiddenOnWindows(QChar c)
{
    const char16_t unit = c.unicode();
    return unit < 0x20 || unit == u'<' || unit == u'>' || unit == u'"' || unit == u'|' || unit == u'?' || unit == u'*';
}

bool isWindowsSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

WindowsNameHazards partHazards(QStringView part)
{
    WindowsNameHazards hazards;
    if (part.isEmpty() || part == QLatin1String("."))
        return hazards;
    if (isReservedWindowsName(part))
        hazards |= WindowsNameHazard::reservedName;
    if (part.back() == QLatin1Char('.') || part.back() == QLatin1Char(' '))
        hazards |= WindowsNameHazard::trailingDotOrSpace;
    for (const QChar c : part) {
        if (c == QLatin1Char(':'))
            hazards |= WindowsNameHazard::colon;
        else if (isForbiddenOnWindows(c))
            hazards |= WindowsNameHazard::forbiddenCharacter;
    }
    return hazards;
}

// Calls `visit` with each part of `path` between separators, empty parts included.
template<typename Visit>
void forEachPart(QStringView path, Visit visit)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !isWindowsSeparator(path.at(i)))
            continue;
        visit(path.sliced(start, i - start), i == path.size());
        start = i + 1;
    }
}

} // namespace

WindowsNameHazards windowsNameHazards(QStringView path)
{
    WindowsNameHazards hazards;
    forEachPart(path, [&hazards](QStringView part, bool) { hazards |= partHazards(part); });
    return hazards;
}

QString windowsSafePath(QStringView path)
{
    QString safe;
    safe.reserve(path.size() + 1);
    forEachPart(path, [&safe](QStringView part, bool last) {
        const WindowsNameHazards hazards = partHazards(part);
        if (hazards.testFlag(WindowsNameHazard::reservedName))
            safe += QLatin1Char('_');
        qsizetype keep = part.size();
        while (keep > 0 && (part.at(keep - 1) == QLatin1Char('.') || part.at(keep - 1) == QLatin1Char(' ')))
            --keep;
        if (part == QLatin1String("."))
            keep = part.size();
        for (qsizetype i = 0; i < part.size(); ++i) {
            const QChar c = part.at(i);
            const bool replaced = i >= keep || c == QLatin1Char(':') || isForbiddenOnWindows(c);
            safe += replaced ? QLatin1Char('_') : c;
        }
        if (!last)
            safe += QLatin1Char('/');
    });
    return safe;
}

bool CaseTwins::isTwin(const ArchiveEntry &entry)
{
    QString path = entry.path;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const bool isFolder = entry.isFolder || entry.path.endsWith(QLatin1Char('/'));
    const QString folded = path.toCaseFolded();
    const auto seen = m_seen.constFind(folded);
    if (seen == m_seen.cend()) {
        m_seen.insert(folded, Seen{path, isFolder});
        return false;
    }
    return seen->path != path && !(seen->isFolder && isFolder);
}

bool _safePath(const QString &path)
{
    // Backslashes count as separators. An empty path, a leading separator (also network
    // paths), a drive prefix, an empty part ("a//b", a trailing slash) or a ".." part is unsafe.
    if (path.isEmpty())
        return false;
    const auto isSeparator = [](QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); };
    if (isSeparator(path.front()))
        return false;
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).unicode() < 128 && path.at(0).isLetter())
        return false;
    qsizetype partStart = 0;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !isSeparator(path.at(i)))
            continue;
        const qsizetype length = i - partStart;
        if (length == 0)
            return false;
        if (length == 2 && path.at(partStart) == QLatin1Char('.') && path.at(partStart + 1) == QLatin1Char('.'))
            return false;
        partStart = i + 1;
    }
    return true;
}

bool _isLink(const QString &attributes)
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
    // Capital letters only, one of them an L (the engine's letter for a link).
    if (!text.isEmpty() && text.contains(QLatin1Char('L')) && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
            return c >= QLatin1Char('A') && c <= QLatin1Char('Z');
        }))
        return true;
    return text.contains(QLatin1Char('l')) && unixLinkModeWord().match(text).hasMatch();
}

bool _isBomb(qint64 unpackedBytes, qint64 archiveFileSize)
{
    // Saturate instead of overflowing for absurd archive sizes.
    qint64 proportional = 0;
    if (archiveFileSize > 0 && archiveFileSize > std::numeric_limits<qint64>::max() / kBombRatio)
        proportional = std::numeric_limits<qint64>::max();
    else
        proportional = archiveFileSize * kBombRatio;
    return unpackedBytes > std::max(proportional, kBombFloorBytes);
}

RiskSet _entryRisks(const ArchiveEntry &entry)
{
    RiskSet risks;
    if (!_safePath(entry.path))
        risks.add(ArchiveRisk::traversal);
    if (_isLink(entry.attributes))
        risks.add(ArchiveRisk::link);
    const QString loweredTail = entry.path.right(kNameTailLength).toLower();
    if (nameEndMatches(loweredTail, isProgramName))
        risks.add(ArchiveRisk::executable);
    if (nameEndMatches(loweredTail, isDisguisedName))
        risks.add(ArchiveRisk::disguisedName);
    // A path that already leaves the folder says the worse thing about itself.
    if (!risks.contains(ArchiveRisk::traversal) && windowsNameHazards(entry.path))
        risks.add(ArchiveRisk::windowsName);
    return risks;
}

RiskSet _scanRisks(const QList<ArchiveEntry> &entries, qint64 archiveFileSize)
{
    RiskSet risks;
    qint64 unpacked = 0;
    CaseTwins twins;
    for (const ArchiveEntry &entry : entries) {
        // An entry without risks builds an empty set, which allocates nothing.
        const RiskSet own = _entryRisks(entry);
        for (ArchiveRisk risk : own.values())
            risks.add(risk);
        if (twins.isTwin(entry))
            risks.add(ArchiveRisk::windowsName);
        unpacked = totalWithSize(unpacked, entry.size);
    }
    if (_isBomb(unpacked, archiveFileSize))
        risks.add(ArchiveRisk::bomb);
    if (entries.size() > kManyEntriesLimit)
        risks.add(ArchiveRisk::manyEntries);
    return risks;
}

} // namespace tessalune::risks
