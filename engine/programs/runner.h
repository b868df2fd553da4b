#pragma once
// The runner: the one place where the engine starts external programs, and the keeper of the
// engine's two rules about time. One program (or one piece of library work) at a time: a
// second run while one is under way is refused with "Another archive task is running.". And
// one cancel scope per operation: cancel() ends the run under way and every later step of the
// same operation, engine run or not.
//
// The operations (listing.h, extraction.h, creation.h, ...) take the runner by reference; it
// outlives them (ArchiveCore owns it).

#include "engine/archive_types.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QProcess;

namespace tessalune {

struct RunOptions {
    QString executable;              // empty: the bundled 7-Zip
    std::optional<QString> password; // written to standard input, then a line feed
    // How many times the password line is written: an update of an archive whose names are
    // encrypted asks once to open it and once more for what it writes.
    int passwordLines = 1;
    ProgressCallback onProgress; // fractions parsed from standard output
    QString workingDirectory;    // empty: inherit
    // Called after each piece of standard output with everything received so far, so a
    // caller can start on a long output while the program still writes it.
    std::function<void(const QByteArray &)> onOutput;
    // In place of holding the whole output: called after each piece with what has not been
    // taken yet; answers how many bytes at its start it is done with, which are dropped, and
    // appends to `remarks` whatever among them is not its data (reports, prompts). The run's
    // result is then only the part never taken, and a failure is worded from the remarks and
    // that part, so a listing of a million entries is never held as text.
    std::function<qsizetype(QByteArrayView pending, QByteArray &remarks)> takeOutput;
};

class Runner {
public:
    // The application folder is where the bundled engines are looked for; tests may point it
    // at a folder without engines. Empty: the folder of the running executable.
    explicit Runner(QString applicationDirectory = QString());
    ~Runner();
    Runner(const Runner &) = delete;
    Runner &operator=(const Runner &) = delete;

    const QString &applicationDirectory() const { return m_applicationDirectory; }
    // Full path of the bundled 7-Zip console; throws "Archive engine is missing from the app bundle.".
    QString binaryPath() const;
    // Full path of the bundled zstd; throws "Zstandard engine is missing from the app bundle.".
    QString zstdPath() const;

    // Runs one program with the arguments unchanged (never through a shell). Completes with
    // the whole standard output, or throws ArchiveFailure.
    QCoro::Task<QString> _run(QStringList arguments, RunOptions options = {});
    // _run completing with the raw bytes of standard output, for output too large to decode
    // whole (a listing of 100 000 entries is tens of megabytes); the caller decodes what it keeps.
    QCoro::Task<QByteArray> _runBytes(QStringList arguments, RunOptions options = {});

    // Kills the running engine process, if any, raises the cancel flag of library work, and
    // marks the operation under way as cancelled.
    void cancel();
    bool isRunning() const { return m_slotTaken; }
    // True from cancel() until the next operation starts.
    bool isCancelled() const { return m_cancelled; }
    // Ends the operation with "Archive operation cancelled." once cancel() was called in it.
    void throwIfCancelled() const;
    // Stops the program under way without counting as the user's cancel: the operation that
    // watches it (a tar stream filling its disk) says why.
    void killProgram();

    // Library work holds the one-task slot like an engine process; cancel() raises its flag,
    // which the work reads on the thread pool. Give the slot back with releaseSlot().
    std::shared_ptr<const std::atomic<bool>> takeSlotForLibrary();
    void releaseSlot();

    // One operation is one cancel scope: inspect, extract, create and test each hold a scope
    // for their whole length, and so does a run started on its own. Only the outermost scope
    // clears the flag as it opens, so a cancel pressed between two steps of an operation (two
    // engine runs, or a run and the file work around it) still ends it, and one pressed while
    // nothing runs never reaches the next operation.
    class OperationScope {
    public:
        explicit OperationScope(Runner &runner) : m_runner(runner)
        {
            if (m_runner.m_openOperations++ == 0)
                m_runner.m_cancelled = false;
        }
        ~OperationScope() { --m_runner.m_openOperations; }
        OperationScope(const OperationScope &) = delete;
        OperationScope &operator=(const OperationScope &) = delete;

    private:
        Runner &m_runner;
    };

private:
    QString m_applicationDirectory;
    bool m_cancelled = false;
    int m_openOperations = 0;
    // The one-task slot: taken in the same step as the busy check, emptied when a run ends.
    bool m_slotTaken = false;
    QProcess *m_process = nullptr;
    // The cancel flag of the library work under way, read on the thread pool; null otherwise.
    std::shared_ptr<std::atomic<bool>> m_libraryCancel;
};

} // namespace tessalune
