// The platform's moves that put a finished file in its place: a move that must not replace
// never does, a move that replaces does it in one step, and a copy never replaces.

#include "platform/file_moves.h"
#include "tests/support/test_environment.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <filesystem>

#include <sys/stat.h>

namespace fs = std::filesystem;
using platform::MoveOutcome;

namespace {

// Builds a path from the folder's encoded name, so the bytes are those the file system uses, and
// puts one more name behind it. Nothing is created or looked up.
fs::path pathIn(const QTemporaryDir &dir, const char *name)
{
    return fs::path(QFile::encodeName(dir.path()).toStdString()) / name;
}

// Creates the file or overwrites what it held. A check that fails in here marks the test as failed
// but returns from this helper only, so the calling test runs on to its own checks.
void write(const fs::path &path, const QByteArray &bytes)
{
    QFile file(QString::fromStdString(path.string()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened reads as "<missing>", so absence can stand in a data row as an
// ordinary expected value and stays distinct from an empty file.
QByteArray read(const fs::path &path)
{
    QFile file(QString::fromStdString(path.string()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// Lets the enum travel through QTest data columns and QFETCH, which store their values as
// QVariant.
Q_DECLARE_METATYPE(MoveOutcome)

class FileMovesTest : public QObject {
    Q_OBJECT

private slots:
    void movesAndCopiesReplaceOnlyWhenAsked_data()
    {
        QTest::addColumn<int>("operation"); // 0 move without replacing, 1 move replacing, 2 copy
        QTest::addColumn<bool>("targetTaken");
        QTest::addColumn<MoveOutcome>("outcome");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("source");
        QTest::newRow("move to a free name")
            << 0 << false << MoveOutcome::moved << QByteArray("new") << QByteArray("<missing>");
        // A refused move leaves both files as they were: the target keeps "user's" and the source
        // still holds "new".
        QTest::newRow("move to a taken name")
            << 0 << true << MoveOutcome::targetExists << QByteArray("user's") << QByteArray("new");
        QTest::newRow("replace a taken name")
            << 1 << true << MoveOutcome::moved << QByteArray("new") << QByteArray("<missing>");
        // Replacing does not require something to replace; at a free name it gives the same result
        // as a plain move.
        QTest::newRow("replace at a free name")
            << 1 << false << MoveOutcome::moved << QByteArray("new") << QByteArray("<missing>");
        // A copy that succeeds also reports moved, so the outcome alone does not tell whether the
        // source is gone. Here it must still be there.
        QTest::newRow("copy to a free name")
            << 2 << false << MoveOutcome::moved << QByteArray("new") << QByteArray("new");
        QTest::newRow("copy to a taken name")
            << 2 << true << MoveOutcome::targetExists << QByteArray("user's") << QByteArray("new");
    }
    void movesAndCopiesReplaceOnlyWhenAsked()
    {
        QFETCH(int, operation);
        QFETCH(bool, targetTaken);
        QFETCH(MoveOutcome, outcome);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, source);
        QTemporaryDir dir;
        const fs::path from = pathIn(dir, "staged");
        const fs::path to = pathIn(dir, "target");
        write(from, "new");
        if (targetTaken)
            write(to, "user's");
        // Fifty hours back is far from the time of the test run, so a target that was written
        // afresh without carrying the time over would show up in the last check.
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(50);
        fs::last_write_time(from, old);
        std::error_code error;
        // No row expects failed, so this starting value cannot pass for a result.
        MoveOutcome got = MoveOutcome::failed;
        if (operation == 0)
            got = platform::moveWithoutReplacing(from, to, error);
        else if (operation == 1)
            got = platform::moveReplacing(from, to, error);
        else
            got = platform::copyWithoutReplacing(from, to, error);
        QCOMPARE(got, outcome);
        // The error code is set for a taken name too, not just for system failures: it is empty
        // exactly when the outcome is moved.
        QCOMPARE(bool(error), outcome != MoveOutcome::moved);
        QCOMPARE(read(to), target);
        QCOMPARE(read(from), source);
        // In the refused rows the target is the earlier file with its own time, so there is
        // nothing to compare.
        if (outcome == MoveOutcome::moved)
            QCOMPARE(fs::last_write_time(to), old);
    }

    // A rename cannot cross to another file system; the caller is told so and copies instead.
    void anotherVolumeIsReportedNotCrossed()
    {
        QTemporaryDir here;
        const QString shared = QStringLiteral("/dev/shm");
        if (!QFileInfo(shared).isDir() || fs::status(shared.toStdString()).type() != fs::file_type::directory)
            QSKIP("no second file system at /dev/shm");
        QTemporaryDir there(shared + QStringLiteral("/tessalune-moves-XXXXXX"));
        QVERIFY(there.isValid());
        // The device numbers decide whether two folders share a file system; their paths cannot,
        // since /dev/shm may be an ordinary folder. On one device a rename would succeed and the
        // checks below would not apply.
        struct stat a {};
        struct stat b {};
        QCOMPARE(::stat(QFile::encodeName(here.path()).constData(), &a), 0);
        QCOMPARE(::stat(QFile::encodeName(there.path()).constData(), &b), 0);
        if (a.st_dev == b.st_dev)
            QSKIP("/dev/shm is on the same file system as the temporary folder");
        const fs::path from = pathIn(here, "staged");
        write(from, "new");
        std::error_code error;
        QCOMPARE(platform::moveWithoutReplacing(from, pathIn(there, "target"), error), MoveOutcome::otherVolume);
        QCOMPARE(platform::moveReplacing(from, pathIn(there, "target"), error), MoveOutcome::otherVolume);
        // Both refused moves must leave the source whole, because the copy that follows reads it.
        QCOMPARE(read(from), QByteArray("new"));
        QCOMPARE(platform::copyWithoutReplacing(from, pathIn(there, "target"), error), MoveOutcome::moved);
        QCOMPARE(read(pathIn(there, "target")), QByteArray("new"));
    }

    void linksAreSeenWithoutFollowingThem()
    {
        QTemporaryDir dir;
        write(pathIn(dir, "file"), "x");
        fs::create_symlink(pathIn(dir, "file"), pathIn(dir, "link"));
        // The target of this link is never created. Asking about the target would find nothing, so
        // a true answer proves that the link itself was looked at.
        fs::create_symlink(pathIn(dir, "nowhere"), pathIn(dir, "dangling"));
        QVERIFY(platform::isLinkOrReparsePoint(pathIn(dir, "link")));
        QVERIFY(platform::isLinkOrReparsePoint(pathIn(dir, "dangling")));
        QVERIFY(!platform::isLinkOrReparsePoint(pathIn(dir, "file")));
        // A path that does not exist counts as no link, so callers get a plain false for it.
        QVERIFY(!platform::isLinkOrReparsePoint(pathIn(dir, "missing")));
    }
};

TESSALUNE_TEST_MAIN(FileMovesTest)
#include "test_file_moves.moc"
