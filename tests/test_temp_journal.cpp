// The journal of temporary folders: what a crashed process left is removed at the next start,
// what a live process uses is never touched, and only real folders with our prefixes go.

#include "engine/placement/temp_journal.h"
#include "tests/support/test_environment.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessalune;

namespace {

// A process of its own that writes `folders` into the journal under `journalFolder` and then
// either dies at once without cleaning up (a crash) or stays alive until killed.
pid_t journalingProcess(const QString &journalFolder, const QStringList &folders, bool stayAlive)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        temp_journal::open(journalFolder);
        for (const QString &folder : folders)
            temp_journal::record(folder);
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(ready[1], &byte, 1);
        if (stayAlive)
            ::pause();
        ::_exit(0);
    }
    char byte = 0;
    [[maybe_unused]] const ssize_t read = ::read(ready[0], &byte, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    return child;
}

QString makeFolder(const QString &path)
{
    QDir().mkpath(path);
    QFile file(path + QStringLiteral("/inside.bin"));
    file.open(QIODevice::WriteOnly);
    file.write("staged");
    return path;
}

} // namespace

class TestTempJournal : public QObject {
    Q_OBJECT

private slots:
    void foldersOfACrashedProcessAreRemovedAtTheNextStart()
    {
        QTemporaryDir dir;
        const QString journalFolder = dir.filePath(QStringLiteral("journal"));
        const QString staging = makeFolder(dir.filePath(QStringLiteral("dest/.tessalune-archive-AbC123")));
        const QString tar = makeFolder(dir.filePath(QStringLiteral("tmp/tessalune-tar-XyZ789")));
        const QString drag = makeFolder(dir.filePath(QStringLiteral("tmp/tessalune-drag-Dr4g01")));
        const QString userFolder = makeFolder(dir.filePath(QStringLiteral("dest/holiday photos")));
        // A link that carries our prefix but points at the user's own folder.
        const QString link = dir.filePath(QStringLiteral("dest/.tessalune-create-link01"));
        QVERIFY(QFile::link(userFolder, link));
        const QString gone = dir.filePath(QStringLiteral("tmp/tessalune-preview-gone00"));

        const pid_t crashed = journalingProcess(journalFolder, {staging, tar, drag, userFolder, link, gone}, false);
        QVERIFY(crashed > 0);
        QCOMPARE(::waitpid(crashed, nullptr, 0), crashed);

        const QStringList removed = QCoro::waitFor(temp_journal::sweep(journalFolder));
        QCOMPARE(QSet<QString>(removed.begin(), removed.end()), (QSet<QString>{staging, tar, drag}));
        QVERIFY(!QFileInfo::exists(staging));
        QVERIFY(!QFileInfo::exists(tar));
        QVERIFY(QFileInfo::exists(userFolder + QStringLiteral("/inside.bin")));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QDir(journalFolder).entryList({QStringLiteral("*.journal")}, QDir::Files), QStringList());
    }

    void aLiveProcessKeepsItsFolders()
    {
        QTemporaryDir dir;
        const QString journalFolder = dir.filePath(QStringLiteral("journal"));
        const QString staging = makeFolder(dir.filePath(QStringLiteral("dest/.tessalune-archive-Live01")));
        const pid_t alive = journalingProcess(journalFolder, {staging}, true);
        QVERIFY(alive > 0);

        QCOMPARE(QCoro::waitFor(temp_journal::sweep(journalFolder)), QStringList());
        QVERIFY(QFileInfo::exists(staging + QStringLiteral("/inside.bin")));

        ::kill(alive, SIGKILL);
        QCOMPARE(::waitpid(alive, nullptr, 0), alive);
        QCOMPARE(QCoro::waitFor(temp_journal::sweep(journalFolder)), QStringList{staging});
    }

    void recordingFollowsTheFoldersLife()
    {
        QTemporaryDir dir;
        const QString journalFolder = dir.filePath(QStringLiteral("journal"));
        temp_journal::open(journalFolder);
        const QString journalFile = QDir(journalFolder)
                                        .filePath(QString::number(QCoreApplication::applicationPid())
                                                  + QStringLiteral(".journal"));
        temp_journal::record(QStringLiteral("/x/.tessalune-archive-1"));
        temp_journal::record(QStringLiteral("/y/tessalune-tar-2"));
        temp_journal::forget(QStringLiteral("/x/.tessalune-archive-1"));
        QFile file(journalFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("/y/tessalune-tar-2\n"));
        file.close();
        // This process's own journal is never swept from under it.
        QCOMPARE(QCoro::waitFor(temp_journal::sweep(journalFolder)), QStringList());
        temp_journal::close();
        QVERIFY(!QFileInfo::exists(journalFile));
        temp_journal::record(QStringLiteral("/z/tessalune-tar-3")); // closed: nothing is kept
        QVERIFY(temp_journal::recorded().isEmpty());
    }

    // A run that makes no temporary folder leaves no trace: no lock file (which the system
    // writes through to the disk), no journal, not even the folder.
    void nothingIsWrittenUntilAFolderIsRecorded()
    {
        QTemporaryDir dir;
        const QString journalFolder = dir.filePath(QStringLiteral("journal"));
        temp_journal::open(journalFolder);
        QVERIFY(!QFileInfo::exists(journalFolder));
        temp_journal::forget(QStringLiteral("/x/.tessalune-archive-1"));
        QVERIFY(!QFileInfo::exists(journalFolder));
        temp_journal::record(QStringLiteral("/x/.tessalune-archive-1"));
        const QString stem = QDir(journalFolder).filePath(QString::number(QCoreApplication::applicationPid()));
        QVERIFY(QFileInfo::exists(stem + QStringLiteral(".lock")));
        QVERIFY(QFileInfo::exists(stem + QStringLiteral(".journal")));
        temp_journal::close();
        QVERIFY(!QFileInfo::exists(stem + QStringLiteral(".lock")));
    }

    // A process that ends while a folder it recorded is still there (work it gave up waiting
    // for) keeps its journal, with just that folder, and lets go of its lock: the journal is
    // never deleted while a folder it names exists, and the next start removes the folder.
    void theJournalOutlivesTheFoldersItNames()
    {
        QTemporaryDir dir;
        const QString journalFolder = dir.filePath(QStringLiteral("journal"));
        const QString left = makeFolder(dir.filePath(QStringLiteral("dest/.tessalune-archive-Left01")));
        const QString gone = dir.filePath(QStringLiteral("dest/.tessalune-archive-Gone01"));
        const pid_t child = ::fork();
        if (child == 0) {
            temp_journal::open(journalFolder);
            temp_journal::record(left);
            temp_journal::record(gone);
            temp_journal::close();
            ::_exit(0);
        }
        QVERIFY(child > 0);
        QCOMPARE(::waitpid(child, nullptr, 0), child);
        const QString journalFile = QDir(journalFolder).filePath(QString::number(child) + QStringLiteral(".journal"));
        QFile file(journalFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QFile::encodeName(left) + '\n');
        file.close();
        QVERIFY(!QFileInfo::exists(QDir(journalFolder).filePath(QString::number(child) + QStringLiteral(".lock"))));

        QCOMPARE(QCoro::waitFor(temp_journal::sweep(journalFolder)), QStringList{left});
        QVERIFY(!QFileInfo::exists(left));
        QVERIFY(!QFileInfo::exists(journalFile));
    }

    // The last resort of a process that ends with work left unfinished: what it recorded goes
    // at once, but only real folders that carry our prefix.
    void leftoversAreRemovedAtTheEndButOnlyOurs()
    {
        QTemporaryDir dir;
        const QString journalFolder = dir.filePath(QStringLiteral("journal"));
        const QString left = makeFolder(dir.filePath(QStringLiteral("dest/.tessalune-archive-Left02")));
        const QString userFolder = makeFolder(dir.filePath(QStringLiteral("dest/holiday photos")));
        temp_journal::open(journalFolder);
        temp_journal::record(left);
        temp_journal::record(userFolder);
        temp_journal::removeRecordedNow();
        QVERIFY(!QFileInfo::exists(left));
        QVERIFY(QFileInfo::exists(userFolder + QStringLiteral("/inside.bin")));
        QCOMPARE(temp_journal::recorded(), QStringList{userFolder});
        temp_journal::close();
    }
};

TESSALUNE_TEST_MAIN(TestTempJournal)
#include "test_temp_journal.moc"
