// The repair of ZIP names that were stored in a legacy code page without saying which: listed
// again by the system's tar under each candidate's header charset, and the most plausible set
// of names kept. And the code-page switch for one archive, which depends on what it is.

#include "engine/name_repair.h"

#include "engine/programs/bsdtar.h"
#include "engine/programs/runner.h"
#include "engine/programs/seven_zip.h"
#include "engine/rules/formats.h"
#include "engine/rules/name_encodings.h"
#include "engine/support/async.h"

#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <utility>

namespace tessalune {

QStringList name_repair::_encodingArgs(const QString &encoding)
{
    const std::optional<formats::NameEncoding> known = formats::nameEncoding(encoding);
    if (!known)
        throw ArchiveFailure(ArchiveFailure::Kind::unsupported, QStringLiteral("Unsupported filename encoding."));
    return seven_zip::codePageSwitches(known->codePage);
}

QCoro::Task<QStringList> name_repair::_encodingArgsForArchive(QString path, QString encoding)
{
    const QStringList arguments = _encodingArgs(encoding);
    const formats::CodePageRule rule = formats::codePageRule(path);
    if (arguments.isEmpty() || rule == formats::CodePageRule::applies)
        co_return arguments;
    if (rule == formats::CodePageRule::never)
        co_return QStringList();

    // Only RAR archives of the old format store names in a code page; RAR 5 uses UTF-8.
    QFile file(path); // closed when it goes out of scope, also when a read fails
    if (!file.open(QIODevice::ReadOnly))
        throw ArchiveFailure(ArchiveFailure::Kind::unreadable,
                             QStringLiteral("Cannot read the archive: ") + file.errorString());
    const QByteArray head = file.read(formats::kMarkerLength);
    if (head.isNull() && file.error() != QFileDevice::NoError)
        throw ArchiveFailure(ArchiveFailure::Kind::unreadable,
                             QStringLiteral("Cannot read the archive: ") + file.errorString());
    co_return formats::hasOldRarMarker(head) ? arguments : QStringList();
}

namespace {

bool anyNameLooksDamaged(const QList<ArchiveEntry> &entries)
{
    // Read-only walk: a non-const walk would copy the whole list, which the caller shares.
    return std::any_of(entries.cbegin(), entries.cend(),
                       [](const ArchiveEntry &entry) { return encodings::looksDamaged(entry.path); });
}

} // namespace

QCoro::Task<name_repair::NameRepair> name_repair::_repairZipNames(Runner &runner, QString path,
                                                                  QList<ArchiveEntry> entries, QString encoding)
{
    const bool automatic = encoding == QLatin1String("auto");
    if (automatic) {
        // A million names take a while to look at: on the pool, never the window's thread.
        const bool damaged = (co_await async::onPool(&anyNameLooksDamaged, entries)).take();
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
        const QString charset = encodings::_headerCharset(candidate);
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
            listing = co_await runner._run(arguments, options);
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
