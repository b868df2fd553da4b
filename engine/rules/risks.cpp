// What a listing is checked for before anything of it is written to disk. The scan only
// records; the extract flows decide what to refuse or ask.

#include "engine/rules/risks.h"

#include <QRegularExpression>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <utility>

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

// The last kNameTailLength characters of a name, lowered. An ASCII tail (nearly every one) is
// lowered in place without an allocation; any other takes QString's full case mapping.
class LoweredTail {
public:
    explicit LoweredTail(const QString &name)
    {
        const QStringView tail = QStringView(name).right(kNameTailLength);
        bool ascii = true;
        for (qsizetype i = 0; i < tail.size() && ascii; ++i) {
            const char16_t unit = tail.at(i).unicode();
            ascii = unit < 0x80;
            ascii_[i] = unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit;
        }
        if (ascii)
            view_ = QStringView(ascii_, tail.size());
        else
            view_ = other_ = tail.toString().toLower();
    }
    QStringView view() const { return view_; }

private:
    char16_t ascii_[kNameTailLength] = {};
    QString other_;
    QStringView view_;
};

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

// Whether a part's stem (up to its first dot: "nul.tar.gz" is NUL) names a device. Windows
// takes the superscript digits 1 to 3 for port numbers too.
bool isDeviceStem(QStringView stem)
{
    if (stem.size() != 3 && stem.size() != 4)
        return false;
    const auto lower = [](QChar c) {
        const char16_t unit = c.unicode();
        return unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit;
    };
    const char16_t a = lower(stem.at(0));
    const char16_t b = lower(stem.at(1));
    const char16_t c = lower(stem.at(2));
    const auto is = [a, b, c](const char16_t(&name)[4]) { return a == name[0] && b == name[1] && c == name[2]; };
    if (stem.size() == 3)
        return is(u"con") || is(u"prn") || is(u"aux") || is(u"nul");
    const char16_t digit = stem.at(3).unicode();
    const bool port = (digit >= u'1' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2'
                      || digit == u'\u00B3';
    return port && (is(u"com") || is(u"lpt"));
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

QStringView withoutTrailingSeparators(QStringView path)
{
    while (!path.isEmpty() && isWindowsSeparator(path.back()))
        path.chop(1);
    return path;
}

// The code point at `i` (moving `i` past it) as a name compares on disk: "\\" as "/", and,
// when `fold` is set, case-folded.
char32_t nextPathCharacter(QStringView path, qsizetype &i, bool fold)
{
    char32_t c = path.at(i).unicode();
    ++i;
    if (QChar::isHighSurrogate(c) && i < path.size() && path.at(i).isLowSurrogate())
        c = QChar::surrogateToUcs4(char16_t(c), path.at(i++).unicode());
    if (c == U'\\')
        return U'/';
    if (!fold)
        return c;
    if (c < 0x80)
        return c >= U'A' && c <= U'Z' ? c + 32 : c;
    return QChar::toCaseFolded(c);
}

bool samePath(QStringView a, QStringView b, bool fold)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (nextPathCharacter(a, i, fold) != nextPathCharacter(b, j, fold))
            return false;
    }
    return i == a.size() && j == b.size();
}

} // namespace

WindowsNameHazards windowsNameHazards(QStringView path)
{
    // One pass over the path, a part ending at each separator: a listing of 100 000 entries
    // pays for this on every entry.
    WindowsNameHazards hazards;
    qsizetype start = 0;
    qsizetype firstDot = -1;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        const QChar c = i < path.size() ? path.at(i) : QLatin1Char('/');
        if (isWindowsSeparator(c)) {
            const QStringView part = path.sliced(start, i - start);
            if (!part.isEmpty() && part != QLatin1String(".")) {
                if (part.back() == QLatin1Char('.') || part.back() == QLatin1Char(' '))
                    hazards |= WindowsNameHazard::trailingDotOrSpace;
                if (isDeviceStem(firstDot < 0 ? part : part.first(firstDot - start)))
                    hazards |= WindowsNameHazard::reservedName;
            }
            start = i + 1;
            firstDot = -1;
        } else if (c == QLatin1Char('.')) {
            if (firstDot < 0)
                firstDot = i;
        } else if (c == QLatin1Char(':')) {
            hazards |= WindowsNameHazard::colon;
        } else if (isForbiddenOnWindows(c)) {
            hazards |= WindowsNameHazard::forbiddenCharacter;
        }
    }
    return hazards;
}

