// Compressed tar streams: which names count, listing through the unpacked payload, and that
// no "tessalune-tar-" folder outlives the operation, whether it succeeds, fails or is cancelled.

#include "engine/archive_core.h"
#include "tests/support/task_outcome.h"
#include "tests/support/test_environment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using testsupport::settle;

namespace {

QStringList leftoverFolders()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("tessalune-tar-*")}, QDir::Dirs | QDir::Hidden);
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

class TarStreamsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(leftoverFolders().isEmpty()); }
    void cleanup() { QCOMPARE(leftoverFolders(), QStringList()); }

    void tarStreamNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("stream");
        QTest::newRow("upper-case tar.gz") << "/a/B.TAR.GZ" << true;
        QTest::newRow("tgz") << "b.tgz" << true;
        QTest::newRow("tar.xz") << "b.tar.xz" << true;
        QTest::newRow("tar.zst") << "b.tar.zst" << true;
        QTest::newRow("tar.bz2") << "b.tar.bz2" << false;
        QTest::newRow("plain gz") << "b.gz" << false;
        QTest::newRow("plain tar") << "b.tar" << false;
        QTest::newRow("tbz") << "b.tbz" << false;
    }
    void tarStreamNames()
    {
        QFETCH(QString, path);
        QFETCH(bool, stream);
        QCOMPARE(ArchiveCore::_isTarStream(path), stream);
    }

    void listsTheInnerTar_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filter");   // bsdtar compression switch
        QTest::newRow("tar.gz") << "backup.tar.gz" << "-z";
        QTest::newRow("tgz") << "backup.tgz" << "-z";
        QTest::newRow("tar.xz") << "backup.tar.xz" << "-J";
        QTest::newRow("tar.zst") << "backup.TAR.ZST" << "--zstd";
    }
    void listsTheInnerTar()
    {
        QFETCH(QString, name);
        QFETCH(QString, filter);
        QTemporaryDir dir;
        writeFile(dir.filePath("src/docs/a.txt"), QByteArray(3000, 'a'));
        writeFile(dir.filePath("src/b.txt"), "bb");
        const QString archive = dir.filePath(name);
        QCOMPARE(QProcess::execute("bsdtar", {"-c", filter, "-f", archive, "-C", dir.filePath("src"), "docs", "b.txt"}), 0);

        ArchiveCore core;
        const auto outcome = settle(core.inspect(archive, "auto"));
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        QStringList listed;
        for (const ArchiveEntry &entry : outcome.value->entries)
            listed << entry.path;
        listed.sort();
        QCOMPARE(listed, (QStringList{"b.txt", "docs", "docs/a.txt"}));
        QCOMPARE(outcome.value->packedBytes, QFileInfo(archive).size());
        QCOMPARE(outcome.value->unpackedBytes(), 3002);
    }

    void failuresLeaveNoFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");   // part of the failure
        QTest::newRow("damaged stream") << "bad.tar.gz" << "damaged" << "";
        QTest::newRow("payload that is not a tar") << "note.tar.zst" << "notTar" << "Cannot open the file as [tar] archive";
        QTest::newRow("encrypted inner archive without password") << "locked.tar.xz" << "innerLocked" << "";
    }
    void failuresLeaveNoFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString archive = dir.filePath(name);
        if (kind == QLatin1String("damaged")) {
            writeFile(archive, QByteArray("\x1f\x8b\x08\x00", 4) + QByteArray(200, '\x55'));
        } else if (kind == QLatin1String("notTar")) {
            writeFile(dir.filePath("note"), "just words, no tar header here\n");
            QCOMPARE(QProcess::execute("zstd", {"-q", "-o", archive, dir.filePath("note")}), 0);
        } else {
            writeFile(dir.filePath("src/s.txt"), "s");
            // A 7z with encrypted headers inside an xz stream: unpacking works, listing needs a password.
            QProcess make;
            make.setWorkingDirectory(dir.filePath("src"));
            make.start(ArchiveCore().binaryPath(), {"a", "-t7z", "-p", "-mhe=on", "--", dir.filePath("inner"), "s.txt"});
            make.write("pw\n");
            make.closeWriteChannel();
            QVERIFY(make.waitForFinished() && make.exitCode() == 0);
            QFile::rename(dir.filePath("inner.7z"), dir.filePath("inner"));
            QCOMPARE(QProcess::execute("xz", {"-k", dir.filePath("inner")}), 0);
            QVERIFY(QFile::rename(dir.filePath("inner.xz"), archive));
        }
        ArchiveCore core;
        const auto outcome = settle(core.inspect(archive, "auto"));
        QVERIFY2(outcome.failure, qPrintable(outcome.error.value_or(QStringLiteral("completed"))));
        QVERIFY2(outcome.failure->contains(expected), qPrintable(*outcome.failure));
        // cleanup() checks that the unpacked folder is gone.
    }

    void payloadMustBeExactlyOneFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("single");
        QTest::newRow("empty stream is one empty payload") << "emptyStream" << true;
        QTest::newRow("engine writes nothing") << "emptyZip" << false;
        QTest::newRow("engine writes two files") << "twoFiles" << false;
    }
    void payloadMustBeExactlyOneFile()
    {
        QFETCH(QString, kind);
        QFETCH(bool, single);
        QTemporaryDir dir;
        const QString archive = dir.filePath("odd.tar.gz");
        if (kind == QLatin1String("emptyStream")) {
            writeFile(dir.filePath("empty"), QByteArray());
            QCOMPARE(QProcess::execute("gzip", {"-k", dir.filePath("empty")}), 0);
            QVERIFY(QFile::rename(dir.filePath("empty.gz"), archive));
        } else if (kind == QLatin1String("emptyZip")) {
            // The engine recognises content over names: an empty ZIP unpacks to nothing.
            writeFile(archive, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
        } else {
            writeFile(dir.filePath("src/a"), "a");
            writeFile(dir.filePath("src/b"), "b");
            QCOMPARE(QProcess::execute(ArchiveCore().binaryPath(), {"a", "-tzip", "-bso0", "--", dir.filePath("two.zip"),
                                                                   dir.filePath("src/a"), dir.filePath("src/b")}),
                     0);
            QVERIFY(QFile::rename(dir.filePath("two.zip"), archive));
        }
        ArchiveCore core;
        const auto outcome = settle(core._materializeTar(archive));
        if (single) {
            QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(QString())));
            QVERIFY(QFileInfo(outcome.value->tarFile).isFile());
            QVERIFY(QFileInfo(outcome.value->directory).fileName().startsWith(QStringLiteral("tessalune-tar-")));
            QVERIFY(outcome.value->tarFile.startsWith(outcome.value->directory + QLatin1Char('/')));
            // The caller owns the folder.
            QVERIFY(QDir(outcome.value->directory).removeRecursively());
        } else {
            QCOMPARE(outcome.failure.value_or(QString()), QStringLiteral("Compressed TAR stream has no single TAR payload."));
        }
    }

    void cancelWhileUnpackingLeavesNoFolder()
    {
        QTemporaryDir dir;
        const QString archive = dir.filePath("huge.tar.zst");
        // A few hundred megabytes of zeros: tiny on disk, long enough to unpack to cancel it.
        QProcess make;
        make.start("zstd", {"-q", "-1", "-o", archive});
        QVERIFY(make.waitForStarted());
        const QByteArray block(1 << 20, '\0');
        for (int i = 0; i < 400; ++i) {
            make.write(block);
            make.waitForBytesWritten(-1);
        }
        make.closeWriteChannel();
        QVERIFY(make.waitForFinished(60000) && make.exitCode() == 0);

        ArchiveCore core;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (core.isRunning()) {
                core.cancel();
                poll.stop();
            }
        });
        poll.start();
        const auto outcome = settle(core.inspect(archive, "auto"));
        QCOMPARE(outcome.failure.value_or(QString()), QStringLiteral("Archive operation cancelled."));
    }
};

TESSALUNE_TEST_MAIN(TarStreamsTest)
#include "test_tar_streams.moc"
