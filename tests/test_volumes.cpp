// Finding the first part of a volume set, and the base name of an archive.

#include "engine/rules/volume_names.h"
#include "engine/volumes.h"
#include "engine/archive_core.h"
#include "tests/support/task_outcome.h"
#include "tests/support/test_environment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace tessalune;

namespace {

// Creates a one-byte file, or truncates one that is already there. The byte is no archive data, so
// the rows that expect success also show that a set is resolved without valid archive content. The
// file is flushed and closed when the local QFile goes out of scope, before the resolver looks at
// the folder.
void touch(const QString &directory, const QString &name)
{
    QFile file(directory + QLatin1Char('/') + name);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(name));
    file.write("x");
}

} // namespace

// Checks how a chosen archive file leads to the first part of its set, and how a path is cut down
// to a base name. The resolving tests fill a temporary folder of their own, run the resolver to
// its end through settle and compare either the returned path or the exact failure text. The stem
// test passes plain strings and creates no files. Tests share no files; the one process-wide state
// touched is the working directory, which the relative path test puts back.
class VolumeSetTest : public QObject {
    Q_OBJECT

private slots:
    // Each row: the files present, the one chosen, and either the file that must come back
    // or the exact failure.
    void resolvesFirstVolumeOrNamesTheMissingOne_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("expectedFile");
        QTest::addColumn<QString>("expectedFailure");

        // The complete set serves the first row only; the rows after it list their own files, so
        // that each gap is visible beside its expected message.
        const QStringList backup{"Backup.7z.001", "Backup.7z.002", "Backup.7z.003", "Backup.7z.004"};
        QTest::newRow("7z from a middle part") << backup << "Backup.7z.003"
                                               << "Backup.7z.001"
                                               << "";
        // The chosen part and the first part both exist, yet the call fails: 001 is followed by
        // 003, so 002 is named. Finding the first part is not enough, the numbering must be
        // unbroken.
        QTest::newRow("7z gap") << QStringList{"Backup.7z.001", "Backup.7z.003"} << "Backup.7z.003"
                                << ""
                                << "Missing volume: Backup.7z.002";
        QTest::newRow("7z first part missing") << QStringList{"Backup.7z.002"} << "Backup.7z.002"
                                               << ""
                                               << "Missing volume: Backup.7z.001";
        // The name in the message takes over the digit count of the set: after 0001 the missing
        // part is written 0002, not 002.
        QTest::newRow("7z four-digit numbering") << QStringList{"Big.7z.0001", "Big.7z.0003"} << "Big.7z.0003"
                                                 << ""
                                                 << "Missing volume: Big.7z.0002";
        QTest::newRow("zip numbered") << QStringList{"a.zip.001", "a.zip.002"} << "a.zip.002"
                                      << "a.zip.001"
                                      << "";
        // Both spellings belong to one set, and the result is the name as it stands on disk, in
        // lower case, not one built from the upper-case chosen name.
        QTest::newRow("numbering ignores case") << QStringList{"backup.7z.001", "BACKUP.7Z.002"} << "BACKUP.7Z.002"
                                                << "backup.7z.001"
                                                << "";
        // Other.7z.002 has another base name and Backup.7z.001.txt has text after the number.
        // Neither joins the set, which is then just 001 and 002 without a gap.
        QTest::newRow("other sets are not siblings")
            << QStringList{"Backup.7z.001", "Other.7z.002", "Backup.7z.001.txt", "Backup.7z.002"} << "Backup.7z.002"
            << "Backup.7z.001"
            << "";

        QTest::newRow("rar parts") << QStringList{"Set.part1.rar", "Set.part2.rar"} << "Set.part2.rar"
                                   << "Set.part1.rar"
                                   << "";
        // Parts 1 and 2 are both absent and the lower one is reported. Its number is padded to the
        // two digits of the chosen part03, which gives part01.
        QTest::newRow("rar part padded to chosen width") << QStringList{"Set.part03.rar"} << "Set.part03.rar"
                                                         << ""
                                                         << "Missing volume: Set.part01.rar";
        // The chosen part is already the first one, but the whole set is still checked: part4
        // shows that part3 must have existed.
        QTest::newRow("rar part gap") << QStringList{"Set.part1.rar", "Set.part2.rar", "Set.part4.rar"}
                                      << "Set.part1.rar"
                                      << ""
                                      << "Missing volume: Set.part3.rar";
        // With no first part on disk to copy the spelling from, the message borrows the upper-case
        // PART and RAR of the chosen name.
        QTest::newRow("rar part suffix spelled as chosen") << QStringList{"Set.PART2.RAR"} << "Set.PART2.RAR"
                                                           << ""
                                                           << "Missing volume: Set.PART1.RAR";

