// The runner: the one place where the application starts external programs. One engine
// process at a time, the password on standard input, output drained while the program runs,
// and every failure turned into one English sentence.

#include "engine/programs/runner.h"
#include "engine/programs/bsdtar.h"
#include "engine/support/logging.h"
#include "engine/programs/runner_rules.h"
#include "engine/programs/seven_zip.h"
#include "engine/support/test_hooks.h"
#include "engine/programs/zstd.h"

#include "platform/platform.h"

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroSignal>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <coroutine>
#include <functional>
#include <memory>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tessalune {

namespace runner {

QString decodeEngineOutput(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

QString commandLineForLog(const QString &program, const QStringList &arguments)
{
    // Shell-like quoting only so that a reader sees where an argument with blanks ends; the
    // program is never started through a shell.
    const auto quoted = [](const QString &word) -> QString {
        const QString clean = withoutControlCharacters(word);
        if (!clean.isEmpty() && !clean.contains(QLatin1Char(' ')) && !clean.contains(QLatin1Char('\'')))
            return clean;
        return QLatin1Char('\'') + QString(clean).replace(QLatin1String("'"), QLatin1String("'\\''"))
               + QLatin1Char('\'');
    };
    QStringList words{quoted(program)};
    bool names = false;
    for (const QString &argument : arguments) {
        if (!names && argument == QLatin1String("--"))
            names = true;
        if (!names && argument.size() > 2 && argument.startsWith(QLatin1String("-p")))
            words.append(QStringLiteral("-p***"));
        else
            words.append(quoted(argument));
    }
    return words.join(QLatin1Char(' '));
}

QString errorTail(const QString &errors)
{
    constexpr qsizetype kTailLines = 3;
    QStringList lines;
    const QStringList all = errors.split(QLatin1Char('\n'));
    for (auto it = all.crbegin(); it != all.crend() && lines.size() < kTailLines; ++it) {
        const QString line = withoutControlCharacters(*it).trimmed();
        if (!line.isEmpty())
            lines.prepend(line);
    }
    return lines.join(QStringLiteral(" / "));
}

QProcessEnvironment engineEnvironment(const QProcessEnvironment &parent)
{
    // The engines' output is read as UTF-8 and their failures by their English words, and
    // bsdtar converts every name it reads to the locale's character set: under "C" it cannot
    // write a Japanese name at all and drops the entry. So the caller's locale, whatever it
    // is, never reaches an engine.
    QProcessEnvironment environment = parent;
    for (const QString &name : parent.keys()) {
        if (name == QLatin1String("LANG") || name == QLatin1String("LANGUAGE") || name.startsWith(QLatin1String("LC_")))
            environment.remove(name);
    }
    for (const QString &name : bsdtar::environmentOverrides() + zstd::environmentOverrides())
        environment.remove(name);
    environment.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(kEngineLocale));
    environment.insert(QStringLiteral("LANG"), QString::fromLatin1(kEngineLocale));
#ifndef Q_OS_WIN
    // The same zone the C library reads when TZ is unset, named: without it, an engine looks
    // at the zone file again for every time it prints (four times per entry of a listing).
    if (!parent.contains(QStringLiteral("TZ")))
        environment.insert(QStringLiteral("TZ"), QStringLiteral(":/etc/localtime"));
#endif
    return environment;
}

} // namespace runner