QString windowsSafePath(QStringView path)
{
    QString safe;
    safe.reserve(path.size() + 1);
    forEachPart(path, [&safe](QStringView part, bool last) {
        const WindowsNameHazards hazards = windowsNameHazards(part);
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

std::vector<qsizetype> caseTwins(const QList<ArchiveEntry> &entries)
{
    // A listing of 100 000 entries pays for this on every entry, so no set of strings is built:
    // each path is folded into a hash as it is read, and the hashes go into one flat table
    // where an entry finds the earliest entry whose hash it shares.
    struct Slot {
        quint64 hash = 0;
        qsizetype index = -1; // the earliest entry of that hash; -1: free
    };
    std::size_t capacity = 16;
    while (capacity < std::size_t(entries.size()) * 2)
        capacity *= 2;
    std::vector<Slot> table(capacity);
    const auto isFolder = [](const ArchiveEntry &entry) {
        return entry.isFolder || (!entry.path.isEmpty() && isWindowsSeparator(entry.path.back()));
    };

    std::vector<qsizetype> twins;
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const ArchiveEntry &entry = entries.at(index);
        const QStringView path = withoutTrailingSeparators(entry.path);
        quint64 hash = 14695981039346656037ULL;
        for (qsizetype i = 0; i < path.size();) {
            char32_t c = path.at(i).unicode();
            if (c < 0x80 && c != U'\\') {
                c = c >= U'A' && c <= U'Z' ? c + 32 : c;
                ++i;
            } else {
                c = nextPathCharacter(path, i, true);
            }
            hash = (hash ^ c) * 1099511628211ULL;
        }
        std::size_t at = std::size_t(hash ^ (hash >> 32)) & (capacity - 1);
        while (table[at].index >= 0 && table[at].hash != hash)
            at = (at + 1) & (capacity - 1);
        if (table[at].index < 0) {
            table[at] = Slot{hash, index};
            continue;
        }
        // A later entry of the name is a twin when it spells the name differently, unless both
        // are folders, which merge.
        const ArchiveEntry &earliest = entries.at(table[at].index);
        const QStringView earliestPath = withoutTrailingSeparators(earliest.path);
        if (samePath(earliestPath, path, true) && !samePath(earliestPath, path, false)
            && !(isFolder(earliest) && isFolder(entry)))
            twins.push_back(index);
    }
    return twins;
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
    const QStringView text = QStringView(attributes).sliced(start);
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
    return text.contains(QLatin1Char('l')) && unixLinkModeWord().match(text.toString()).hasMatch();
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
    if (_isLink(entry.attributes()))
        risks.add(ArchiveRisk::link);
    LoweredTail loweredTail(entry.path);
    if (nameEndMatches(loweredTail.view(), isProgramName))
        risks.add(ArchiveRisk::executable);
    if (nameEndMatches(loweredTail.view(), isDisguisedName))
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
    // A file whose size the archive does not record may unpack to anything: the user is asked.
    bool sizeUnknown = false;
    const std::vector<qsizetype> twins = caseTwins(entries);
    auto nextTwin = twins.cbegin();
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const ArchiveEntry &entry = entries.at(index);
        // An entry without risks builds an empty set, which allocates nothing.
        const RiskSet own = _entryRisks(entry);
        for (ArchiveRisk risk : own.values())
            risks.add(risk);
        if (nextTwin != twins.cend() && *nextTwin == index) {
            risks.add(ArchiveRisk::windowsName);
            ++nextTwin;
        }
        unpacked = totalWithSize(unpacked, entry.size);
        sizeUnknown = sizeUnknown || (!entry.sizeKnown && !entry.isFolder);
    }
    if (sizeUnknown || _isBomb(unpacked, archiveFileSize))
        risks.add(ArchiveRisk::bomb);
    if (entries.size() > kManyEntriesLimit)
        risks.add(ArchiveRisk::manyEntries);
    return risks;
}

} // namespace tessalune::risks
