#pragma once
// ArchiveCore: the engine's facade. Every operation that touches an archive goes through
// here; the external programs (7-Zip's console, the system's tar, zstd) are started by _run,
// one at a time. Operations are coroutines on the caller's event loop: nothing here blocks it.
//
// The engine is a library of its own (QtCore and QCoro), all of it in namespace tessalune.
//
// Map of the engine. Public headers, for the front ends:
//   archive_core.h          this facade
//   archive_types.h         ArchiveEntry, ArchiveScan, ArchiveFailure, ArchiveRisk, ConflictPolicy
//   formats.h               format knowledge: endings, markers, creatable formats, name encodings
//   temp_journal.h          the journal of temporary folders, and the one way a folder tree goes
// Operations, one concern a file:
//   runner.cpp              binaryPath, zstdPath, _run, _runBytes, cancel; the log of each run
//   listing.cpp             inspect, _inspectSingle, extractionDirectory
//   risks.cpp               _safePath, _isLink, _entryRisks, _scanRisks, _isBomb
//   volumes.cpp             _resolveFirstVolume, _archiveStem
//   encodings.cpp           _encodingArgs, _encodingArgsForArchive, _repairZipNames, _headerCharset
//   ar_reader.cpp           _inspectAr
//   tar_streams.cpp         _isTarStream, _materializeTar
//   extraction.cpp          extract: the checks, staging, the routes, placement in batches
//   containment.cpp         _availableName, _safeDirectory, _withinRoot, and path arithmetic
//   staging.cpp             the walk of the staged tree; the direct copy of ar members
//   proven_folders.cpp      folders proven inside the output folder and held open
//   placement.cpp           staged files moved into place under the conflict policy
//   creation.cpp            create, test
//   rar_library.cpp         the route of RAR archives (7-Zip, or libarchive where 7-Zip has no
//                           RAR codec), and listing, testing and unpacking through libarchive
//   temp_folders.cpp        the clean-up of an operation's temporary folder
// One unit per external engine, with its command lines and the rules for its output:
//   seven_zip.h             7-Zip's console: switches, prompts, error lines, progress; and
//   seven_zip_listing.cpp   the reader of its technical listing
//   bsdtar.h                the system's tar: legacy ZIP names under a header charset
//   zstd.h                  zstd: .tar.zst compression and the size a stream announces
//   libarchive_rar.h        libarchive's C library: RAR listed, tested and unpacked in our
//                           own process, on the thread pool
// Internal headers, for the engine's sources and for tests that link tessalune_engine_internals:
//   async_internal.h        pool work, work then clean-up, and the g++ 12 coroutine workaround
//   runner_internal.h, encodings_internal.h, extraction_internal.h, proven_folders_internal.h,
//   tar_streams_internal.h, temp_folders_internal.h, memory_internal.h, engine_logging.h,
//   ar_reader_internal.h (the ar walk over any device or bytes), volumes_internal.h (the first
//   volume chosen among given names, and a RAR set's volumes in order),
//   seven_zip.h, bsdtar.h, zstd.h, libarchive_rar.h, and test_hooks.h: the one place where tests may stand in
//   for timing or for the system.
//
// Naming. Names of the documented interface stand as they are given, the leading underscore
// included: ArchiveCore's helper steps (_run, _inspectSingle, _safePath, ...) and its two
// fields _process and _cancelled. Everything else follows one style: types UpperCamelCase;
// functions and public fields of plain structs lowerCamelCase; other data members m_
// followed by lowerCamelCase; constants k followed by UpperCamelCase; namespaces and files
// snake_case.

#include "engine/archive_types.h"
#include "engine/extraction_plan.h"
#include "engine/routes.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

class QProcess;

namespace tessalune {

class ArchiveCore {
public:
    // The application folder is where the bundled engines are looked for; tests may
    // point it at a folder without engines.
    explicit ArchiveCore(QString applicationDirectory = QString());
    ~ArchiveCore();
    ArchiveCore(const ArchiveCore &) = delete;
    ArchiveCore &operator=(const ArchiveCore &) = delete;