namespace {

// A program named without a folder is looked up on the search path ourselves, so the
// current working directory is never searched for it.
QString resolveProgram(const QString &executable)
{
    if (executable.contains(QLatin1Char('/')) || executable.contains(QLatin1Char('\\')))
        return executable;
    const QString found = QStandardPaths::findExecutable(executable);
    if (found.isEmpty())
        throw ArchiveFailure(
            ArchiveFailure::Kind::engineNotStarted,
            QStringLiteral("Cannot start %1: not found on the search path.").arg(withoutControlCharacters(executable)));
    return found;
}

QString bundledTool(const QString &directory, const QString &fileName, const char *missingMessage)
{
    const QString candidate = platform::joinPath(directory, fileName);
    if (!QFileInfo(candidate).isFile())
        throw ArchiveFailure(ArchiveFailure::Kind::engine, QString::fromLatin1(missingMessage));
    return candidate;
}

void refuseLineBreaks(const std::optional<QString> &password)
{
    // The password is one line of standard input; a line break would end it early and feed
    // the rest to the engine's next question.
    if (password && (password->contains(QLatin1Char('\r')) || password->contains(QLatin1Char('\n'))))
        throw ArchiveFailure(ArchiveFailure::Kind::password,
                             QStringLiteral("Archive passwords cannot contain line breaks."));
}

// A process for one engine run: the program with its arguments, the engines' environment,
// and tied to our own lifetime.
std::unique_ptr<QProcess> engineProcess(const QString &program, const QStringList &arguments,
                                        const QString &workingDirectory)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessEnvironment(runner::engineEnvironment(QProcessEnvironment::systemEnvironment()));
    if (!workingDirectory.isEmpty())
        process->setWorkingDirectory(workingDirectory);
    std::function<void()> inChild;
#ifdef Q_OS_LINUX
    // A listing writes tens of megabytes in 4 KiB pieces. With the default 64 KiB pipe the
    // engine stops whenever we are not scheduled at once; a larger pipe lets it run ahead
    // and lets each of our reads take more at a time. Runs in the child, before exec.
    inChild = []() { ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20); };
#endif
    // An engine left running after we are gone (a crash, a kill) would go on writing into a
    // staging folder nobody removes, or hold a half-written archive open.
    platform::endWithParent(*process, std::move(inChild));
    return process;
}

// Standard output of one run, taken out of QProcess piece by piece as it arrives and appended
// to one buffer: left inside QProcess, tens of megabytes of listing would sit in its chunked
// buffer and be copied once more at the end. The bytes are kept and decoded only at the end
// (by the caller). Standard error is small and is taken at the end (QProcess keeps draining
// its pipe meanwhile).
class OutputCollector {
public:
    OutputCollector(const RunOptions &options)
        : m_onProgress(options.onProgress)
        , m_onOutput(options.onOutput)
        , m_takeOutput(options.takeOutput)
    {
        if (m_takeOutput)
            return; // only what is not taken yet is held: a few pieces
        // Address space, not memory: pages are only backed once written. Reserving room for a
        // large listing up front spares the repeated grow-and-copy of a buffer that reaches
        // tens of megabytes. No huge pages: the window runs engines from its own thread, and
        // the first touch of a huge page held it for 40-50 ms in a virtual machine, while
        // ordinary pages cost no more in all.
        m_bytes.reserve(32 << 20);
    }

    // What the taker set aside of the output it took (see RunOptions::takeOutput).
    const QByteArray &remarks() const { return m_remarks; }

    void follow(QProcess *process)
    {
        QObject::connect(process, &QProcess::readyReadStandardOutput, process, [this, process]() { take(process); });
    }

    // What is left in the pipe, then everything received.
    QByteArray takeAll(QProcess *process)
    {
        m_bytes.append(process->readAllStandardOutput());
        return std::move(m_bytes);
    }

private:
    void take(QProcess *process)
    {
        const QByteArray piece = process->readAllStandardOutput();
        if (piece.isEmpty())
            return;
        m_bytes.append(piece);
        if (m_onOutput)
            m_onOutput(m_bytes);
        if (m_takeOutput) {
            const qsizetype done = m_takeOutput(m_bytes, m_remarks);
            if (done > 0)
                m_bytes.remove(0, done);
        }
        if (m_onProgress) {
            const QString text = m_progressDecoder.decode(piece);
            if (const std::optional<double> fraction = seven_zip::lastProgressFraction(text))
                m_onProgress(*fraction);
        }
    }

