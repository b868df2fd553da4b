// File-name encodings: the code-page switch for the engine, and the repair of ZIP names
// that were stored in a legacy code page without saying which (listed again by the system's
// tar under each candidate's header charset, and the most plausible set of names kept).

#include "engine/archive_core.h"
#include "engine/encodings_internal.h"
#include "engine/formats.h"
#include "engine/bsdtar.h"
#include "engine/seven_zip.h"

#include <QFile>
#include <QStandardPaths>

#include <utility>

namespace tessalune {

namespace {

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

namespace encodings {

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

} // namespace encodings

QStringList ArchiveCore::_encodingArgs(const QString &encoding)
{
    const std::optional<formats::NameEncoding> known = formats::nameEncoding(encoding);
    if (!known)
        throw ArchiveFailure(ArchiveFailure::Kind::unsupported, QStringLiteral("Unsupported filename encoding."));
    return seven_zip::codePageSwitches(known->codePage);
}

QString ArchiveCore::_headerCharset(const QString &encoding)
{
    const std::optional<formats::NameEncoding> known = formats::nameEncoding(encoding);
    return known ? QString(known->headerCharset) : QString();
}

QCoro::Task<QStringList> ArchiveCore::_encodingArgsForArchive(QString path, QString encoding)
{
    const QStringList arguments = _encodingArgs(encoding);
    const formats::CodePageRule rule = formats::codePageRule(path);
    if (arguments.isEmpty() || rule == formats::CodePageRule::applies)
        co_return arguments;
    if (rule == formats::CodePageRule::never)
        co_return QStringList();

    // Only RAR archives of the old format store names in a code page; RAR 5 uses UTF-8.
    QFile file(path);   // closed when it goes out of scope, also when a read fails
    if (!file.open(QIODevice::ReadOnly))
        throw ArchiveFailure(ArchiveFailure::Kind::unreadable, QStringLiteral("Cannot read the archive: ") + file.errorString());
    const QByteArray head = file.read(formats::kMarkerLength);
    if (head.isNull() && file.error() != QFileDevice::NoError)
        throw ArchiveFailure(ArchiveFailure::Kind::unreadable, QStringLiteral("Cannot read the archive: ") + file.errorString());
    co_return formats::hasOldRarMarker(head) ? arguments : QStringList();
}

QCoro::Task<ArchiveCore::NameRepair> ArchiveCore::_repairZipNames(QString path, QList<ArchiveEntry> entries, QString encoding)
{
    const bool automatic = encoding == QLatin1String("auto");
    if (automatic) {
        bool damaged = false;
        // Read-only walk: a non-const walk would copy the whole list, which the caller shares.
        for (const ArchiveEntry &entry : std::as_const(entries)) {
            if (encodings::looksDamaged(entry.path)) {
                damaged = true;
                break;
            }
        }
        if (!damaged)
            co_return std::nullopt;
    }

    const QStringList candidates = automatic ? formats::repairCandidates() : QStringList{encoding};

    // The system tar is found by its bare name on the search path; a missing one is an error
    // of the whole listing, not a skipped candidate.
    const QString program = QStandardPaths::findExecutable(bsdtar::program());
    if (program.isEmpty())
        throw ArchiveFailure(ArchiveFailure::Kind::engineNotStarted,
                             QStringLiteral("Cannot start %1: not found on the search path.").arg(bsdtar::program()));

    QList<encodings::NameCandidate> listed;
    for (const QString &candidate : candidates) {
        const QString charset = _headerCharset(candidate);
        if (charset.isEmpty())
            continue;

        // Through the runner, like every engine: it runs under the engines' UTF-8 locale (so
        // bsdtar writes the converted names as UTF-8, whatever our caller's locale), ends with
        // us, and stops at a cancel.
        const QStringList arguments = bsdtar::listNamesArguments(path, charset);
        RunOptions options;
        options.executable = program;
        QString listing;
        try {
            listing = co_await _run(arguments, options);
        } catch (const ArchiveFailure &failure) {
            // A code page that cannot convert these names makes bsdtar fail: that candidate
            // is simply not the one. A cancel, or a run that could not even start because
            // another task holds the engine, says nothing about the candidate.
            if (failure.kind() == ArchiveFailure::Kind::cancelled || failure.kind() == ArchiveFailure::Kind::busy)
                throw;
            continue;
        }

        QStringList names = bsdtar::listedNames(listing);
        if (names.size() != entries.size())
            continue;
        if (!automatic)
            co_return std::make_pair(candidate, std::move(names));
        listed.append({candidate, std::move(names)});
    }

    const std::optional<qsizetype> best = encodings::bestCandidate(listed);
    if (!best)
        co_return std::nullopt;
    co_return std::make_pair(listed.at(*best).encoding, listed.at(*best).names);
}

} // namespace tessalune
