// The runner against real child processes: small python3 programs stand in for an engine
// so that exit codes, output and timing are exactly what each case needs.

#include "engine/archive_core.h"
#include "engine/programs/runner.h"
#include "engine/programs/runner_rules.h"
#include "engine/programs/seven_zip.h"
#include "l10n/words.h"
#include "platform/platform.h"
#include "tests/support/caller_locale.h"
#include "tests/support/stored_zip.h"
#include "tests/support/task_outcome.h"
#include "tests/support/test_environment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

using namespace tessalune;

using testsupport::settle;

namespace {

// Options for a run of python3 in place of the bundled engine. An absent password and an empty one
// are different cases: the first closes standard input with nothing written, the second sends a
// lone line feed.
RunOptions python(std::optional<QString> password = std::nullopt, ProgressCallback onProgress = {})
{
    RunOptions options;
    options.executable = QStringLiteral("python3");
    options.password = std::move(password);
    options.onProgress = std::move(onProgress);
    return options;
}

// The import sits on a line of its own, so `code` starts at the left margin as Python requires.
// Callers append further arguments with `<<`; they reach the program as sys.argv[1] and up,
// because argv[0] is "-c".
QStringList script(const QString &code)
{
    return {QStringLiteral("-c"), QStringLiteral("import sys, time\n") + code};
}

// The first control character (C0, DEL, C1) in `text`, or nothing.
std::optional<ushort> controlCharacterIn(const QString &text)
{
    // Goes through UTF-16 units, which is enough here: surrogates lie far above U+009F and cannot
    // match. A blank (0x20) passes; U+009B, the one-character form of an escape sequence's start,
    // is caught.
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            return c.unicode();
    }
    return std::nullopt;
}

// True while `pid` names a process that has not ended: one that is gone, or only a zombie
// waiting for whoever adopted it to collect it, counts as ended.
bool isAlive(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // The entry under /proc disappears once the process has been collected, so a failed open means
    // it has ended.
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The line reads like "42 (sleep) S 1 ...". The program name in parentheses may itself contain
    // blanks or a closing parenthesis, so the search runs from the end. Here the last one is at
    // index 9 and the state letter two places on, at 11.
    const qsizetype close = text.lastIndexOf(')');
    // Keeps the index below inside the text; a short or empty read counts as ended.
    if (close < 0 || close + 2 >= text.size())
        return false;
    const char state = text.at(close + 2);
    // Z is a zombie and X a dead process; other states, sleeping included, count as alive.
    return state != 'Z' && state != 'X';
}

// These sentences repeat the German wording that Words gives for three failure kinds. A change to
// the translation has to be made here too, or the comparisons below fail.
const QString germanDamaged = QStringLiteral(u"Das Archiv ist leer, beschädigt oder nicht lesbar.");
const QString germanPassword = QStringLiteral(u"Das Passwort fehlt oder ist falsch.");
const QString germanCancelled = QStringLiteral(u"Abgebrochen.");

// Rebuilds the failure from its two parts, as a front end would show it. If either part is absent,
// the placeholder matches none of the German sentences, so the comparison fails with a readable
// text instead of reading an empty optional.
QString germanTextOf(const std::optional<ArchiveFailure::Kind> &kind, const std::optional<QString> &message)
{
    if (!kind || !message)
        return QStringLiteral("<no failure>");
    return Words(QStringLiteral("de")).failure(ArchiveFailure(*kind, *message));
}

// Collects the messages of one logging category, with its debug level on, while it lives.
class LogCapture {
public:
    // A Qt message handler is a plain function without a context pointer, so category and lines
    // are static and one capture can live at a time. Both are set before the handler is installed,
    // because collect reads them. The category pointer is kept, not copied, so its text must
    // outlive the capture; a string literal does.
    explicit LogCapture(const char *category)
    {
        s_category = category;
        s_lines.clear();
        // For "tessalune.engine" the rule becomes "tessalune.engine.debug=true".
        QLoggingCategory::setFilterRules(QString::fromLatin1(category) + QStringLiteral(".debug=true"));
        m_previous = qInstallMessageHandler(&LogCapture::collect);
    }
    ~LogCapture()
    {
        // The handler goes back first, so nothing is collected after this point; the empty rule
        // string then drops the rule set by the constructor.
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    QString text() const { return s_lines.join(QLatin1Char('\n')); }

private:
    // Keeps messages of the chosen category at whatever level they come. Those of other categories
    // are dropped while the capture lives, not passed to the previous handler.
    static void collect(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        if (context.category && qstrcmp(context.category, s_category) == 0)
            s_lines.append(message);
    }
    static inline const char *s_category = nullptr;
    static inline QStringList s_lines;
    // The handler that was active before, as returned by qInstallMessageHandler; the destructor
    // puts it back.
    QtMessageHandler m_previous = nullptr;
};

} // namespace

// The tests reach the runner in three ways: python3 children started with _run, direct calls to
// the functions that build log lines, environments and failures from text, and the real engines or
// the command-line front end. settle waits for a task and returns an outcome holding a value, a
// failure with its kind, or another error. Many cases also check that the core is idle afterwards,
// since a run that kept it busy would block the next one.
class RunnerTest : public QObject {
    Q_OBJECT

private slots:
    // Pieces of engine output and the fraction they should give; -1 stands for no report, since a
    // real fraction is not negative.
    void progressTakesLastPercentOfPiece_data()
    {
        QTest::addColumn<QString>("piece");
        QTest::addColumn<double>("expected"); // -1: nothing reported
        // Two matches, 12 and 40: the later one counts, and 40 / 100 gives 0.4.
        QTest::newRow("last match counts") << "12% 40%" << 0.4;
        // The last match, 130, is out of range. The result is nothing at all, not a step back to
        // the 40 before it.
        QTest::newRow("last match above 100") << "40% 130%" << -1.0;
        QTest::newRow("single digit") << "7%" << 0.07;
        // The engine overwrites its progress in place with backspaces; they and the blanks must
        // not hide the number.
        QTest::newRow("backspaced engine piece") << "\b\b\b\b  37%" << 0.37;
        QTest::newRow("full") << "100%" << 1.0;
        // At most three digits are read before the sign: "1000%" is taken as "000", so the
        // fraction is 0.
        QTest::newRow("four digits keep last three") << "1000%" << 0.0;
        QTest::newRow("no percent") << "Everything is Ok" << -1.0;
    }
    void progressTakesLastPercentOfPiece()
    {
        QFETCH(QString, piece);
        QFETCH(double, expected);
        const std::optional<double> got = seven_zip::lastProgressFraction(piece);
        if (expected < 0) {
            QVERIFY2(!got, qPrintable(QString::number(got.value_or(0))));
        } else {
            QVERIFY(got);
            // QCOMPARE allows doubles a small tolerance, so the computed quotient need not equal
            // the literal bit for bit.
            QCOMPARE(*got, expected);
        }
    }

