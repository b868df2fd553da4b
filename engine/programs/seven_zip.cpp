// 7-Zip's console: its command lines and the rules for reading what it prints.

#include "engine/programs/seven_zip.h"

#include "engine/support/system_failures.h"

#include <QRegularExpression>

#include <limits>

namespace tessalune::seven_zip {

namespace {

// 7-Zip adds its own extension to an archive name that has none ("backup" becomes
// "backup.zip") and then updates that file if it exists. "-sae" makes it use the name
// exactly as given, so the archive lands where the user asked and nothing else is touched.
const QString kExactArchiveName = QStringLiteral("-sae");
// File names on this system may hold "*" and "?", which 7-Zip would otherwise read as
// wildcards: packing a folder named "data?" must not pull in its sibling "data1".
const QString kNoWildcards = QStringLiteral("-spd");
// Everything after this is a name, also when it begins with a hyphen.
const QString kEndOfSwitches = QStringLiteral("--");
// Names on standard output in UTF-8, whatever the console's locale.
const QString kUtf8Output = QStringLiteral("-sccUTF-8");

} // namespace

QStringList codePageSwitches(QLatin1StringView codePage)
{
    if (codePage.isEmpty())
        return {};
    return {QStringLiteral("-mcp=") + codePage};
}

QStringList listArguments(const QString &archive, const QStringList &codePage)
{
    return QStringList{QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-ba"), kUtf8Output} + codePage
           + QStringList{kEndOfSwitches, archive};
}

QStringList streamListingArguments(const QString &stream)
{
    return {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-ba"), kEndOfSwitches, stream};
}

QString stagingSwitch(std::optional<ConflictPolicy> caseTwins)
{
    if (!caseTwins)
        return QStringLiteral("-aoa");
    switch (*caseTwins) {
    case ConflictPolicy::skip:
        return QStringLiteral("-aos");
    case ConflictPolicy::replace:
        return QStringLiteral("-aoa");
    case ConflictPolicy::keepBoth:
    case ConflictPolicy::newer:
    case ConflictPolicy::ask:
        return QStringLiteral("-aou");
    }
    return QStringLiteral("-aou");
}

QStringList extractArguments(const QString &archive, const QString &outputFolder, const QStringList &codePage,
                             const QStringList &patterns, std::optional<ConflictPolicy> caseTwins)
{
    QStringList arguments{QStringLiteral("x"), QStringLiteral("-y"), stagingSwitch(caseTwins), QStringLiteral("-bsp1"),
                          kUtf8Output};
    arguments << codePage << QStringLiteral("-o") + outputFolder << kEndOfSwitches << archive;
    arguments << patterns;
    return arguments;
}

QStringList unpackStreamArguments(const QString &stream, const QString &outputFolder)
{
    return {QStringLiteral("x"),    QStringLiteral("-y"),
            QStringLiteral("-aoa"), QStringLiteral("-o") + outputFolder,
            kEndOfSwitches,         stream};
}

QStringList testArguments(const QString &archive)
{
    return {QStringLiteral("t"), kUtf8Output, kEndOfSwitches, archive};
}

QStringList informationArguments()
{
    return {QStringLiteral("i")};
}

QStringList addArguments(const AddCommand &command)
{
    QStringList arguments{QStringLiteral("a"), QStringLiteral("-t") + command.type};
    if (command.level)
        arguments << QStringLiteral("-mx=") + *command.level;
    if (command.progress)
        arguments << QStringLiteral("-bsp1");
    arguments << kUtf8Output;
    if (command.encrypt) {
        // The names are encrypted too where the format can do it; ZIP gets AES instead of the
        // old ZipCrypto. "-p" without a value reads the password from standard input.
        if (command.type == QLatin1String("7z"))
            arguments << QStringLiteral("-mhe=on");
        if (command.type == QLatin1String("zip"))
            arguments << QStringLiteral("-mem=AES256");
        arguments << QStringLiteral("-p");
    }
    if (command.volumeBytes)
        arguments << QStringLiteral("-v%1b").arg(*command.volumeBytes);
    arguments << kExactArchiveName << kNoWildcards << kEndOfSwitches << command.archive << command.item
              << command.moreItems;
    return arguments;
}

QStringList updateArguments(const UpdateCommand &command)
{
    QStringList arguments{command.command, QStringLiteral("-bsp1"), kUtf8Output, kExactArchiveName, kNoWildcards};
    if (command.storeLinks)
        arguments << QStringLiteral("-snl");
    if (command.encrypt) {
        if (command.encryptNames)
            arguments << QStringLiteral("-mhe=on");
        if (command.zip)
            arguments << QStringLiteral("-mem=AES256");
        arguments << QStringLiteral("-p");
    }
    // The update actions by state: p kept (not named), q kept (in the archive only), r added
    // (on disk only), x y z w (on both sides) taken from disk or kept.
    QString actions;
    if (command.command == QLatin1String("a"))
        actions = command.replaceExisting ? QStringLiteral("p1q1r2x2y2z2w2") : QStringLiteral("p1q1r2x1y1z1w1");
    arguments << QStringLiteral("-u-") << QStringLiteral("-u") + actions + QLatin1Char('!') + command.output;
    arguments << kEndOfSwitches << command.archive << command.items;
    return arguments;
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

// How a full disk's sentence begins, before what the engine said.
const QString kFullDisk = QStringLiteral("There is not enough free disk space: ");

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
    static const QRegularExpression cannotOpen(
        QStringLiteral("^Can(?:not| not) open the file as (?:\\[[^\\]\\r\\n]*\\] )?archive$"));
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

// The system error 7-Zip passes on, on a line of its own in standard error after its
// "System ERROR:" (or after the file it names): "errno=28 : No space left on device".
struct SystemReport {
    int number = 0;
    QString line;
};

std::optional<SystemReport> systemReportIn(const QList<EngineLine> &errorLines)
{
    static const QRegularExpression report(QStringLiteral("^errno=(\\d{1,4}) : "));
    for (const EngineLine &line : errorLines) {
        if (!line.head().startsWith(QLatin1String("errno=")))
            continue;
        const QRegularExpressionMatch match = report.match(line.head());
        if (match.hasMatch() && match.capturedView(1).toInt() > 0)
            return SystemReport{match.capturedView(1).toInt(), withoutControlCharacters(line.head())};
    }
    return std::nullopt;
}

// Whether the refusal came while 7-Zip opened the archive to read it, rather than while it
// wrote: "ERROR: <archive> : opening : errno=13 ..." or a file it could not open as an archive.
bool failedOpeningTheArchive(const QList<EngineLine> &errorLines)
{
    for (const EngineLine &line : errorLines) {
        const QStringView head = line.head();
        if ((head.startsWith(QLatin1String("ERROR: ")) && head.contains(QLatin1String(" : opening : errno=")))
            || isDamageReport(withoutErrorPrefix(head)))
            return true;
    }
    return false;
}

// A full disk in the words of a program that gives no error number: zstd ("zstd: error 70 :
// Write error : cannot write block : No space left on device"), the system's tar ("<name>:
// Write failed: No space left on device") and 7-Zip on Windows ("There is not enough space on
// the disk."). Standard error only; the tar's line starts with a name, so it counts only when
// it is not one of 7-Zip's own reports (which carry names after the phrase).
std::optional<QString> fullDiskReportIn(const QList<EngineLine> &errorLines)
{
    for (const EngineLine &line : errorLines) {
        const QStringView head = line.head().trimmed();
        const QStringView report = withoutErrorPrefix(head);
        bool full = report.startsWith(QLatin1String("There is not enough space on the disk"));
        if (!full
            && (head.endsWith(QLatin1String(": No space left on device"))
                || head.endsWith(QLatin1String(": Disk quota exceeded")))) {
            full = head.startsWith(QLatin1String("zstd: error "))
                   || (!isErrorLine(head) && head.contains(QLatin1String(": Write failed: ")));
        }
        if (full)
            return withoutControlCharacters(head);
    }
    return std::nullopt;
}

// The engine's error lines that go into a sentence: the first few, each of bounded length, and
// how many more there were. A damaged archive can report every one of a million entries, and a
// destination swapped away every file the engine could not write; the sentence stays a few
// lines long (the whole output is in the debug log).
class Reports {
public:
    void add(const QString &line)
    {
        if (m_lines.size() < kShownReports)
            m_lines.append(shortened(line));
        else
            ++m_more;
    }
    // Always shown (once): the report that decided the failure's kind.
    void addDeciding(const QString &line)
    {
        const QString shown = shortened(line);
        if (!m_lines.contains(shown))
            m_lines.append(shown);
    }
    bool isEmpty() const { return m_lines.isEmpty(); }
    QString sentence() const
    {
        QString text = m_lines.join(QLatin1Char(' '));
        if (m_more > 0)
            text += QStringLiteral(" (and %1 more)").arg(m_more);
        return text;
    }

private:
    static constexpr qsizetype kShownReports = 5;
    static constexpr qsizetype kShownLength = 300;

    static QString shortened(const QString &line)
    {
        if (line.size() <= kShownLength)
            return line;
        constexpr qsizetype kHead = kShownLength / 3;
        return line.left(kHead) + QStringLiteral("…") + line.right(kShownLength - kHead - 1);
    }

    QStringList m_lines;
    qsizetype m_more = 0;
};

QList<EngineLine> engineLines(const QString &text)
{
    QList<EngineLine> lines;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        qsizetype start = 0;
        while (start < line.size()
               && (line.at(start) == QLatin1Char(' ') || line.at(start) == QLatin1Char('\b')
                   || line.at(start) == QLatin1Char('\t')))
            ++start;
        lines.append({std::move(line), start});
    }
    return lines;
}

} // namespace

ArchiveFailure failureOf(int exitCode, const QString &output, const QString &errors)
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
    bool passwordReport = false;        // a phrase at the start of a line: the engine's own words
    bool archivePasswordReport = false; // "ERROR: <archive> : Cannot open encrypted archive. ..."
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
        QStringLiteral("^(?:ERROR: |Open ERROR: )?Missing volume\\s*:\\s*(.+)$"),
        QRegularExpression::CaseInsensitiveOption);
    for (const EngineLine *line : trusted) {
        if (!line->head().contains(QLatin1String("volume"), Qt::CaseInsensitive))
            continue;
        const QRegularExpressionMatch missing = missingVolume.match(line->head().toString());
        if (missing.hasMatch())
            return ArchiveFailure(Kind::missingVolume, QStringLiteral("Missing volume: ")
                                                           + withoutControlCharacters(missing.captured(1)).trimmed());
    }