    const QString &applicationDirectory() const { return m_applicationDirectory; }

    // --- runner ---------------------------------------------------------------------
    // Full path of the bundled 7-Zip console; throws "Archive engine is missing from the app bundle.".
    QString binaryPath() const;
    // Full path of the bundled zstd; throws "Zstandard engine is missing from the app bundle.".
    QString zstdPath() const;

    struct RunOptions {
        QString executable;                 // empty: binaryPath()
        std::optional<QString> password;    // written to standard input, then a line feed
        ProgressCallback onProgress;        // fractions parsed from standard output
        QString workingDirectory;           // empty: inherit
        // Called after each piece of standard output with everything received so far, so a
        // caller can start on a long output while the program still writes it.
        std::function<void(const QByteArray &)> onOutput;
    };
    // Runs one program with the arguments unchanged (never through a shell). Completes with
    // the whole standard output, or throws ArchiveFailure.
    QCoro::Task<QString> _run(QStringList arguments, RunOptions options = {});
    // _run completing with the raw bytes of standard output, for output too large to decode
    // whole (a listing of 100 000 entries is tens of megabytes); the caller decodes what it keeps.
    QCoro::Task<QByteArray> _runBytes(QStringList arguments, RunOptions options = {});
    // Kills the running engine process, if any, and marks the operation under way as
    // cancelled: the waiting run ends "cancelled", and so does every later step of the same
    // operation, engine run or not.
    void cancel();
    bool isRunning() const { return m_slotTaken; }
    // True from cancel() until the next operation starts.
    bool isCancelled() const { return _cancelled; }

    // --- listing --------------------------------------------------------------------
    QCoro::Task<ArchiveScan> inspect(QString path, QString encoding, std::optional<QString> password = std::nullopt);
    QCoro::Task<ArchiveScan> _inspectSingle(QString path, QString encoding, std::optional<QString> password);
    // Parses `7z l -slt -ba` output. archivePath names single compressed streams.
    static QList<ArchiveEntry> _parseTechnicalListing(const QString &output, const QString &archivePath);
    // The same parser over the engine's raw UTF-8 output; malformed bytes become U+FFFD.
    static QList<ArchiveEntry> _parseTechnicalListingBytes(QByteArrayView output, const QString &archivePath);

    // --- risks ----------------------------------------------------------------------
    static bool _safePath(const QString &path);
    static bool _isLink(const QString &attributes);
    // The rules that look at one entry alone (traversal, link, executable, disguised name),
    // in that order: what the browse page marks on the entry's row.
    static RiskSet _entryRisks(const ArchiveEntry &entry);
    // Per-entry rules in entry order, then the totals, against the listed file's size.
    static RiskSet _scanRisks(const QList<ArchiveEntry> &entries, qint64 archiveFileSize);
    // The bomb rule alone (used again for compressed tar streams with the compressed size).
    static bool _isBomb(qint64 unpackedBytes, qint64 archiveFileSize);

    // --- volumes and names ------------------------------------------------------------
    QCoro::Task<QString> _resolveFirstVolume(QString path);
    static QString _archiveStem(const QString &path);

    // --- file-name encodings ------------------------------------------------------------
    static QStringList _encodingArgs(const QString &encoding);
    QCoro::Task<QStringList> _encodingArgsForArchive(QString path, QString encoding);
    using NameRepair = std::optional<std::pair<QString, QStringList>>;
    QCoro::Task<NameRepair> _repairZipNames(QString path, QList<ArchiveEntry> entries, QString encoding);
    // "UTF-8", "GB18030", "BIG5", "SHIFT_JIS" for the identifiers; empty for "auto" and unknown ones.
    static QString _headerCharset(const QString &encoding);

    // --- Unix ar --------------------------------------------------------------------
    QCoro::Task<std::optional<ArchiveScan>> _inspectAr(QString path);

