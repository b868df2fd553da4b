// tessalune-cli extract end to end: the safety decisions it shares with the window, the
// password from standard input, the policy switch, the JSON it prints and its exit codes.

#include "tests/support/archive_builder.h"
#include "tests/support/engines.h"
#include "tests/support/test_files.h"
#include "tests/support/test_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <QScopeGuard>

#include <csignal>
#include <filesystem>
#include <sys/types.h>

using namespace testsupport;

// The sample archives are built once and only read afterwards, while each extraction gets a fresh
// temporary destination. The tests run the real program and compare its exit code, both output
// streams and the files found on disk, so what it reports and what it did are checked against each
// other.
class CliExtractTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_cli;
    QString m_plain;   // two top-level files
    QString m_risky;   // holds a script: needs consent
    QString m_unsafe;  // a traversal entry beside a safe file
    QString m_locked;  // 7z with password "pw"
    QString m_windows; // names Windows cannot hold as they are
    QString m_bytes;   // a name that is not UTF-8 beside a plain one

private slots:
    // Runs before every test and data function. If a check fails here, Qt Test skips the rest, so
    // no test meets a missing program.
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_cli = QCoreApplication::applicationDirPath() + QStringLiteral("/tessalune-cli");
        QVERIFY2(QFileInfo(m_cli).isExecutable(), "build the tessalune-cli target first");
        m_plain = buildArchive(QStringLiteral("zip"), m_root.filePath(QStringLiteral("plain.zip")),
                               {file("a.txt", "A"), file("b.txt", "B")});
        // With its single top-level folder this archive also shows, in the consent row, that no
        // extra folder named after the archive is put around it.
        m_risky = buildArchive(QStringLiteral("zip"), m_root.filePath(QStringLiteral("risky.zip")),
                               {folder("tool/"), file("tool/run.sh", "echo")});
        // The second entry would climb out of the destination. The good file beside it lets the
        // tests tell refusing the whole archive from extracting a selected part.
        m_unsafe = buildArchive(QStringLiteral("tar"), m_root.filePath(QStringLiteral("unsafe.tar")),
                                {file("good.txt", "good"), file("../evil.txt")});
        // Each name breaks a different Windows rule: a reserved device name, a dot at the end, the
        // characters : and ?, and two names differing only in case. The last two have different
        // contents so a later check can tell which file is which.
        m_windows = buildArchive(QStringLiteral("tar"), m_root.filePath(QStringLiteral("windows.tar")),
                                 {file("CON.txt"), file("notes.txt."), file("x/a:b?.txt"), file("Readme", "first"),
                                  file("README", "second")});
        // The byte E9 is é in Latin-1. In UTF-8 it would open a three-byte sequence, and the dot
        // after it can't continue one, so the name isn't valid UTF-8.
        m_bytes = buildArchive(QStringLiteral("tar"), m_root.filePath(QStringLiteral("bytes.tar")),
                               {file("caf\xe9.txt", "latin"), file("plain.txt", "plain")});
        writeFile(m_root.filePath(QStringLiteral("src/secret.txt")), "classified");
        m_locked = m_root.filePath(QStringLiteral("locked.7z"));
        // Run inside src, so the entry is stored as plain secret.txt. Without -mhe the names stay
        // readable and only the contents need the password.
        QCOMPARE(runProgram(sevenZipProgram(),
                            {QStringLiteral("a"), QStringLiteral("-ppw"), QStringLiteral("--"), m_locked,
                             QStringLiteral("secret.txt")},
                            m_root.filePath(QStringLiteral("src"))),
                 0);
    }

    // A script's time-out or Ctrl+C while a large extraction runs: the engine is stopped, the
    // staging folder goes, and the exit code says which request stopped it.
    void stopRequestCancelsAndLeavesNothing_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<int>("exitCode");
        // The codes follow the shell's habit of 128 plus the signal number: SIGTERM is 15, giving
        // 143, and SIGINT is 2, giving 130.
        QTest::newRow("terminate") << int(SIGTERM) << 143;
        QTest::newRow("Ctrl+C") << int(SIGINT) << 130;
    }
    void stopRequestCancelsAndLeavesNothing()
    {
        QFETCH(int, signalNumber);
        QFETCH(int, exitCode);
        // A gigabyte of zeros packs into a few megabytes and takes the engine seconds to write out.
        const QString archive = m_root.filePath(QStringLiteral("zeros.zip"));
        // Built by whichever row runs first and reused by the other, since an extraction only
        // reads it.
        if (!QFileInfo::exists(archive)) {
            QList<ArchiveMember> parts;
            for (int i = 0; i < 4; ++i) {
                ArchiveMember part = file("part" + QByteArray::number(i) + ".bin", QByteArray());
                // Each of the four parts is 256 shifted left by 20 bits, or 256 MiB, which makes 1
                // GiB in all. The 64-bit type is set before the shift.
                part.zeros = qint64(256) << 20;
                parts.append(part);
            }
            buildArchive(QStringLiteral("zip"), archive, parts);
            QVERIFY(QFileInfo::exists(archive));
        }

        QTemporaryDir destination;
        QProcess cli;
        cli.setProgram(m_cli);
        // Consent is given up front so that nothing but the signal can end the run early.
        cli.setArguments({QStringLiteral("extract"), archive, destination.path(), QStringLiteral("--yes")});
        cli.start();
        // The process id used for the signal is valid only once the process has started.
        QVERIFY(cli.waitForStarted());
        // Wait until the extraction has begun writing into its staging folder.
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(destination.path())
                                      .entryList({QStringLiteral(".tessalune-archive-*")}, QDir::Dirs | QDir::Hidden)
                                      .isEmpty(),
                                 30000);
        // A short pause lets the engine get into its writing, so the signal doesn't arrive just as
        // the staging folder is made.
        QTest::qWait(200);
        ::kill(pid_t(cli.processId()), signalNumber);
        QVERIFY(cli.waitForFinished(20000));
        // A process that dies of a signal is reported by Qt as CrashExit. A normal exit shows that
        // the program handled the request and chose the code itself.
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), exitCode);
        QVERIFY(QString::fromUtf8(cli.readAllStandardError()).contains(QLatin1String("cancelled")));
        // Hidden entries are included because the staging folder's name starts with a dot; "." and
        // ".." are left out, or the list could never be empty.
        QCOMPARE(QDir(destination.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // Each row is one command line with its expected outcome. Exit code 1 means the extraction was
    // refused, 2 that the switches were wrong, and in both cases "written" must be empty.
    void extractCommand_data()
    {
        QTest::addColumn<QString>("archive"); // "plain", "risky", "unsafe", "locked", "bytes"
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("written"); // relative to the destination, sorted
        QTest::addColumn<QString>("error");       // a part of standard error

        // Two files at the top level would scatter into the destination, so they go into a folder
        // named after the archive: plain.zip gives plain/.
        QTest::newRow("whole archive, stem folder")
            << "plain" << QStringList() << QByteArray() << 0
            << QStringList{QStringLiteral("plain/a.txt"), QStringLiteral("plain/b.txt")} << QString();
        // A selection is written straight into the destination, without the folder the row above
        // gets.
        QTest::newRow("one file") << "plain" << QStringList{QStringLiteral("--selection"), QStringLiteral("b.txt")}
                                  << QByteArray() << 0 << QStringList{QStringLiteral("b.txt")} << QString();
        // Consent covers risks, not unsafe paths: even with --yes the archive as a whole is
        // refused, the good file included.
        QTest::newRow("unsafe whole archive")
            << "unsafe" << QStringList{QStringLiteral("--yes")} << QByteArray() << 1 << QStringList()
            << QStringLiteral("Unsafe archive path or link detected.");
        QTest::newRow("unsafe, one safe file with consent")
            << "unsafe"
            << QStringList{QStringLiteral("--selection"), QStringLiteral("good.txt"), QStringLiteral("--yes")}
            << QByteArray() << 0 << QStringList{QStringLiteral("good.txt")} << QString();
        // The selected file is harmless, but the archive around it isn't, so consent is still
        // needed. The message has to name the switch that gives it.
        QTest::newRow("unsafe, one safe file without consent")
            << "unsafe" << QStringList{QStringLiteral("--selection"), QStringLiteral("good.txt")} << QByteArray() << 1
            << QStringList() << QStringLiteral("--yes");
        QTest::newRow("unsafe in German") << "unsafe" << QStringList{QStringLiteral("--lang"), QStringLiteral("de")}
                                          << QByteArray() << 1 << QStringList() << QStringLiteral("Archiv");
        QTest::newRow("risk without consent")
            << "risky" << QStringList() << QByteArray() << 1 << QStringList() << QStringLiteral("risks: executable");
        QTest::newRow("risk with consent") << "risky" << QStringList{QStringLiteral("--yes")} << QByteArray() << 0
                                           << QStringList{QStringLiteral("tool/run.sh")} << QString();
        // The line end isn't part of the password: "pw\n" on standard input opens an archive
        // locked with "pw".
        QTest::newRow("password from stdin")
            << "locked" << QStringList{QStringLiteral("--password-stdin")} << QByteArray("pw\n") << 0
            << QStringList{QStringLiteral("secret.txt")} << QString();
        QTest::newRow("no password") << "locked" << QStringList() << QByteArray() << 1 << QStringList()
                                     << QStringLiteral("Archive password is required.");
        QTest::newRow("unknown policy") << "plain" << QStringList{QStringLiteral("--policy"), QStringLiteral("merge")}
                                        << QByteArray() << 2 << QStringList() << QStringLiteral("unknown policy");
        // A valid policy elsewhere, but this program has no way to put the question, so it counts
        // as wrong usage, with code 2.
        QTest::newRow("ask has no one to answer")
            << "plain" << QStringList{QStringLiteral("--policy"), QStringLiteral("ask")} << QByteArray() << 2
            << QStringList() << QStringLiteral("needs the window");
        // A name's bytes that are not UTF-8 are written as they are and shown as "\xE9"; the
        // name as shown selects the entry.
        QTest::newRow("name that is not UTF-8")
            << "bytes" << QStringList() << QByteArray() << 0
            << QStringList{QStringLiteral("bytes/caf\\xE9.txt"), QStringLiteral("bytes/plain.txt")} << QString();
        QTest::newRow("selected by its name as shown")
            << "bytes" << QStringList{QStringLiteral("--selection"), QStringLiteral("caf\\xE9.txt")} << QByteArray()
            << 0 << QStringList{QStringLiteral("caf\\xE9.txt")} << QString();
        // Checks that a second --selection adds to the first instead of replacing it. The expected
        // list is sorted, so its order differs from the order on the command line.
        QTest::newRow("selection repeated, one given as shown")
            << "bytes"
            << QStringList{QStringLiteral("--selection"), QStringLiteral("plain.txt"), QStringLiteral("--selection"),
                           QStringLiteral("caf\\xE9.txt")}
            << QByteArray() << 0 << QStringList{QStringLiteral("caf\\xE9.txt"), QStringLiteral("plain.txt")}
            << QString();
        QTest::newRow("selection not in archive")
            << "plain" << QStringList{QStringLiteral("--selection"), QStringLiteral("zzz")} << QByteArray() << 1
            << QStringList() << QStringLiteral("Selected entry is not in this archive.");
    }
    void extractCommand()
    {
        QFETCH(QString, archive);
        QFETCH(QStringList, options);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QStringList, written);
        QFETCH(QString, error);

        // The last branch takes "locked" and also any name not listed, so a new archive needs its
        // own branch here.
        const QString path = archive == QLatin1String("plain")    ? m_plain
                             : archive == QLatin1String("risky")  ? m_risky
                             : archive == QLatin1String("unsafe") ? m_unsafe
                             : archive == QLatin1String("bytes")  ? m_bytes
                                                                  : m_locked;
        QTemporaryDir destination;
        // Qt's removal cannot name a file whose name is not UTF-8; the bytes' own can.
        const auto removal = qScopeGuard([folder = QFile::encodeName(destination.path()).toStdString()] {
            // The overload with an error code doesn't throw. The guard is declared after the
            // temporary folder, so it runs first and leaves that folder's own removal nothing it
            // can't name.
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        QByteArray output;
        QByteArray errors;
        const int code = runProgram(m_cli, QStringList{QStringLiteral("extract"), path, destination.path()} + options,
                                    QString(), input, &output, &errors);
        // Standard error serves as the failure message, so an unexpected exit code comes with the
        // program's own explanation.
        QVERIFY2(code == exitCode, errors.constData());
        if (!error.isEmpty())
            QVERIFY2(QString::fromUtf8(errors).contains(error), errors.constData());
        // A refused run must print no JSON and leave the destination empty, not partly filled. The
        // checks below are for successful runs only.
        if (exitCode != 0) {
            QVERIFY(output.isEmpty());
            QCOMPARE(treeOf(destination.path()), QStringList());
            return;
        }
        // Standard error is no terminal here: no progress bar.
        QCOMPARE(errors, QByteArray());
        const QJsonObject result = QJsonDocument::fromJson(output).object();
        // Compares the full list of keys, so a member added to the answer makes this fail until
        // the test is updated.
        QCOMPARE(result.keys(), QStringList{QStringLiteral("written")});
        QStringList reported;
        // The program reports full paths. They are made relative because the temporary folder's
        // name changes with each run.
        for (const QJsonValue &value : result.value(QStringLiteral("written")).toArray())
            reported.append(QDir(destination.path()).relativeFilePath(value.toString()));
        // Sorting makes the comparison independent of the order in which the files were extracted.
        reported.sort();
        QCOMPARE(reported, written);
    }

    // Names Windows cannot hold are listed as such, ask for no consent, and extract here as
    // they are: both names that differ only in case too.
    void windowsNamesExtractAsTheyAreHere()
    {
        QByteArray output;
        QCOMPARE(runProgram(m_cli, {QStringLiteral("inspect"), m_windows}, QString(), {}, &output), 0);
        // The whole list is compared: the names raise this one risk and no other.
        QCOMPARE(QJsonDocument::fromJson(output).object().value(QStringLiteral("risks")).toArray(),
                 QJsonArray{QStringLiteral("windowsName")});
        QTemporaryDir destination;
        QByteArray errors;
        // No --yes is given, so an exit code of 0 shows that this risk alone doesn't ask for
        // consent.
        QVERIFY2(runProgram(m_cli, {QStringLiteral("extract"), m_windows, destination.path()}, QString(), {}, &output,
                            &errors)
                     == 0,
                 errors.constData());
        // Folders are listed too. Capitals sort before small letters, so README comes before
        // Readme and both before notes.txt. with its dot kept. Two separate files need a file
        // system that tells upper from lower case.
        QCOMPARE(treeOf(destination.path()),
                 (QStringList{"windows", "windows/CON.txt", "windows/README", "windows/Readme", "windows/notes.txt.",
                              "windows/x", "windows/x/a:b?.txt"}));
        // Reading both files shows that neither overwrote the other, which the names alone
        // wouldn't prove.
        QCOMPARE(readAll(destination.filePath(QStringLiteral("windows/Readme"))), QByteArray("first"));
        QCOMPARE(readAll(destination.filePath(QStringLiteral("windows/README"))), QByteArray("second"));
    }

    // The policy switch reaches the engine: skip leaves an existing file alone and reports
    // nothing; without a switch the default keeps both.
    void policySwitchReachesTheEngine()
    {
        QTemporaryDir destination;
        // Differs from the archive's "B", so the content tells whether the file was left alone or
        // replaced.
        writeFile(destination.filePath(QStringLiteral("b.txt")), "mine");
        const QStringList base{QStringLiteral("extract"), m_plain, destination.path(), QStringLiteral("--selection"),
                               QStringLiteral("b.txt")};
        QByteArray output;
        QCOMPARE(runProgram(m_cli, base + QStringList{QStringLiteral("--policy"), QStringLiteral("skip")}, QString(),
                            {}, &output),
                 0);
        // Skipping is a success with nothing written: the exit code is 0 and the array is empty.
        QCOMPARE(QJsonDocument::fromJson(output).object().value(QStringLiteral("written")).toArray().size(), 0);
        QCOMPARE(readAll(destination.filePath(QStringLiteral("b.txt"))), QByteArray("mine"));
        // The same command without the switch, in the same destination. b.txt is still there after
        // the skip, so the new copy has to take the name "b (2).txt".
        QCOMPARE(runProgram(m_cli, base, QString(), {}, &output), 0);
        QCOMPARE(QJsonDocument::fromJson(output).object().value(QStringLiteral("written")).toArray(),
                 QJsonArray{destination.filePath(QStringLiteral("b (2).txt"))});
    }
};

TESSALUNE_TEST_MAIN(CliExtractTest)
#include "test_cli_extract.moc"
