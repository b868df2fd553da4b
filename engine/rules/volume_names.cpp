// The naming schemes of multi-volume sets, apart from the file system: which part of a set
// the engine must start from among the names of a folder, which part is missing, the parts of
// a RAR set in order, and the stem an archive's name gives its output folder.

#include "engine/rules/volume_names.h"

#include "engine/archive_types.h"
#include "engine/rules/formats.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

namespace tessalune {

namespace {

const QString kVolumeNumberTooLarge = QStringLiteral("Archive volume number is too large.");

QRegularExpression caseless(const QString &pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
}

// The groups are cut so that joining them again gives the name: "x.part02.rar" splits into
// "x.part", "02" and ".rar". The resolvers rely on this to build the names of sibling and missing
// parts.
struct SchemePatterns {
    QRegularExpression numbered7zZip = caseless(QStringLiteral("^(.*\\.(?:7z|zip)\\.)(\\d{3,})$"));
    QRegularExpression numberedRar = caseless(QStringLiteral("^(.*\\.part)(\\d+)(\\.rar)$"));
    QRegularExpression oldRarContinuation = caseless(QStringLiteral("^(.*)\\.([r-z])(\\d{2})$"));
    QRegularExpression splitZipContinuation = caseless(QStringLiteral("^(.*)\\.z(\\d{2,})$"));
};

const SchemePatterns &schemePatterns()
{
    static const SchemePatterns patterns;
    return patterns;
}

using volumes::ListedFile;

// The digits come from a \d match, so the conversion fails only when the number does not fit into
// a qint64. That becomes an ArchiveFailure instead of a wrong volume number.
qint64 volumeNumber(const QString &digits)
{
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok, 10);
    if (!ok)
        throw ArchiveFailure(ArchiveFailure::Kind::failed, kVolumeNumberTooLarge);
    return value;
}

// The width is a minimum: 2 at width 3 gives "002", while 100 at width 2 stays "100".
QString padded(qint64 number, qsizetype width)
{
    return QString::number(number).rightJustified(width, QLatin1Char('0'));
}

ArchiveFailure missingVolume(const QString &name)
{
    return ArchiveFailure(ArchiveFailure::Kind::missingVolume, QStringLiteral("Missing volume: ") + name);
}

// Letter case is ignored, and the first match in list order wins. The pointer leads into `files`,
// so it is valid only as long as that vector is left unchanged.
const ListedFile *findByLowerName(const std::vector<ListedFile> &files, const QString &wanted)
{
    const QString lowered = wanted.toLower();
    for (const ListedFile &file : files) {
        if (file.name.toLower() == lowered)
            return &file;
    }
    return nullptr;
}

// The files beside the chosen one that `sibling` matches, by the volume number `numberOf`
// reads from the match.
template<typename NumberOf>
std::map<qint64, QString> volumesAmong(const std::vector<ListedFile> &files, const QRegularExpression &sibling,
                                       NumberOf numberOf)
{
    // The map sorts by number, not by name, so part 10 follows part 9 even without leading zeros.
    // When two names carry the same number ("x.part1.rar" and "x.part01.rar"), the later one in
    // `files` replaces the earlier.
    std::map<qint64, QString> volumes;
    for (const ListedFile &file : files) {
        const QRegularExpressionMatch match = sibling.match(file.name);
        if (match.hasMatch())
            volumes[numberOf(match)] = file.path;
    }
    return volumes;
}

qint64 numberIn(const QRegularExpressionMatch &match)
{
    return volumeNumber(match.captured(1));
}

// .r00 is volume 0, .s00 volume 100, and so on.
qint64 oldStyleNumber(const QRegularExpressionMatch &match)
{
    // Each letter stands for a hundred volumes: ".s05" is 1 * 100 + 5 = 105, and the last possible
    // name, ".z99", is 899.
    const qint64 letter = match.captured(1).toLower().at(0).unicode() - QChar(u'r').unicode();
    return letter * 100 + match.captured(2).toLongLong();
}

// The first volume number from `first` on that is missing; one past the last when the
// numbers run without a gap.
qint64 firstGap(const std::map<qint64, QString> &volumes, qint64 first)
{
    // Relies on the map's ascending order: with volumes 1, 2 and 4 counted from 1, the loop stops
    // at 4 and returns 3. An empty map returns `first` itself.
    qint64 position = first;
    for (const auto &entry : volumes) {
        if (entry.first != position)
            break;
        ++position;
    }
    return position;
}

// Whether `volumes`, counted from `first`, has a gap before its last number.
bool hasGap(const std::map<qint64, QString> &volumes, qint64 first)
{
    // Without a gap the position ends at first + size. Volumes 1, 2 and 4 give 3 < 1 + 3, a gap;
    // 1, 2 and 3 give 4 < 4, none. An empty map has no gap by this test, so callers must handle it
    // themselves.
    return firstGap(volumes, first) < first + qint64(volumes.size());
}

// Schemes A and B: name.7z.001, name.zip.001, name.part1.rar, counted from 1.
QString resolveNumbered(const std::vector<ListedFile> &files, const QString &prefix, qsizetype width,
                        const QString &suffix)
{
    // The prefix is file name text and may hold characters such as "(" or "+", so it is escaped
    // before it goes into the pattern. Any number of digits matches, which puts "part1" and
    // "part01" into the same set.
    const QRegularExpression sibling = caseless(QStringLiteral("^") + QRegularExpression::escape(prefix)
                                                + QStringLiteral("(\\d+)") + QRegularExpression::escape(suffix)
                                                + QStringLiteral("$"));
    const std::map<qint64, QString> volumes = volumesAmong(files, sibling, numberIn);
    // For an empty map firstGap gives 1, so the failure names the first part, padded as wide as
    // the number in the chosen name: "x.7z." and width 3 give "x.7z.001".
    if (volumes.empty() || hasGap(volumes, 1))
        throw missingVolume(prefix + padded(firstGap(volumes, 1), width) + suffix);
    return volumes.begin()->second;
}

// name.rar, name.r00 … name.r99, name.s00 … name.z99.
QString resolveOldStyleRar(const std::vector<ListedFile> &files, const QString &base, bool chosenIsContinuation,
                           const QString &absolutePath)
{
    const QRegularExpression sibling = caseless(QStringLiteral("^") + QRegularExpression::escape(base)
                                                + QStringLiteral("\\.([r-z])(\\d{2})$"));
    const std::map<qint64, QString> volumes = volumesAmong(files, sibling, oldStyleNumber);
    if (volumes.empty() && !chosenIsContinuation)
        return absolutePath; // a single RAR, or one that numbers its parts another way
    // The ".rar" head carries no number and is not in the map, so it is looked up by name. It is
    // checked before the continuations, so when both are missing the head is reported.
    const ListedFile *head = findByLowerName(files, base + QStringLiteral(".rar"));
    if (!head)
        throw missingVolume(base + QStringLiteral(".rar"));
    // Turns the number back into an ending, the reverse of oldStyleNumber: a gap at 105 gives the
    // letter "r" + 1 = "s" and the digits "05". A gap lies below the highest number found, so the
    // letter never passes "z".
    if (hasGap(volumes, 0)) {
        const qint64 position = firstGap(volumes, 0);
        const QChar letter(char16_t(u'r' + position / 100));
        throw missingVolume(base + QLatin1Char('.') + letter + padded(position % 100, 2));
    }
    return head->path;
}

// name.z01, name.z02, …, name.zip: the ".zip" holds the central directory and comes last.
QString resolveSplitZip(const std::vector<ListedFile> &files, const QString &base, bool chosenIsContinuation,
                        const QString &absolutePath)
{
    const QRegularExpression sibling = caseless(QStringLiteral("^") + QRegularExpression::escape(base)
                                                + QStringLiteral("\\.z(\\d{2,})$"));
    const std::map<qint64, QString> volumes = volumesAmong(files, sibling, numberIn);
    if (volumes.empty() && !chosenIsContinuation)
        return absolutePath; // an ordinary ZIP
    // The numbered parts are checked before the ".zip", so a gap among them is reported first. If
    // a chosen continuation finds no numbered parts at all, this test passes and the ".zip" lookup
    // decides.
    if (hasGap(volumes, 1))
        throw missingVolume(base + QStringLiteral(".z") + padded(firstGap(volumes, 1), 2));
    const ListedFile *last = findByLowerName(files, base + QStringLiteral(".zip"));
    if (!last)
        throw missingVolume(base + QStringLiteral(".zip"));
    return last->path;
}

// The volumes numbered from `first` on, in order, up to the first gap.
QStringList contiguousVolumes(const std::map<qint64, QString> &volumes, qint64 first)
{
    // Unlike the resolvers, a gap here is no failure: volumes 0, 1 and 3 counted from 0 give the
    // paths of 0 and 1.
    QStringList paths;
    qint64 position = first;
    for (const auto &[number, path] : volumes) {
        if (number != position)
            break;
        paths.append(path);
        ++position;
    }
    return paths;
}

// The chosen name read against each scheme once.
struct SchemeMatches {
    QRegularExpressionMatch numbered7zZip;
    QRegularExpressionMatch numberedRar;
    QRegularExpressionMatch splitZip;
    QRegularExpressionMatch oldRarMatch;
    bool oldRar = false;
    bool endsRar = false;
    bool endsZip = false;

