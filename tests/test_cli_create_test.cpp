// tessalune-cli create and test: what a script sees (exit codes, messages on standard error).

#include "l10n/words.h"
#include "tests/support/archive_builder.h"
#include "tests/support/refusing_folders.h"
#include "tests/support/stored_zip.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace tessalune;

using tessalune::ArchiveFailure;
using testsupport::MountedFolder;
using testsupport::sysfsFolder;
using testsupport::writeFile;

// Runs the built command-line program as a child process and checks its exit code, standard output
// and standard error. Each launch goes through runCli, and the slots compare the CliResult it
// returns with fixed text, with the JSON answer or with the sentence Words gives for a failure
// kind. initTestCase must come first, as Qt Test arranges, because it writes the source tree the
// later create calls pack. Archives share one temporary folder under distinct names, except where
// a slot makes a folder of its own for each data row. Declaring Kind as a metatype lets it be a
// column in those rows.
Q_DECLARE_METATYPE(tessalune::ArchiveFailure::Kind)

namespace {

// An exitCode of -1 means the program did not start, ran out of time or crashed. The tests expect
// 0, 1 or 2, so such a run fails their first comparison instead of passing with empty text.
struct CliResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// The program is looked up in the folder of the test executable, not on the search path, so both
// have to be built into the same folder.
QString builtCli()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tessalune-cli"));
}

// Blocks until the program has ended. `input` is the whole of its standard input, and `program` is
// replaced only where a copy in another folder has to run.
CliResult runCli(const QStringList &arguments, const QByteArray &input = QByteArray(),
                 const QString &program = builtCli())
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return {};
    process.write(input);
    // Closing the channel gives the child an end of file once the input is written. Without it, a
    // program reading standard input to its end would wait until the time limit below.
    process.closeWriteChannel();
    // A crash can leave a number in exitCode() too, so the exit status is checked before that
    // number is trusted. If the minute runs out, the QProcess destructor kills the child.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// The first control character (C0 other than the line feed, DEL, C1) in `text`, or -1.
int controlCharacterIn(const QString &text)
{
    // Walks UTF-16 units. Surrogate halves lie far above 0x9F, so characters outside the basic
    // plane are not mistaken for controls. Tab and carriage return do count as controls here.
    for (const QChar c : text) {
        const ushort unit = c.unicode();
        if ((unit < 0x20 && unit != '\n') || (unit >= 0x7F && unit <= 0x9F))
            return unit;
    }
    // Units are never negative, so -1 cannot be confused with a finding. A failed comparison
    // prints the offending code, for example 27 for an escape.
    return -1;
}

} // namespace

class CliCreateTestTest : public QObject {
    Q_OBJECT

private:
    // Shared by the slots and kept until the test object goes, so an archive left by one slot is
    // still there for the next. A new slot needs a file name not used yet, since create refuses an
    // existing output.
    QTemporaryDir m_dir;
    // Folder that the create calls pack; empty until initTestCase has set it.
    QString m_source;

private slots:
    // Qt Test calls this once before the other slots and runs none of them if it fails. The tree
    // has a file at the top and one in a subfolder, so packing has to descend; writeFile has to
    // make the missing folders.
    void initTestCase()
    {
        m_source = m_dir.filePath(QStringLiteral("photos"));
        QVERIFY(writeFile(m_source + QStringLiteral("/a.txt"), QByteArray("some text\n").repeated(100)));
        QVERIFY(writeFile(m_source + QStringLiteral("/b/c.txt"), "more"));
    }

