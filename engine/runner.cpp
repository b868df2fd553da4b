// The runner: the one place where the application starts external programs. One engine
// process at a time, the password on standard input, output drained while the program runs,
// and every failure turned into one English sentence.

#include "engine/archive_core.h"
#include "engine/memory_internal.h"
#include "engine/runner_internal.h"

#include "platform/platform.h"

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroSignal>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>

#include <memory>
#include <stdexcept>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace engine_runner {

std::optional<double> lastProgressFraction(QStringView piece)
{
    // Pieces arrive many times a second while extracting; the pattern is compiled once.
    static const QRegularExpression percent(QStringLiteral("(\\d{1,3})%"));
    QRegularExpressionMatchIterator it = percent.globalMatch(piece);
    QStringView last;
    while (it.hasNext())
        last = it.next().capturedView(1);
    if (last.isEmpty())
        return std::nullopt;
    const int value = last.toInt();
    if (value > 100)
        return std::nullopt;
    return value / 100.0;
}

QString failureMessage(int exitCode, const QString &output, const QString &errors)
{
    const QString text = output + QLatin1Char('\n') + errors;

    // The console asks "Enter password (will not be echoed):" and, with standard input
    // closed, gives up with "Break signaled". It prints the same prompt before reporting a
    // wrong password, so the prompt alone means "required" only when no such report follows.
    static const QRegularExpression prompt(QStringLiteral("Enter password[^\\r\\n]*:"));
    if (prompt.match(text).hasMatch() && !text.contains(QLatin1String("Wrong password")))
        return QStringLiteral("Archive password is required.");

    static const QRegularExpression missingVolume(QStringLiteral("Missing volume\\s*:\\s*([^\\r\\n]+)"),
                                                  QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch missing = missingVolume.match(text);
    if (missing.hasMatch())
        return QStringLiteral("Missing volume: ") + missing.captured(1).trimmed();

    QStringList reported;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("ERROR:")) || line.contains(QLatin1String("Error:"))
            || line.contains(QLatin1String("Wrong password")) || line.contains(QLatin1String("Missing volume")))
            reported.append(line);
    }
    if (!reported.isEmpty())
        return reported.join(QLatin1Char(' '));

    return QStringLiteral("Archive operation failed (exit %1).").arg(exitCode);
}

QString decodeEngineOutput(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

} // namespace engine_runner

namespace {

// A program named without a folder is looked up on the search path ourselves, so the
// current working directory is never searched for it.
QString resolveProgram(const QString &executable)
{
    if (executable.contains(QLatin1Char('/')) || executable.contains(QLatin1Char('\\')))
        return executable;
    const QString found = QStandardPaths::findExecutable(executable);
    if (found.isEmpty())
        throw std::runtime_error(("Cannot start " + executable + ": not found on the search path.").toStdString());
    return found;
}

QString bundledTool(const QString &directory, const QString &fileName, const char *missingMessage)
{
    const QString candidate = platform::joinPath(directory, fileName);
    if (!QFileInfo(candidate).isFile())
        throw ArchiveFailure(QString::fromLatin1(missingMessage));
    return candidate;
}

} // namespace

QString ArchiveCore::binaryPath() const
{
    return bundledTool(m_applicationDirectory, platform::sevenZipFileName(),
                       "Archive engine is missing from the app bundle.");
}

QString ArchiveCore::zstdPath() const
{
    return bundledTool(m_applicationDirectory, platform::zstdFileName(),
                       "Zstandard engine is missing from the app bundle.");
}

QCoro::Task<QString> ArchiveCore::_run(QStringList arguments, RunOptions options)
{
    // Decoded once, whole: a UTF-8 sequence split between two reads is not damaged.
    const QByteArray output = co_await _runBytes(std::move(arguments), std::move(options));
    co_return engine_runner::decodeEngineOutput(output);
}

