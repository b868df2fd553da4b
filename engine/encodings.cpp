// File-name encodings: the code-page switch for the engine, and the repair of ZIP names
// that were stored in a legacy code page without saying which.

#include "engine/archive_core.h"
#include "engine/encodings_internal.h"
#include "engine/runner_internal.h"

#include "platform/platform.h"

#include <QFile>
#include <QStandardPaths>

#include <stdexcept>
#include <utility>

namespace {

struct EncodingRow {
    const char *identifier;
    const char *codePage;       // after "-mcp="; empty: no switch
    const char *headerCharset;  // after "hdrcharset="; empty: none of its own
};

constexpr EncodingRow encodingTable[] = {
    {"auto", "", ""},
    {"utf8", "65001", "UTF-8"},
    {"gb18030", "936", "GB18030"},
    {"big5", "950", "BIG5"},
    {"shift_jis", "932", "SHIFT_JIS"},
};

const EncodingRow *findEncoding(const QString &identifier)
{
    for (const EncodingRow &row : encodingTable) {
        if (identifier == QLatin1String(row.identifier))
            return &row;
    }
    return nullptr;
}

bool isZipFamily(const QString &path)
{
    for (const char *ending : {".zip", ".zipx", ".jar", ".apk"}) {
        if (path.endsWith(QLatin1String(ending), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Characters that turn up constantly in Chinese and Japanese file names; a name read with the
// right code page tends to contain them.
const QString &frequentCharacters()
{
    static const QString set = QString::fromUtf8(
        "的一是在不了人我有他这中大来上国个到说们为子和地出道你时生华文日語本語中文解压文件資料学校会社圧縮書庫");
    return set;
}

bool isReplacementOrPrivate(char32_t code)
{
    return code == 0xFFFD || (code >= 0xE000 && code <= 0xF8FF);
}

} // namespace

namespace engine_encodings {

bool looksDamaged(const QString &name)
{
    for (const QChar c : name) {
        if (isReplacementOrPrivate(c.unicode()))
            return true;
    }
    return false;
}

int nameScore(const QStringList &names)
{
    const QString &frequent = frequentCharacters();
    int score = 0;
    for (const QString &name : names) {
        for (const char32_t code : name.toUcs4()) {
            if (isReplacementOrPrivate(code))
                score -= 12;
            // Every member of the set lies in the Basic Multilingual Plane.
            if (code <= 0xFFFF && frequent.contains(QChar(char16_t(code))))
                score += 4;
            if (code >= 0x3040 && code <= 0x30FF)
                score += 3;
            if (code >= 0x4E00 && code <= 0x9FFF)
                score += 1;
        }
    }
    return score;
}

QStringList listingNames(const QString &output)
{
    QStringList names;
    const QStringView text(output);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        QStringView line = text.sliced(start, end - start);
        if (line.endsWith(u'/'))
            line.chop(1);
        names.append(line.toString());
        start = (end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n') ? end + 2 : end + 1;
    }
    return names;
}

std::optional<qsizetype> bestCandidate(const QList<NameCandidate> &candidates)
{
    std::optional<qsizetype> best;
    int bestScore = -1000000;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const int score = nameScore(candidates.at(i).names);
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    return best;
}

} // namespace engine_encodings

QStringList ArchiveCore::_encodingArgs(const QString &encoding)
{
    const EncodingRow *row = findEncoding(encoding);
    if (!row)
        throw ArchiveFailure(ArchiveFailure::Kind::unsupported, QStringLiteral("Unsupported filename encoding."));
    if (*row->codePage == '\0')
        return {};
    return {QStringLiteral("-mcp=") + QLatin1String(row->codePage)};
}

QString ArchiveCore::_headerCharset(const QString &encoding)
{
    const EncodingRow *row = findEncoding(encoding);
    return row ? QString::fromLatin1(row->headerCharset) : QString();
}

QCoro::Task<QStringList> ArchiveCore::_encodingArgsForArchive(QString path, QString encoding)
{
    const QStringList arguments = _encodingArgs(encoding);
    if (arguments.isEmpty() || isZipFamily(path))
        co_return arguments;
    if (!path.endsWith(QLatin1String(".rar"), Qt::CaseInsensitive))
        co_return QStringList();

    // Only RAR archives of the old format store names in a code page; RAR 5 uses UTF-8.
    QFile file(path);   // closed when it goes out of scope, also when a read fails
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("Cannot read " + path + ": " + file.errorString()).toStdString());
    const QByteArray head = file.read(8);
    if (head.isNull() && file.error() != QFileDevice::NoError)
        throw std::runtime_error(("Cannot read " + path + ": " + file.errorString()).toStdString());
    static const QByteArray oldMarker("Rar!\x1a\x07\x00", 7);
    co_return head.size() >= 7 && head.first(7) == oldMarker ? arguments : QStringList();
}

QCoro::Task<ArchiveCore::NameRepair> ArchiveCore::_repairZipNames(QString path, QList<ArchiveEntry> entries, QString encoding)
{
    const bool automatic = encoding == QLatin1String("auto");
    if (automatic) {
        bool damaged = false;
        // Read-only walk: a non-const walk would copy the whole list, which the caller shares.
        for (const ArchiveEntry &entry : std::as_const(entries)) {
            if (engine_encodings::looksDamaged(entry.path)) {
                damaged = true;
                break;
            }
        }
        if (!damaged)
            co_return std::nullopt;
    }

    const QStringList candidates = automatic
        ? QStringList{QStringLiteral("gb18030"), QStringLiteral("big5"), QStringLiteral("shift_jis")}
        : QStringList{encoding};

    // The system tar is found by its bare name on the search path; a missing one is an error
    // of the whole listing, not a skipped candidate.
    const QString program = QStandardPaths::findExecutable(platform::systemTarProgram());
    if (program.isEmpty())
        throw std::runtime_error(("Cannot start " + platform::systemTarProgram() + ": not found on the search path.").toStdString());

    QList<engine_encodings::NameCandidate> listed;
    for (const QString &candidate : candidates) {
        const QString charset = _headerCharset(candidate);
        if (charset.isEmpty())
            continue;

        // No "--" here: the archive is the argument of -f, so a name that begins with "-" is
        // already taken as a file name, and "--" in its place would be read as the file.
        // Through the runner, like every engine: it runs under the engines' UTF-8 locale (so
        // bsdtar writes the converted names as UTF-8, whatever our caller's locale), ends with
        // us, and stops at a cancel.
        const QStringList arguments{QStringLiteral("--options"), QStringLiteral("hdrcharset=") + charset,
                                    QStringLiteral("-tf"), path};
        RunOptions options;
        options.executable = program;
        QString listing;
        try {
            listing = engine_runner::decodeEngineOutput(co_await _runBytes(arguments, options));
        } catch (const ArchiveFailure &failure) {
            // A code page that cannot convert these names makes bsdtar fail: that candidate
            // is simply not the one. A cancel, or a run that could not even start because
            // another task holds the engine, says nothing about the candidate.
            if (failure.kind() == ArchiveFailure::Kind::cancelled || failure.kind() == ArchiveFailure::Kind::busy)
                throw;
            continue;
        }

        QStringList names = engine_encodings::listingNames(listing);
        if (names.size() != entries.size())
            continue;
        if (!automatic)
            co_return std::make_pair(candidate, std::move(names));
        listed.append({candidate, std::move(names)});
    }

    const std::optional<qsizetype> best = engine_encodings::bestCandidate(listed);
    if (!best)
        co_return std::nullopt;
    co_return std::make_pair(listed.at(*best).encoding, listed.at(*best).names);
}
