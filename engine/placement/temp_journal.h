#pragma once
// The journal of temporary folders: every staging, tar, create and preview folder is written
// down while it exists, so that folders a crash left behind (the process killed, the power
// gone) are found and removed at the next start instead of lingering in the user's folders.
//
// Each process keeps its own journal file "<folder>/<pid>.journal", guarded by a lock file
// beside it while the process lives. A sweep only touches journals whose lock is stale (their
// process is gone), so two windows never remove each other's live folders. A folder is only
// removed when it still is a real folder (not a link) whose name carries one of our prefixes.
//
// Without a journal folder (tests, a configuration folder that cannot be used) recording does
// nothing.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <filesystem>

namespace tessalune::temp_journal {

// "<config>/TESSALUNE Archive/journal", or empty when the configuration folder is unusable.
QString defaultFolder();

// Where this process keeps its journal. Empty turns recording off. The folder, the lock and
// the journal file are made when the first folder is recorded.
void open(const QString &folder);
// Stops recording. The journal file is deleted only when nothing it lists exists any more;
// otherwise it stays, with what is left, and its lock is let go, so the next start's sweep
// removes those folders. A journal is never deleted while a folder it names is still there.
void close();

// Removes every folder still recorded, synchronously, and forgets those that went: the last
// resort of a process that is ending with work left unfinished. Call only once nothing of
// this process works in them any more (engines ended, the thread pool idle).
void removeRecordedNow();

// A folder now exists / is gone. Cheap and synchronous: the journal is a few lines.
void record(const QString &path);
void forget(const QString &path);

// The folders this process has recorded and not forgotten.
QStringList recorded();

// Whether `path` names a folder of ours by its last segment's prefix.
bool hasOurPrefix(const QString &path);

// Removes what journals of processes that are gone still list, then those journals. Runs the
// file work on the thread pool. Completes with the folders it removed.
QCoro::Task<QStringList> sweep(QString folder);

// The one way a folder tree of ours is removed: everything below `folder` and the folder
// itself, never following a link (a link is removed as a name). Archives may give folders
// modes without owner access (0555, even 0000), which the engines apply after writing their
// contents; such folders get owner access back and the removal is tried again. True when
// nothing is left, also when nothing was there; false when something stays or the folder
// cannot even be looked at. Synchronous: run it on the thread pool (or at shutdown).
bool removeTree(const std::filesystem::path &folder) noexcept;
bool removeTree(const QString &folder) noexcept;

// removeTree on the thread pool. A folder that is gone is forgotten by the journal; one that
// stays is kept in it, for the next start's sweep. Completes with removeTree's answer.
QCoro::Task<bool> removeFolder(QString folder);

} // namespace tessalune::temp_journal
