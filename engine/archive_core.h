#pragma once
// ArchiveCore: the engine as the front ends see it. Every operation that touches an archive
// goes through here; the external programs (7-Zip's console, the system's tar, zstd) and the
// libarchive work are started by one runner, one at a time. Operations are coroutines on the
// caller's event loop: nothing here blocks it.
//
// The engine is a library of its own (QtCore and QCoro), all of it in namespace tessalune.
//
// Map of the engine. Public headers, for the front ends:
//   archive_core.h          this facade
//   archive_types.h         ArchiveEntry, ArchiveScan, ArchiveRisk, ConflictPolicy; ArchiveFailure
//                           (failures/archive_failure.h, a library of its own)
//   extraction_plan.h       an extraction request, and the rules every front end applies
//                           around it (the gate before it, the destination)
//   routes.h                which reader an archive goes to
//   rules/formats.h         format knowledge: endings, markers, creatable formats, encodings
//   placement/temp_journal.h  the journal of temporary folders
// The operations, at the top: one concern a file, each taking the runner.
//   routes                  the first volume, a tar stream in front, and the reader: decided once
//   listing                 inspect, _inspectSingle
//   extraction              extract: the checks, staging, the readers, placement in batches
//   creation                create
//   integrity_test          test
//   volumes                 _resolveFirstVolume; a RAR set's volumes on disk
//   tar_streams             _materializeTar: a compressed tar unpacked, watched for space (and
//                           the watch for any compression stream unpacked)
//   ar_reader               _inspectAr and the ar walk over any device
//   library_reader          RAR where 7-Zip lacks the codec, and what 7-Zip cannot read, listed,
//                           tested and unpacked through libarchive
//   name_repair             _encodingArgs, _encodingArgsForArchive, _repairZipNames
// rules/: pure functions, no disk and no process; the tests call them directly.
//   risks                   _safePath, _isLink, _entryRisks, _scanRisks, _isBomb; names Windows
//                           cannot hold (windowsNameHazards, windowsSafePath, CaseTwins)
//   volume_names            the volume schemes, the first volume among names, _archiveStem
//   name_encodings          _headerCharset, the plausibility of decoded names
//   common_characters       the common characters and file-name words of each East Asian language
//   formats                 endings and markers of every format, the first header of a tar
//   free_space              the reserve an unpack must leave on a file system
// programs/: one unit per external program, with its command lines and the rules for its output.
//   runner                  Runner: _run, _runBytes, cancel, the one-task slot, cancel scopes
//   seven_zip (+ _listing)  7-Zip's console and the reader of its technical listing
//   bsdtar, zstd            the system's tar; zstd
//   libarchive              libarchive's C library, on the thread pool
// placement/: how unpacked files reach the user's folder, and temporary folders.
//   placement.h             the placement interface: containment, the staged tree, held
//                           folders, files put into place under the policy
//   temp_journal, temp_folders  temporary folders journaled, and removed on the thread pool
// support/: async (pool work, work then clean-up, the g++ 12 coroutine workaround), memory,
//   logging, system_failures (the system's errors as ArchiveFailure, by what was being done),
//   and test_hooks: the one place where tests may stand in for timing or the system.
//
// Naming. Names of the documented interface stand as they are given, the leading underscore
// included (_run, _inspectSingle, _safePath, ...). Everything else follows one style: types
// UpperCamelCase; functions and public fields of plain structs lowerCamelCase; other data
// members m_ followed by lowerCamelCase; constants k followed by UpperCamelCase; namespaces and
// files snake_case.

#include "engine/archive_types.h"
#include "engine/extraction_plan.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace tessalune {

class Runner;

class ArchiveCore {
public:
    // The application folder is where the bundled engines are looked for; tests may
    // point it at a folder without engines.
    explicit ArchiveCore(QString applicationDirectory = QString());
    ~ArchiveCore();
    ArchiveCore(const ArchiveCore &) = delete;
    ArchiveCore &operator=(const ArchiveCore &) = delete;

    // Lists an archive (any volume of a set). `encoding` is an identifier of
    // formats::nameEncodings(); the password answers an archive whose names are encrypted.
    QCoro::Task<ArchiveScan> inspect(QString path, QString encoding, std::optional<QString> password = std::nullopt);
    // Completes with the full paths written.
    QCoro::Task<QStringList> extract(ExtractionRequest request);
    QCoro::Task<void> create(QString source, QString output, QString format, ProgressCallback onProgress,
                             std::optional<QString> password, QString preset);
    QCoro::Task<QString> test(QString path, std::optional<QString> password);

    // Whether this build can decrypt the encrypted entries of the archive at `path`: not for a
    // RAR read through libarchive, so a front end need not ask for a password that cannot help.
    QCoro::Task<bool> decryptsEntries(QString path);
    // Whether asking the user for a password can help an extraction or test of the archive at
    // `path` listed as `scan`: an entry is encrypted and this build decrypts it. While the engine
    // is busy the answer is not known, and it is yes.
    QCoro::Task<bool> passwordCanHelp(ArchiveScan scan, QString path);

    // Kills the running engine process, if any, and marks the operation under way as
    // cancelled: the waiting run ends "cancelled", and so does every later step of the same
    // operation, engine run or not.
    void cancel();
    bool isRunning() const;
    // True from cancel() until the next operation starts.
    bool isCancelled() const;

    // The runner every operation goes through, for the engine's own units and its tests.
    Runner &runner() const { return *m_runner; }

private:
    std::unique_ptr<Runner> m_runner;
};

} // namespace tessalune
