// The ways a run of the programs ends early, end to end with the built programs: a stop
// request to the command-line front end or to the window's process while they work, a kill
// outright, a request that comes when the work is already done, and a failure whose engine
// output is enormous. Nothing may be left behind (staging and unpack folders, engines still
// writing), and the exit code and message must say what really happened.

#include "tests/support/archive_builder.h"
#include "tests/support/engines.h"
#include "tests/support/refusing_folders.h"
#include "tests/support/stored_zip.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <utility>
#include <sys/types.h>

using namespace testsupport;

namespace {

constexpr qint64 MiB = qint64(1) << 20;

QString builtProgram(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

// The processes whose parent is `parent`, with their program names, read from /proc.
QList<QPair<pid_t, QString>> childrenOf(qint64 parent)
{
    QList<QPair<pid_t, QString>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('(');
        const qsizetype close = text.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() < 2 || fields.at(0) == "Z" || fields.at(1).toLongLong() != parent)
            continue;
        children.append({pid, QString::fromUtf8(text.mid(open + 1, close - open - 1))});
    }
    return children;
}

// The engine processes `parent` has started and that still run.
QList<pid_t> enginesOf(qint64 parent)
{
    QList<pid_t> engines;
    for (const auto &[pid, name] : childrenOf(parent)) {
        if (name == QLatin1String("7zz") || name == QLatin1String("zstd") || name == QLatin1String("bsdtar"))
            engines.append(pid);
    }
    return engines;
}

bool isRunning(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && text.at(close + 2) != 'Z' && text.at(close + 2) != 'X';
}

// A ustar header for one regular file of `size` bytes.
QByteArray tarHeader(const QByteArray &name, qint64 size)
{
    QByteArray header(512, '\0');
    const auto put = [&header](int offset, const QByteArray &field) { header.replace(offset, field.size(), field); };
    put(0, name);
    put(100, "0000644");
    put(108, "0000000");
    put(116, "0000000");
    put(124, QByteArray::number(size, 8).rightJustified(11, '0'));
    put(136, "14536444000");
    put(148, "        ");
    put(156, "0");
    put(257, QByteArray("ustar\0"
                        "00",
                        8));
    int sum = 0;
    for (const char byte : header)
        sum += static_cast<unsigned char>(byte);
    put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
    return header;
}

// A .tar.zst whose tar holds one file of 2 GiB of zeros, made of zstd frames that do not record
// their content size: a few hundred kilobytes that take the engine seconds to unpack.
QString hugeTarZst(const QString &path)
{
    const auto frame = [](const QByteArray &bytes) {
        return runTool(zstdProgram(), {QStringLiteral("-q"), QStringLiteral("-1"), QStringLiteral("-c")}, QString(),
                       bytes);
    };
    const QByteArray zeros = frame(QByteArray(64 * MiB, '\0'));
    QByteArray stream = frame(tarHeader("zeros.bin", 32 * 64 * MiB));
    stream += zeros.repeated(32);
    stream += frame(QByteArray(1024, '\0'));
    writeFile(path, stream);
    return path;
}

// An ar archive with one member of 8 GiB of zeros held as a hole (see buildAr).
QString hugeAr(const QString &path)
{
    ArchiveMember huge = file("huge.bin", "start");
    huge.zeros = qint64(8) << 30;
    return buildAr(path, {file("small.txt", "s"), huge});
}

// True once an extraction into `destination` is well inside the copy of the huge member.
bool copyingHugeMember(const QString &destination)
{
    const QStringList staging = leftovers(destination, QStringLiteral(".tessalune-archive-"));
    return !staging.isEmpty()
           && QFileInfo(destination + QLatin1Char('/') + staging.first() + QStringLiteral("/huge.bin")).size()
                  > 16 * MiB;
}

} // namespace

class WaysOutTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_cli;
    QString m_window;
    QString m_hugeTarZst;
    QString m_hugeAr;

    // A process of ours with its own configuration and temporary folders below `home`.
    void prepare(QProcess &process, const QString &home)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *sub : {"config", "tmp"})
            QDir().mkpath(home + QLatin1Char('/') + QLatin1String(sub));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_cli = builtProgram(QStringLiteral("tessalune-cli"));
        m_window = builtProgram(QStringLiteral("tessalune-archive"));
        QVERIFY2(QFileInfo(m_cli).isExecutable(), "build the tessalune-cli target first");
        QVERIFY2(QFileInfo(m_window).isExecutable(), "build the tessalune-archive target first");
        m_hugeTarZst = hugeTarZst(m_root.filePath(QStringLiteral("huge.tar.zst")));
        m_hugeAr = hugeAr(m_root.filePath(QStringLiteral("huge.ar")));
    }

    // A terminate request while a member of gigabytes is copied out of an ar archive: the copy
    // stops between two blocks, so the command ends at once, with 143 and nothing left.
    void stopDuringALargeArCopyEndsTheCommandAtOnce()
    {
        QTemporaryDir home;
        const QString destination = home.filePath(QStringLiteral("out"));
        QProcess cli;
        prepare(cli, home.path());
        cli.start(m_cli, {QStringLiteral("extract"), m_hugeAr, destination});
        QVERIFY(cli.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(copyingHugeMember(destination), 20000);
        QElapsedTimer sinceRequest;
        sinceRequest.start();
        QCOMPARE(::kill(pid_t(cli.processId()), SIGTERM), 0);
        QVERIFY(cli.waitForFinished(20000));
        const qint64 took = sinceRequest.elapsed();
        qInfo("the command ended %lld ms after the request", took);
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 143);
        QVERIFY2(took < 1000, qPrintable(QString::number(took)));
        QCOMPARE(treeOf(destination), QStringList());
    }

    // The command killed outright while its engine unpacks a large stream: the engine goes
    // with it within a second, and the next command removes the folder the killed one left.
    void engineDiesWithTheKilledCommand()
    {
        QTemporaryDir home;
        QProcess cli;
        prepare(cli, home.path());
        cli.start(m_cli, {QStringLiteral("inspect"), m_hugeTarZst});
        QVERIFY(cli.waitForStarted());
        const QString temporary = home.filePath(QStringLiteral("tmp"));
        QTRY_VERIFY_WITH_TIMEOUT(!enginesOf(cli.processId()).isEmpty()
                                     && !leftovers(temporary, QStringLiteral("tessalune-tar-")).isEmpty(),
                                 20000);
        const QList<pid_t> engines = enginesOf(cli.processId());
        const auto cleanUp = qScopeGuard([engines] {
            for (const pid_t pid : engines)
                ::kill(pid, SIGKILL);
        });
        QCOMPARE(::kill(pid_t(cli.processId()), SIGKILL), 0);
        QVERIFY(cli.waitForFinished(10000));
        QElapsedTimer sinceKill;
        sinceKill.start();
        for (const pid_t pid : engines)
            QTRY_VERIFY2_WITH_TIMEOUT(!isRunning(pid), "the engine outlived the killed command", 1000);
        qInfo("engines gone %lld ms after the command", sinceKill.elapsed());

        QVERIFY(!leftovers(temporary, QStringLiteral("tessalune-tar-")).isEmpty());
        const QString small = makeZip(home.filePath(QStringLiteral("small.zip")), {{QStringLiteral("a.txt"), "a"}});
        QProcess next;
        prepare(next, home.path());
        next.start(m_cli, {QStringLiteral("inspect"), small});
        QVERIFY(next.waitForFinished(20000));
        QCOMPARE(next.exitCode(), 0);
        QCOMPARE(leftovers(temporary, QStringLiteral("tessalune-tar-")), QStringList());
    }

    // Terminate requests that come once every file is written (the answer is already printed)
    // change nothing: the command ends with 0 and says nothing of a cancel. The requests keep
    // coming until the command has ended, so they land in every moment of its ending; tried a
    // few times.
    void stopAfterTheLastFileEndsWithSuccess()
    {
        const QString archive = makeZip(m_root.filePath(QStringLiteral("done.zip")),
                                        {{QStringLiteral("a.txt"), "a"}, {QStringLiteral("b.txt"), "b"}});
        for (int attempt = 0; attempt < 5; ++attempt) {
            QTemporaryDir home;
            QProcess cli;
            prepare(cli, home.path());
            cli.start(m_cli, {QStringLiteral("extract"), archive, home.filePath(QStringLiteral("out"))});
            QVERIFY(cli.waitForStarted());
            QByteArray output;
            while (!output.contains("\"written\"") && cli.waitForReadyRead(20000))
                output += cli.readAllStandardOutput();
            QVERIFY2(output.contains("\"written\""), output.constData());
            const pid_t pid = pid_t(cli.processId());
            QElapsedTimer clock;
            clock.start();
            // Until it is collected the process stays (at least as a zombie), so its number
            // names nobody else meanwhile.
            while (cli.state() != QProcess::NotRunning && clock.elapsed() < 20000) {
                ::kill(pid, SIGTERM);
                cli.waitForFinished(1);
            }
            QCOMPARE(cli.state(), QProcess::NotRunning);
            const QString errors = QString::fromUtf8(cli.readAllStandardError());
            QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
            QCOMPARE(cli.exitCode(), 0);
            QVERIFY2(!errors.contains(QLatin1String("cancelled")), qPrintable(errors));
            QCOMPARE(treeOf(home.filePath(QStringLiteral("out"))),
                     (QStringList{QStringLiteral("done"), QStringLiteral("done/a.txt"), QStringLiteral("done/b.txt")}));
        }
    }

    // The window's process told to terminate while it unpacks the stream of the archive it was
    // started with: it cleans up like the command does (engine ended, unpack folder removed,
    // journal gone) and ends with 143, headless.
    void stopToTheWindowLeavesNothing()
    {
        QTemporaryDir home;
        QProcess window;
        prepare(window, home.path());
        window.start(m_window, {m_hugeTarZst});
        QVERIFY(window.waitForStarted());
        const QString temporary = home.filePath(QStringLiteral("tmp"));
        QTRY_VERIFY_WITH_TIMEOUT(!enginesOf(window.processId()).isEmpty()
                                     && !leftovers(temporary, QStringLiteral("tessalune-tar-")).isEmpty(),
                                 30000);
        const QList<pid_t> engines = enginesOf(window.processId());
        const auto cleanUp = qScopeGuard([engines] {
            for (const pid_t pid : engines)
                ::kill(pid, SIGKILL);
        });
        QCOMPARE(::kill(pid_t(window.processId()), SIGTERM), 0);
        QVERIFY(window.waitForFinished(10000));
        QCOMPARE(window.exitStatus(), QProcess::NormalExit);
        QCOMPARE(window.exitCode(), 143);
        for (const pid_t pid : engines)
            QVERIFY(!isRunning(pid));
        QCOMPARE(leftovers(temporary, QStringLiteral("tessalune-tar-")), QStringList());
        const QString journal = home.filePath(QStringLiteral("config/TESSALUNE Archive/journal"));
        QCOMPARE(QDir(journal).entryList({QStringLiteral("*.journal")}, QDir::Files), QStringList());
    }

    // The temporary folder on a small file system (512 MiB): a tiny compressed tar opens, and
    // one whose stream announces more than fits beside the reserve is refused as a full disk
    // before anything is unpacked.
    void smallTemporaryFolderOpensWhatFits()
    {
        const MountedFolder small(512 * MiB);
        if (small.path().isEmpty())
            QSKIP(qPrintable(small.why()));
        QTemporaryDir home;
        const QString tar = buildArchive(QStringLiteral("tar"), home.filePath(QStringLiteral("tiny.tar")),
                                         {file("six.txt", "sixsix")});
        const QByteArray packed = runTool(QStringLiteral("gzip"), {QStringLiteral("-c"), tar});
        const QString tiny = home.filePath(QStringLiteral("tiny.tar.gz"));
        QVERIFY(writeFile(tiny, packed));
        // The same stream announcing 600 MiB in its trailer.
        QByteArray claiming = packed;
        const quint32 claimed = quint32(600 * MiB);
        for (int i = 0; i < 4; ++i)
            claiming[claiming.size() - 4 + i] = char((claimed >> (8 * i)) & 0xFF);
        const QString large = home.filePath(QStringLiteral("large.tar.gz"));
        QVERIFY(writeFile(large, claiming));

        const auto inspect = [&](const QString &archive, const QStringList &more = {}) {
            QProcess cli;
            prepare(cli, home.path());
            QProcessEnvironment environment = cli.processEnvironment();
            environment.insert(QStringLiteral("TMPDIR"), small.path());
            cli.setProcessEnvironment(environment);
            cli.start(m_cli, QStringList{QStringLiteral("inspect"), archive} + more);
            cli.waitForFinished(20000);
            return std::make_pair(cli.exitCode(),
                                  QString::fromUtf8(cli.readAllStandardOutput() + cli.readAllStandardError()));
        };
        const auto [opened, listing] = inspect(tiny);
        QCOMPARE(opened, 0);
        QVERIFY2(listing.contains(QLatin1String("\"path\":\"six.txt\"")), qPrintable(listing));
        const auto [refused, text] = inspect(large, {QStringLiteral("--lang"), QStringLiteral("de")});
        QCOMPARE(refused, 1);
        QCOMPARE(text, QStringLiteral(u"Nicht genügend freier Speicherplatz.\n"));
        QCOMPARE(QDir(small.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // A damaged archive whose every member fails: the engine reports each one, the terminal
    // gets one line of a few reports and a count; with --lang only the text of its kind.
    void failureTextOfManyBadEntriesIsCapped()
    {
        QList<StoredMember> members;
        for (int i = 0; i < 20000; ++i)
            members.append({"bad/" + QByteArray::number(i) + ".txt", "x"});
        const QString archive = m_root.filePath(QStringLiteral("many-bad.zip"));
        QVERIFY(writeFile(archive, storedZip(members, {}, true)));
        QTemporaryDir home;
        QProcess cli;
        prepare(cli, home.path());
        cli.start(m_cli, {QStringLiteral("test"), archive});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 1);
        const QString errors = QString::fromUtf8(cli.readAllStandardError());
        QVERIFY2(errors.size() < 2000, qPrintable(QString::number(errors.size())));
        QCOMPARE(errors.count(QLatin1Char('\n')), 1);
        QVERIFY2(errors.contains(QRegularExpression(QStringLiteral("^ERROR: .*bad/0\\.txt.* \\(and \\d+ more\\)\\n$"))),
                 qPrintable(errors));
    }
};

TESSALUNE_TEST_MAIN(WaysOutTest)
#include "test_ways_out.moc"