    explicit SchemeMatches(const QString &name)
    {
        const SchemePatterns &patterns = schemePatterns();
        numbered7zZip = patterns.numbered7zZip.match(name);
        numberedRar = patterns.numberedRar.match(name);
        splitZip = patterns.splitZipContinuation.match(name);
        oldRarMatch = patterns.oldRarContinuation.match(name);
        // ".z" and two digits belongs to a split ZIP, not to an old-style RAR set.
        oldRar = oldRarMatch.hasMatch() && !splitZip.hasMatch();
        endsRar = formats::isRarName(name);
        endsZip = name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
    }

    bool any() const
    {
        return numbered7zZip.hasMatch() || numberedRar.hasMatch() || oldRar || splitZip.hasMatch() || endsRar
               || endsZip;
    }
};

} // namespace

namespace volumes {

bool mayBeVolume(const QString &name)
{
    return SchemeMatches(name).any();
}

// Only one scheme is followed, and the order of the tests decides which when a name fits several.
// Each resolver gets the name's fixed part and finds the siblings in `files` itself.
QString firstVolumeAmong(const QString &name, const QString &absolutePath, const std::vector<ListedFile> &files)
{
    const SchemeMatches matches(name);
    if (!matches.any())
        return absolutePath;
    if (matches.numbered7zZip.hasMatch()) {
        return resolveNumbered(files, matches.numbered7zZip.captured(1), matches.numbered7zZip.capturedLength(2),
                               QString());
    }
    // Must come before the plain ".rar" test: "x.part2.rar" ends in ".rar" too and would be taken
    // for the head of an old-style set with the base "x.part2".
    if (matches.numberedRar.hasMatch()) {
        return resolveNumbered(files, matches.numberedRar.captured(1), matches.numberedRar.capturedLength(2),
                               matches.numberedRar.captured(3));
    }
    if (matches.endsRar || matches.oldRar) {
        // Both forms lead to the same base: "x.r03" gives it through the first group, "x.rar" by
        // losing its last four characters.
        const QString base = matches.oldRar ? matches.oldRarMatch.captured(1) : name.chopped(4);
        return resolveOldStyleRar(files, base, matches.oldRar, absolutePath);
    }
    // Only the split ZIP scheme is left here, so the name is either a ".zNN" part or ends in
    // ".zip", and the four characters cut off are that ending.
    const QString base = matches.splitZip.hasMatch() ? matches.splitZip.captured(1) : name.chopped(4);
    return resolveSplitZip(files, base, matches.splitZip.hasMatch(), absolutePath);
}

} // namespace volumes

