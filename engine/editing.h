#pragma once
// Changing an archive that exists: files and folders added, entries deleted, one entry renamed
// (a folder with everything in it), an empty folder made. ZIP and its family, 7z and tar are
// changed by 7-Zip's update commands; a compressed tar is unpacked, changed as a tar and
// compressed again. Every other format is refused before anything is touched.
//
// The original is never written to. The changed archive is written as a new file inside a
// hidden private folder beside it (journaled, so a crash leaves nothing after the next start),
// listed by the engine and compared with the entries expected, and only then renamed over the
// original on the same file system, keeping its permissions. A failure, a cancel or a kill at
// any moment leaves the original byte for byte as it was.

#include "engine/archive_types.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace tessalune {

class Runner;

// The archive to change and what goes with every change of it.
struct EditTarget {
    QString archive;
    // Asked for an encrypted archive (entries or names): what is added is encrypted with it, and
    // an archive with encrypted names keeps them encrypted. A wrong one changes nothing.
    std::optional<QString> password = std::nullopt;
    ProgressCallback onProgress = {};
};

// What a change did, by entry path inside the archive.
struct EditOutcome {
    QStringList added;    // top-level items added, by the name they got (a kept-both item renamed)
    QStringList skipped;  // added items left out: a name that exists under "skip", or a link a ZIP cannot keep
    QStringList removed;  // entries deleted, or replaced by an added item
    bool changed = false; // false when nothing needed to be written (everything skipped)
};

namespace editing {

// The refusal for an archive that cannot be changed here (not a ZIP, 7z, tar or compressed
// tar, or one volume of a set); nothing when it can.
std::optional<ArchiveFailure> refusalFor(const QString &archive);

// Adds the files and folders `sources` into the folder `into` of the archive (empty: its
// root). A name that exists is handled by `policy`: replace (what was there goes, with
// everything in it), skip, or keepBoth (the added item is renamed "name (2).ext").
QCoro::Task<EditOutcome> add(Runner &runner, EditTarget target, QStringList sources, QString into,
                             ConflictPolicy policy);
// Deletes entries; a folder goes with everything in it.
QCoro::Task<EditOutcome> remove(Runner &runner, EditTarget target, QStringList entries);
// Renames one entry; a folder's contents follow it. `to` is the whole new path.
QCoro::Task<EditOutcome> rename(Runner &runner, EditTarget target, QString from, QString to);
// Makes an empty folder (and the folders above it that are missing).
QCoro::Task<EditOutcome> makeFolder(Runner &runner, EditTarget target, QString folder);

// Whether `name` may go into an archive: a relative path with "/" between non-empty parts,
// none of them "..", no drive, no backslash and no control character.
bool isSafeNewName(const QString &name);

} // namespace editing

} // namespace tessalune