QCoro::Task<QByteArray> ArchiveCore::_runBytes(QStringList arguments, RunOptions options)
{
    // Checking and taking the slot happen before this coroutine first suspends, so a second
    // call made while the first is still starting its program always sees the slot taken.
    if (m_slotTaken)
        throw ArchiveFailure(QStringLiteral("Another archive task is running."));
    m_slotTaken = true;

    struct SlotRelease {
        ArchiveCore *core;
        ~SlotRelease()
        {
            core->_process = nullptr;
            core->m_slotTaken = false;
        }
    } release{this};

    if (options.password
        && (options.password->contains(QLatin1Char('\r')) || options.password->contains(QLatin1Char('\n'))))
        throw ArchiveFailure(QStringLiteral("Archive passwords cannot contain line breaks."));

    _cancelled = false;

    const QString program = options.executable.isEmpty() ? binaryPath() : resolveProgram(options.executable);

    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    if (!options.workingDirectory.isEmpty())
        process->setWorkingDirectory(options.workingDirectory);
#ifdef Q_OS_LINUX
    // A listing writes tens of megabytes in 4 KiB pieces. With the default 64 KiB pipe the
    // engine stops whenever we are not scheduled at once; a larger pipe lets it run ahead
    // and lets each of our reads take more at a time. Runs in the child, before exec.
    process->setChildProcessModifier([]() { ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20); });
#endif

    // The bytes are kept and decoded only at the end (by the caller for standard output).
    QByteArray outputBytes;
    QByteArray errorBytes;
    // Address space, not memory: pages are only backed once written. Reserving room for a large
    // listing up front spares the repeated grow-and-copy of a buffer that reaches tens of megabytes.
    outputBytes.reserve(32 << 20);
    engine_memory::adviseHugePages(outputBytes.constData(), size_t(outputBytes.capacity()));
    QStringDecoder progressDecoder(QStringDecoder::Utf8);
    QProcess *raw = process.get();
    const ProgressCallback onProgress = options.onProgress;
    const std::function<void(const QByteArray &)> onOutput = options.onOutput;
    // Standard output is taken out of QProcess piece by piece as it arrives and appended to one
    // buffer: left inside QProcess, tens of megabytes of listing would sit in its chunked
    // buffer and be copied once more at the end. Standard error is small and is taken at the end
    // (QProcess keeps draining its pipe meanwhile).
    QObject::connect(raw, &QProcess::readyReadStandardOutput, raw, [&, raw]() {
        const QByteArray piece = raw->readAllStandardOutput();
        if (piece.isEmpty())
            return;
        const qsizetype capacity = outputBytes.capacity();
        outputBytes.append(piece);
        if (outputBytes.capacity() != capacity)
            engine_memory::adviseHugePages(outputBytes.constData(), size_t(outputBytes.capacity()));
        if (onOutput)
            onOutput(outputBytes);
        if (onProgress) {
            const QString text = progressDecoder.decode(piece);
            if (const std::optional<double> fraction = engine_runner::lastProgressFraction(text))
                onProgress(*fraction);
        }
    });

    process->start(QIODevice::ReadWrite);
    _process = raw;
    const bool started = co_await qCoro(raw).waitForStarted(-1);
    if (!started) {
        if (_cancelled)
            throw ArchiveFailure(QStringLiteral("Archive operation cancelled."));
        throw std::runtime_error(("Cannot start " + program + ": " + raw->errorString()).toStdString());
    }
    if (_cancelled)
        raw->kill();

    if (options.password)
        raw->write(options.password->toUtf8() + '\n');
    raw->closeWriteChannel();

    if (raw->state() != QProcess::NotRunning)
        co_await qCoro(raw, &QProcess::finished);
    outputBytes.append(raw->readAllStandardOutput());
    errorBytes.append(raw->readAllStandardError());
    const int exitCode = raw->exitStatus() == QProcess::NormalExit ? raw->exitCode() : -1;

    _process = nullptr;
    m_slotTaken = false;

    if (_cancelled)
        throw ArchiveFailure(QStringLiteral("Archive operation cancelled."));

    if (raw->exitStatus() == QProcess::NormalExit && exitCode == 0)
        co_return outputBytes;

    throw ArchiveFailure(engine_runner::failureMessage(exitCode, engine_runner::decodeEngineOutput(outputBytes),
                                                       engine_runner::decodeEngineOutput(errorBytes)));
}

void ArchiveCore::cancel()
{
    _cancelled = true;
    if (_process)
        _process->kill();
}