        // In this older naming the head is the .rar file and the continuations count from r00, so
        // choosing r00 must lead back to Old.rar.
        QTest::newRow("old rar from continuation") << QStringList{"Old.rar", "Old.r00", "Old.r01"} << "Old.r00"
                                                   << "Old.rar"
                                                   << "";
        QTest::newRow("old rar head keeps its own case") << QStringList{"Old.RAR", "Old.r00"} << "Old.r00"
                                                         << "Old.RAR"
                                                         << "";
        QTest::newRow("old rar gap") << QStringList{"Old.rar", "Old.r00", "Old.r02"} << "Old.rar"
                                     << ""
                                     << "Missing volume: Old.r01";
        // Continuations start at 00, not 01, so a lone r01 beside the head means that r00 is
        // missing.
        QTest::newRow("old rar first continuation missing") << QStringList{"Old.rar", "Old.r01"} << "Old.rar"
                                                            << ""
                                                            << "Missing volume: Old.r00";
        // The two digits run out at r99 and the letter moves on, so s00 follows r99. The row
        // creates r00 to r99 and s01, which leaves s00 as the only gap.
        QTest::newRow("old rar across letters") <<
            [] {
                QStringList names{"Long.rar"};
                for (int i = 0; i < 100; ++i)
                    names << QStringLiteral("Long.r%1").arg(i, 2, 10, QLatin1Char('0'));
                names << "Long.s01";
                return names;
            }() << "Long.s01"
                                                << ""
                                                << "Missing volume: Long.s00";
        // Parts r01 to r04 are missing as well, but the absent head is reported first.
        QTest::newRow("old rar head missing before gaps") << QStringList{"Old.r00", "Old.r05"} << "Old.r05"
                                                          << ""
                                                          << "Missing volume: Old.rar";
        QTest::newRow("single rar") << QStringList{"Single.rar"} << "Single.rar"
                                    << "Single.rar"
                                    << "";
        // The letter after r and s counts too: t01 is taken for a continuation by its name alone,
        // so the head looked for is notes.rar.
        QTest::newRow("notes.t01 is a rar continuation") << QStringList{"notes.t01"} << "notes.t01"
                                                         << ""
                                                         << "Missing volume: notes.rar";

        QTest::newRow("plain zip") << QStringList{"Photos.zip"} << "Photos.zip"
                                   << "Photos.zip"
                                   << "";
        // The .zip file is the head of a split zip, so it is the answer even though z01 carries
        // the lowest number.
        QTest::newRow("split zip from continuation")
            << QStringList{"Photos.z01", "Photos.z02", "Photos.zip"} << "Photos.z02"
            << "Photos.zip"
            << "";
        QTest::newRow("split zip head missing") << QStringList{"Photos.z01"} << "Photos.z01"
                                                << ""
                                                << "Missing volume: Photos.zip";
        // Split zip numbering starts at 1, unlike the r00 of the old rar naming, so z02 without
        // z01 is a gap although the head is present.
        QTest::newRow("split zip gap before head test") << QStringList{"Photos.zip", "Photos.z02"} << "Photos.zip"
                                                        << ""
                                                        << "Missing volume: Photos.z01";
        // Two digits grow to three here instead of moving to another letter: z01 to z99 exist, the
        // next name is z100, and z101 reveals that it is missing.
        QTest::newRow("split zip gap in three digits") <<
            [] {
                QStringList names{"Many.zip"};
                for (int i = 1; i < 100; ++i)
                    names << QStringLiteral("Many.z%1").arg(i, 2, 10, QLatin1Char('0'));
                names << "Many.z101";
                return names;
            }() << "Many.zip"
                                                       << ""
                                                       << "Missing volume: Many.z100";
        QTest::newRow("split zip head found without regard to case")
            << QStringList{"Photos.z01", "PHOTOS.ZIP"} << "Photos.z01"
            << "PHOTOS.ZIP"
            << "";

