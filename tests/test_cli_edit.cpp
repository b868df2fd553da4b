// The command line's changes to an archive: add, delete, rename and mkdir end to end with the
// built program (JSON answers, exit codes, the password on standard input, texts in the chosen
// language), and a command killed outright in the middle of an add.

#include "tests/support/engines.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_files.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>

using namespace testsupport;

namespace {

// The test binary and the programs under test have to be built into one folder, since the path is
// formed from the running test's own directory.
QString builtProgram(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

// Gives the MD5 of the whole file in hex. A file that can't be opened gives an empty result, so an
// archive that has vanished compares unequal to a hash taken while it was there.
QByteArray hashOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    // Reading through the device keeps memory use small, even for the archive of half a gigabyte
    // in the kill test.
    hash.addData(&file);
    return hash.result().toHex();
}

// Lists an archive's entries with the 7-Zip tool instead of the command line under test, so a
// wrong change can't be hidden by an equally wrong listing. With -slt each entry gives a "Path = "
// line, -ba leaves out the header, which would name the archive itself in such a line, and
// -sccUTF-8 matches the decoding below.
QStringList rawPaths(const QString &archive, const QString &password = QString())
{
    QStringList arguments{"l", "-slt", "-ba", "-sccUTF-8"};
    if (!password.isEmpty())
        arguments << "-p" + password;
    // The double dash ends the switches, so a path is never read as one.
    arguments << "--" << archive;
    QStringList paths;
    for (const QString &line : QString::fromUtf8(runTool(sevenZipProgram(), arguments)).split(QLatin1Char('\n'))) {
        // The prefix is seven characters long: "Path = top/a.txt" gives "top/a.txt". Trimming also
        // takes off a carriage return left by the split.
        if (line.startsWith(QLatin1String("Path = ")))
            paths << line.mid(7).trimmed();
    }
    // Callers compare whole lists, so their expected paths must be in this order too. It goes by
    // character code: "top/a (2).txt" comes before "top/a.txt", because a space sorts before a
    // dot.
    paths.sort();
    return paths;
}

// Finds the working folders an edit puts next to the archive. Their names begin with a dot, so the
// Hidden filter is needed to see them; the result holds bare names, to be joined with the folder
// by the caller.
QStringList leftoversBeside(const QString &archive)
{
    return QDir(QFileInfo(archive).absolutePath())
        .entryList({QStringLiteral(".tessalune-edit-*")}, QDir::AllEntries | QDir::Hidden);
}

// What one finished command left behind. An exit code of -1 stands for a run that never started or
// didn't end in time, so it matches none of the codes the tests expect.
struct Ran {
    int exitCode = -1;
    QByteArray output;
    QString errors;
};

} // namespace

