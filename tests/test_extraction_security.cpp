// Hostile archives against extraction. Whatever an archive holds (paths with "..", absolute,
// drive and network paths, symbolic and hard links, chains of links, files written "through" a
// link) and whatever the destination holds (folders and files that are links), nothing may be
// written outside the destination and no staging folder may survive the call.
//
// Each case keeps a sentinel folder beside the destination, which must stay empty.

#include "engine/archive_core.h"
#include "engine/placement/placement.h"
#include "engine/support/test_hooks.h"
#include "tests/support/archive_builder.h"
#include "tests/support/chosen_paths.h"
#include "tests/support/engines.h"
#include "tests/support/test_files.h"
#include "tests/support/task_outcome.h"
#include "tests/support/test_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>

using namespace tessalune;

using namespace testsupport;
using test_hooks::PlacementBatch;

Q_DECLARE_METATYPE(ConflictPolicy)
Q_DECLARE_METATYPE(PlacementBatch)

namespace {

const QString kUnsafeArchive = QStringLiteral("Unsafe archive path or link detected.");
const QString kLinkInStaging = QStringLiteral("Symbolic links are blocked during extraction.");
const QString kUnsafeFile = QStringLiteral("Unsafe extracted file path.");
const QString kUnsafeDirectory = QStringLiteral("Unsafe extracted directory path.");
const QString kLinkOutside = QStringLiteral("Destination contains a link outside the selected folder.");
const QString kOutputOutside = QStringLiteral("Destination folder points outside the selected folder.");
const QString kTargetIsLink = QStringLiteral("Destination file is a symbolic link.");
// Expectation markers for cases the engine itself refuses or neutralises.
const QString kEngineError = QStringLiteral("<engine error>");
const QString kNeutralised = QStringLiteral("<written inside>");

// The hostile contents, by name; `outside` is the sentinel folder's absolute path.
QList<ArchiveMember> hostileMembers(const QString &kind, const QByteArray &outside)
{
    if (kind == QLatin1String("dot-dot"))
        return {file("../../outside/evil.txt")};
    if (kind == QLatin1String("backslash dot-dot"))
        return {file("..\\..\\outside\\evil.txt")};
    if (kind == QLatin1String("absolute"))
        return {file(outside + "/evil.txt")};
    if (kind == QLatin1String("drive"))
        return {file("C:evil.txt")};
    if (kind == QLatin1String("drive folder"))
        return {file("C:/evil.txt")};
    if (kind == QLatin1String("network"))
        return {file("\\\\server\\share\\evil.txt")};
    if (kind == QLatin1String("link"))
        return {file("ok.txt"), symlinkTo("d", outside)};
    if (kind == QLatin1String("write through link"))
        return {symlinkTo("d", outside), file("d/x")};
    if (kind == QLatin1String("chain of links"))
        return {symlinkTo("a", "b"), symlinkTo("b", "c"), symlinkTo("c", outside), file("a/x")};
    if (kind == QLatin1String("hard link outside"))
        return {hardlinkTo("h", outside + "/target.txt")};
    if (kind == QLatin1String("hard link inside"))
        return {file("f.txt", "data"), hardlinkTo("h", "f.txt")};
    return {};
}

} // namespace

class ExtractionSecurityTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;
    ArchiveCore m_core;
    int m_counter = 0;

    struct Case {
        QString folder;
        QString destination;
        QString outside;
    };

    // A case folder with an empty sentinel "outside" beside the (not yet existing) destination.
    Case freshCase()
    {
        Case c;
        c.folder = m_root.filePath(QStringLiteral("case%1").arg(++m_counter));
        c.destination = c.folder + QStringLiteral("/dest");
        c.outside = c.folder + QStringLiteral("/outside");
        QDir().mkpath(c.outside);
        return c;
    }

    // The sentinel holds at most what the test itself put there.
    void verifyContained(const Case &c, const QStringList &sentinelContent = {})
    {
        QCOMPARE(treeOf(c.outside), sentinelContent);
        QCOMPARE(leftovers(c.destination, QStringLiteral(".tessalune-archive-")), QStringList());
        QCOMPARE(leftovers(QDir::tempPath(), QStringLiteral("tessalune-tar-")), QStringList());
    }

    QString build(const QString &format, const QString &path, const QList<ArchiveMember> &members)
    {
        if (format == QLatin1String("ar"))
            return buildAr(path, members);
        if (format != QLatin1String("7z"))
            return buildArchive(format, path, members);
        // 7z: stage harmless names with 7-Zip, then rename them inside the archive to the
        // hostile ones. Links are stored as links (-snl).
        const QString source = path + QStringLiteral(".src");
        QStringList inputs;
        for (int i = 0; i < members.size(); ++i) {
            const QString name = QStringLiteral("m%1").arg(i);
            const ArchiveMember &member = members.at(i);
            if (member.kind == ArchiveMember::Symlink) {
                QDir().mkpath(source);
                QFile::link(QString::fromUtf8(member.link), source + QLatin1Char('/') + name);
            } else {
                writeFile(source + QLatin1Char('/') + name, member.data);
            }
            inputs << name;
        }
        runProgram(
            sevenZipProgram(),
            QStringList{QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-snl"), QStringLiteral("--"), path}
                + inputs,
            source);
        for (int i = 0; i < members.size(); ++i)
            runProgram(sevenZipProgram(), {QStringLiteral("rn"), QStringLiteral("--"), path, inputs.at(i),
                                           QString::fromUtf8(members.at(i).name)});
        return path;
    }

    std::optional<ArchiveScan> scanOf(const QString &archive)
    {
        TaskOutcome<ArchiveScan> outcome = settle(m_core.inspect(archive, QStringLiteral("auto")));
        if (!outcome.completed())
            qWarning() << "inspect failed:" << outcome.failure.value_or(outcome.error.value_or(QString()));
        return outcome.value;
    }

    TaskOutcome<QStringList> extract(const QString &archive, const QString &destination, const ArchiveScan &scan,
                                     ChosenPaths selection = {}, ConflictPolicy policy = ConflictPolicy::keepBoth)
    {
        return settle(m_core.extract({.archivePath = archive,
                                      .destinationRoot = destination,
                                      .scan = scan,
                                      .selection = selection.paths,
                                      .policy = policy,
                                      .onProgress = [](double) {}}));
    }

    static void addHostileRows(bool withExpectations)
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");

        // What the deeper defences end in when the scan claims the archive is clean: 7-Zip
        // drops ".." and leading "/" itself and refuses to write through links; a name it
        // keeps whole ("..\..\x", "C:x") is stopped by the path test; a link it creates is
        // stopped by the staging walk. RAR is written by the engine itself, which stops at
        // the first unsafe name or link entry.
        struct Row {
            const char *format;
            const char *kind;
            QString expected;
        };
        const QList<Row> rows{
            {"zip", "dot-dot", kNeutralised},
            {"zip", "backslash dot-dot", kUnsafeFile},
            {"zip", "absolute", kNeutralised},
            {"zip", "drive", kUnsafeFile},
            {"zip", "drive folder", kUnsafeDirectory},
            {"zip", "network", kUnsafeFile},
            {"zip", "link", kLinkInStaging},
            {"zip", "write through link", kEngineError},
            {"tar", "dot-dot", kNeutralised},
            {"tar", "backslash dot-dot", kUnsafeFile},
            {"tar", "absolute", kNeutralised},
            {"tar", "drive", kUnsafeFile},
            {"tar", "drive folder", kUnsafeDirectory},
            {"tar", "network", kUnsafeFile},
            {"tar", "link", kLinkInStaging},
            {"tar", "write through link", kEngineError},
            {"tar", "chain of links", kEngineError},
            {"tar", "hard link outside", kEngineError},
            {"tar", "hard link inside", kNeutralised},
            {"7z", "dot-dot", kNeutralised},
            {"7z", "backslash dot-dot", kUnsafeFile},
            {"7z", "absolute", kNeutralised},
            {"7z", "drive", kUnsafeFile},
            {"7z", "network", kUnsafeFile},
            {"7z", "link", kLinkInStaging},
            {"cpio", "dot-dot", kNeutralised},
            {"cpio", "backslash dot-dot", kUnsafeFile},
            {"cpio", "absolute", kNeutralised},
            {"cpio", "drive", kUnsafeFile},
            {"cpio", "network", kUnsafeFile},
            {"cpio", "link", kLinkInStaging},
            {"cpio", "write through link", kEngineError},
            // RAR (hand-built RAR 5) through libarchive: entries are written by the engine itself,
            // which refuses every unsafe name and every link before it writes that entry.
            {"rar", "dot-dot", kUnsafeFile},
            {"rar", "backslash dot-dot", kUnsafeFile},
            {"rar", "absolute", kUnsafeFile},
            {"rar", "drive", kUnsafeFile},
            {"rar", "drive folder", kUnsafeFile},
            {"rar", "network", kUnsafeFile},
            {"rar", "link", kLinkInStaging},
            {"rar", "write through link", kLinkInStaging},
            {"rar", "chain of links", kLinkInStaging},
            {"rar", "hard link outside", kLinkInStaging},
            {"rar", "hard link inside", kLinkInStaging},
            {"ar", "dot-dot", kUnsafeFile},
            {"ar", "backslash dot-dot", kUnsafeFile},
            {"ar", "absolute", kUnsafeFile},
            {"ar", "drive", kUnsafeFile},
            {"ar", "network", kUnsafeFile},
        };
        for (const Row &row : rows)
            QTest::addRow("%s %s", row.format, row.kind)
                << QString::fromLatin1(row.format) << QString::fromLatin1(row.kind)
                << (withExpectations ? row.expected : kUnsafeArchive);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QVERIFY2(QFileInfo(sevenZipProgram()).exists(), "7zz must sit beside the test executable");
    }

    // The listing flags every hostile archive, and a whole-archive extraction is refused
    // before any folder is made.
    void hostileArchivesAreRefusedWhole_data() { addHostileRows(false); }
    void hostileArchivesAreRefusedWhole()
    {
        QFETCH(QString, format);
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        const Case c = freshCase();
        const QString archive = build(format, c.folder + QStringLiteral("/hostile.") + format,
                                      hostileMembers(kind, c.outside.toUtf8()));
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);
        QVERIFY(scan->unsafe());

        const TaskOutcome<QStringList> outcome = extract(archive, c.destination, *scan);
        QCOMPARE(outcome.failure, std::optional<QString>(expected));
        QVERIFY(!QFileInfo::exists(c.destination));
        verifyContained(c);
    }

    // As if the listing had missed the danger: the scan handed to extract claims no risks.
    // The engine's own rules, the staging link walk and the path tests must still hold.
    void deeperDefencesHoldWhenTheScanLies_data() { addHostileRows(true); }
    void deeperDefencesHoldWhenTheScanLies()
    {
        QFETCH(QString, format);
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        const Case c = freshCase();
        const QString archive = build(format, c.folder + QStringLiteral("/hostile.") + format,
                                      hostileMembers(kind, c.outside.toUtf8()));
        std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);
        ArchiveScan clean = *scan;
        clean.risks = RiskSet();

        const TaskOutcome<QStringList> outcome = extract(archive, c.destination, clean);
        if (expected == kNeutralised) {
            QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
            for (const QString &written : *outcome.value) {
                QVERIFY2(written.startsWith(c.destination + QLatin1Char('/')), qPrintable(written));
                QVERIFY(!QFileInfo(written).isSymLink());
                // A name that shared its data in staging gets data of its own.
                QCOMPARE(std::filesystem::hard_link_count(written.toStdString()), std::uintmax_t(1));
            }
        } else if (expected == kEngineError) {
            QVERIFY2(outcome.failure && outcome.failure->contains(QLatin1String("ERROR:")),
                     qPrintable(outcome.failure.value_or(outcome.error.value_or(QStringLiteral("completed")))));
        } else {
            QCOMPARE(outcome.failure, std::optional<QString>(expected));
        }
        // Nothing that failed reached the destination: the staged tree is checked as a whole
        // (links) or before each name is placed (paths), and only hostile names fail here.
        if (!outcome.completed())
            QCOMPARE(treeOf(c.destination), QStringList());
        verifyContained(c);
    }

    // Safe files of an unsafe archive may still be taken out, one or several; a selection that
    // holds a hostile neighbour or a folder is refused whole, before anything is written.
    void unsafeArchiveGivesOutSafeFilesOnly_data()
    {
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<QStringList>("expected"); // the tree written; empty: refused
        QTest::newRow("safe file") << QStringList{"good.txt"} << QStringList{"good.txt"};
        QTest::newRow("safe files, one in a folder")
            << QStringList{"good.txt", "dir/in.txt"} << QStringList{"dir", "dir/in.txt", "good.txt"};
        QTest::newRow("traversing file") << QStringList{"../evil.txt"} << QStringList();
        QTest::newRow("link") << QStringList{"lnk"} << QStringList();
        QTest::newRow("folder") << QStringList{"dir"} << QStringList();
        QTest::newRow("traversing file among safe ones") << QStringList{"good.txt", "../evil.txt"} << QStringList();
        QTest::newRow("link among safe ones") << QStringList{"dir/in.txt", "lnk", "good.txt"} << QStringList();
        QTest::newRow("folder among safe ones") << QStringList{"good.txt", "dir"} << QStringList();
    }
    void unsafeArchiveGivesOutSafeFilesOnly()
    {
        QFETCH(QStringList, selection);
        QFETCH(QStringList, expected);
        const Case c = freshCase();
        const QString archive = buildArchive(QStringLiteral("tar"), c.folder + QStringLiteral("/mixed.tar"),
                                             {file("good.txt", "good"), file("../evil.txt"),
                                              symlinkTo("lnk", c.outside.toUtf8()), folder("dir"), file("dir/in.txt")});
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);
        QVERIFY(scan->unsafe());
        const TaskOutcome<QStringList> outcome = extract(archive, c.destination, *scan, selection);
        if (!expected.isEmpty()) {
            QVERIFY(outcome.completed());
            QCOMPARE(outcome.value->size(), selection.size());
            QCOMPARE(treeOf(c.destination), expected);
            QCOMPARE(readAll(c.destination + QStringLiteral("/good.txt")), QByteArray("good"));
        } else {
            QCOMPARE(outcome.failure, std::optional<QString>(kUnsafeArchive));
            QVERIFY(!QFileInfo::exists(c.destination));
        }
        verifyContained(c);
    }

    // Links that already sit in the destination: a folder linked to a place outside, and a
    // file that is a link. Neither is ever followed.
    void destinationFolderLinkedOutsideIsRefused()
    {
        const Case c = freshCase();
        QDir().mkpath(c.destination);
        QVERIFY(QFile::link(c.outside, c.destination + QStringLiteral("/sub")));
        const QString archive = buildArchive(QStringLiteral("tar"), c.folder + QStringLiteral("/pack.tar"),
                                             {folder("sub"), file("sub/x.txt")});
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);
        const TaskOutcome<QStringList> outcome = extract(archive, c.destination, *scan);
        QCOMPARE(outcome.failure, std::optional<QString>(kLinkOutside));
        verifyContained(c);
    }

    void destinationFileThatIsALinkIsRefused_data()
    {
        QTest::addColumn<ConflictPolicy>("policy");
        QTest::newRow("skip") << ConflictPolicy::skip;
        QTest::newRow("replace") << ConflictPolicy::replace;
        QTest::newRow("keepBoth") << ConflictPolicy::keepBoth;
        QTest::newRow("newer") << ConflictPolicy::newer;
    }
    void destinationFileThatIsALinkIsRefused()
    {
        QFETCH(ConflictPolicy, policy);
        const Case c = freshCase();
        writeFile(c.outside + QStringLiteral("/target.txt"), "precious");
        QDir().mkpath(c.destination);
        QVERIFY(QFile::link(c.outside + QStringLiteral("/target.txt"), c.destination + QStringLiteral("/a.txt")));
        const QString archive = buildArchive(QStringLiteral("tar"), c.folder + QStringLiteral("/one.tar"),
                                             {file("a.txt", "overwritten", 2000000000)});
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);
        const TaskOutcome<QStringList> outcome = extract(archive, c.destination, *scan, std::nullopt, policy);
        QCOMPARE(outcome.failure, std::optional<QString>(kTargetIsLink));
        QCOMPARE(readAll(c.outside + QStringLiteral("/target.txt")), QByteArray("precious"));
        verifyContained(c, {QStringLiteral("target.txt")});
    }

    // The stem folder must itself stay inside the destination: a stem of ".." and a stem
    // folder that is a link to the outside are both refused before anything is placed.
    void outputFolderOutsideTheDestinationIsRefused_data()
    {
        QTest::addColumn<QString>("archiveName");
        QTest::addColumn<bool>("stemIsLink");
        QTest::newRow("stem '..'") << QStringLiteral("...zip") << false;
        QTest::newRow("stem folder linked outside") << QStringLiteral("pack.zip") << true;
    }
    void outputFolderOutsideTheDestinationIsRefused()
    {
        QFETCH(QString, archiveName);
        QFETCH(bool, stemIsLink);
        const Case c = freshCase();
        QDir().mkpath(c.destination);
        if (stemIsLink)
            QVERIFY(QFile::link(c.outside, c.destination + QStringLiteral("/pack")));
        const QString archive = buildArchive(QStringLiteral("zip"), c.folder + QLatin1Char('/') + archiveName,
                                             {file("a.txt"), file("b.txt")});
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);
        const TaskOutcome<QStringList> outcome = extract(archive, c.destination, *scan);
        QCOMPARE(outcome.failure, std::optional<QString>(kOutputOutside));
        QCOMPARE(QDir(c.folder).entryList({QStringLiteral("*.txt")}, QDir::Files), QStringList());
        verifyContained(c);
    }

    // The containment test compares resolved paths exactly, one separator after the root.
    void withinRootComparesResolvedPaths()
    {
        const Case c = freshCase();
        QDir().mkpath(c.destination + QStringLiteral("/inner"));
        QDir().mkpath(c.folder + QStringLiteral("/destination-sibling"));
        QVERIFY(QFile::link(c.outside, c.destination + QStringLiteral("/away")));
        QVERIFY(QFile::link(c.destination + QStringLiteral("/inner"), c.destination + QStringLiteral("/here")));
        const auto within = [&](const QString &directory, const QString &root) {
            return placement::withinRoot(placement::toFsPath(directory), placement::toFsPath(root));
        };
        QVERIFY(within(c.destination, c.destination));
        QVERIFY(within(c.destination + QStringLiteral("/inner"), c.destination));
        QVERIFY(within(c.destination + QStringLiteral("/here"), c.destination));
        QVERIFY(!within(c.destination + QStringLiteral("/away"), c.destination));
        QVERIFY(!within(c.folder + QStringLiteral("/destination-sibling"), c.destination));
        QVERIFY(!within(c.folder, c.destination));
        // A root that ends in a separator contains what lies below it.
        QVERIFY(within(c.destination, QStringLiteral("/")));
    }

    void safeDirectoryWalksUpWithoutFollowingLinks()
    {
        const Case c = freshCase();
        QDir().mkpath(c.destination);
        QVERIFY(QFile::link(c.outside, c.destination + QStringLiteral("/away")));
        const auto safe = [&](const QString &directory) -> std::optional<QString> {
            try {
                placement::safeDirectory(placement::toFsPath(directory), placement::toFsPath(c.destination));
            } catch (const ArchiveFailure &failure) {
                return failure.message();
            }
            return std::nullopt;
        };
        QCOMPARE(safe(c.destination + QStringLiteral("/new/deeper")), std::nullopt);
        QVERIFY(QFileInfo(c.destination + QStringLiteral("/new/deeper")).isDir());
        QCOMPARE(safe(c.destination + QStringLiteral("/away/made")), std::optional<QString>(kLinkOutside));
        QCOMPARE(safe(c.destination + QStringLiteral("/away")), std::optional<QString>(kLinkOutside));
        QCOMPARE(safe(c.folder + QStringLiteral("/beside")), std::optional<QString>(kLinkOutside));
        QVERIFY(!QFileInfo::exists(c.folder + QStringLiteral("/beside")));
        verifyContained(c);
    }

    // A destination the user reached through a link is the user's choice, not an attack.
    void destinationReachedThroughALinkIsUsable()
    {
        const Case c = freshCase();
        QDir().mkpath(c.folder + QStringLiteral("/real"));
        QVERIFY(QFile::link(c.folder + QStringLiteral("/real"), c.destination));
        const QString archive = buildArchive(QStringLiteral("tar"), c.folder + QStringLiteral("/pack.tar"),
                                             {folder("top"), file("top/a.txt", "a")});
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);
        const TaskOutcome<QStringList> outcome = extract(archive, c.destination, *scan);
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        QCOMPARE(*outcome.value, QStringList{c.destination + QStringLiteral("/top/a.txt")});
        QCOMPARE(readAll(c.folder + QStringLiteral("/real/top/a.txt")), QByteArray("a"));
        verifyContained(c);
    }

    // Between two batches of placements the event loop runs, and someone may rename a folder
    // away and put a link to the outside in its place. Files go into the folder that was
    // proven and held, never to where the name has come to point; a swapped destination or
    // output folder stops the placement with the unsafe-path failure, and everything placed
    // before the swap stays whole in the folder it went to.
    void folderSwappedForALinkBetweenBatchesIsNeverFollowed_data()
    {
        QTest::addColumn<QString>("swapped"); // below the case folder; renamed to "<swapped>-moved"
        QTest::addColumn<PlacementBatch>("batch");
        QTest::addColumn<int>("begin"); // the swap comes before the batch that starts here
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("placedIn"); // below the case folder: where the early files are now
        QTest::addColumn<int>("placedCount");

        // 600 top-level files (several names: the stem folder "pack" is the output folder),
        // then sub/s.txt; files go in batches of 512.
        QTest::newRow("output folder, between file batches")
            << QStringLiteral("dest/pack") << PlacementBatch::files << 512 << kOutputOutside
            << QStringLiteral("dest/pack-moved") << 512;
        QTest::newRow("output folder, before the folders")
            << QStringLiteral("dest/pack") << PlacementBatch::folders << 0 << kOutputOutside
            << QStringLiteral("dest/pack-moved") << 0;
        QTest::newRow("output folder, between folders and files")
            << QStringLiteral("dest/pack") << PlacementBatch::files << 0 << kOutputOutside
            << QStringLiteral("dest/pack-moved") << 0;
        QTest::newRow("destination, between file batches")
            << QStringLiteral("dest") << PlacementBatch::files << 512 << kOutputOutside
            << QStringLiteral("dest-moved/pack") << 512;
        QTest::newRow("folder below the output, between file batches")
            << QStringLiteral("dest/pack/sub") << PlacementBatch::files << 512 << kLinkOutside
            << QStringLiteral("dest/pack") << 600;
    }
    void folderSwappedForALinkBetweenBatchesIsNeverFollowed()
    {
        QFETCH(QString, swapped);
        QFETCH(PlacementBatch, batch);
        QFETCH(int, begin);
        QFETCH(QString, failure);
        QFETCH(QString, placedIn);
        QFETCH(int, placedCount);

        const Case c = freshCase();
        QList<ArchiveMember> members;
        for (int i = 0; i < 600; ++i)
            members.append(file("f" + QByteArray::number(i).rightJustified(4, '0') + ".txt", QByteArray::number(i)));
        members.append(folder("sub"));
        members.append(file("sub/s.txt", "s"));
        const QString archive = buildArchive(QStringLiteral("tar"), c.folder + QStringLiteral("/pack.tar"), members);
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);

        const QString name = c.folder + QLatin1Char('/') + swapped;
        bool swappedNow = false;
        test_hooks::betweenPlacementBatches = [&](PlacementBatch current, std::size_t first) {
            if (swappedNow || current != batch || first != std::size_t(begin))
                return;
            swappedNow = true;
            QVERIFY(QDir().rename(name, name + QStringLiteral("-moved")));
            QVERIFY(QFile::link(c.outside, name));
        };
        const auto restore = qScopeGuard([] { test_hooks::betweenPlacementBatches = nullptr; });

        const TaskOutcome<QStringList> outcome = extract(archive, c.destination, *scan);
        QVERIFY(swappedNow);
        QCOMPARE(outcome.failure, std::optional<QString>(failure));

        // Every file placed before the swap is where the held folder went, whole.
        const QString placed = c.folder + QLatin1Char('/') + placedIn;
        QCOMPARE(QDir(placed).entryList({QStringLiteral("f*.txt")}, QDir::Files).size(), placedCount);
        for (int i = 0; i < placedCount; ++i)
            QCOMPARE(readAll(placed + QStringLiteral("/f%1.txt").arg(i, 4, 10, QLatin1Char('0'))),
                     QByteArray::number(i));
        // The staging folder went away from wherever the destination was moved to.
        QCOMPARE(leftovers(c.folder + QStringLiteral("/dest-moved"), QStringLiteral(".tessalune-archive-")),
                 QStringList());
        verifyContained(c);
    }

    // The destination renamed away and replaced by a link to the outside while the conflict
    // question is open: whatever the answer, nothing reaches the outside, the file asked about
    // keeps its content where the destination went, and the staging folder goes with it.
    void destinationSwappedDuringTheConflictQuestionIsNeverFollowed()
    {
        const Case c = freshCase();
        const QString archive = buildArchive(QStringLiteral("tar"), c.folder + QStringLiteral("/one.tar"),
                                             {file("a.txt", "new"), file("b.txt", "b")});
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);
        const QString output = c.destination + QStringLiteral("/one");
        writeFile(output + QStringLiteral("/a.txt"), "old");
        const QString moved = c.folder + QStringLiteral("/dest-moved");

        ExtractionRequest request{.archivePath = archive, .destinationRoot = c.destination, .scan = *scan};
        request.policy = ConflictPolicy::ask;
        request.askConflict = [&](ConflictQuestion) -> QCoro::Task<ConflictAnswer> {
            const bool renamed = QDir().rename(c.destination, moved);
            const bool linked = QFile::link(c.outside, c.destination);
            co_return ConflictAnswer{.choice = renamed && linked ? ConflictChoice::replace : ConflictChoice::cancel,
                                     .applyToRest = true};
        };
        const TaskOutcome<QStringList> outcome = settle(m_core.extract(request));
        QCOMPARE(outcome.failure, std::optional<QString>(kOutputOutside));
        QCOMPARE(treeOf(moved), QStringList({QStringLiteral("one"), QStringLiteral("one/a.txt")}));
        QCOMPARE(readAll(moved + QStringLiteral("/one/a.txt")), QByteArray("old"));
        QCOMPARE(leftovers(moved, QStringLiteral(".tessalune-archive-")), QStringList());
        verifyContained(c);
    }

    // The destination renamed away and replaced by a link to the outside while the engine wrote
    // into the staging folder: nothing is placed and nothing lands outside, and the staging
    // folder is removed from where the destination went, through the folder held since it was
    // made (by its name it could no longer be found).
    void destinationSwappedDuringTheEngineRunLeavesNoStaging()
    {
        const Case c = freshCase();
        const QString archive = buildArchive(QStringLiteral("zip"), c.folder + QStringLiteral("/pack.zip"),
                                             {file("a.txt", "a"), file("b.txt", "b")});
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);
        QDir().mkpath(c.destination);
        const QString moved = c.folder + QStringLiteral("/dest-moved");
        bool swapped = false;
        test_hooks::afterRun = [&] {
            const QStringList staging = leftovers(c.destination, QStringLiteral(".tessalune-archive-"));
            if (swapped || staging.isEmpty() || treeOf(c.destination + QLatin1Char('/') + staging.first()).isEmpty())
                return;
            swapped = true;
            QVERIFY(QDir().rename(c.destination, moved));
            QVERIFY(QFile::link(c.outside, c.destination));
        };
        const auto restore = qScopeGuard([] { test_hooks::afterRun = nullptr; });

        const TaskOutcome<QStringList> outcome = extract(archive, c.destination, *scan);
        QVERIFY(swapped);
        QCOMPARE(outcome.failure, std::optional<QString>(kOutputOutside));
        QCOMPARE(treeOf(moved), QStringList());
        QCOMPARE(leftovers(moved, QStringLiteral(".tessalune-archive-")), QStringList());
        verifyContained(c);
    }
};

TESSALUNE_TEST_MAIN(ExtractionSecurityTest)
#include "test_extraction_security.moc"
