// The runner: the one place where the application starts external programs. One engine
// process at a time, the password on standard input, output drained while the program runs,
// and every failure turned into one English sentence.

#include "engine/archive_core.h"
#include "engine/engine_logging.h"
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

#include <functional>
#include <memory>
#include <stdexcept>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace engine_runner {

std::function<void()> &afterRunTestHook()
{
    static std::function<void()> hook;
    return hook;
}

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

namespace {

using Kind = ArchiveFailure::Kind;

// One line of engine output with what the engine itself put before any name: a report such
// as "ERROR: CRC Failed : <entry name>" is judged by its start, never by what follows the
// engine's own phrase, because that is where entry names (and their words) appear.
struct EngineLine {
    QString text;            // the whole line, as the engine wrote it
    qsizetype headStart = 0; // where it starts after blanks and backspaces left by progress output

    QStringView head() const { return QStringView(text).sliced(headStart); }
};

// `head` after the engine's own "ERROR: " or "Open ERROR: ", else `head` itself.
QStringView withoutErrorPrefix(QStringView head)
{
    for (const QLatin1String prefix : {QLatin1String("ERROR: "), QLatin1String("Open ERROR: ")}) {
        if (head.startsWith(prefix))
            return head.sliced(prefix.size());
    }
    return head;
}

// True when `report` is the phrase alone, or the phrase followed by the " : " the engine puts
// before a name.
bool isPhrase(QStringView report, const char *phrase)
{
    const QLatin1String wanted(phrase);
    if (!report.startsWith(wanted))
        return false;
    const QStringView rest = report.sliced(wanted.size());
    return rest.isEmpty() || rest.startsWith(QLatin1String(" :"));
}

bool isAnyPhrase(QStringView report, std::initializer_list<const char *> phrases)
{
    for (const char *phrase : phrases) {
        if (isPhrase(report, phrase))
            return true;
    }
    return false;
}

// The engine's own report that the password it was given is wrong.
bool isPasswordReport(QStringView report)
{
    return isAnyPhrase(report, {"Wrong password", "CRC Failed in encrypted file. Wrong password?",
                                "Data Error in encrypted file. Wrong password?",
                                "Cannot open encrypted archive. Wrong password?",
                                "Headers Error in encrypted archive. Wrong password?"});
}

// The engine's reports about the archive's own bytes: checksums, data, headers, or no
// archive at all where one was expected.
bool isDamageReport(QStringView report)
{
    static const QRegularExpression cannotOpen(QStringLiteral("^Can(?:not| not) open the file as (?:\\[[^\\]\\r\\n]*\\] )?archive$"));
    return isAnyPhrase(report, {"CRC Failed", "CRC Error", "Data Error", "Headers Error", "Checksum error",
                                "Master CRC error", "Unexpected end of archive", "Unexpected end of data",
                                "There are some data after the end of the payload data", "Is not archive"})
        || (report.startsWith(QLatin1String("Can")) && cannotOpen.match(report.toString()).hasMatch());
}

bool isUnsupportedReport(QStringView report)
{
    return isAnyPhrase(report, {"Unsupported Method", "Unsupported method"});
}

// The console asks "Enter password (will not be echoed):"; older ones just "Enter password:".
bool isPrompt(QStringView head)
{
    return head.startsWith(QLatin1String("Enter password")) && head.contains(QLatin1Char(':'));
}

// A line the engine starts with one of its error words; these are copied into the sentence.
bool isErrorLine(QStringView head)
{
    for (const char *prefix : {"ERROR:", "Error:", "Open ERROR:", "System ERROR:"}) {
        if (head.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

QList<EngineLine> engineLines(const QString &text)
{
    QList<EngineLine> lines;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        qsizetype start = 0;
        while (start < line.size()
               && (line.at(start) == QLatin1Char(' ') || line.at(start) == QLatin1Char('\b') || line.at(start) == QLatin1Char('\t')))
            ++start;
        lines.append({std::move(line), start});
    }
    return lines;
}

} // namespace

ArchiveFailure processFailure(int exitCode, const QString &output, const QString &errors)
{
    // Standard output also carries text the archive chose: 7-Zip prints an archive's comment
    // there, line by line and verbatim, after a "Comment = " line. Only what comes before the
    // first comment is the engine's own; standard error never carries a comment.
    const QList<EngineLine> outputLines = engineLines(output);
    const QList<EngineLine> errorLines = engineLines(errors);
    QList<const EngineLine *> trusted;
    bool promptAfterComment = false;
    bool inComment = false;
    for (const EngineLine &line : outputLines) {
        inComment = inComment || line.head().startsWith(QLatin1String("Comment ="));
        if (!inComment)
            trusted.append(&line);
        else if (isPrompt(line.head()))
            promptAfterComment = true;
    }
    for (const EngineLine &line : errorLines)
        trusted.append(&line);

    bool prompt = false;
    bool breakSignaled = false;
    bool passwordReport = false;     // a phrase at the start of a line: the engine's own words
    bool archivePasswordReport = false;   // "ERROR: <archive> : Cannot open encrypted archive. ..."
    bool damaged = false;
    bool unsupported = false;
    for (const EngineLine *line : trusted) {
        const QStringView head = line->head();
        if (isPrompt(head))
            prompt = true;
        if (head == QLatin1String("Break signaled"))
            breakSignaled = true;
        const QStringView report = withoutErrorPrefix(head);
        if (isPasswordReport(report))
            passwordReport = true;
        else if (isDamageReport(report))
            damaged = true;
        else if (isUnsupportedReport(report))
            unsupported = true;
        else if (head.startsWith(QLatin1String("ERROR: "))
                 && (head.endsWith(QLatin1String(" : Cannot open encrypted archive. Wrong password?"))
                     || head.endsWith(QLatin1String(" : Headers Error in encrypted archive. Wrong password?"))))
            archivePasswordReport = true;
    }
    // A prompt inside a comment is believed only when the engine then gave up waiting for the
    // answer: a comment can say anything, but it cannot make the engine stop at a prompt.
    // The archive-level report above names the archive first, so it only shapes the sentence;
    // the prompt printed before it is what makes the failure a password failure.
    const bool password = passwordReport || prompt || (promptAfterComment && breakSignaled);

    // With standard input closed the console gives up with "Break signaled" after its prompt;
    // the same prompt also comes before a wrong-password report, so the prompt alone means
    // "required" only when no such report follows.
    if (password && !passwordReport && !archivePasswordReport)
        return ArchiveFailure(Kind::password, QStringLiteral("Archive password is required."));

    static const QRegularExpression missingVolume(
        QStringLiteral("^(?:ERROR: |Open ERROR: )?Missing volume\\s*:\\s*(.+)$"), QRegularExpression::CaseInsensitiveOption);
    for (const EngineLine *line : trusted) {
        if (!line->head().contains(QLatin1String("volume"), Qt::CaseInsensitive))
            continue;
        const QRegularExpressionMatch missing = missingVolume.match(line->head().toString());
        if (missing.hasMatch())
            return ArchiveFailure(Kind::missingVolume,
                                  QStringLiteral("Missing volume: ") + withoutControlCharacters(missing.captured(1)).trimmed());
    }

    QStringList reported;
    for (const EngineLine *line : trusted) {
        if (isErrorLine(line->head()) || isPasswordReport(line->head()))
            reported.append(withoutControlCharacters(line->text));
    }
    if (!reported.isEmpty()) {
        const Kind kind = password ? Kind::password : damaged ? Kind::damaged : unsupported ? Kind::unsupported : Kind::failed;
        return ArchiveFailure(kind, reported.join(QLatin1Char(' ')));
    }

    return ArchiveFailure(Kind::failed, QStringLiteral("Archive operation failed (exit %1).").arg(exitCode));
}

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
        return QLatin1Char('\'') + QString(clean).replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\'');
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
    for (const char *name : {"TAR_READER_OPTIONS", "TAR_WRITER_OPTIONS", "ZSTD_CLEVEL", "ZSTD_NBTHREADS"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(kEngineLocale));
    environment.insert(QStringLiteral("LANG"), QString::fromLatin1(kEngineLocale));
    return environment;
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
        throw ArchiveFailure(ArchiveFailure::Kind::engine, QString::fromLatin1(missingMessage));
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
    // A run started on its own is an operation of its own; inside an operation it only
    // joins that operation's scope.
    const OperationScope scope(*this);
    if (m_slotTaken)
        throw ArchiveFailure(ArchiveFailure::Kind::busy, QStringLiteral("Another archive task is running."));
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
        throw ArchiveFailure(ArchiveFailure::Kind::password, QStringLiteral("Archive passwords cannot contain line breaks."));

    // A cancel pressed before this run (while an earlier step of the operation ran, or between
    // two steps) ends the operation here instead of starting the next engine.
    throwIfCancelled();

    const QString program = options.executable.isEmpty() ? binaryPath() : resolveProgram(options.executable);

    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessEnvironment(engine_runner::engineEnvironment(QProcessEnvironment::systemEnvironment()));
    if (!options.workingDirectory.isEmpty())
        process->setWorkingDirectory(options.workingDirectory);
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

    // The password is written to standard input below; it is never among the arguments.
    qCDebug(tessalune::engineLog).noquote() << "run" << engine_runner::commandLineForLog(program, arguments);
    process->start(QIODevice::ReadWrite);
    _process = raw;
    const bool started = co_await qCoro(raw).waitForStarted(-1);
    if (!started) {
        qCDebug(tessalune::engineLog).noquote() << "cannot start" << program << raw->errorString();
        throwIfCancelled();
        throw std::runtime_error(("Cannot start " + program + ": " + raw->errorString()).toStdString());
    }
    if (m_cancelled)
        raw->kill();

    if (options.password)
        raw->write(options.password->toUtf8() + '\n');
    raw->closeWriteChannel();

    if (raw->state() != QProcess::NotRunning)
        co_await qCoro(raw, &QProcess::finished);
    outputBytes.append(raw->readAllStandardOutput());
    errorBytes.append(raw->readAllStandardError());
    const int exitCode = raw->exitStatus() == QProcess::NormalExit ? raw->exitCode() : -1;
    if (tessalune::engineLog().isDebugEnabled()) {
        const QString tail = engine_runner::errorTail(engine_runner::decodeEngineOutput(errorBytes));
        qCDebug(tessalune::engineLog).noquote().nospace()
            << "exit " << exitCode << " of " << QFileInfo(program).fileName() << (m_cancelled ? " (cancelled)" : "")
            << (tail.isEmpty() ? QString() : QStringLiteral("; error output: ") + tail);
    }

    _process = nullptr;
    m_slotTaken = false;

    throwIfCancelled();

    if (raw->exitStatus() == QProcess::NormalExit && exitCode == 0) {
        if (engine_runner::afterRunTestHook())
            engine_runner::afterRunTestHook()();
        co_return outputBytes;
    }

    throw engine_runner::processFailure(exitCode, engine_runner::decodeEngineOutput(outputBytes),
                                        engine_runner::decodeEngineOutput(errorBytes));
}

void ArchiveCore::cancel()
{
    m_cancelled = true;
    if (_process)
        _process->kill();
}

void ArchiveCore::throwIfCancelled() const
{
    if (m_cancelled)
        throw ArchiveFailure(ArchiveFailure::Kind::cancelled, QStringLiteral("Archive operation cancelled."));
}