        // A plain .7z name has no part number, so the file stands for itself and the numbered file
        // beside it is ignored.
        QTest::newRow("7z without numbering") << QStringList{"data.7z", "data.7z.001"} << "data.7z"
                                              << "data.7z"
                                              << "";
        QTest::newRow("tar stream") << QStringList{"x.tar.gz"} << "x.tar.gz"
                                    << "x.tar.gz"
                                    << "";
        // The chosen part is harmless; its sibling has a number above 18446744073709551615, the
        // largest unsigned 64-bit value. The failure must speak of the number, not of a missing
        // part 002.
        QTest::newRow("number beyond 64 bits")
            << QStringList{"Huge.7z.001", "Huge.7z.99999999999999999999"} << "Huge.7z.001"
            << ""
            << "Archive volume number is too large.";
        QTest::newRow("split zip number beyond 64 bits")
            << QStringList{"Huge.zip", "Huge.z99999999999999999999"} << "Huge.zip"
            << ""
            << "Archive volume number is too large.";
        // The limit applies to the value and not to the count of digits: these long names mean
        // just 1 and 2, and the first comes back with its zeros intact.
        QTest::newRow("leading zeros are not too large")
            << QStringList{"Zero.7z.00000000000000000000001", "Zero.7z.00000000000000000000002"}
            << "Zero.7z.00000000000000000000002"
            << "Zero.7z.00000000000000000000001"
            << "";
    }
    void resolvesFirstVolumeOrNamesTheMissingOne()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, chosen);
        QFETCH(QString, expectedFile);
        QFETCH(QString, expectedFailure);
        QTemporaryDir dir;
        for (const QString &name : present)
            touch(dir.path(), name);
        ArchiveCore core;
        const auto outcome = testsupport::settle(volumes::_resolveFirstVolume(dir.filePath(chosen)));
        // An empty expectedFailure selects the success branch, so a row that expects a failure
        // must give its text. The message prints whichever of failure or error the outcome holds.
        if (expectedFailure.isEmpty()) {
            QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
            QCOMPARE(*outcome.value, dir.filePath(expectedFile));
        } else {
            QVERIFY(!outcome.completed());
            // An outcome that ended with an error instead of a failure turns into an empty string
            // here and does not match, so the two kinds cannot be confused.
            QCOMPARE(outcome.failure.value_or(QString()), expectedFailure);
        }
    }

    // A chosen file that is absent itself gets its own message, different from the one for a
    // missing part of a set.
    void missingFileFails()
    {
        QTemporaryDir dir;
        ArchiveCore core;
        const auto outcome = testsupport::settle(
            volumes::_resolveFirstVolume(dir.filePath(QStringLiteral("nothing.zip"))));
        QCOMPARE(outcome.failure.value_or(QString()), QStringLiteral("Archive file does not exist."));
    }

    void relativePathComesBackAbsolute()
    {
        QTemporaryDir dir;
        touch(dir.path(), QStringLiteral("data.7z"));
        touch(dir.path(), QStringLiteral("Set.part1.rar"));
        touch(dir.path(), QStringLiteral("Set.part2.rar"));
        // The resolver needs the temporary folder as working directory for both calls. It is
        // restored before the comparisons, because a failing QCOMPARE returns at once and would
        // leave later tests in a folder that is about to be deleted.
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        ArchiveCore core;
        // Covers both routes: a single file that is its own answer, and a part that leads to
        // another file. Both must come back as full paths.
        const auto single = testsupport::settle(volumes::_resolveFirstVolume(QStringLiteral("data.7z")));
        const auto set = testsupport::settle(volumes::_resolveFirstVolume(QStringLiteral("Set.part2.rar")));
        QDir::setCurrent(previous);
        QCOMPARE(single.value.value_or(QString()), dir.filePath(QStringLiteral("data.7z")));
        QCOMPARE(set.value.value_or(QString()), dir.filePath(QStringLiteral("Set.part1.rar")));
    }

    // Links are neither followed nor listed, and folders do not count as volumes.
    void onlyRegularFilesCountAsVolumes()
    {
        QTemporaryDir dir;
        touch(dir.path(), QStringLiteral("Set.part2.rar"));
        // The folder bears exactly the name of the missing first part, so a check for mere
        // existence would accept it.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Set.part1.rar")));
        ArchiveCore core;
        auto outcome = testsupport::settle(volumes::_resolveFirstVolume(dir.filePath(QStringLiteral("Set.part2.rar"))));
        QCOMPARE(outcome.failure.value_or(QString()), QStringLiteral("Missing volume: Set.part1.rar"));

        // The link target is a real file in a second folder, so the link is not dangling and
        // following it would find a regular file. The failure therefore shows that the link itself
        // is refused.
        QTemporaryDir elsewhere;
        touch(elsewhere.path(), QStringLiteral("real.bin"));
        // The folder has to go first, since symlink fails when the name is already taken.
        QVERIFY(QDir(dir.path()).rmdir(QStringLiteral("Set.part1.rar")));
        QVERIFY(::symlink(QFile::encodeName(elsewhere.filePath(QStringLiteral("real.bin"))).constData(),
                          QFile::encodeName(dir.filePath(QStringLiteral("Set.part1.rar"))).constData())
                == 0);
        outcome = testsupport::settle(volumes::_resolveFirstVolume(dir.filePath(QStringLiteral("Set.part2.rar"))));
        QCOMPARE(outcome.failure.value_or(QString()), QStringLiteral("Missing volume: Set.part1.rar"));
    }

    // The chosen part must lie above 2, because the test later deletes part 2 and expects the
    // chosen file to be still there.
    void resolvesFixtureRarSetsFromAMiddlePart_data()
    {
        QTest::addColumn<QString>("setPrefix");
        QTest::addColumn<int>("parts");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("chosen");
        QTest::newRow("one-digit parts") << "rar_multivolume_multiple_files.part" << 6 << 1 << 3;
        QTest::newRow("two-digit parts") << "read_format_rar5_multiarchive.part" << 8 << 2 << 4;
    }
    void resolvesFixtureRarSetsFromAMiddlePart()
    {
        QFETCH(QString, setPrefix);
        QFETCH(int, parts);
        QFETCH(int, width);
        QFETCH(int, chosen);
        const QString fixtures = testsupport::fixturesDirectory();
        if (fixtures.isEmpty())
            QSKIP("third-party fixtures folder is absent");
        // Builds a part name with zeros up to the width of the row: number 4 with width 2 ends in
        // part04.rar, number 3 with width 1 in part3.rar.
        const auto nameOf = [&](int number) {
            return setPrefix + QStringLiteral("%1").arg(number, width, 10, QLatin1Char('0')) + QStringLiteral(".rar");
        };
        QTemporaryDir dir;
        // The parts are copied because one of them is deleted below; the fixtures folder itself
        // stays unchanged.
        for (int number = 1; number <= parts; ++number)
            QVERIFY(QFile::copy(fixtures + QLatin1Char('/') + nameOf(number), dir.filePath(nameOf(number))));
        ArchiveCore core;
        auto outcome = testsupport::settle(volumes::_resolveFirstVolume(dir.filePath(nameOf(chosen))));
        QCOMPARE(outcome.value.value_or(QString()), dir.filePath(nameOf(1)));

        // The same choice is resolved again with a hole between the first part and the chosen one,
        // so the answer must change from a path to the name of part 2.
        QVERIFY(QFile::remove(dir.filePath(nameOf(2))));
        outcome = testsupport::settle(volumes::_resolveFirstVolume(dir.filePath(nameOf(chosen))));
        QCOMPARE(outcome.failure.value_or(QString()), QStringLiteral("Missing volume: ") + nameOf(2));
    }

    void archiveStem_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("stem");
        QTest::newRow("rar part") << "/x/Set.part1.rar"
                                  << "Set";
        QTest::newRow("rar part upper case") << "Set.PART12.RAR"
                                             << "Set";
        QTest::newRow("numbered 7z") << "/x/Backup.7z.001"
                                     << "Backup";
        QTest::newRow("tar.gz keeps case of the rest") << "Docs.TAR.GZ"
                                                       << "Docs";
        // Every format's ending goes, not only the endings 7-Zip writes.
        QTest::newRow("tgz") << "data.tgz"
                             << "data";
        // Only the known ending is cut; the dot inside the version number stays.
        QTest::newRow("jar") << "/x/app-1.2.jar"
                             << "app-1.2";
        QTest::newRow("wheel") << "pkg-1.0-py3-none-any.whl"
                               << "pkg-1.0-py3-none-any";
        QTest::newRow("docx") << "Report.DOCX"
                              << "Report";
        QTest::newRow("odt") << "letter.odt"
                             << "letter";
        QTest::newRow("cab") << "driver.cab"
                             << "driver";
        QTest::newRow("deb") << "hello_2.10-3_amd64.deb"
                             << "hello_2.10-3_amd64";
        QTest::newRow("tbz2") << "src.tbz2"
                              << "src";
        // The longer ending has to win: cutting .lzma alone would leave src.tar.
        QTest::newRow("tar.lzma before lzma") << "src.tar.lzma"
                                              << "src";
        QTest::newRow("unknown ending stays") << "pack.bin"
                                              << "pack.bin";
        // Nothing is left once the ending is cut, so the fixed name Archive stands in and the stem
        // is not empty.
        QTest::newRow("only an ending") << "/x/.zip"
                                        << "Archive";
        QTest::newRow("only a rar part ending") << ".part1.rar"
                                                << "Archive";
        QTest::newRow("tar.zst") << "a.b.tar.zst"
                                 << "a.b";
        QTest::newRow("plain 7z") << "x.7z"
                                  << "x";
        QTest::newRow("gz") << "log.gz"
                            << "log";
        QTest::newRow("no ending") << "/x/README"
                                   << "README";
        // Only the last path component counts; the .zip of the folder neither is cut nor shows up
        // in the stem.
        QTest::newRow("folder in path has an ending") << "/x.zip/inner"
                                                      << "inner";
        QTest::newRow("empty") << ""
                               << "Archive";
    }
    void archiveStem()
    {
        QFETCH(QString, path);
        QFETCH(QString, stem);
        QCOMPARE(volumes::_archiveStem(path), stem);
    }
};

TESSALUNE_TEST_MAIN(VolumeSetTest)
#include "test_volumes.moc"