    QByteArray m_bytes;
    QStringDecoder m_progressDecoder{QStringDecoder::Utf8};
    ProgressCallback m_onProgress;
    std::function<void(const QByteArray &)> m_onOutput;
    std::function<qsizetype(QByteArrayView, QByteArray &)> m_takeOutput;
    QByteArray m_remarks;
};

// Awaits the end of a program's start: it runs, or the system would not start it. QCoro's
// waitForStarted listens for `started` alone, so a program that cannot be executed would keep
// the run (and the window's job) waiting for ever.
class StartOutcome {
public:
    explicit StartOutcome(QProcess *process) : m_process(process) {}

    bool await_ready() const { return m_process->state() != QProcess::Starting; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        m_started = QObject::connect(m_process, &QProcess::started, m_process, [this, waiting]() {
            stopListening();
            waiting.resume();
        });
        m_failed = QObject::connect(
            m_process, &QProcess::errorOccurred, m_process, [this, waiting](QProcess::ProcessError error) {
                if (error != QProcess::FailedToStart)
                    return;
                stopListening();
                // Resumed from the event loop rather than from inside the process's own signal: the
                // run then ends and drops the process, which must not happen while it still emits.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [waiting]() { waiting.resume(); }, Qt::QueuedConnection);
            });
    }
    bool await_resume() const { return m_process->state() == QProcess::Running; }

private:
    void stopListening()
    {
        QObject::disconnect(m_started);
        QObject::disconnect(m_failed);
    }

    QProcess *m_process;
    QMetaObject::Connection m_started;
    QMetaObject::Connection m_failed;
};

void logExit(const QString &program, int exitCode, bool cancelled, const QByteArray &errorBytes)
{
    if (!engineLog().isDebugEnabled())
        return;
    const QString tail = runner::errorTail(runner::decodeEngineOutput(errorBytes));
    qCDebug(engineLog).noquote().nospace()
        << "exit " << exitCode << " of " << QFileInfo(program).fileName() << (cancelled ? " (cancelled)" : "")
        << (tail.isEmpty() ? QString() : QStringLiteral("; error output: ") + tail);
}

// A failed run's whole output, for the debug log only: the failure's sentence keeps just the
// first few of the engine's reports. Line by line, each without control characters.
void logFailedOutput(const QString &program, const QByteArray &outputBytes, const QByteArray &errorBytes)
{
    if (!engineLog().isDebugEnabled())
        return;
    const QString name = QFileInfo(program).fileName();
    const auto logLines = [&name](const char *stream, const QByteArray &bytes) {
        if (bytes.isEmpty())
            return;
        const QStringList lines = runner::decodeEngineOutput(bytes).split(QLatin1Char('\n'));
        for (const QString &line : lines)
            qCDebug(engineLog).noquote().nospace() << name << ' ' << stream << ": " << withoutControlCharacters(line);
    };
    logLines("out", outputBytes);
    logLines("err", errorBytes);
}

} // namespace

Runner::Runner(QString applicationDirectory)
    : m_applicationDirectory(applicationDirectory.isEmpty() ? platform::applicationDirectory()
                                                            : std::move(applicationDirectory))
{
}

Runner::~Runner()
{
    cancel();
}

QString Runner::binaryPath() const
{
    return bundledTool(m_applicationDirectory, platform::sevenZipFileName(),
                       "Archive engine is missing from the app bundle.");
}

QString Runner::zstdPath() const
{
    return bundledTool(m_applicationDirectory, platform::zstdFileName(),
                       "Zstandard engine is missing from the app bundle.");
}

QCoro::Task<QString> Runner::_run(QStringList arguments, RunOptions options)
{
    // Decoded once, whole: a UTF-8 sequence split between two reads is not damaged.
    const QByteArray output = co_await _runBytes(std::move(arguments), std::move(options));
    co_return runner::decodeEngineOutput(output);
}

