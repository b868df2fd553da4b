#pragma once
// Errors the operating system reports, turned into ArchiveFailure. Which kind an error is
// depends on what was being done when it came: a refused read of the archive is not a refused
// write at the destination. That choice is made here, once, for every file operation of the
// engine.

#include "engine/archive_types.h"

#include <QString>
#include <QStringView>

#include <filesystem>
#include <system_error>
#include <utility>

namespace tessalune::system_failures {

// What the engine was working on when the system said no.
enum class Side {
    archive,     // reading the archive (or its folder, for the other volumes)
    destination, // making folders or files where the output goes, the staging folder included
    temporary,   // a private folder of ours away from the destination (an unpacked tar stream)
    unspecified, // not known at the place that converts
};

// Full disk or quota: noSpace, whatever the side. Permission refused or a read-only file
// system: unreadable for the archive, notWritable at the destination, stagingUnavailable for a
// temporary folder. Anything else: failed.
ArchiveFailure::Kind kindOf(const std::error_code &code, Side side);

// `path` as a sentence may hold it: without control characters, and shortened in the middle
// when it is very long (a path built from entry names can be).
QString shownPath(const std::filesystem::path &path);

// The failure for `code`: "<doing>: <the system's reason> (<path>)." (the path left out when
// empty), of kindOf(code, side).
ArchiveFailure failureOf(const std::error_code &code, Side side, QStringView doing,
                         const std::filesystem::path &path = {});

// The same for an error the standard library raised, with the path it names.
ArchiveFailure failureOf(const std::system_error &error, Side side, QStringView doing);

// errno after a failed system call, as failureOf does.
[[noreturn]] void failWithErrno(Side side, QStringView doing, const std::filesystem::path &path = {});

// Runs `work()`; a system error it raises (std::filesystem's included) leaves as
// ArchiveFailure for `side`, described as `doing`. ArchiveFailure passes unchanged.
template<typename Work>
auto translated(Side side, QStringView doing, Work &&work) -> decltype(std::forward<Work>(work)())
{
    try {
        return std::forward<Work>(work)();
    } catch (const std::system_error &error) {
        throw failureOf(error, side, doing);
    }
}

// Makes a new folder named `prefix` and six random characters inside `parent`, readable only by
// us. A failure is ArchiveFailure of kindOf(code, side), or stagingUnavailable where kindOf
// says only "failed": the folder is ours, so anything else that stops it is that kind.
QString makePrivateFolder(const QString &parent, const QString &prefix, Side side);

} // namespace tessalune::system_failures