// Each test builds its own archive with the raw engine, runs the command line on it as a separate
// process, then checks three sides of the result: exit code and output, the entries as the raw
// engine lists them, and the folder around the archive. The temporary root is shared, so file
// names must differ between tests.
class CliEditTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_cli;

    // Gives the child a home, configuration and temporary folder under the test's root, so the
    // user's own settings neither affect a run nor get changed by it. The rest of the environment
    // is inherited. It must be called before the process starts.
    void prepare(QProcess &process, const QString &home)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *sub : {"config", "tmp"})
            QDir().mkpath(home + QLatin1Char('/') + QLatin1String(sub));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
        process.setProcessEnvironment(environment);
    }

    // Runs one command to its end and collects what it printed. On a time-out the default result
    // goes back, and destroying the QProcess kills the child.
    Ran run(const QStringList &arguments, const QByteArray &input = QByteArray())
    {
        QProcess cli;
        prepare(cli, m_root.filePath(QStringLiteral("home")));
        cli.start(m_cli, arguments);
        cli.write(input);
        // Closing comes after the write: pending input is still delivered, then the command sees
        // the end of its input instead of waiting for more.
        cli.closeWriteChannel();
        if (!cli.waitForFinished(60000))
            return {};
        return {cli.exitCode(), cli.readAllStandardOutput(), QString::fromUtf8(cli.readAllStandardError())};
    }

    // A zip of top/a.txt and top/sub/b.txt, made by the raw engine; encrypted with `password`.
    QString makeZip(const QString &name, const QString &password = QString())
    {
        // The source folder carries the archive's name, so two archives never share or overwrite
        // their source files.
        const QString folder = m_root.filePath(QStringLiteral("src-") + name);
        writeFile(folder + QStringLiteral("/top/a.txt"), "a");
        writeFile(folder + QStringLiteral("/top/sub/b.txt"), "b");
        const QString archive = m_root.filePath(name);
        QStringList arguments{"a", "-sccUTF-8"};
        // Besides the contents, -mhe=on encrypts the list of names, so even listing needs the
        // password. Only the 7z format has this, so a password calls for a name ending in .7z.
        if (!password.isEmpty())
            arguments << "-p" + password << "-mhe=on";
        arguments << "--" << archive << "top";
        runTool(sevenZipProgram(), arguments, folder);
        return archive;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_cli = builtProgram(QStringLiteral("tessalune-cli"));
        QVERIFY2(QFileInfo(m_cli).isExecutable(), "build the tessalune-cli target first");
    }

    // In each row "ARCHIVE" holds the place of a path that is known only when the row runs, and it
    // must stay the second argument.
    void eachCommandChangesTheArchiveAndAnswersInJson_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("expected");
        // The JSON without its "archive" member. The test cuts off the opening brace and puts the
        // archive's path in front, so {"changed":true,...} is compared as
        // {"archive":"...","changed":true,...}.
        QTest::addColumn<QString>("answer");
        const QString added = m_root.filePath(QStringLiteral("new.txt"));
        writeFile(added, "new");
        // It has the same file name as top/a.txt but lies in another folder, which makes the clash
        // for the second row.
        const QString sameName = m_root.filePath(QStringLiteral("keep/a.txt"));
        writeFile(sameName, "other a");
        QTest::newRow("add into a folder")
            << QStringList{"add", "ARCHIVE", added, "--into", "top/sub", "--policy", "replace"}
            << QStringList{"top", "top/a.txt", "top/sub", "top/sub/b.txt", "top/sub/new.txt"}
            << R"({"changed":true,"added":["top/sub/new.txt"],"skipped":[],"removed":[]})";
        QTest::newRow("add keeping both (the default)")
            << QStringList{"add", "ARCHIVE", sameName, "--into", "top"}
            << QStringList{"top", "top/a (2).txt", "top/a.txt", "top/sub", "top/sub/b.txt"}
            << R"({"changed":true,"added":["top/a (2).txt"],"skipped":[],"removed":[]})";
        // Deleting a folder takes its contents along, yet "removed" repeats just the two paths
        // given: top/sub/b.txt isn't listed. The emptied folder top stays as an entry.
        QTest::newRow("delete") << QStringList{"delete", "ARCHIVE", "top/sub", "top/a.txt"} << QStringList{"top"}
                                << R"({"changed":true,"added":[],"skipped":[],"removed":["top/sub","top/a.txt"]})";
        // A rename is answered as one path added and one removed; the file inside moves along
        // without being named.
        QTest::newRow("rename") << QStringList{"rename", "ARCHIVE", "top/sub", "top/other"}
                                << QStringList{"top", "top/a.txt", "top/other", "top/other/b.txt"}
                                << R"({"changed":true,"added":["top/other"],"skipped":[],"removed":["top/sub"]})";
        QTest::newRow("mkdir") << QStringList{"mkdir", "ARCHIVE", "top/empty"}
                               << QStringList{"top", "top/a.txt", "top/empty", "top/sub", "top/sub/b.txt"}
                               << R"({"changed":true,"added":["top/empty"],"skipped":[],"removed":[]})";
    }

    void eachCommandChangesTheArchiveAndAnswersInJson()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, expected);
        QFETCH(QString, answer);
        // Counts across the rows, since the function runs once for each: changed-1.zip,
        // changed-2.zip and so on. Every row thus starts from an unchanged archive.
        static int count = 0;
        const QString archive = makeZip(QStringLiteral("changed-%1.zip").arg(++count));
        arguments.replace(1, archive);
        const Ran ran = run(arguments);
        QVERIFY2(ran.exitCode == 0, qPrintable(ran.errors));
        // Members in this order, the archive first (the path holds nothing JSON escapes).
        QCOMPARE(QString::fromUtf8(ran.output).trimmed(),
                 QStringLiteral("{\"archive\":\"") + archive + "\"," + answer.mid(1));
        QCOMPARE(rawPaths(archive), expected);
        QCOMPARE(leftoversBeside(archive), QStringList());
    }

    void theEncryptedArchiveTakesItsPasswordFromStandardInput()
    {
        const QString archive = makeZip(QStringLiteral("locked.7z"), QStringLiteral("pw"));
        const QByteArray before = hashOf(archive);
        const Ran without = run({"mkdir", archive, "top/x"});
        QCOMPARE(without.exitCode, 1);
        const Ran wrong = run({"mkdir", archive, "top/x", "--password-stdin"}, "nope\n");
        QCOMPARE(wrong.exitCode, 1);
        // Checked after both refusals, so neither the absent nor the wrong password may alter a
        // single byte.
        QCOMPARE(hashOf(archive), before);
        const Ran right = run({"mkdir", archive, "top/x", "--password-stdin"}, "pw\n");
        QVERIFY2(right.exitCode == 0, qPrintable(right.errors));
        QVERIFY(rawPaths(archive, "pw").contains("top/x"));
    }

    // All rows use the same four-byte file. Exit code 1 stands for a change that was refused, 2
    // for a command line that was wrong.
    void refusalsAndBadUsage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        const QString rar = m_root.filePath(QStringLiteral("old.rar"));
        writeFile(rar, "Rar!");
        QTest::newRow("a read-only format, in Japanese")
            << QStringList{"delete", rar, "x", "--lang", "ja"} << 1 << u"この種類の書庫は変更できません。"_qs;
        // The file's format would be refused with 1, so getting 2 here shows that the switches are
        // checked before the archive is.
        QTest::newRow("an unknown policy")
            << QStringList{"add", rar, rar, "--policy", "newer"} << 2 << "unknown policy";
        QTest::newRow("add without paths") << QStringList{"add", rar} << 2 << "wrong number of arguments";
        QTest::newRow("rename without a new name") << QStringList{"rename", rar, "x"} << 2 << "wrong number";
    }

    void refusalsAndBadUsage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const Ran ran = run(arguments);
        QCOMPARE(ran.exitCode, exitCode);
        QVERIFY2(ran.errors.contains(message), qPrintable(ran.errors));
        // A refusal leaves standard output empty, so a script reading JSON never gets half an
        // answer.
        QCOMPARE(ran.output, QByteArray());
    }

    // Killed outright while the engine writes the changed copy of a large archive: the original
    // is as it was, and the next command removes the copy's folder.
    void aKilledAddLeavesTheOriginalAndTheNextStartSweeps()
    {
        const QString folder = m_root.filePath(QStringLiteral("large"));
        QDir().mkpath(folder);
        const QString payload = QDir(folder).filePath(QStringLiteral("payload.bin"));
        {
            QFile file(payload);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(qint64(512) << 20)); // sparse: quick to make, still read whole
        }
        const QString archive = QDir(folder).filePath(QStringLiteral("large.zip"));
        // With -mx=0 the data is stored uncompressed. The archive stays at about 512 MiB, and
        // copying it takes long enough to be caught halfway.
        runTool(sevenZipProgram(), {"a", "-mx=0", "--", archive, payload});
        QFile::remove(payload);
        const QByteArray before = hashOf(archive);
        const QString added = m_root.filePath(QStringLiteral("late.txt"));
        writeFile(added, "late");

        QProcess cli;
        const QString home = m_root.filePath(QStringLiteral("home"));
        prepare(cli, home);
        // Started directly, because run() would return only once the command had ended.
        cli.start(m_cli, {"add", archive, added});
        QVERIFY(cli.waitForStarted());
        // Waits until the changed copy is being written, then kills.
        QElapsedTimer waited;
        waited.start();
        bool writing = false;
        while (!writing && waited.elapsed() < 30000 && cli.state() == QProcess::Running) {
            for (const QString &leftover : leftoversBeside(archive)) {
                const QDir copy(QDir(folder).filePath(leftover));
                // The folder alone or an empty file in it isn't enough; some bytes must have been
                // written before the kill counts as being in the middle of the work.
                for (const QFileInfo &file : copy.entryInfoList(QDir::Files | QDir::Hidden))
                    writing = writing || file.size() > 0;
            }
            if (!writing)
                QThread::msleep(2);
        }
        QVERIFY2(writing, "the changed copy never appeared");
        // SIGKILL can't be caught, so the command gets no chance to tidy up after itself.
        QCOMPARE(::kill(pid_t(cli.processId()), SIGKILL), 0);
        QVERIFY(cli.waitForFinished(10000));
        QThread::msleep(200); // the engine goes with the command

        QCOMPARE(hashOf(archive), before);
        // Exactly one leftover proves that the kill came midway. Without this, finding none after
        // the next command would prove nothing.
        QCOMPARE(leftoversBeside(archive).size(), 1);
        const Ran next = run({"mkdir", archive, "fresh"});
        QVERIFY2(next.exitCode == 0, qPrintable(next.errors));
        QCOMPARE(leftoversBeside(archive), QStringList());
        // The payload was added by its full path and is stored under its bare name. late.txt is
        // absent: the killed add left no trace in the archive.
        QCOMPARE(rawPaths(archive), (QStringList{"fresh", "payload.bin"}));
    }
};

// The generated .moc file has to be included below because a class with Q_OBJECT is defined in
// this source file.
TESSALUNE_TEST_MAIN(CliEditTest)
#include "test_cli_edit.moc"