QCoro::Task<QByteArray> Runner::_runBytes(QStringList arguments, RunOptions options)
{
    // Checking and taking the slot happen before this coroutine first suspends, so a second
    // call made while the first is still starting its program always sees the slot taken.
    // A run started on its own is an operation of its own; inside an operation it only
    // joins that operation's scope.
    const OperationScope scope(*this);
    if (m_slotTaken)
        throw ArchiveFailure(ArchiveFailure::Kind::busy, QStringLiteral("Another archive task is running."));
    m_slotTaken = true;
    const auto release = qScopeGuard([this] { releaseSlot(); });

    refuseLineBreaks(options.password);
    // A cancel pressed before this run (while an earlier step of the operation ran, or between
    // two steps) ends the operation here instead of starting the next engine.
    throwIfCancelled();

    const QString program = options.executable.isEmpty() ? binaryPath() : resolveProgram(options.executable);
    const std::unique_ptr<QProcess> process = engineProcess(program, arguments, options.workingDirectory);
    QProcess *raw = process.get();
    OutputCollector output(options);
    output.follow(raw);

    // The password is written to standard input below; it is never among the arguments.
    qCDebug(engineLog).noquote() << "run" << runner::commandLineForLog(program, arguments);
    process->start(QIODevice::ReadWrite);
    m_process = raw;
    const bool started = co_await StartOutcome(raw);
    if (!started) {
        qCDebug(engineLog).noquote() << "cannot start" << program << raw->errorString();
        throwIfCancelled();
        throw ArchiveFailure(
            ArchiveFailure::Kind::engineNotStarted,
            QStringLiteral("Cannot start %1: %2").arg(withoutControlCharacters(program), raw->errorString()));
    }
    if (m_cancelled)
        raw->kill();

    if (options.password) {
        const QByteArray line = options.password->toUtf8() + '\n';
        for (int i = 0; i < std::max(options.passwordLines, 1); ++i)
            raw->write(line);
    }
    raw->closeWriteChannel();

    if (raw->state() != QProcess::NotRunning)
        co_await qCoro(raw, &QProcess::finished);
    QByteArray outputBytes = output.takeAll(raw);
    const QByteArray errorBytes = raw->readAllStandardError();
    const bool exitedNormally = raw->exitStatus() == QProcess::NormalExit;
    const int exitCode = exitedNormally ? raw->exitCode() : -1;
    logExit(program, exitCode, m_cancelled, errorBytes);
    releaseSlot();

    throwIfCancelled();
    if (!exitedNormally || exitCode != 0) {
        const QByteArray shown = output.remarks() + outputBytes;
        logFailedOutput(program, shown, errorBytes);
        throw seven_zip::failureOf(exitCode, runner::decodeEngineOutput(shown), runner::decodeEngineOutput(errorBytes));
    }
    if (test_hooks::afterRun)
        test_hooks::afterRun();
    co_return outputBytes;
}

void Runner::releaseSlot()
{
    m_process = nullptr;
    m_libraryCancel.reset();
    m_slotTaken = false;
}

void Runner::cancel()
{
    m_cancelled = true;
    if (m_process)
        m_process->kill();
    if (m_libraryCancel)
        m_libraryCancel->store(true, std::memory_order_relaxed);
}

void Runner::throwIfCancelled() const
{
    if (m_cancelled)
        throw ArchiveFailure(ArchiveFailure::Kind::cancelled, QStringLiteral("Archive operation cancelled."));
}

void Runner::killProgram()
{
    if (m_process)
        m_process->kill();
}

std::shared_ptr<const std::atomic<bool>> Runner::takeSlotForLibrary()
{
    if (m_slotTaken)
        throw ArchiveFailure(ArchiveFailure::Kind::busy, QStringLiteral("Another archive task is running."));
    throwIfCancelled();
    m_slotTaken = true;
    m_libraryCancel = std::make_shared<std::atomic<bool>>(false);
    return m_libraryCancel;
}

} // namespace tessalune