    void createThenTestSucceed_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("zip") << "zip";
        QTest::newRow("tar.zst") << "tar.zst";
    }
    void createThenTestSucceed()
    {
        QFETCH(QString, format);
        const QString output = m_dir.filePath(QStringLiteral("ok.") + format);
        const CliResult created = runCli({"create", m_source, output, "--format", format, "--preset", "smallest"});
        QCOMPARE(created.exitCode, 0);
        QVERIFY2(created.err.isEmpty(), qPrintable(created.err));
        // Output that is not JSON parses to a null document and then an empty object, so the next
        // comparison fails cleanly. An unsplit archive must still list itself as its one volume,
        // by absolute path.
        const QJsonObject answer = QJsonDocument::fromJson(created.out.toUtf8()).object();
        QCOMPARE(answer.value("volumes").toArray(), QJsonArray{QFileInfo(output).absoluteFilePath()});
        QVERIFY(QFileInfo(output).isFile());
        const CliResult tested = runCli({"test", output});
        QCOMPARE(tested.exitCode, 0);
        QVERIFY(tested.out.contains(QLatin1String("Everything is Ok")));
    }

    // Several sources, split into volumes: the set tests well from its last volume.
    void severalSourcesSplitIntoVolumes()
    {
        const QString extra = m_dir.filePath(QStringLiteral("extra/noise.bin"));
        // 204800 bytes of noise, filled as 51200 words of four bytes. Noise does not compress, so
        // at 64k a volume it needs at least four: three hold less than 200k. The fixed seed gives
        // the same bytes on each run.
        QByteArray noise(200 << 10, Qt::Uninitialized);
        QRandomGenerator(3).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        QVERIFY(writeFile(extra, noise));
        // The set gets a folder of its own, which create has to make, so that the listing below
        // finds the volumes and nothing else.
        const QString output = m_dir.filePath(QStringLiteral("set/many.7z"));
        const CliResult created = runCli({"create", m_source, extra, output, "--format", "7z", "--volume-size", "64k"});
        QVERIFY2(created.exitCode == 0, qPrintable(created.err));
        // entryList sorts by name, so comparing it with the JSON list checks the order of the
        // volumes as well as their number.
        const QStringList volumes = QDir(m_dir.filePath(QStringLiteral("set"))).entryList(QDir::Files);
        QVERIFY2(volumes.size() >= 4, qPrintable(volumes.join(u' ')));
        // The answer names every volume written, in order.
        const QJsonObject answer = QJsonDocument::fromJson(created.out.toUtf8()).object();
        QCOMPARE(answer.value("archive").toString(), QFileInfo(output).absoluteFilePath());
        QStringList listed;
        for (const QJsonValue &file : answer.value("volumes").toArray())
            listed << QFileInfo(file.toString()).fileName();
        QCOMPARE(listed, volumes);
        const CliResult tested = runCli({"test", m_dir.filePath(QStringLiteral("set/") + volumes.last())});
        QCOMPARE(tested.exitCode, 0);
        QVERIFY(tested.out.contains(QLatin1String("Everything is Ok")));
    }

    // SRC and OUT/ stand for folders known only at run time. Exit code 2 is a usage error and 1 a
    // failure of the work itself. An empty message leaves the wording unchecked, apart from the
    // usage text required with code 2.
    void failuresAndUsageGetTheirExitCodes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message"); // English failure on standard error, or empty
        QTest::newRow("create without format") << QStringList{"create", "SRC", "OUT/x.zip"} << QByteArray() << 2 << "";
        QTest::newRow("create with one path")
            << QStringList{"create", "SRC", "--format", "zip"} << QByteArray() << 2 << "";
        QTest::newRow("create unknown option")
            << QStringList{"create", "SRC", "OUT/x.zip", "--format", "zip", "--level", "3"} << QByteArray() << 2 << "";
        QTest::newRow("test without archive") << QStringList{"test"} << QByteArray() << 2 << "";
        QTest::newRow("create with an unknown volume size")
            << QStringList{"create", "SRC", "OUT/v.7z", "--format", "7z", "--volume-size", "1.5g"} << QByteArray() << 2
            << "";
        QTest::newRow("volumes of a tar")
            << QStringList{"create", "SRC", "OUT/v.tar", "--format", "tar", "--volume-size", "100m"} << QByteArray()
            << 1 << "Volumes are made only for ZIP and 7z.";
        QTest::newRow("unknown language")
            << QStringList{"test", "OUT/x.zip", "--lang", "xx"} << QByteArray() << 2 << "";
        QTest::newRow("unsupported format") << QStringList{"create", "SRC", "OUT/x.rar", "--format", "rar"}
                                            << QByteArray() << 1 << "Unsupported creation format.";
        QTest::newRow("missing source") << QStringList{"create", "OUT/nothing", "OUT/x.zip", "--format", "zip"}
                                        << QByteArray() << 1 << "Source file or folder does not exist.";
        QTest::newRow("tar with password")
            << QStringList{"create", "SRC", "OUT/x.tar", "--format", "tar", "--password-stdin"} << QByteArray("pw\n")
            << 1 << "Encryption is supported only for ZIP and 7z.";
        QTest::newRow("existing output") << QStringList{"create", "SRC", "OUT/existing.zip", "--format", "zip"}
                                         << QByteArray() << 1 << "Output archive already exists.";
        QTest::newRow("test missing archive")
            << QStringList{"test", "OUT/none.7z"} << QByteArray() << 1 << "Archive file does not exist.";
        // The folder cannot be made: a failure of the engine's, with a sentence of its own
        // (systemRefusalsHaveTheirOwnText checks it).
        QTest::newRow("output folder blocked by a file")
            << QStringList{"create", "SRC", "OUT/existing.zip/inner.zip", "--format", "zip"} << QByteArray() << 1 << "";
    }
    // Each row gets a fresh output folder, so a file that one row might leave behind cannot change
    // the result of the next.
    void failuresAndUsageGetTheirExitCodes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir out;
        // Serves two rows: as an output that already exists, and as a plain file standing where a
        // folder would be needed.
        QVERIFY(writeFile(out.filePath(QStringLiteral("existing.zip")), "not mine to change"));
        // Replaces the marks inside longer arguments too: "OUT/existing.zip/inner.zip" becomes a
        // path through the file written above.
        arguments.replaceInStrings(QStringLiteral("OUT/"), out.path() + QLatin1Char('/'));
        arguments.replaceInStrings(QStringLiteral("SRC"), m_source);
        const CliResult result = runCli(arguments, input);
        QCOMPARE(result.exitCode, exitCode);
        // Equality, not a search: the sentence and one line feed must be all that standard error
        // holds.
        if (!message.isEmpty())
            QCOMPARE(result.err, message + QLatin1Char('\n'));
        if (exitCode == 2)
            QVERIFY(result.err.contains(QLatin1String("usage:")));
        // Checked after each row, whatever its arguments: a refused command must leave a file that
        // was there before byte for byte as it was.
        QFile existing(out.filePath(QStringLiteral("existing.zip")));
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("not mine to change"));
    }

    void failureIsPrintedInTheChosenLanguage()
    {
        const QString missing = m_dir.filePath(QStringLiteral("absent.zip"));
        const CliResult english = runCli({"test", missing});
        const CliResult german = runCli({"test", missing, "--lang", "de"});
        QCOMPARE(english.exitCode, 1);
        QCOMPARE(german.exitCode, 1);
        // The expected sentence comes from the same word table with an empty detail, so a reworded
        // translation does not break the test. The last check catches a German text that is merely
        // the English one.
        const QString expected = Words(QStringLiteral("de"))
                                     .failure(ArchiveFailure(ArchiveFailure::Kind::absent, QString()));
        QCOMPARE(german.err, expected + QLatin1Char('\n'));
        QVERIFY(german.err != english.err);
    }

    // What the system refuses reaches the terminal as a sentence of its own, and with --lang as
    // the text of its kind: a destination that refuses new names (a sysfs folder, root
    // included), an output folder that cannot be made, a disk too small for what is unpacked,
    // and the bundled engine missing beside the program. (A program missing from the search
    // path: test_cli_inspect.)
    void systemRefusalsHaveTheirOwnText_data()
    {
        // Picks the branch in the test body. A name that no branch there knows falls through to
        // the last one, which sets up the missing engine, so a new situation needs its own branch.
        QTest::addColumn<QString>("situation");
        // Decides the whole Japanese sentence, while the English one is checked only for the piece
        // in the third column.
        QTest::addColumn<ArchiveFailure::Kind>("kind");
        QTest::addColumn<QString>("englishHas"); // a piece of the English sentence
        using Kind = ArchiveFailure::Kind;
        QTest::newRow("extract into sysfs")
            << "extract into sysfs" << Kind::notWritable << "Cannot create a private folder: ";
        QTest::newRow("create in sysfs") << "create in sysfs" << Kind::notWritable << "errno=13 : Permission denied";
        QTest::newRow("output folder blocked by a file")
            << "blocked folder" << Kind::failed << "Cannot create the output folder: ";
        QTest::newRow("extract onto a full disk") << "full disk" << Kind::noSpace << "No space left on device";
        // Legacy names go to the system's tar, whose full disk comes without an error number.
        QTest::newRow("legacy names onto a full disk")
            << "legacy full disk" << Kind::noSpace << "There is not enough free disk space: ";
        QTest::newRow("engine missing") << "engine missing" << Kind::engine
                                        << "Archive engine is missing from the app bundle.";
    }
    // Sets up one refusal, then runs the same command twice, in English and in Japanese. The first
    // run must leave nothing behind that would make the second fail for another reason.
    void systemRefusalsHaveTheirOwnText()
    {
        QFETCH(QString, situation);
        QFETCH(ArchiveFailure::Kind, kind);
        QFETCH(QString, englishHas);
        QTemporaryDir dir;
        QString program = builtCli();
        // Filled only by the two full-disk rows. It is declared outside the branches so that the
        // mount outlasts both runs and the final look at what is left on it.
        std::optional<MountedFolder> disk;
        QStringList arguments;
        const QString plain = dir.filePath(QStringLiteral("plain.zip"));
        // Has to be made by the normal program before the branches, because the row without an
        // engine could not create an archive to test.
        QVERIFY(runCli({"create", m_source, plain, "--format", "zip"}).exitCode == 0);
        if (situation == QLatin1String("extract into sysfs") || situation == QLatin1String("create in sysfs")) {
            const QString refusing = sysfsFolder();
            if (refusing.isEmpty())
                QSKIP("no sysfs folder that refuses new names on this system");
            arguments = situation.startsWith(QLatin1String("extract"))
                            ? QStringList{"extract", plain, refusing}
                            : QStringList{"create", m_source, refusing + QStringLiteral("/made.7z"), "--format", "7z"};
        } else if (situation == QLatin1String("blocked folder")) {
            // The parent of the wanted archive is a plain file, so no folder can be made there
            // whatever rights the user has.
            QVERIFY(writeFile(dir.filePath(QStringLiteral("a-file")), "in the way"));
            arguments = QStringList{"create", m_source, dir.filePath(QStringLiteral("a-file/made.zip")), "--format",
                                    "zip"};
        } else if (situation == QLatin1String("legacy full disk")) {
            // The disk is 1 MiB and the member below 3 MiB, so unpacking must run out of space.
            // Where no disk can be mounted the row is skipped, not failed.
            disk.emplace(qint64(1) << 20);
            if (disk->path().isEmpty())
                QSKIP(qPrintable(disk->why()));
            // GB18030 bytes without the UTF-8 flag; content that does not pack.
            QByteArray noise(3 << 20, Qt::Uninitialized);
            quint32 state = 2463534242u;
            // Xorshift from a fixed start: each byte is the low eight bits of the new state, so
            // the content is the same on each run. The start must not be zero, or each later state
            // would be zero too.
            for (char &byte : noise) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                byte = char(state);
            }
            const QString legacy = testsupport::buildArchive(
                QStringLiteral("zip"), dir.filePath(QStringLiteral("legacy.zip")),
                {testsupport::file(QByteArray::fromHex("d6d0cec42e62696e"), noise)}, false);
            arguments = QStringList{"extract", legacy, disk->path()};
        } else if (situation == QLatin1String("full disk")) {
            disk.emplace(qint64(1) << 20);
            if (disk->path().isEmpty())
                QSKIP(qPrintable(disk->why()));
            // 3 MiB of zeros pack into a small archive but need three times the 1 MiB disk when
            // unpacked, so the shortage shows up only while extracting.
            QVERIFY(writeFile(dir.filePath(QStringLiteral("zeros/zeros.bin")), QByteArray(3 << 20, '\0')));
            const QString zeros = dir.filePath(QStringLiteral("zeros.zip"));
            QCOMPARE(runCli({"create", dir.filePath(QStringLiteral("zeros")), zeros, "--format", "zip"}).exitCode, 0);
            arguments = QStringList{"extract", zeros, disk->path()};
        } else {
            // The program alone in a folder of its own: nothing beside it.
            program = dir.filePath(QStringLiteral("alone/tessalune-cli"));
            // QFile::copy does not create folders, so this one must exist before the program is
            // copied into it.
            QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("alone"))));
            QVERIFY(QFile::copy(builtCli(), program));
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            arguments = QStringList{"test", plain};
        }

        const CliResult english = runCli(arguments, QByteArray(), program);
        QCOMPARE(english.exitCode, 1);
        QVERIFY2(english.err.contains(englishHas), qPrintable(english.err));
        // One line feed, at the very end: the system's own message must not spread over several
        // lines or add a blank one.
        QVERIFY2(english.err.endsWith(QLatin1Char('\n')) && english.err.count(QLatin1Char('\n')) == 1,
                 qPrintable(english.err));
        const CliResult japanese = runCli(arguments + QStringList{"--lang", "ja"}, QByteArray(), program);
        QCOMPARE(japanese.exitCode, 1);
        // Full equality with an empty detail: no path, error number or English text from the
        // system may follow the translated sentence.
        QCOMPARE(japanese.err,
                 Words(QStringLiteral("ja")).failure(ArchiveFailure(kind, QString())) + QLatin1Char('\n'));
        // Hidden entries are listed as well, so a private working folder left after a failed
        // extraction also counts as a leftover. Both runs must have cleaned up by now.
        if (disk)
            QCOMPARE(QDir(disk->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList());
    }

    void encryptedArchiveTestNeedsTheRightPassword()
    {
        const QString output = m_dir.filePath(QStringLiteral("locked.7z"));
        QCOMPARE(runCli({"create", m_source, output, "--format", "7z", "--password-stdin"}, "open sesame\n").exitCode,
                 0);
        QCOMPARE(runCli({"test", output, "--password-stdin"}, "open sesame\n").exitCode, 0);
        // English tells a wrong password from a missing one, while German has one sentence for
        // both. Hence two different English checks here and the same German text twice.
        const CliResult wrong = runCli({"test", output, "--password-stdin"}, "closed\n");
        QCOMPARE(wrong.exitCode, 1);
        QVERIFY2(wrong.err.contains(QLatin1String("Wrong password")), qPrintable(wrong.err));
        const CliResult none = runCli({"test", output});
        QCOMPARE(none.exitCode, 1);
        QCOMPARE(none.err, QStringLiteral("Archive password is required.\n"));
        const QString germanPassword = QStringLiteral(u"Das Passwort fehlt oder ist falsch.\n");
        QCOMPARE(runCli({"test", output, "--password-stdin", "--lang", "de"}, "closed\n").err, germanPassword);
        QCOMPARE(runCli({"test", output, "--lang", "de"}).err, germanPassword);
    }

    // A member that fails its checksum is a damaged archive whatever the member is called: its
    // name is in the engine's report, but never picks the text, and never reaches the terminal
    // with its control characters.
    void damagedMemberNameNeverChoosesTheText_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("cancelled.txt") << QByteArray("cancelled.txt");
        QTest::newRow("password notes.txt") << QByteArray("password notes.txt");
        QTest::newRow("escape sequences and line breaks")
            << QByteArray("evil\x1b[31mred\x1b]0;title\x07\nEnter password:\x7f\xc2\x9b\r.txt");
    }
    void damagedMemberNameNeverChoosesTheText()
    {
        QFETCH(QByteArray, name);
        // The row's name is part of the file name, so the rows do not overwrite each other's
        // archives.
        const QString archive = m_dir.filePath(QStringLiteral("damaged-%1.zip").arg(QTest::currentDataTag()));
        // The last argument is what spoils the checksum: testReportCarriesNoControlCharacters
        // leaves it out, and its archive tests well.
        QVERIFY(writeFile(archive,
                          testsupport::storedZip({{name, QByteArray("words worth keeping\n").repeated(8)}}, {}, true)));

        const CliResult german = runCli({"test", archive, "--lang", "de"});
        QCOMPARE(german.exitCode, 1);
        QCOMPARE(german.err, QStringLiteral(u"Das Archiv ist leer, beschädigt oder nicht lesbar.\n"));
        // After the exact comparison above, this can fail only if the German sentences for damaged
        // and cancelled become the same, in which case that comparison would no longer tell them
        // apart.
        QVERIFY(german.err != Words(QStringLiteral("de")).get(QStringLiteral("cancelled")) + QLatin1Char('\n'));

        const CliResult english = runCli({"test", archive});
        QCOMPARE(english.exitCode, 1);
        QVERIFY2(english.err.startsWith(QLatin1String("ERROR: CRC Failed : ")), qPrintable(english.err));
        // The third name contains a line feed, which controlCharacterIn lets pass. Counting the
        // line feeds shows that the name did not split the message and put a false prompt on a
        // line of its own.
        QVERIFY2(english.err.endsWith(QLatin1Char('\n')) && english.err.count(QLatin1Char('\n')) == 1,
                 qPrintable(english.err));
        QCOMPARE(controlCharacterIn(english.err), -1);
        QCOMPARE(controlCharacterIn(english.out), -1);
    }

    // The engine's report of a sound archive shows the archive's comment; its escape sequences
    // and bells are dropped on the way to the terminal, its lines are kept.
    void testReportCarriesNoControlCharacters()
    {
        const QString archive = m_dir.filePath(QStringLiteral("commented.zip"));
        const QByteArray comment("first line\x1b[2J\x1b]0;title\x07\nsecond\tline\x7f\xc2\x9b\r");
        QVERIFY(writeFile(archive, testsupport::storedZip({{"a.txt", "content\n"}}, comment)));
        const CliResult result = runCli({"test", archive});
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.out.contains(QLatin1String("Everything is Ok")), qPrintable(result.out));
        // Only the control characters go, not the printable rest of a sequence: escape plus "[2J"
        // leaves "[2J". The tab becomes a space, the line feed between the two lines stays, and
        // DEL, U+009B and the carriage return leave no trace.
        QVERIFY2(result.out.contains(QLatin1String("first line[2J]0;title\nsecond line\n")), qPrintable(result.out));
        QCOMPARE(controlCharacterIn(result.out), -1);
        QCOMPARE(controlCharacterIn(result.err), -1);
    }

    void damagedArchiveFailsTheTest()
    {
        const QString output = m_dir.filePath(QStringLiteral("damaged.7z"));
        QCOMPARE(runCli({"create", m_source, output, "--format", "7z"}).exitCode, 0);
        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // Inverts up to 20 bytes, at offsets 40 to 59; XOR with 0xFF changes each one for certain.
        // They lie past the 32-byte start header of a 7z file, so the signature stays intact. The
        // size check covers a shorter archive.
        for (qsizetype i = 40; i < 60 && i < bytes.size(); ++i)
            bytes[i] = char(bytes[i] ^ 0xFF);
        // Reading left the position at the end, so without the seek the changed bytes would be
        // appended. The length is unchanged, so they cover the old content exactly.
        QVERIFY(file.seek(0));
        file.write(bytes);
        // Closing flushes the buffered bytes to disk before another process opens the archive.
        file.close();
        const CliResult result = runCli({"test", output});
        QCOMPARE(result.exitCode, 1);
        // The wording is left open; the test asks only that the failure is not silent.
        QVERIFY(!result.err.isEmpty());
    }
};

TESSALUNE_TEST_MAIN(CliCreateTestTest)
#include "test_cli_create_test.moc"