bool volumes::mayHaveRarVolumes(const QString &name)
{
    return schemePatterns().numberedRar.match(name).hasMatch() || formats::isRarName(name);
}

QStringList volumes::rarVolumeSetAmong(const QString &firstVolume, const std::vector<ListedFile> &files)
{
    const QString name = QFileInfo(firstVolume).fileName();
    const QRegularExpressionMatch numbered = schemePatterns().numberedRar.match(name);
    if (!numbered.hasMatch() && !formats::isRarName(name))
        return {firstVolume};
    if (numbered.hasMatch()) {
        const QRegularExpression sibling = caseless(
            QStringLiteral("^") + QRegularExpression::escape(numbered.captured(1)) + QStringLiteral("(\\d+)")
            + QRegularExpression::escape(numbered.captured(3)) + QStringLiteral("$"));
        const QStringList set = contiguousVolumes(volumesAmong(files, sibling, numberIn), 1);
        // Without a part 1 in `files` the contiguous run is empty, and the given file is returned
        // so that the list always has at least one entry.
        return set.isEmpty() ? QStringList{firstVolume} : set;
    }
    const QString base = name.chopped(4);
    const QRegularExpression sibling = caseless(QStringLiteral("^") + QRegularExpression::escape(base)
                                                + QStringLiteral("\\.([r-z])(\\d{2})$"));
    const std::map<qint64, QString> continuations = volumesAmong(files, sibling, oldStyleNumber);
    // The head goes in as the caller gave it, without being looked up in `files`; the
    // continuations follow from ".r00", number 0. With no ".r00" the list is the head alone.
    return QStringList{firstVolume} + contiguousVolumes(continuations, 0);
}

QString volumes::_archiveStem(const QString &path)
{
    // When no separator is found, the index is -1 and the name starts at 0, which is the whole
    // path.
    qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    if (QDir::separator() != QLatin1Char('/'))
        cut = std::max(cut, path.lastIndexOf(QDir::separator()));
    const QString name = path.mid(cut + 1);
    const auto orDefault = [](const QString &stem) { return stem.isEmpty() ? QStringLiteral("Archive") : stem; };

    // The part number has to go together with the ending: "x.part01.rar" is cut at ".part01" and
    // gives "x". For a file named just ".part1.rar" nothing is left, and the stem becomes
    // "Archive".
    static const QRegularExpression rarPart(QStringLiteral("\\.part\\d+\\.rar$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch part = rarPart.match(name);
    if (part.hasMatch())
        return orDefault(name.left(part.capturedStart()));

    return orDefault(name.chopped(formats::archiveEnding(name).size()));
}

} // namespace tessalune