    Reports reported;
    for (const EngineLine *line : trusted) {
        if (isErrorLine(line->head()) || isPasswordReport(line->head()))
            reported.add(withoutControlCharacters(line->text));
    }

    // A full disk or a refused file says more than the damage a cut-off write looks like.
    if (const std::optional<SystemReport> system = systemReportIn(errorLines)) {
        reported.addDeciding(system->line);
        const system_failures::Side side = failedOpeningTheArchive(errorLines) ? system_failures::Side::archive
                                                                               : system_failures::Side::destination;
        const Kind kind = system_failures::kindOf(std::error_code(system->number, std::generic_category()), side);
        if (kind == Kind::noSpace)
            return ArchiveFailure(kind, kFullDisk + reported.sentence());
        if (kind != Kind::failed)
            return ArchiveFailure(kind, reported.sentence());
    }
    if (const std::optional<QString> full = fullDiskReportIn(errorLines)) {
        reported.addDeciding(*full);
        return ArchiveFailure(Kind::noSpace, kFullDisk + reported.sentence());
    }

    if (!reported.isEmpty()) {
        const Kind kind = password      ? Kind::password
                          : damaged     ? Kind::damaged
                          : unsupported ? Kind::unsupported
                                        : Kind::failed;
        return ArchiveFailure(kind, reported.sentence());
    }

