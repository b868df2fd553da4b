// RAR where the bundled 7-Zip has no RAR codec: listed, tested and extracted through libarchive.
// The third-party fixtures are held against what bsdtar (the same library's own tool) shows and
// writes; RAR 5 archives made by tests/support/rar_builder.py cover what the fixtures do not.

#include "engine/rules/risks.h"
#include "engine/archive_core.h"
#include "engine/programs/seven_zip.h"
#include "engine/support/test_hooks.h"
#include "tests/support/archive_builder.h"
#include "tests/support/chosen_paths.h"
#include "tests/support/engines.h"
#include "tests/support/task_outcome.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace tessalune;
using namespace testsupport;

Q_DECLARE_METATYPE(ConflictPolicy)

namespace {

using Kind = ArchiveFailure::Kind;

const QString kEncrypted = QStringLiteral("Encrypted RAR archives cannot be opened by this build.");

QStringList paths(const ArchiveScan &scan)
{
    QStringList result;
    for (const ArchiveEntry &entry : scan.entries)
        result << entry.path;
    return result;
}

// The files of a fixture's set (all files that share the name up to its first dot), copied
// into `folder`.
void copyFixtureSet(const QString &folder, const QString &name)
{
    const QString stem = name.section(QLatin1Char('.'), 0, 0);
    const QDir source(fixturesDirectory());
    for (const QString &file : source.entryList({stem + QStringLiteral(".*")}, QDir::Files)) {
        const QString target = folder + QLatin1Char('/') + file;
        QFile::copy(source.filePath(file), target);
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    }
}

// The volumes of a copied set in order, concatenated: bsdtar reads a set from one stream.
QByteArray wholeSet(const QString &folder, const QString &name)
{
    const QString stem = name.section(QLatin1Char('.'), 0, 0);
    QByteArray bytes;
    for (const QString &file : QDir(folder).entryList({stem + QStringLiteral(".*")}, QDir::Files, QDir::Name))
        bytes += readAll(folder + QLatin1Char('/') + file);
    return bytes;
}

// The names bsdtar lists for the set, folders without their trailing "/".
QStringList bsdtarNames(const QByteArray &set)
{
    QByteArray output;
    runProgram(bsdtarProgram(), {QStringLiteral("-tf"), QStringLiteral("-")}, QString(), set, &output);
    QStringList names;
    for (QString line : QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.endsWith(QLatin1Char('/')))
            line.chop(1);
        names << line;
    }
    return names;
}

} // namespace

class RarTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;
    ArchiveCore m_core;
    int m_counter = 0;

    QString freshFolder()
    {
        const QString folder = m_root.filePath(QStringLiteral("case%1").arg(++m_counter));
        QDir().mkpath(folder);
        return folder;
    }

    static void needFixtures()
    {
        if (fixturesDirectory().isEmpty())
            QSKIP("third-party fixtures are not present next to the project");
    }

    TaskOutcome<QStringList> extract(const QString &archive, const QString &destination, const ArchiveScan &scan,
                                     ChosenPaths selection = {}, ConflictPolicy policy = ConflictPolicy::keepBoth,
                                     ProgressCallback progress = {})
    {
        if (!progress)
            progress = [](double) {};
        return settle(m_core.extract({.archivePath = archive,
                                      .destinationRoot = destination,
                                      .scan = scan,
                                      .selection = selection.paths,
                                      .policy = policy,
                                      .onProgress = progress}));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // bsdtar, run here for reference, writes names in the locale's character set.
        qputenv("LC_ALL", "C.UTF-8");
        QVERIFY2(QFileInfo(sevenZipProgram()).exists(), "7zz must sit beside the test executable");
    }

    // Which engine reads RAR follows what the bundled console says it reads.
    void consoleDescriptionDecidesTheRoute()
    {
        QByteArray information;
        QCOMPARE(runProgram(sevenZipProgram(), {QStringLiteral("i")}, QString(), QByteArray(), &information), 0);
        // Debian's console: no RAR among its formats, though "rar" appears elsewhere.
        QVERIFY(!seven_zip::readsRar(QString::fromUtf8(information)));
        const QString withRar =
            QString::fromUtf8(information)
                .replace(
                    QStringLiteral("Formats:\n"),
                    QStringLiteral("Formats:\n    ...F..........c.a.m+..  Rar      rar r00       R a r ! 1A 07 00\n"));
        QVERIFY(seven_zip::readsRar(withRar));
        QVERIFY(!seven_zip::readsRar(QStringLiteral("Codecs:\n ED  40305 Rar5\n")));
    }

    void forcedRouteIsTaken()
    {
        needFixtures();
        const QString folder = freshFolder();
        copyFixtureSet(folder, QStringLiteral("read_format_rar.rar"));
        const QString archive = folder + QStringLiteral("/read_format_rar.rar");
        const auto restore = qScopeGuard([] { test_hooks::sevenZipReadsRar = nullptr; });

        // Kept with 7-Zip, which cannot open it here.
        test_hooks::sevenZipReadsRar = [] { return true; };
        const TaskOutcome<ArchiveScan> bySevenZip = settle(m_core.inspect(archive, QStringLiteral("auto")));
        QVERIFY(bySevenZip.failure);
        QVERIFY2(bySevenZip.failure->contains(QLatin1String("Cannot open the file as archive")),
                 qPrintable(*bySevenZip.failure));

        test_hooks::sevenZipReadsRar = [] { return false; };
        const TaskOutcome<ArchiveScan> byLibrary = settle(m_core.inspect(archive, QStringLiteral("auto")));
        QVERIFY(byLibrary.completed());
        QCOMPARE(byLibrary.value->entries.size(), 5);
    }

    // Listed with the names bsdtar shows, in its order, sets opened from a middle volume; links
    // carry the link risk, encrypted entries their flag.
    void fixturesListAsBsdtarShows_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("linkRisk");
        QTest::addColumn<QStringList>("encrypted");
        QTest::newRow("RAR 4 with a link and folders") << "read_format_rar.rar" << true << QStringList{};
        QTest::newRow("RAR 5 with file and folder links") << "read_format_rar5_symlink.rar" << true << QStringList{};
        QTest::newRow("RAR 4 set from part 3 of 6")
            << "rar_multivolume_multiple_files.part3.rar" << false << QStringList{};
        QTest::newRow("RAR 5 set from part 04 of 08")
            << "read_format_rar5_multiarchive.part04.rar" << false << QStringList{};
        QTest::newRow("RAR 4 with encrypted data")
            << "read_format_rar4_encrypted.rar" << false << QStringList{"b.txt", "d.txt"};
    }
    void fixturesListAsBsdtarShows()
    {
        QFETCH(QString, name);
        QFETCH(bool, linkRisk);
        QFETCH(QStringList, encrypted);
        needFixtures();
        const QString folder = freshFolder();
        copyFixtureSet(folder, name);

        const TaskOutcome<ArchiveScan> outcome = settle(
            m_core.inspect(folder + QLatin1Char('/') + name, QStringLiteral("auto")));
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        const ArchiveScan &scan = *outcome.value;
        QCOMPARE(paths(scan), bsdtarNames(wholeSet(folder, name)));
        QCOMPARE(scan.risks.contains(ArchiveRisk::link), linkRisk);
        QCOMPARE(scan.unsafe(), linkRisk);
        QStringList flagged;
        for (const ArchiveEntry &entry : scan.entries) {
            if (entry.encrypted)
                flagged << entry.path;
            // Links are links to the risk scan; folders are folders; files have sizes and times.
            QCOMPARE(risks::_isLink(entry.attributes()), entry.attributes().startsWith(QLatin1Char('l')));
            if (entry.attributes().startsWith(QLatin1Char('d')))
                QVERIFY(entry.isFolder);
            if (entry.attributes().startsWith(QLatin1Char('-')))
                QVERIFY(entry.size > 0);
            QVERIFY(entry.hasModified());
        }
        QCOMPARE(flagged, encrypted);
        QVERIFY(!m_core.isRunning());
    }

    void fixturesTestClean_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("RAR 4") << "read_format_rar.rar";
        QTest::newRow("RAR 5 links") << "read_format_rar5_symlink.rar";
        QTest::newRow("RAR 4 set from part 5") << "rar_multivolume_multiple_files.part5.rar";
        QTest::newRow("RAR 5 set from part 02") << "read_format_rar5_multiarchive.part02.rar";
    }
    void fixturesTestClean()
    {
        QFETCH(QString, name);
        needFixtures();
        const QString folder = freshFolder();
        copyFixtureSet(folder, name);
        const TaskOutcome<QString> outcome = settle(m_core.test(folder + QLatin1Char('/') + name, std::nullopt));
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
    }

    // The same bytes as bsdtar writes: whole sets (no links), and single files of archives whose
    // links make them unsafe as a whole.
    void fixturesExtractAsBsdtarWrites_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("selection");    // empty: the whole archive
        QTest::addColumn<QString>("outputFolder"); // below the destination; empty: itself
        QTest::newRow("RAR 4 set, two top-level files") << "rar_multivolume_multiple_files.part4.rar"
                                                        << ""
                                                        << "rar_multivolume_multiple_files";
        QTest::newRow("RAR 5 set") << "read_format_rar5_multiarchive.part07.rar"
                                   << ""
                                   << "";
        QTest::newRow("RAR 4 file in a folder") << "read_format_rar.rar"
                                                << "testdir/test.txt"
                                                << "";
        QTest::newRow("RAR 4 file beside a link") << "read_format_rar.rar"
                                                  << "test.txt"
                                                  << "";
        QTest::newRow("RAR 5 link target") << "read_format_rar5_symlink.rar"
                                           << "file.txt"
                                           << "";
        QTest::newRow("plain file of an encrypted RAR") << "read_format_rar4_encrypted.rar"
                                                        << "c.txt"
                                                        << "";
    }
    void fixturesExtractAsBsdtarWrites()
    {
        QFETCH(QString, name);
        QFETCH(QString, selection);
        QFETCH(QString, outputFolder);
        needFixtures();
        const QString folder = freshFolder();
        copyFixtureSet(folder, name);
        const QString reference = folder + QStringLiteral("/bsdtar");
        QDir().mkpath(reference);
        QStringList bsdtarArguments{QStringLiteral("-xf"), QStringLiteral("-"), QStringLiteral("-C"), reference};
        if (!selection.isEmpty())
            bsdtarArguments << selection;
        QCOMPARE(runProgram(bsdtarProgram(), bsdtarArguments, QString(), wholeSet(folder, name)), 0);

        const QString archive = folder + QLatin1Char('/') + name;
        const TaskOutcome<ArchiveScan> scan = settle(m_core.inspect(archive, QStringLiteral("auto")));
        QVERIFY(scan.completed());
        const QString destination = folder + QStringLiteral("/dest");
        const QStringList chosen = selection.isEmpty() ? QStringList() : QStringList{selection};
        const TaskOutcome<QStringList> outcome = extract(archive, destination, *scan.value, chosen);
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));

        const QString output = outputFolder.isEmpty() ? destination : destination + QLatin1Char('/') + outputFolder;
        QStringList expectedFiles;
        for (const QString &path : treeOf(reference)) {
            if (QFileInfo(reference + QLatin1Char('/') + path).isFile())
                expectedFiles << output + QLatin1Char('/') + path;
        }
        QStringList written = *outcome.value;
        written.sort();
        expectedFiles.sort();
        QCOMPARE(written, expectedFiles);
        for (const QString &path : treeOf(reference)) {
            const QFileInfo made(output + QLatin1Char('/') + path);
            if (QFileInfo(reference + QLatin1Char('/') + path).isFile()) {
                QCOMPARE(readAll(made.filePath()), readAll(reference + QLatin1Char('/') + path));
                QCOMPARE(made.lastModified(), QFileInfo(reference + QLatin1Char('/') + path).lastModified());
            }
        }
        QCOMPARE(leftovers(destination, QStringLiteral(".tessalune-archive-")), QStringList());
    }

    // Names readable, data encrypted: listed (above), but neither extracted nor tested.
    void encryptedDataIsRefusedWithItsOwnFailure()
    {
        needFixtures();
        const QString folder = freshFolder();
        copyFixtureSet(folder, QStringLiteral("read_format_rar4_encrypted.rar"));
        const QString archive = folder + QStringLiteral("/read_format_rar4_encrypted.rar");
        const TaskOutcome<ArchiveScan> scan = settle(m_core.inspect(archive, QStringLiteral("auto")));
        QVERIFY(scan.completed());

        const QString destination = folder + QStringLiteral("/dest");
        for (const QStringList &selection : {QStringList(), QStringList{QStringLiteral("b.txt")}}) {
            const TaskOutcome<QStringList> outcome = extract(archive, destination, *scan.value, selection);
            QCOMPARE(outcome.failure, std::optional<QString>(kEncrypted));
            QCOMPARE(outcome.failureKind, std::optional<Kind>(Kind::encryptedRar));
            QCOMPARE(treeOf(destination), QStringList());
        }
        const TaskOutcome<QString> tested = settle(m_core.test(archive, std::nullopt));
        QCOMPARE(tested.failure, std::optional<QString>(kEncrypted));
        QCOMPARE(tested.failureKind, std::optional<Kind>(Kind::encryptedRar));
    }

    // Encrypted headers hide the names too: the archive fails as it opens. The first bytes
    // are what the formats' own layouts put there (RAR 4: main header with its "headers
    // encrypted" flag 0x0080; RAR 5: an archive encryption header, type 4, before anything).
    void encryptedHeadersFailAtOpen_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray rar4Main = QByteArray::fromHex("0000"
                                                        "73"
                                                        "8000"
                                                        "0d00"
                                                        "000000000000");
        QTest::newRow("RAR 4") << QByteArray("Rar!\x1a\x07\x00", 7) + rar4Main + QByteArray(64, '\x5a');
        // CRC32, size 21, type 4, flags 0, version 0, flags 0, KDF count 15, salt.
        const QByteArray rar5Encryption = QByteArray::fromHex("00000000"
                                                              "15"
                                                              "04"
                                                              "00"
                                                              "00"
                                                              "00"
                                                              "0f")
                                          + QByteArray(16, '\x33');
        QTest::newRow("RAR 5") << QByteArray("Rar!\x1a\x07\x01\x00", 8) + rar5Encryption + QByteArray(64, '\x5a');
    }
    void encryptedHeadersFailAtOpen()
    {
        QFETCH(QByteArray, bytes);
        const QString archive = freshFolder() + QStringLiteral("/hidden.rar");
        QVERIFY(writeFile(archive, bytes));
        const TaskOutcome<ArchiveScan> listed = settle(m_core.inspect(archive, QStringLiteral("auto")));
        QCOMPARE(listed.failure, std::optional<QString>(kEncrypted));
        QCOMPARE(listed.failureKind, std::optional<Kind>(Kind::encryptedRar));
        const TaskOutcome<QString> tested = settle(m_core.test(archive, std::nullopt));
        QCOMPARE(tested.failureKind, std::optional<Kind>(Kind::encryptedRar));
    }

    // Volumes are read in order from whichever one is opened; a gap is named, in both schemes.
    void volumeSchemes_data()
    {
        QTest::addColumn<QStringList>("names"); // the fixture's six parts renamed to these
        QTest::addColumn<int>("left");          // index of a part not copied; -1: none
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("failure"); // empty: lists both files
        const QStringList numbered{"set.part1.rar", "set.part2.rar", "set.part3.rar",
                                   "set.part4.rar", "set.part5.rar", "set.part6.rar"};
        const QStringList oldStyle{"old.rar", "old.r00", "old.r01", "old.r02", "old.r03", "old.r04"};
        QTest::newRow("numbered, from the last") << numbered << -1 << "set.part6.rar"
                                                 << "";
        QTest::newRow("old style, from a continuation") << oldStyle << -1 << "old.r02"
                                                        << "";
        QTest::newRow("old style, from the head") << oldStyle << -1 << "old.rar"
                                                  << "";
        QTest::newRow("numbered, a part missing") << numbered << 3 << "set.part5.rar"
                                                  << "Missing volume: set.part4.rar";
        QTest::newRow("old style, a part missing") << oldStyle << 2 << "old.r03"
                                                   << "Missing volume: old.r01";
    }
    void volumeSchemes()
    {
        QFETCH(QStringList, names);
        QFETCH(int, left);
        QFETCH(QString, opened);
        QFETCH(QString, failure);
        needFixtures();
        const QString place = freshFolder();
        const QDir source(fixturesDirectory());
        for (int index = 0; index < names.size(); ++index) {
            if (index == left)
                continue;
            const QString part = QStringLiteral("rar_multivolume_multiple_files.part%1.rar").arg(index + 1);
            QVERIFY(QFile::copy(source.filePath(part), place + QLatin1Char('/') + names.at(index)));
        }
        const TaskOutcome<ArchiveScan> outcome = settle(
            m_core.inspect(place + QLatin1Char('/') + opened, QStringLiteral("auto")));
        if (!failure.isEmpty()) {
            QCOMPARE(outcome.failure, std::optional<QString>(failure));
            QCOMPARE(outcome.failureKind, std::optional<Kind>(Kind::missingVolume));
            return;
        }
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        QCOMPARE(paths(*outcome.value), (QStringList{"LibarchiveAddingTest2.html", "LibarchiveAddingTest.html"}));
        QCOMPARE(outcome.value->unpackedBytes(), qint64(2 * 20111));
        const TaskOutcome<QString> tested = settle(m_core.test(place + QLatin1Char('/') + opened, std::nullopt));
        QVERIFY(tested.completed());
    }

    // An archive made here: bsdtar lists the same names; a folder selection takes what lies
    // below it and nothing else; the conflict policies apply to what is already there.
    void generatedArchiveFollowsSelectionAndPolicy_data()
    {
        QTest::addColumn<ConflictPolicy>("policy");
        QTest::addColumn<QString>("existing");    // content of docs/a.txt before the call
        QTest::addColumn<QStringList>("written"); // below the destination
        QTest::addColumn<QString>("content");     // of docs/a.txt after the call
        QTest::newRow("no conflict") << ConflictPolicy::keepBoth << QString()
                                     << QStringList{"docs/a.txt", "docs/sub/ü.txt"} << "alpha";
        QTest::newRow("skip") << ConflictPolicy::skip << "mine" << QStringList{"docs/sub/ü.txt"} << "mine";
        QTest::newRow("replace") << ConflictPolicy::replace << "mine" << QStringList{"docs/a.txt", "docs/sub/ü.txt"}
                                 << "alpha";
        QTest::newRow("keepBoth") << ConflictPolicy::keepBoth << "mine"
                                  << QStringList{"docs/a (2).txt", "docs/sub/ü.txt"} << "mine";
        // The existing file is newer than the entry's 2023 time.
        QTest::newRow("newer keeps a newer file")
            << ConflictPolicy::newer << "mine" << QStringList{"docs/sub/ü.txt"} << "mine";
    }
    void generatedArchiveFollowsSelectionAndPolicy()
    {
        QFETCH(ConflictPolicy, policy);
        QFETCH(QString, existing);
        QFETCH(QStringList, written);
        QFETCH(QString, content);
        const QString place = freshFolder();
        const QString archive = buildArchive(QStringLiteral("rar"), place + QStringLiteral("/made.rar"),
                                             {folder("docs"), file("docs/a.txt", "alpha"), folder("docs/sub"),
                                              file("docs/sub/\xc3\xbc.txt", "umlaut"), file("docsx.txt", "beside"),
                                              file("top.txt", "top")});
        QCOMPARE(
            bsdtarNames(readAll(archive)),
            (QStringList{"docs", "docs/a.txt", "docs/sub", QStringLiteral(u"docs/sub/ü.txt"), "docsx.txt", "top.txt"}));
        const TaskOutcome<ArchiveScan> scan = settle(m_core.inspect(archive, QStringLiteral("auto")));
        QVERIFY(scan.completed());
        QCOMPARE(paths(*scan.value), bsdtarNames(readAll(archive)));
        QVERIFY(scan.value->risks.isEmpty());

        const QString destination = place + QStringLiteral("/dest");
        if (!existing.isNull())
            QVERIFY(writeFile(destination + QStringLiteral("/docs/a.txt"), existing.toUtf8()));
        const TaskOutcome<QStringList> outcome = extract(archive, destination, *scan.value, QStringLiteral("docs"),
                                                         policy);
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        QStringList expected;
        for (const QString &path : written)
            expected << destination + QLatin1Char('/') + path;
        QCOMPARE(*outcome.value, expected);
        QCOMPARE(readAll(destination + QStringLiteral("/docs/a.txt")), content.toUtf8());
        QCOMPARE(readAll(destination + QStringLiteral(u"/docs/sub/ü.txt")), QByteArray("umlaut"));
        QVERIFY(!QFileInfo::exists(destination + QStringLiteral("/docsx.txt")));
        QVERIFY(!QFileInfo::exists(destination + QStringLiteral("/top.txt")));
        QCOMPARE(QFileInfo(destination + QStringLiteral(u"/docs/sub/ü.txt")).lastModified(),
                 QDateTime::fromSecsSinceEpoch(1700000000));
    }

    // Old-format names stored in a code page are repaired as legacy ZIP names are (the most
    // plausible code page wins), and the files get the names the listing showed.
    void legacyNamesAreRepaired()
    {
        const QString place = freshFolder();
        // "中文资料" and "说明文件" in GB18030.
        const QByteArray folderName = QByteArray::fromHex("d6d0cec4d7cac1cf");
        const QByteArray fileName = folderName + '/' + QByteArray::fromHex("cbb5c3f7cec4bcfe") + ".txt";
        const QString archive = buildArchive(QStringLiteral("rar4"), place + QStringLiteral("/legacy.rar"),
                                             {folder(folderName), file(fileName, "notes"), file("plain.txt", "plain")});
        QByteArray output;
        runProgram(bsdtarProgram(),
                   {QStringLiteral("--options"), QStringLiteral("hdrcharset=GB18030"), QStringLiteral("-tf"), archive},
                   QString(), QByteArray(), &output);
        const QStringList expected{QStringLiteral(u"中文资料"), QStringLiteral(u"中文资料/说明文件.txt"),
                                   QStringLiteral("plain.txt")};
        QCOMPARE(QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);

        const TaskOutcome<ArchiveScan> scan = settle(m_core.inspect(archive, QStringLiteral("auto")));
        QVERIFY2(scan.completed(), qPrintable(scan.failure.value_or(scan.error.value_or(QString()))));
        QCOMPARE(scan.value->encoding, QStringLiteral("gb18030"));
        QCOMPARE(paths(*scan.value), expected);

        // A chosen code page stands as chosen; an identifier outside the table is refused; RAR 5
        // names are Unicode and never converted.
        const TaskOutcome<ArchiveScan> chosen = settle(m_core.inspect(archive, QStringLiteral("gb18030")));
        QVERIFY(chosen.completed());
        QCOMPARE(chosen.value->encoding, QStringLiteral("gb18030"));
        QCOMPARE(paths(*chosen.value), expected);
        const TaskOutcome<ArchiveScan> unknown = settle(m_core.inspect(archive, QStringLiteral("GB18030")));
        QCOMPARE(unknown.failure, std::optional<QString>(QStringLiteral("Unsupported filename encoding.")));
        const QString unicode = buildArchive(QStringLiteral("rar"), place + QStringLiteral("/unicode.rar"),
                                             {file(QStringLiteral(u"中文.txt").toUtf8(), "x")});
        const TaskOutcome<ArchiveScan> rar5 = settle(m_core.inspect(unicode, QStringLiteral("big5")));
        QVERIFY(rar5.completed());
        QCOMPARE(rar5.value->encoding, QStringLiteral("auto"));
        QCOMPARE(paths(*rar5.value), QStringList{QStringLiteral(u"中文.txt")});

        const QString destination = place + QStringLiteral("/dest");
        const TaskOutcome<QStringList> whole = extract(archive, destination, *scan.value);
        QVERIFY2(whole.completed(), qPrintable(whole.failure.value_or(whole.error.value_or(QString()))));
        QCOMPARE(*whole.value, (QStringList{destination + QStringLiteral("/legacy/plain.txt"),
                                            destination + QStringLiteral(u"/legacy/中文资料/说明文件.txt")}));
        QCOMPARE(readAll(destination + QStringLiteral(u"/legacy/中文资料/说明文件.txt")), QByteArray("notes"));

        const TaskOutcome<QStringList> one = extract(archive, destination, *scan.value, expected.at(1),
                                                     ConflictPolicy::replace);
        QVERIFY2(one.completed(), qPrintable(one.failure.value_or(one.error.value_or(QString()))));
        QCOMPARE(*one.value, QStringList{destination + QStringLiteral(u"/中文资料/说明文件.txt")});
    }

    // The first entry whose data cannot be read is named (libarchive checks no checksum of
    // stored data, so the damage here is an archive cut off inside the second file's data).
    void damagedEntryIsNamed_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("RAR 5") << "rar";
        QTest::newRow("RAR 4") << "rar4";
    }
    void damagedEntryIsNamed()
    {
        QFETCH(QString, format);
        const QString place = freshFolder();
        const QString archive = buildArchive(
            format, place + QStringLiteral("/bad.rar"),
            {file("first.txt", "FIRST-DATA"), file("second.txt", "SECOND-DATA"), file("third.txt", "THIRD-DATA")});
        const TaskOutcome<ArchiveScan> scan = settle(m_core.inspect(archive, QStringLiteral("auto")));
        QVERIFY(scan.completed());
        QByteArray bytes = readAll(archive);
        const qsizetype at = bytes.indexOf("SECOND-DATA");
        QVERIFY(at > 0);
        QVERIFY(writeFile(archive, bytes.left(at + 4)));

        const TaskOutcome<QString> tested = settle(m_core.test(archive, std::nullopt));
        QCOMPARE(tested.failureKind, std::optional<Kind>(Kind::damaged));
        QCOMPARE(tested.failure, std::optional<QString>(QStringLiteral("ERROR: Data Error : second.txt")));

        const QString destination = place + QStringLiteral("/dest");
        const TaskOutcome<QStringList> extracted = extract(archive, destination, *scan.value);
        QCOMPARE(extracted.failureKind, std::optional<Kind>(Kind::damaged));
        QCOMPARE(treeOf(destination), QStringList());

        const TaskOutcome<ArchiveScan> listed = settle(m_core.inspect(archive, QStringLiteral("auto")));
        QCOMPARE(listed.failure,
                 std::optional<QString>(QStringLiteral("The archive is empty or could not be listed.")));
        QCOMPARE(listed.failureKind, std::optional<Kind>(Kind::damaged));
        QVERIFY(!m_core.isRunning());
    }

    // cancel() stops the library between data blocks, with the failure every route gives.
    void cancelStopsTheLibraryMidFile()
    {
        const QString folder = freshFolder();
        ArchiveMember big = file("big.bin", "start");
        big.zeros = qint64(96) << 20;
        const QString archive = buildArchive(QStringLiteral("rar"), folder + QStringLiteral("/big.rar"), {big});
        const TaskOutcome<ArchiveScan> scan = settle(m_core.inspect(archive, QStringLiteral("auto")));
        QVERIFY(scan.completed());

        const QString destination = folder + QStringLiteral("/dest");
        int reports = 0;
        const TaskOutcome<QStringList> outcome = extract(archive, destination, *scan.value, std::nullopt,
                                                         ConflictPolicy::keepBoth, [this, &reports](double fraction) {
                                                             ++reports;
                                                             if (fraction < 1.0)
                                                                 m_core.cancel();
                                                         });
        QVERIFY(reports > 0);
        QCOMPARE(outcome.failure, std::optional<QString>(QStringLiteral("Archive operation cancelled.")));
        QCOMPARE(outcome.failureKind, std::optional<Kind>(Kind::cancelled));
        QCOMPARE(treeOf(destination), QStringList());
        QVERIFY(!m_core.isRunning());
        // The next operation is not cancelled by it.
        const TaskOutcome<QString> tested = settle(m_core.test(archive, std::nullopt));
        QVERIFY(tested.completed());
    }
};

TESSALUNE_TEST_MAIN(RarTest)
#include "test_rar.moc"