    void commandLineForLogQuotesAndMasksPasswordSwitches_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringList{"l", "-slt", "--", "a.zip"} << "7zz l -slt -- a.zip";
        // The apostrophe follows shell rules: close the quoted part, add an escaped quote, open a
        // new one. So it's becomes 'it'\''s'.
        QTest::newRow("blanks and quotes")
            << QStringList{"x", "my file.zip", "it's"} << "7zz x 'my file.zip' 'it'\\''s'";
        // An empty argument is written as two quotes; left bare, it would vanish from the logged
        // line.
        QTest::newRow("empty argument") << QStringList{"a", ""} << "7zz a ''";
        // The mask has a fixed length: the six letters become three stars, so the log does not
        // reveal how long the password is.
        QTest::newRow("password switch masked")
            << QStringList{"a", "-pSECRET", "--", "out.7z"} << "7zz a -p*** -- out.7z";
        // A bare -p carries no password, so masking it would only suggest that there was one.
        QTest::newRow("bare password switch kept") << QStringList{"a", "-p", "--", "out.7z"} << "7zz a -p -- out.7z";
        // After "--" the arguments are file names, so one that starts with -p is not a switch and
        // stays readable.
        QTest::newRow("names after the marker kept") << QStringList{"a", "--", "-pname"} << "7zz a -- -pname";
        // The line feed and the escape character go; the printable rest of the sequence, "[2J",
        // stays and needs no quotes.
        QTest::newRow("control characters dropped") << QStringList{"x", "a\nb\x1b[2J"} << "7zz x ab[2J";
    }
    void commandLineForLogQuotesAndMasksPasswordSwitches()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QCOMPARE(runner::commandLineForLog(QStringLiteral("7zz"), arguments), expected);
    }

    void runIsLoggedWithExitCodeAndErrorTailButNotThePassword()
    {
        // The capture has to exist before the run starts, or the line with the command would be
        // missed.
        const LogCapture capture("tessalune.engine");
        ArchiveCore core;
        const QString password = QStringLiteral("SECRET-on-stdin");
        // The child first reads the password line, then writes four lines to standard error and
        // exits with 2. The exit is logged with a tail of that output, which the checks below look
        // for.
        const auto outcome = settle(
            core.runner()._run(script("sys.stdin.readline()\n"
                                      "sys.stderr.write('one\\ntwo\\nthree\\nERROR: broken member\\n'); sys.exit(2)\n"),
                               python(password)));
        // "broken member" is not a phrase the classifier knows, so the kind stays the general one.
        QCOMPARE(outcome.failureKind, std::optional<ArchiveFailure::Kind>(ArchiveFailure::Kind::failed));
        const QString log = capture.text();
        QVERIFY2(log.contains(QStringLiteral("run ")) && log.contains(QStringLiteral("python3 -c 'import sys, time")),
                 qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("exit 2 of python3")), qPrintable(log));
        // Of the four error lines the last three are logged, joined by " / ".
        QVERIFY2(log.contains(QStringLiteral("two / three / ERROR: broken member")), qPrintable(log));
        // The logged command line includes the script and with it the word "one", so the check
        // looks for the word with its separator, which would occur only in the tail.
        QVERIFY2(!log.contains(QStringLiteral("one /")), qPrintable(log));
        // The password went through standard input, so it belongs neither in the command line nor
        // in the tail.
        QVERIFY2(!log.contains(password), qPrintable(log));
    }

    void progressIsReportedPerArrivingPiece()
    {
        ArchiveCore core;
        QList<double> seen;
        // The pauses of 0.15 seconds and the flushes let the three pieces arrive as separate
        // reads. Without them the runner could see one long piece and report a single fraction.
        const auto outcome = settle(
            core.runner()._run(script("for p in ['  5%', '50% 130%', ' 100%']:\n"
                                      "    sys.stdout.write(p); sys.stdout.flush(); time.sleep(0.15)\n"),
                               python(std::nullopt, [&](double fraction) { seen.append(fraction); })));
        QVERIFY(outcome.completed());
        // "  5%" gives 0.05, "50% 130%" gives nothing because its last match is above 100, and "
        // 100%" gives 1.0: three pieces, two reports.
        QCOMPARE(seen, (QList<double>{0.05, 1.0}));
    }

    // Exit code and both output streams go in, the sentence of the failure comes out. Here the
    // texts pass through a real child, while failureKindComesFromTheEngineWords hands such texts
    // straight to the classifier.
    void failureIsClassified_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain non-zero exit") << 2 << "Scanning"
                                             << ""
                                             << "Archive operation failed (exit 2).";
        // The engine asked for a password, met closed input and broke off. With no report to
        // quote, the sentence is the runner's own.
        QTest::newRow("engine prompt then break") << 255 << "\nEnter password (will not be echoed):\n"
                                                  << "\n\nBreak signaled\n"
                                                  << "Archive password is required.";
        // A prompt on standard output with nothing on standard error is already enough.
        QTest::newRow("short prompt") << 2 << "Enter password:"
                                      << ""
                                      << "Archive password is required.";
        // The prompt is there too, but the engine's report says more, so it becomes the sentence.
        // The "ERRORS:" heading and the line under it are left out.
        QTest::newRow("prompt followed by wrong password")
            << 2 << "\nEnter password (will not be echoed):\n"
            << "\nERROR: e.7z : Cannot open encrypted archive. Wrong password?\n\nERRORS:\nHeaders Error\n"
            << "ERROR: e.7z : Cannot open encrypted archive. Wrong password?";
        // The sentence is rebuilt from the volume's name, which is why the blank before the colon
        // is gone.
        QTest::newRow("missing volume with spaces") << 2 << ""
                                                    << "Missing volume : disk.7z.002\n"
                                                    << "Missing volume: disk.7z.002";
        // The phrase is matched in any case and on standard output as well; the result has the
        // usual spelling, and the blanks at the end are trimmed.
        QTest::newRow("missing volume any case") << 2 << "missing VOLUME: x  \n"
                                                 << ""
                                                 << "Missing volume: x";
        // Reports from standard output come before those from standard error, joined by a blank.
        // The line "noise" is no report and is dropped.
        QTest::newRow("error lines from both streams joined") << 2 << "ERROR: first\nnoise\n"
                                                              << "Error: second\n"
                                                              << "ERROR: first Error: second";
        // Lowercase "error:" does not start a report, so the sentence falls back to the exit code,
        // here 7.
        QTest::newRow("lowercase error is not a report") << 7 << "error: nothing"
                                                         << ""
                                                         << "Archive operation failed (exit 7).";
    }
    void failureIsClassified()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(QString, expected);
        ArchiveCore core;
        // The texts travel as program arguments instead of being pasted into the code, so quotes
        // and line breaks in a row need no escaping.
        const QString code = QStringLiteral(
            "sys.stdout.write(sys.argv[1]); sys.stderr.write(sys.argv[2]); sys.exit(int(sys.argv[3]))");
        const auto outcome = settle(
            core.runner()._run(script(code) << out << err << QString::number(exitCode), python()));
        QCOMPARE(outcome.failure.value_or(QStringLiteral("<no failure>")), expected);
        // A failed run must free the core just as a completed one does.
        QVERIFY(!core.isRunning());
    }

    // The kind is read from the engine's own words at the start of its lines; entry names (after
    // the engine's phrase) and an archive's comment (printed verbatim on standard output after
    // "Comment = ") never decide it.
    void failureKindComesFromTheEngineWords_data()
    {
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        // "CRC Failed" settles the kind before the entry name is reached, so the word "cancelled"
        // in the name has no effect. The next four rows try other misleading names.
        QTest::newRow("entry named cancelled") << ""
                                               << "ERROR: CRC Failed : cancelled.txt\n"
                                               << "damaged"
                                               << "ERROR: CRC Failed : cancelled.txt";
        QTest::newRow("entry named for a password") << ""
                                                    << "ERROR: Data Error : password notes.txt\n"
                                                    << "damaged"
                                                    << "ERROR: Data Error : password notes.txt";
        QTest::newRow("entry named like a wrong-password report") << ""
                                                                  << "ERROR: CRC Failed : Wrong password : x\n"
                                                                  << "damaged"
                                                                  << "ERROR: CRC Failed : Wrong password : x";
        QTest::newRow("entry named like a prompt") << ""
                                                   << "ERROR: CRC Failed : a_Enter password: b\n"
                                                   << "damaged"
                                                   << "ERROR: CRC Failed : a_Enter password: b";
        QTest::newRow("entry named like a missing volume") << ""
                                                           << "ERROR: CRC Failed : Missing volume : b.7z.002\n"
                                                           << "damaged"
                                                           << "ERROR: CRC Failed : Missing volume : b.7z.002";
        // Escape, bell, DEL and U+009B (the bytes C2 9B) are removed, the tab turns into a blank,
        // and the line ending goes. What is left of the name is "e[31mvil name".
        QTest::newRow("control characters leave the sentence")
            << "" << QString::fromUtf8("ERROR: CRC Failed : e\x1b[31mv\x07i\x7fl\xc2\x9b\tname\r\n") << "damaged"
            << "ERROR: CRC Failed : e[31mvil name";
        // "CRC Failed" would mean damage, but here it is the entry's name; the phrase in front of
        // it decides.
        QTest::newRow("unsupported method") << ""
                                            << "ERROR: Unsupported Method : CRC Failed.bin\n"
                                            << "unsupported"
                                            << "ERROR: Unsupported Method : CRC Failed.bin";
        // The report runs over several lines. The sentence joins the "ERROR:" and "Open ERROR:"
        // lines and skips the repeated file name, the "ERRORS:" heading and the line after it.
        QTest::newRow("open error")
            << "Testing archive: /a/junk.zip\n"
            << "ERROR: /a/junk.zip\njunk.zip\nOpen ERROR: Cannot open the file as [zip] archive\n\n\n"
               "ERRORS:\nIs not archive\n"
            << "damaged"
            << "ERROR: /a/junk.zip Open ERROR: Cannot open the file as [zip] archive";
        // The engine writes "Cannot" in the row above and "Can not" here; both spellings have to
        // count as damage.
        QTest::newRow("truncated archive") << ""
                                           << "ERROR: /a/t.7z : t.7z\nOpen ERROR: Can not open the file as archive\n"
                                           << "damaged"
                                           << "ERROR: /a/t.7z : t.7z Open ERROR: Can not open the file as archive";
        // An unknown phrase gives the general kind but keeps the engine's own words, so nothing is
        // lost for the user. The "cancelled" in the name is again ignored.
        QTest::newRow("error without a known phrase") << ""
                                                      << "ERROR: Something new : cancelled.txt\n"
                                                      << "failed"
                                                      << "ERROR: Something new : cancelled.txt";
        // Two reports make one sentence, joined by a blank; the prompt on standard output adds
        // nothing to it.
        QTest::newRow("wrong password for an entry") << "\nEnter password (will not be echoed):\n"
                                                     << "ERROR: Wrong password : src/a.txt\nERROR: Wrong password : b\n"
                                                     << "password"
                                                     << "ERROR: Wrong password : src/a.txt ERROR: Wrong password : b";
        // This phrase mentions a checksum failure and a password at once. The password wins:
        // calling the archive damaged would mislead someone who merely mistyped.
        QTest::newRow("wrong legacy password") << ""
                                               << "ERROR: CRC Failed in encrypted file. Wrong password? : a.txt\n"
                                               << "password"
                                               << "ERROR: CRC Failed in encrypted file. Wrong password? : a.txt";
        // The phrase that decides stands on the line after "ERROR:", so the continuation has to be
        // read along with the report.
        QTest::newRow("wrong password for encrypted names")
            << "\nEnter password (will not be echoed):\n"
            << "ERROR: /a/e.7z\nCannot open encrypted archive. Wrong password?\n"
            << "password"
            << "ERROR: /a/e.7z Cannot open encrypted archive. Wrong password?";
        QTest::newRow("password prompt then break") << "\nEnter password (will not be echoed):\n"
                                                    << "\n\nBreak signaled\n"
                                                    << "password"
                                                    << "Archive password is required.";
        QTest::newRow("missing volume") << ""
                                        << "Missing volume : disk.7z.002\n"
                                        << "missingVolume"
                                        << "Missing volume: disk.7z.002";
        // A volume name is cleaned like a report: without the escape and the bell,
        // "d]0;xisk.7z.002" remains.
        QTest::newRow("missing volume name without control characters") << ""
                                                                        << "Missing volume : d\x1b]0;x\x07isk.7z.002\n"
                                                                        << "missingVolume"
                                                                        << "Missing volume: d]0;xisk.7z.002";
        // The comment block between the braces imitates a prompt, a missing volume and a wrong
        // password. None of it counts; the report on standard error does.
        QTest::newRow("comment saying anything")
            << "Path = /a/c.zip\nType = zip\nComment = \n{\nEnter password (will not be echoed):\nMissing volume : y\n"
               "ERROR: Wrong password : x\n}\n\n"
            << "ERROR: CRC Failed : a.txt\n"
            << "damaged"
            << "ERROR: CRC Failed : a.txt";
        // A prompt after the closing brace is the engine's own, so the comment must not make the
        // classifier ignore the rest of the output.
        QTest::newRow("comment then a real prompt")
            << "Path = /a/c.zip\nComment = \n{\nnote\n}\n\nEnter password (will not be echoed):\n"
            << "\n\nBreak signaled\n"
            << "password"
            << "Archive password is required.";
        // The prompt stands inside the comment and standard error is empty, so no cause is known.
        // The 2 in the sentence is the exit code the test passes in.
        QTest::newRow("comment prompt without the engine waiting") << "Comment = \n{\nEnter password:\n}\n"
                                                                   << ""
                                                                   << "failed"
                                                                   << "Archive operation failed (exit 2).";
        // The system's refusals as 7-Zip passes them on, on a line of their own after its
        // "System ERROR:" (as 7-Zip 26.02 prints them): the error number decides, and whether
        // it came while the archive was opened for reading.
        QTest::newRow("disk full while writing")
            << "Blocks = 1\n\n"
            << "\n\nSystem ERROR:\nerrno=28 : No space left on device\n"
            << "noSpace"
            << "There is not enough free disk space: System ERROR: errno=28 : No space left on device";
        // Error 122 is Linux's number for a full quota. To the user it is the same as a full disk,
        // so both share one kind and one opening sentence.
        QTest::newRow("quota exceeded") << ""
                                        << "\nSystem ERROR:\nerrno=122 : Disk quota exceeded\n"
                                        << "noSpace"
                                        << "There is not enough free disk space: System ERROR: errno=122 : Disk quota "
                                           "exceeded";
        // A full disk in the words of the programs that give no error number: zstd, the
        // system's tar (its line starts with the entry's name), 7-Zip on Windows.
        QTest::newRow("zstd on a full disk")
            << ""
            << "zstd: error 70 : Write error : cannot write block : No space left on device \n"
            << "noSpace"
            << "There is not enough free disk space: zstd: error 70 : Write error : cannot write block : No space "
               "left on device";
        // The line starts with an entry name instead of "ERROR:", so it is recognised by its
        // wording. The closing "bsdtar:" line is left out of the sentence.
        QTest::newRow("tar on a full disk")
            << ""
            << "data/big.bin: Write failed: No space left on device\nbsdtar: Error exit delayed from previous "
               "errors.\n"
            << "noSpace"
            << "There is not enough free disk space: data/big.bin: Write failed: No space left on device";
        QTest::newRow("7-Zip on Windows, full disk")
            << ""
            << "ERROR: There is not enough space on the disk. : C:\\out\\big.bin\n"
            << "noSpace"
            << "There is not enough free disk space: ERROR: There is not enough space on the disk. : "
               "C:\\out\\big.bin";
        // The same words as in the tar row, but behind the engine's own "CRC Failed", so they are
        // part of a name and the archive is damaged.
        QTest::newRow("entry named like the tar's full disk")
            << ""
            << "ERROR: CRC Failed : x: Write failed: No space left on device\n"
            << "damaged"
            << "ERROR: CRC Failed : x: Write failed: No space left on device";
        // Both streams report the refusal. From standard output the sentence keeps the bare
        // "Error:", from standard error the system's line; the file name and the first copy of the
        // error number are left out.
        QTest::newRow("read-only output") << "\nError:\ncannot open file\nro/new.7z\nerrno=30 : Read-only file system\n"
                                          << "\n\nSystem ERROR:\nerrno=30 : Read-only file system\n"
                                          << "notWritable"
                                          << "Error: System ERROR: errno=30 : Read-only file system";
        // Error 13 can mean two things. Nothing here speaks of opening an archive to read, so the
        // output is what was refused.
        QTest::newRow("output refused")
            << "\nError:\ncannot open file\n/sys/kernel/new.7z\nerrno=13 : Permission denied\n"
            << "\n\nSystem ERROR:\nerrno=13 : Permission denied\n"
            << "notWritable"
            << "Error: System ERROR: errno=13 : Permission denied";
        // The same error 13, but the report says "opening" for the archive itself, so the input is
        // what cannot be read.
        QTest::newRow("archive refused while listing")
            << "Listing archive: locked.7z\n"
            << "ERROR: locked.7z : opening : errno=13 : Permission denied\n\n\nSystem ERROR:\nerrno=13 : Permission "
               "denied\n"
            << "unreadable"
            << "ERROR: locked.7z : opening : errno=13 : Permission denied System ERROR: errno=13 : Permission denied";
        // "Cannot open the file as archive" alone would mean damage, as in the open error row. The
        // error number below it shows that the file was never read, so the kind is unreadable and
        // that phrase is left out of the sentence.
        QTest::newRow("archive refused while testing")
            << ""
            << "ERROR: locked.7z\nCannot open the file as archive\n\nerrno=13 : Permission denied\n"
            << "unreadable"
            << "ERROR: locked.7z errno=13 : Permission denied";
        // Error 5 belongs to none of the special cases, so the kind is general while the system's
        // words are still quoted.
        QTest::newRow("other system error") << ""
                                            << "\nSystem ERROR:\nerrno=5 : Input/output error\n"
                                            << "failed"
                                            << "System ERROR: errno=5 : Input/output error";
        // An error number counts at its own place in the engine's output, not in the middle of a
        // report where an entry name stands.
        QTest::newRow("entry named like a full disk") << ""
                                                      << "ERROR: CRC Failed : errno=28 : No space left on device\n"
                                                      << "damaged"
                                                      << "ERROR: CRC Failed : errno=28 : No space left on device";
        // What 7-Zip 26.02 printed (tests/data/engine-output).
        const auto recorded = [](const char *name, const char *stream) {
            // recorded("password-required", "stdout") reads
            // "7zz-26.02-password-required.stdout.txt".
            return testsupport::recordedEngineText(
                QStringLiteral("7zz-26.02-%1.%2.txt").arg(QLatin1String(name), QLatin1String(stream)));
        };
        QTest::newRow("recorded: encrypted names, input closed")
            << recorded("password-required", "stdout") << recorded("password-required", "stderr") << "password"
            << "Archive password is required.";
        QTest::newRow("recorded: encrypted names, wrong password")
            << recorded("wrong-password-listing", "stdout") << recorded("wrong-password-listing", "stderr")
            << "password"
            << "ERROR: headers.7z : Cannot open encrypted archive. Wrong password?";
        QTest::newRow("recorded: extracting with a wrong password")
            << recorded("wrong-password-extract", "stdout") << recorded("wrong-password-extract", "stderr")
            << "password"
            << "ERROR: Data Error in encrypted file. Wrong password? : readme.txt";
    }
    void failureKindComesFromTheEngineWords()
    {
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        // No process runs here. The exit code is fixed at 2, which is the number that shows up in
        // the general sentence.
        const ArchiveFailure failure = seven_zip::failureOf(2, out, err);
        QCOMPARE(failureKindName(failure.kind()), kind);
        QCOMPARE(failure.message(), expected);
    }

    // A damaged archive can have the engine report each of a million entries: the sentence
    // keeps the first few reports and counts the rest, and a single huge line is shortened.
    void engineReportsInTheSentenceAreCapped()
    {
        // Large enough that keeping the text of each report would show at once in the length of
        // the sentence.
        constexpr int kLines = 1000000;
        QString errors;
        // A line has 36 to 41 characters, so reserving 40 for each spares nearly all of the
        // regrowth while the text is built.
        errors.reserve(qsizetype(kLines) * 40);
        for (int i = 0; i < kLines; ++i)
            errors += QStringLiteral("ERROR: CRC Failed : dir/entry-%1.bin\n").arg(i);
        const ArchiveFailure many = seven_zip::failureOf(2, QString(), errors);
        QCOMPARE(failureKindName(many.kind()), QStringLiteral("damaged"));
        QVERIFY2(many.message().startsWith(QStringLiteral("ERROR: CRC Failed : dir/entry-0.bin ERROR: CRC Failed : "
                                                          "dir/entry-1.bin")),
                 qPrintable(many.message()));
        // Entries 0 to 4 are quoted, which is five reports; 1000000 - 5 leaves 999995 to be
        // counted.
        QVERIFY2(many.message().endsWith(QStringLiteral("entry-4.bin (and 999995 more)")), qPrintable(many.message()));

        const QString longName = QStringLiteral("ERROR: CRC Failed : ") + QString(100000, QLatin1Char('a'));
        const ArchiveFailure one = seven_zip::failureOf(2, QString(), longName + QLatin1Char('\n'));
        // The line has 20 characters of phrase and 100000 of name. It is cut to at most 300, and
        // the cut has to spare the beginning, which holds the cause.
        QVERIFY2(one.message().size() <= 300, qPrintable(QString::number(one.message().size())));
        QVERIFY(one.message().startsWith(QStringLiteral("ERROR: CRC Failed : aaa")));
    }

    // The real engine on a ZIP whose one member fails its checksum: the member's name (and the
    // archive's comment) may say "cancelled", "password" or hold escape sequences; the failure
    // is still the damaged one, and its sentence carries no control character.
    void damagedEntryIsDamagedWhateverItsName_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("comment");
        QTest::newRow("cancelled.txt") << QByteArray("cancelled.txt") << QByteArray();
        QTest::newRow("password notes.txt") << QByteArray("password notes.txt") << QByteArray();
        // Line breaks inside a name could make part of it look like a line of the engine's own;
        // here that part is a complete password prompt.
        QTest::newRow("escape and line breaks")
            << QByteArray("evil\x1b[31mred\nEnter password (will not be echoed):\x7f\xc2\x9b\r.txt") << QByteArray();
        QTest::newRow("missing volume words") << QByteArray("Missing volume : backup.zip.002") << QByteArray();
        // The entry name is harmless and the comment carries the misleading words, which reach the
        // output by another way than a name does.
        QTest::newRow("comment with engine words") << QByteArray("a.txt")
                                                   << QByteArray("note\nEnter password (will not be echoed):\nERROR: "
                                                                 "Wrong password : x\nMissing volume : y\n\x1b[2J");
    }
    void damagedEntryIsDamagedWhateverItsName()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, comment);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("damaged.zip"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Eight repeats of 25 bytes give a 200-byte member. The final flag asks for the checksum
        // that does not match.
        file.write(
            testsupport::storedZip({{name, QByteArray("some words worth keeping\n").repeated(8)}}, comment, true));
        // Closed before the engine opens the path; otherwise the bytes could still sit in this
        // process's buffer.
        file.close();

        ArchiveCore core;
        const auto outcome = settle(core.test(path, std::nullopt));
        // A damaged archive that passes its test is the mistake to notice here, so the message
        // says so when there is no error text either.
        QVERIFY2(outcome.failure, qPrintable(outcome.error.value_or(QStringLiteral("the test passed"))));
        QCOMPARE(failureKindName(outcome.failureKind.value()), QStringLiteral("damaged"));
        QVERIFY2(outcome.failure->contains(QLatin1String("CRC Failed")), qPrintable(*outcome.failure));
        // Checked on the real engine's output, because how the engine itself prints such names is
        // not under the test's control.
        QVERIFY2(!controlCharacterIn(*outcome.failure), qPrintable(*outcome.failure));
        QCOMPARE(germanTextOf(outcome.failureKind, outcome.failure), germanDamaged);
    }

    // The engine's own reports still count: a wrong or missing password is a password failure.
    void wrongPasswordIsStillAPasswordFailure_data()
    {
        QTest::addColumn<QString>("format");
        // An optional column tells "no password given" from "a password that does not match"; both
        // must end in the same kind.
        QTest::addColumn<std::optional<QString>>("password");
        QTest::newRow("zip, wrong") << "zip" << std::optional<QString>(QStringLiteral("closed"));
        QTest::newRow("zip, none") << "zip" << std::optional<QString>();
        QTest::newRow("7z, wrong") << "7z" << std::optional<QString>(QStringLiteral("closed"));
        QTest::newRow("7z, none") << "7z" << std::optional<QString>();
    }
    void wrongPasswordIsStillAPasswordFailure()
    {
        QFETCH(QString, format);
        QFETCH(std::optional<QString>, password);
        QTemporaryDir dir;
        // Folder and file are both named after cancelling, a word that must not sway the kind.
        QDir().mkpath(dir.filePath(QStringLiteral("cancelled notes")));
        QFile source(dir.filePath(QStringLiteral("cancelled notes/cancelled.txt")));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write("private\n");
        source.close();
        const QString archive = dir.filePath(QStringLiteral("locked.") + format);
        ArchiveCore core;
        // The archive is made with "open sesame", so "closed" in the table is certain to be wrong.
        // Creation is verified first, because a missing archive would fail the test for another
        // reason.
        const auto created = settle(core.create(dir.filePath(QStringLiteral("cancelled notes")), archive, format, {},
                                                QStringLiteral("open sesame"), QStringLiteral("fastest")));
        QVERIFY2(created.completed(), qPrintable(created.failure.value_or(created.error.value_or(QString()))));
        const auto outcome = settle(core.test(archive, password));
        QVERIFY2(outcome.failure, qPrintable(outcome.error.value_or(QStringLiteral("the test passed"))));
        QCOMPARE(failureKindName(outcome.failureKind.value()), QStringLiteral("password"));
        QCOMPARE(germanTextOf(outcome.failureKind, outcome.failure), germanPassword);
    }

    void zeroExitCompletesEvenWithErrorLines()
    {
        ArchiveCore core;
        // Exit code 0 decides: the text is not searched for reports, and it comes back whole with
        // the line feed that print adds.
        const auto outcome = settle(core.runner()._run(script("print('ERROR: ignored')"), python()));
        QCOMPARE(outcome.value.value_or(QString()), QStringLiteral("ERROR: ignored\n"));
    }

    void outputIsDecodedLenientlyAndWhole()
    {
        // A legacy byte becomes U+FFFD instead of ending the run, and a UTF-8 sequence that
        // arrives in two reads is not damaged.
        ArchiveCore core;
        // The byte FF is valid nowhere in UTF-8. E8 A1 is the beginning of a three-byte character
        // whose last byte, A8, follows 0.2 seconds later, so the decoder has to keep two bytes
        // from one read to the next.
        const auto outcome = settle(core.runner()._run(
            script("o = sys.stdout.buffer\n"
                   "o.write(b'a\\xffb|\\xe8\\xa1'); o.flush(); time.sleep(0.2); o.write(b'\\xa8'); o.flush()\n"),
            python(std::nullopt, [](double) {})));
        // The literal is split after BD because the letter "b" is also a hex digit and would be
        // taken into the escape.
        QCOMPARE(outcome.value.value_or(QString()), QString::fromUtf8("a\xEF\xBF\xBD"
                                                                      "b|\xE8\xA1\xA8"));
    }

    void passwordIsWrittenToStandardInput_data()
    {
        QTest::addColumn<std::optional<QString>>("password");
        QTest::addColumn<QString>("received");
        // The umlaut checks the encoding and the blank checks that nothing is trimmed or split.
        QTest::newRow("password and line feed") << std::optional<QString>(QStringLiteral("pä ss")) << "'pä ss\\n'";
        QTest::newRow("empty password is a lone line feed") << std::optional<QString>(QString()) << "'\\n'";
        QTest::newRow("no password closes input") << std::optional<QString>() << "''";
    }
    void passwordIsWrittenToStandardInput()
    {
        QFETCH(std::optional<QString>, password);
        QFETCH(QString, received);
        ArchiveCore core;
        // The child reads until end of input, so it finishes only if the runner closes the channel
        // after writing. repr makes the line feed visible in the comparison.
        const auto outcome = settle(core.runner()._run(
            script("sys.stdout.write(repr(sys.stdin.buffer.read().decode('utf-8')))"), python(password)));
        QCOMPARE(outcome.value.value_or(QStringLiteral("<failed>")), received);
    }

    void lineBreakInPasswordFailsBeforeAnyProcess_data()
    {
        QTest::addColumn<QString>("password");
        // The password is sent as one line, so a break inside it would end it early and the engine
        // would try a different password.
        QTest::newRow("line feed") << "a\nb";
        QTest::newRow("carriage return") << "a\rb";
    }
    void lineBreakInPasswordFailsBeforeAnyProcess()
    {
        QFETCH(QString, password);
        QTemporaryDir dir;
        // The child would create this file at once, so its absence afterwards shows that no
        // process ran.
        const QString marker = dir.filePath("started");
        ArchiveCore core;
        const auto outcome = settle(
            core.runner()._run(script("open(sys.argv[1], 'w').close()") << marker, python(password)));
        QCOMPARE(outcome.failure.value_or(QString()), QStringLiteral("Archive passwords cannot contain line breaks."));
        QVERIFY(!QFile::exists(marker));
        QVERIFY(!core.isRunning());
    }

    void cancelKillsTheProcess()
    {
        ArchiveCore core;
        QElapsedTimer clock;
        clock.start();
        // The timer fires in the event loop while settle waits; 300 ms give the child time to
        // start before it is cancelled.
        QTimer::singleShot(300, [&] { core.cancel(); });
        const auto outcome = settle(core.runner()._run(script("time.sleep(30)"), python()));
        QCOMPARE(outcome.failure.value_or(QString()), QStringLiteral("Archive operation cancelled."));
        QCOMPARE(germanTextOf(outcome.failureKind, outcome.failure), germanCancelled);
        // The child would sleep for 30 seconds. Coming back in under 10 shows that the run was
        // ended and not waited for.
        QVERIFY2(clock.elapsed() < 10000, "the child was not killed");
        QVERIFY(!core.isRunning());
    }

    void cancelWhileIdleDoesNotPoisonTheNextRun()
    {
        ArchiveCore core;
        // With nothing running, the request still sets the cancelled state. The next run has to
        // clear it, or it would end before doing its work.
        core.cancel();
        const auto outcome = settle(core.runner()._run(script("print('ok')"), python()));
        QCOMPARE(outcome.value.value_or(QString()), QStringLiteral("ok\n"));
    }

    void oneTaskAtATime()
    {
        ArchiveCore core;
        // The second run is requested before the first has even started its program.
        QCoro::Task<QString> first = core.runner()._run(script("time.sleep(0.3); print('first')"), python());
        // The refusal comes back as an ordinary failure while the first task is still pending. It
        // must not disturb that task, which is checked next.
        const auto second = settle(core.runner()._run(script("print('second')"), python()));
        QCOMPARE(second.failure.value_or(QString()), QStringLiteral("Another archive task is running."));
        // A task cannot be copied, so it is moved into settle.
        const auto firstOutcome = settle(std::move(first));
        QCOMPARE(firstOutcome.value.value_or(QString()), QStringLiteral("first\n"));
        QVERIFY(!core.isRunning());
        // A third run shows that the core is free again after one refusal and one completed run.
        const auto third = settle(core.runner()._run(script("print('third')"), python()));
        QCOMPARE(third.value.value_or(QString()), QStringLiteral("third\n"));
    }

    // A program that is not on the search path, or that the system will not start, is a failure
    // of its own kind: not the bundled engine missing, and not a bare error.
    void programThatCannotStartIsReported_data()
    {
        QTest::addColumn<QString>("program"); // "<file>" names a file made here that is no program
        QTest::addColumn<QString>("sentenceStart");
        QTest::newRow("not on the search path")
            << "tessalune-no-such-program"
            << "Cannot start tessalune-no-such-program: not found on the search path.";
        // The sentence goes on with a path in a temporary folder, so the table gives its beginning
        // alone.
        QTest::newRow("not executable") << "<file>"
                                        << "Cannot start ";
    }
    void programThatCannotStartIsReported()
    {
        QFETCH(QString, program);
        QFETCH(QString, sentenceStart);
        QTemporaryDir folder;
        // The path is known only once the folder exists, so the table holds a placeholder that is
        // replaced here.
        if (program == QLatin1String("<file>")) {
            // Even for root, a file without any execute permission cannot be started.
            program = folder.filePath(QStringLiteral("not-a-program"));
            QFile file(program);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\necho never\n");
            // Closed before the start is tried, so that the missing permission is the one thing in
            // the way.
            file.close();
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        }
        ArchiveCore core;
        RunOptions options;
        options.executable = program;
        const auto outcome = settle(core.runner()._run({}, options));
        // `error` holds exceptions other than ArchiveFailure. Checking it first shows the
        // unexpected text instead of a bare mismatch of kinds.
        QVERIFY2(!outcome.error, qPrintable(outcome.error.value_or(QString())));
        QCOMPARE(outcome.failureKind, std::optional(ArchiveFailure::Kind::engineNotStarted));
        QVERIFY2(outcome.failure.value_or(QString()).startsWith(sentenceStart),
                 qPrintable(outcome.failure.value_or(QString())));
        QVERIFY(!core.isRunning());
        QCOMPARE(germanTextOf(outcome.failureKind, outcome.failure),
                 QStringLiteral(u"Ein benötigtes Programm kann nicht gestartet werden."));
    }

    void missingEngineIsReported()
    {
        QTemporaryDir empty;
        // The path names the folder in which the core looks for its engines; this one is empty.
        ArchiveCore core(empty.path());
        QVERIFY_THROWS_EXCEPTION(ArchiveFailure, core.runner().binaryPath());
        // Without options the run uses the bundled 7-Zip, so the missing file has to surface as a
        // failure of the task and not only from binaryPath.
        const auto outcome = settle(core.runner()._run({QStringLiteral("i")}));
        QCOMPARE(outcome.failure.value_or(QString()), QStringLiteral("Archive engine is missing from the app bundle."));
        // A kind of its own, apart from engineNotStarted in the test above, where a named program
        // could not be run.
        QCOMPARE(outcome.failureKind, std::optional(ArchiveFailure::Kind::engine));
        QCOMPARE(germanTextOf(outcome.failureKind, outcome.failure),
                 QStringLiteral("Eine lokale Archivkomponente fehlt."));
        QVERIFY(!core.isRunning());
        // Caught by hand because the message is compared as well, not just the type of the
        // exception.
        try {
            core.runner().zstdPath();
            QFAIL("zstdPath did not fail");
        } catch (const ArchiveFailure &failure) {
            QCOMPARE(failure.message(), QStringLiteral("Zstandard engine is missing from the app bundle."));
        }

        // Beside the test executables the build places both engines.
        ArchiveCore bundled;
        QVERIFY(bundled.runner().binaryPath().endsWith(QStringLiteral("/7zz")));
        QVERIFY(bundled.runner().zstdPath().endsWith(QStringLiteral("/zstd")));
    }

    void engineRunsThroughTheRunner()
    {
        ArchiveCore core;
        // The command "i" prints what the engine supports and needs no archive, which makes it the
        // smallest real run.
        const auto outcome = settle(core.runner()._run({QStringLiteral("i")}));
        QVERIFY(outcome.value.value_or(QString()).contains(QStringLiteral("Formats:")));
    }

    // The engines' environment is the caller's with the locale replaced, the engines' own
    // option variables dropped and the default time zone named; everything else passes
    // through untouched.
    void engineEnvironmentReplacesTheLocaleAndKeepsTheRest()
    {
        // Filled by hand instead of copied from this process, so the expected list does not depend
        // on the machine.
        QProcessEnvironment parent;
        parent.insert(QStringLiteral("PATH"), QStringLiteral("/opt/tools/bin:/usr/bin"));
        parent.insert(QStringLiteral("HOME"), QStringLiteral("/home/someone"));
        parent.insert(QStringLiteral("TMPDIR"), QStringLiteral("/var/tmp/someone"));
        parent.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        parent.insert(QStringLiteral("LANG"), QStringLiteral("ja_JP.SJIS"));
        parent.insert(QStringLiteral("LANGUAGE"), QStringLiteral("de:en"));
        parent.insert(QStringLiteral("LC_CTYPE"), QStringLiteral("POSIX"));
        parent.insert(QStringLiteral("LC_MESSAGES"), QStringLiteral("de_DE.UTF-8"));
        parent.insert(QStringLiteral("TAR_READER_OPTIONS"), QStringLiteral("hdrcharset=CP437"));
        parent.insert(QStringLiteral("TAR_WRITER_OPTIONS"), QStringLiteral("hdrcharset=CP437"));
        parent.insert(QStringLiteral("ZSTD_CLEVEL"), QStringLiteral("19"));
        parent.insert(QStringLiteral("ZSTD_NBTHREADS"), QStringLiteral("64"));
        // Begins with "LC" but not with "LC_": a test for too short a prefix would drop it along
        // with the locale variables.
        parent.insert(QStringLiteral("LCOV_OPTIONS"), QStringLiteral("kept"));

        const QProcessEnvironment child = runner::engineEnvironment(parent);
        QStringList names = child.keys();
        // Sorted because the order of the keys is not part of the check. In this order
        // LCOV_OPTIONS precedes LC_ALL, since "O" comes before the underscore.
        names.sort();
        // Thirteen variables go in. LANGUAGE, two LC_ variables, two for tar and two for zstd are
        // dropped, which leaves six, and TZ makes seven.
        QCOMPARE(names, (QStringList{"HOME", "LANG", "LCOV_OPTIONS", "LC_ALL", "PATH", "TMPDIR", "TZ"}));
        QCOMPARE(child.value(QStringLiteral("TZ")), QStringLiteral(":/etc/localtime"));
        // A time zone set by the caller wins over the default. `child` was built before this line
        // and keeps the default.
        parent.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Tokyo"));
        QCOMPARE(runner::engineEnvironment(parent).value(QStringLiteral("TZ")), QStringLiteral("Asia/Tokyo"));
        // The caller's LC_ALL was "C" and has been replaced, not merely kept because the variable
        // existed.
        QCOMPARE(child.value(QStringLiteral("LC_ALL")), QStringLiteral("C.UTF-8"));
        QCOMPARE(child.value(QStringLiteral("LANG")), QStringLiteral("C.UTF-8"));
        for (const char *kept : {"PATH", "HOME", "TMPDIR", "LCOV_OPTIONS"})
            QCOMPARE(child.value(QString::fromLatin1(kept)), parent.value(QString::fromLatin1(kept)));
    }

    // A real child under whatever locale the caller has set: the locale it gets exists on this
    // system and writes UTF-8, and only the locale variables differ from ours.
    void enginesRunUnderAUtf8LocaleWhateverTheCallers_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        // LC_ALL overrides the other locale variables, while LANG is the fallback behind them, so
        // the rows set the caller's locale at different levels.
        QTest::newRow("LC_ALL=C") << QByteArray("LC_ALL") << QByteArray("C");
        QTest::newRow("LANG=C alone") << QByteArray("LANG") << QByteArray("C");
        QTest::newRow("LC_CTYPE=POSIX alone") << QByteArray("LC_CTYPE") << QByteArray("POSIX");
        QTest::newRow("a locale this system lacks") << QByteArray("LC_ALL") << QByteArray("xx_YY.NOPE");
        QTest::newRow("a legacy code page") << QByteArray("LANG") << QByteArray("ja_JP.SJIS");
    }
    void enginesRunUnderAUtf8LocaleWhateverTheCallers()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        // Held in a named variable so that the setting lasts through both runs and the comparison
        // at the end.
        const testsupport::CallerLocale callerLocale({{variable, value}});
        ArchiveCore core;
        RunOptions options;

        // The C library's own view: a locale it cannot load would leave it at ASCII.
        options.executable = QStringLiteral("locale");
        const auto charmap = settle(core.runner()._run({QStringLiteral("charmap")}, options));
        QCOMPARE(charmap.value.value_or(QStringLiteral("<failed>")), QStringLiteral("UTF-8\n"));

        // Each variable ends with a NUL, so a value may hold line breaks.
        options.executable = QStringLiteral("env");
        const auto listed = settle(core.runner()._run({QStringLiteral("-0")}, options));
        QVERIFY(listed.completed());
        QMap<QString, QString> seen;
        // Splits each entry at its first equals sign: "A=b=c" gives the name "A" and the value
        // "b=c".
        for (const QString &line : listed.value->split(QChar(u'\0'), Qt::SkipEmptyParts))
            seen.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
        const QProcessEnvironment ours = QProcessEnvironment::systemEnvironment();
        for (const QString &name : ours.keys()) {
            if (name == QLatin1String("LANG") || name == QLatin1String("LANGUAGE")
                || name.startsWith(QLatin1String("LC_")))
                continue;
            // take removes the entry it compares, so after the loop `seen` holds just what the
            // runner added or changed.
            QCOMPARE(seen.take(name), ours.value(name));
        }
        // What may remain is the new locale, plus the time zone if the caller had none. A leftover
        // LANGUAGE or LC_CTYPE would appear here as an extra entry.
        QMap<QString, QString> added{{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
        if (!ours.contains(QStringLiteral("TZ")))
            added.insert(QStringLiteral("TZ"), QStringLiteral(":/etc/localtime"));
        QCOMPARE(seen, added);
    }

    // An engine never outlives the program that started it, however that program ends: the
    // command-line front end is killed outright while a stand-in engine sleeps, and the
    // stand-in must go with it.
    void engineEndsWhenItsParentIsKilled()
    {
        QTemporaryDir dir;
        // The front end looks for its engines beside itself: a copy of it sits beside the stand-in.
        const QString frontEndPath = dir.filePath(QStringLiteral("tessalune-cli"));
        // The copy keeps the real build folder untouched, where the genuine engine lies beside the
        // program.
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/tessalune-cli"), frontEndPath));
        QVERIFY(QFile::setPermissions(frontEndPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString pidFile = dir.filePath(QStringLiteral("engine.pid"));
        // The platform's name for the engine, so that the front end takes the script for the real
        // 7-Zip.
        const QString engine = dir.filePath(platform::sevenZipFileName());
        {
            // The inner scope closes the file before it is run: Linux refuses to execute a file
            // that is still open for writing.
            QFile script(engine);
            QVERIFY(script.open(QIODevice::WriteOnly));
            // The pid is written whole before it shows up under its name; exec keeps the pid.
            script.write("#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) + ".part'\nmv '"
                         + QFile::encodeName(pidFile) + ".part' '" + QFile::encodeName(pidFile) + "'\nexec sleep 60\n");
        }
        QVERIFY(QFile::setPermissions(engine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString archive = dir.filePath(QStringLiteral("any.7z"));
        {
            QFile file(archive);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not read by the stand-in");
        }

        QProcess frontEnd;
        frontEnd.start(frontEndPath, {QStringLiteral("test"), archive});
        QVERIFY(frontEnd.waitForStarted());
        // The rename in the script makes the file appear with its content complete, so its
        // existence is enough to wait for.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 20000);
        QFile recorded(pidFile);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        const pid_t enginePid = pid_t(recorded.readAll().trimmed().toInt());
        // toInt gives 0 for unreadable text, and kill treats 0 and negative numbers as groups of
        // processes. This check therefore has to come before the guard below.
        QVERIFY(enginePid > 0);
        const auto cleanUp = qScopeGuard([enginePid] {
            if (isAlive(enginePid))
                ::kill(enginePid, SIGKILL);
        });
        QVERIFY(isAlive(enginePid));

        // SIGKILL cannot be caught, so the front end gets no chance to stop its engine on the way
        // out.
        QVERIFY(::kill(pid_t(frontEnd.processId()), SIGKILL) == 0);
        QVERIFY(frontEnd.waitForFinished(10000));
        // Qt reports an end by signal as a crash, which confirms that the front end did not finish
        // normally beforehand.
        QCOMPARE(frontEnd.exitStatus(), QProcess::CrashExit);
        // The end may come a moment after the parent's, hence the polling. The script sleeps for
        // 60 seconds, longer than the 10 and 5 second waits here together, so it cannot simply
        // have run out.
        QTRY_VERIFY2_WITH_TIMEOUT(!isAlive(enginePid), "the engine outlived its parent", 5000);
    }

    // One operation is one cancel scope; a run started on its own is an operation of its own.
    void cancelIsVisibleUntilTheNextOperationStarts()
    {
        ArchiveCore core;
        QVERIFY(!core.isCancelled());
        // Nothing is running, yet the state is set and stays readable until another operation
        // begins.
        core.cancel();
        QVERIFY(core.isCancelled());
        const auto outcome = settle(core.runner()._run(script("print('ok')"), python()));
        QCOMPARE(outcome.value.value_or(QString()), QStringLiteral("ok\n"));
        // The run cleared the state when it started and left it clear when it completed.
        QVERIFY(!core.isCancelled());
    }
};

// As the class with Q_OBJECT is defined in this .cpp, its moc output is included right after this
// line.
TESSALUNE_TEST_MAIN(RunnerTest)
#include "test_runner.moc"