    return ArchiveFailure(Kind::failed, QStringLiteral("Archive operation failed (exit %1).").arg(exitCode));
}

bool readsRar(QStringView information)
{
    // Lines of the "Formats:" table read "<flags>  <name>  <extensions>  <signature>"; the
    // codecs table that follows names its RAR methods differently ("Rar1" ... "Rar5" with an
    // id first), so only the format names decide.
    bool inFormats = false;
    for (QStringView line : information.split(u'\n')) {
        line = line.trimmed();
        if (line.endsWith(u':')) {
            inFormats = line == u"Formats:";
            continue;
        }
        if (!inFormats)
            continue;
        const QList<QStringView> words = line.split(u' ', Qt::SkipEmptyParts);
        if (words.size() >= 2 && (words.at(1) == u"Rar" || words.at(1) == u"Rar5"))
            return true;
    }
    return false;
}

std::optional<qint64> announcedSize(QStringView listing)
{
    std::optional<qint64> sum;
    for (QStringView line : listing.split(u'\n')) {
        line = line.trimmed();
        if (!line.startsWith(u"Size = "))
            continue;
        bool ok = false;
        const qint64 size = line.sliced(7).toLongLong(&ok);
        if (!ok || size < 0)
            continue;
        // An archive posing as a stream can list any number of entries; the sum saturates.
        const qint64 before = sum.value_or(0);
        sum = size > std::numeric_limits<qint64>::max() - before ? std::numeric_limits<qint64>::max() : before + size;
    }
    return sum;
}

} // namespace tessalune::seven_zip