    // --- compressed tar streams -----------------------------------------------------------
    static bool _isTarStream(const QString &path);
    struct MaterializedTar {
        QString directory;   // the "tessalune-tar-" folder; the caller deletes it
        QString tarFile;     // the one regular file inside it
    };
    QCoro::Task<MaterializedTar> _materializeTar(QString path);

    // --- extraction -----------------------------------------------------------------
    // Completes with the full paths written.
    QCoro::Task<QStringList> extract(ExtractionRequest request);
    QCoro::Task<QString> _availableName(QString target);
    QCoro::Task<void> _safeDirectory(QString directory, QString root);
    QCoro::Task<bool> _withinRoot(QString directory, QString root);

    // --- creation and integrity test -------------------------------------------------------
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

private:
    // One operation is one cancel scope: inspect, extract, create and test each hold a scope for
    // their whole length, and so does a run started on its own. Only the outermost scope clears
    // the flag as it opens, so a cancel pressed between two steps of an operation (two engine
    // runs, or a run and the file work around it) still ends it, and one pressed while nothing
    // runs never reaches the next operation.
    class OperationScope {
    public:
        explicit OperationScope(ArchiveCore &core) : m_core(core)
        {
            if (m_core.m_openOperations++ == 0)
                m_core._cancelled = false;
        }
        ~OperationScope() { --m_core.m_openOperations; }
        OperationScope(const OperationScope &) = delete;
        OperationScope &operator=(const OperationScope &) = delete;

    private:
        ArchiveCore &m_core;
    };
    // Ends the operation with "Archive operation cancelled." once cancel() was called in it.
    void throwIfCancelled() const;

    // Empties the one-task slot once a run has ended (runner.cpp).
    void releaseSlot();

    // The steps of extract (extraction.cpp), sharing one Extraction.
    struct Extraction;
    QCoro::Task<QStringList> stageAndPlace(Extraction *job);
    QCoro::Task<void> unpackIntoStaging(Extraction *job);
    QCoro::Task<void> copyArMembers(Extraction *job);
    QCoro::Task<QStringList> placeStagedTree(Extraction *job);

    // The route of an archive (routes.cpp): its first volume, a tar stream in front of it, and
    // the reader of the file itself; every operation asks here and follows the answer.
    QCoro::Task<routes::Route> route(QString path, QString scanEncoding);
    QCoro::Task<routes::Reader> readerFor(QString file, QString scanEncoding);
    // Whether the bundled 7-Zip lacks the RAR codec; asked of the console once per run.
    QCoro::Task<bool> sevenZipLacksRar();
    // RAR where the bundled 7-Zip cannot read it (rar_library.cpp).
    QCoro::Task<ArchiveScan> inspectRar(QString path, QString encoding);
    QCoro::Task<QString> testRar(QString path);
    QCoro::Task<void> unpackRar(QString path, QString staging, QString scanEncoding, std::optional<QString> selection,
                                ProgressCallback onProgress, qint64 total);
    // Library work holds the one-task slot like an engine process; cancel() raises its flag.
    std::shared_ptr<const std::atomic<bool>> takeSlotForLibrary();

    // The unpacking of a tar stream's payload into its folder (tar_streams.cpp).
    QCoro::Task<MaterializedTar> unpackTarPayload(QString stream, QString directory);

    // create's two routes (creation.cpp): one archive written by 7-Zip, or a tar compressed
    // in a second run.
    struct Creation;
    QCoro::Task<void> createArchive(const Creation *creation);
    QCoro::Task<void> createCompressedTar(const Creation *creation, QString folder);

    // Set by cancel(), read through isCancelled(); only an operation's outermost scope clears it.
    bool _cancelled = false;
    int m_openOperations = 0;
    QString m_applicationDirectory;
    // The one-task slot: taken in the same step as the busy check, emptied when a run ends.
    bool m_slotTaken = false;
    QProcess *_process = nullptr;
    // The cancel flag of the library work under way, read on the thread pool; null otherwise.
    std::shared_ptr<std::atomic<bool>> m_libraryCancel;
};

} // namespace tessalune
