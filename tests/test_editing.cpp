// Changing archives in place: every change of every changeable format checked against the raw
// engine's listing, refusals, unsafe names, encryption kept, and the original left byte for byte
// as it was by every failure and cancel along the way.

#include "engine/archive_core.h"
#include "engine/support/test_hooks.h"
#include "tests/support/engines.h"
#include "tests/support/task_outcome.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_files.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <optional>

using namespace tessalune;
using testsupport::settle;
using testsupport::writeFile;
using Kind = ArchiveFailure::Kind;

Q_DECLARE_METATYPE(tessalune::ArchiveFailure::Kind)
Q_DECLARE_METATYPE(tessalune::test_hooks::EditStep)

namespace {

QByteArray hashOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// The folder of the fixture: top/a.txt, top/readme.txt, top/sub/b.txt.
QString makeTree(const QString &parent)
{
    const QString root = QDir(parent).filePath(QStringLiteral("top"));
    writeFile(root + QStringLiteral("/a.txt"), "old a");
    writeFile(root + QStringLiteral("/readme.txt"), "read me");
    writeFile(root + QStringLiteral("/sub/b.txt"), "b");
    return root;
}

// What the raw engine lists, with the folders the paths imply, sorted. A compressed tar is
// unpacked by the raw programs first.
// The file the raw engine lists: a compressed tar unpacked by the raw programs.
QString rawTar(const QString &archive, const QString &scratch)
{
    QString listed = archive;
    if (archive.endsWith(QLatin1String(".zst")) || archive.endsWith(QLatin1String(".gz"))
        || archive.endsWith(QLatin1String(".xz"))) {
        listed = QDir(scratch).filePath(QStringLiteral("raw.tar"));
        QFile::remove(listed);
        const QByteArray tar = archive.endsWith(QLatin1String(".zst"))
                                   ? testsupport::runTool(testsupport::zstdProgram(), {"-dc", "--", archive})
                                   : testsupport::runTool(testsupport::sevenZipProgram(), {"x", "-so", "--", archive});
        writeFile(listed, tar);
    }
    return listed;
}

QByteArray rawContent(const QString &archive, const QString &entry, const QString &scratch)
{
    return testsupport::runTool(testsupport::sevenZipProgram(),
                                {"x", "-so", "-spd", "--", rawTar(archive, scratch), entry});
}

QStringList rawNames(const QString &archive, const QString &scratch, const QByteArray &password = QByteArray())
{
    const QString listed = rawTar(archive, scratch);
    QStringList arguments{"l", "-slt", "-ba", "-sccUTF-8"};
    if (!password.isEmpty())
        arguments << "-p" + QString::fromUtf8(password);
    arguments << "--" << listed;
    const QString output = QString::fromUtf8(testsupport::runTool(testsupport::sevenZipProgram(), arguments));
    QSet<QString> names;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("Path = ")))
            continue;
        QString name = line.mid(7).trimmed();
        while (!name.isEmpty()) {
            names.insert(name);
            name = name.section(QLatin1Char('/'), 0, -2);
        }
    }
    QStringList sorted = names.values();
    sorted.sort();
    return sorted;
}

// The "Key = value" blocks of the raw listing, by path.
QHash<QString, QHash<QString, QString>> rawBlocks(const QString &archive, const QByteArray &password)
{
    QStringList arguments{"l", "-slt", "-ba", "-sccUTF-8"};
    if (!password.isEmpty())
        arguments << "-p" + QString::fromUtf8(password);
    arguments << "--" << archive;
    const QString output = QString::fromUtf8(testsupport::runTool(testsupport::sevenZipProgram(), arguments));
    QHash<QString, QHash<QString, QString>> blocks;
    QString path;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1String(" = "));
        if (equals < 0)
            continue;
        const QString key = line.left(equals);
        const QString value = line.mid(equals + 3);
        if (key == QLatin1String("Path"))
            path = value;
        blocks[path][key] = value;
    }
    return blocks;
}

QStringList leftoversBeside(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".tessalune-edit-*")}, QDir::AllEntries | QDir::Hidden);
}

QStringList leftoverTarFolders()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("tessalune-tar-*")}, QDir::AllEntries | QDir::Hidden);
}

const QStringList kFixtureNames{"top", "top/a.txt", "top/readme.txt", "top/sub", "top/sub/b.txt"};

QStringList withNames(QStringList names, const QStringList &more, const QStringList &less = {})
{
    names += more;
    for (const QString &name : less)
        names.removeAll(name);
    names.sort();
    return names;
}

} // namespace

class EditingTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    std::unique_ptr<ArchiveCore> m_core;

    // A fresh archive of the fixture tree in `format`, in a folder of its own.
    QString makeArchive(const QString &format, std::optional<QString> password = std::nullopt)
    {
        static int count = 0;
        const QString folder = m_folder.filePath(QStringLiteral("case%1").arg(++count));
        QDir().mkpath(folder);
        const QString tree = makeTree(folder + QStringLiteral("/source"));
        const QString archive = QDir(folder).filePath(QStringLiteral("archive.") + format);
        const auto outcome = settle(
            m_core->create(tree, archive, format, {}, std::move(password), QStringLiteral("balanced")));
        if (!outcome.completed())
            qWarning() << "fixture not made:" << outcome.failure.value_or(QString());
        return archive;
    }

    QString addedFile(const QString &name, const QByteArray &content)
    {
        const QString path = m_folder.filePath(QStringLiteral("added/") + name);
        writeFile(path, content);
        return path;
    }

private slots:
    void init()
    {
        m_core = std::make_unique<ArchiveCore>(QCoreApplication::applicationDirPath());
        test_hooks::beforeEditStep = nullptr;
        test_hooks::afterRun = nullptr;
        test_hooks::freeSpace = nullptr;
    }

    void cleanup()
    {
        test_hooks::beforeEditStep = nullptr;
        test_hooks::afterRun = nullptr;
        test_hooks::freeSpace = nullptr;
    }

    void eachChangeOfEachFormatMatchesTheRawListing_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("expected");
        for (const char *format : {"zip", "7z", "tar", "tar.gz", "tar.xz", "tar.zst"}) {
            const auto row = [&](const char *operation, const QStringList &expected) {
                QTest::addRow("%s %s", format, operation) << QString::fromLatin1(format) << operation << expected;
            };
            row("add to root", withNames(kFixtureNames, {"new.txt"}));
            row("add into folder, replacing", kFixtureNames);
            row("add into folder, keeping both", withNames(kFixtureNames, {"top/a (2).txt"}));
            row("add folder into new folder",
                withNames(kFixtureNames, {"top/deep", "top/deep/pack", "top/deep/pack/x.txt"}));
            row("delete folder", withNames(kFixtureNames, {}, {"top/sub", "top/sub/b.txt"}));
            row("delete file", withNames(kFixtureNames, {}, {"top/readme.txt"}));
            row("rename folder",
                withNames(kFixtureNames, {"top/moved", "top/moved/b.txt"}, {"top/sub", "top/sub/b.txt"}));
            row("new folder", withNames(kFixtureNames, {"top/empty", "top/empty/deeper"}));
        }
    }

    void eachChangeOfEachFormatMatchesTheRawListing()
    {
        QFETCH(QString, format);
        QFETCH(QString, operation);
        QFETCH(QStringList, expected);
        const QString archive = makeArchive(format);
        QCOMPARE(rawNames(archive, m_folder.path()), kFixtureNames);
        const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
        QVERIFY(QFile::setPermissions(archive, permissions));
        const EditTarget target{.archive = archive};

        testsupport::TaskOutcome<EditOutcome> outcome;
        if (operation == QLatin1String("add to root")) {
            outcome = settle(m_core->add(target, {addedFile("new.txt", "new")}, QString(), ConflictPolicy::replace));
        } else if (operation == QLatin1String("add into folder, replacing")) {
            outcome = settle(m_core->add(target, {addedFile("a.txt", "new a")}, "top", ConflictPolicy::replace));
        } else if (operation == QLatin1String("add into folder, keeping both")) {
            outcome = settle(m_core->add(target, {addedFile("a.txt", "new a")}, "top", ConflictPolicy::keepBoth));
        } else if (operation == QLatin1String("add folder into new folder")) {
            const QString folder = m_folder.filePath(QStringLiteral("pack-%1").arg(format));
            writeFile(folder + QStringLiteral("/pack/x.txt"), "x");
            outcome = settle(m_core->add(target, {folder + "/pack"}, "top/deep", ConflictPolicy::replace));
        } else if (operation == QLatin1String("delete folder")) {
            outcome = settle(m_core->remove(target, {"top/sub"}));
        } else if (operation == QLatin1String("delete file")) {
            outcome = settle(m_core->remove(target, {"top/readme.txt"}));
        } else if (operation == QLatin1String("rename folder")) {
            outcome = settle(m_core->rename(target, "top/sub", "top/moved"));
        } else {
            outcome = settle(m_core->makeFolder(target, "top/empty/deeper"));
        }
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        QVERIFY(outcome.value->changed);
        QCOMPARE(rawNames(archive, m_folder.path()), expected);
        // The "user" bits only mirror the owner bits for the file's owner.
        QCOMPARE(QFile::permissions(archive) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), permissions);
        QCOMPARE(leftoversBeside(QFileInfo(archive).absolutePath()), QStringList());
        QCOMPARE(leftoverTarFolders(), QStringList());
        if (operation == QLatin1String("add into folder, replacing")) {
            QCOMPARE(rawContent(archive, "top/a.txt", m_folder.path()), QByteArray("new a"));
        }
    }

    // A compressed tar is written again in the compression its own marker names, whatever its
    // name's ending says.
    void aTarStreamKeepsItsCompression_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tarSwitch");
        QTest::addColumn<QByteArray>("marker");
        QTest::newRow(".tar.bz2") << "a.tar.bz2"
                                  << "-j" << QByteArray("BZh");
        QTest::newRow(".tbz") << "a.tbz"
                              << "-j" << QByteArray("BZh");
        QTest::newRow(".txz") << "a.txz"
                              << "-J"
                              << QByteArray("\xFD"
                                            "7zXZ");
        QTest::newRow(".tgz") << "a.tgz"
                              << "-z" << QByteArray("\x1F\x8B");
        QTest::newRow(".tzst") << "a.tzst"
                               << "--zstd" << QByteArray("\x28\xB5\x2F\xFD");
    }

    void aTarStreamKeepsItsCompression()
    {
        QFETCH(QString, name);
        QFETCH(QString, tarSwitch);
        QFETCH(QByteArray, marker);
        const QString folder = m_folder.filePath(QStringLiteral("stream-") + name);
        const QString tree = makeTree(folder + QStringLiteral("/source"));
        const QString archive = folder + QLatin1Char('/') + name;
        testsupport::runTool(QStringLiteral("tar"),
                             {"-c", tarSwitch, "-f", archive, "-C", QFileInfo(tree).path(), "top"});
        QVERIFY(testsupport::readAll(archive).startsWith(marker));

        const auto outcome = settle(
            m_core->add({.archive = archive}, {addedFile("new.txt", "new")}, QString(), ConflictPolicy::replace));
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        QVERIFY(testsupport::readAll(archive).startsWith(marker));
        const QByteArray names = testsupport::runTool(QStringLiteral("bsdtar"), {"-tf", archive});
        QVERIFY2(names.contains("new.txt") && names.contains("top/a.txt"), names.constData());
    }

    void skippingANameThatExistsLeavesTheArchiveAlone()
    {
        const QString archive = makeArchive("zip");
        const QByteArray before = hashOf(archive);
        const auto outcome = settle(
            m_core->add({.archive = archive}, {addedFile("a.txt", "other")}, "top", ConflictPolicy::skip));
        QVERIFY(outcome.completed());
        QVERIFY(!outcome.value->changed);
        QCOMPARE(outcome.value->skipped, QStringList{"top/a.txt"});
        QCOMPARE(hashOf(archive), before);
    }

    void formatsThatCannotBeChangedAreRefusedUntouched_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("beside");
        QTest::newRow("rar") << "a.rar" << QStringList();
        QTest::newRow("cab") << "a.cab" << QStringList();
        QTest::newRow("iso") << "a.iso" << QStringList();
        QTest::newRow("cpio") << "a.cpio" << QStringList();
        QTest::newRow("ar") << "a.ar" << QStringList();
        QTest::newRow("single gzip stream") << "notes.txt.gz" << QStringList();
        QTest::newRow("single xz stream") << "notes.txt.xz" << QStringList();
        QTest::newRow("7z volume") << "a.7z.001" << QStringList{"a.7z.002"};
        QTest::newRow("zip volume") << "a.zip.001" << QStringList{"a.zip.002"};
        QTest::newRow("split zip") << "a.zip" << QStringList{"a.z01"};
    }

    void formatsThatCannotBeChangedAreRefusedUntouched()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, beside);
        const QString folder = m_folder.filePath(QStringLiteral("refused-") + name);
        const QString archive = QDir(folder).filePath(name);
        writeFile(archive, "not changed");
        for (const QString &other : beside)
            writeFile(QDir(folder).filePath(other), "other");
        const auto added = settle(
            m_core->add({.archive = archive}, {addedFile("n.txt", "n")}, {}, ConflictPolicy::replace));
        const auto removed = settle(m_core->remove({.archive = archive}, {"x"}));
        const auto renamed = settle(m_core->rename({.archive = archive}, "x", "y"));
        const auto made = settle(m_core->makeFolder({.archive = archive}, "d"));
        QCOMPARE(added.failureKind, Kind::notEditable);
        QCOMPARE(removed.failureKind, Kind::notEditable);
        QCOMPARE(renamed.failureKind, Kind::notEditable);
        QCOMPARE(made.failureKind, Kind::notEditable);
        QCOMPARE(testsupport::readAll(archive), QByteArray("not changed"));
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
                 beside.size() + 1);
    }

    void unsafeNamesAreRefused_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("name");
        QTest::newRow("add into a parent") << "into"
                                           << "../up";
        QTest::newRow("add into an absolute folder") << "into"
                                                     << "/etc";
        QTest::newRow("add into a drive") << "into"
                                          << "C:/x";
        QTest::newRow("add a name with a control character") << "source" << QString::fromUtf8("bad\x1b[2Jname.txt");
        QTest::newRow("add a name with a backslash") << "source"
                                                     << "a\\..\\b.txt";
        QTest::newRow("rename up and out") << "rename"
                                           << "../x";
        QTest::newRow("rename to an absolute path") << "rename"
                                                    << "/tmp/x";
        QTest::newRow("rename with a line break") << "rename"
                                                  << "top/a\nb";
        QTest::newRow("new folder through ..") << "mkdir"
                                               << "top/../../x";
    }

    void unsafeNamesAreRefused()
    {
        QFETCH(QString, operation);
        QFETCH(QString, name);
        const QString archive = makeArchive("zip");
        const QByteArray before = hashOf(archive);
        const EditTarget target{.archive = archive};
        testsupport::TaskOutcome<EditOutcome> outcome;
        if (operation == QLatin1String("into"))
            outcome = settle(m_core->add(target, {addedFile("ok.txt", "ok")}, name, ConflictPolicy::replace));
        else if (operation == QLatin1String("source"))
            outcome = settle(m_core->add(target, {addedFile(name, "bad")}, QString(), ConflictPolicy::replace));
        else if (operation == QLatin1String("rename"))
            outcome = settle(m_core->rename(target, "top/a.txt", name));
        else
            outcome = settle(m_core->makeFolder(target, name));
        QCOMPARE(outcome.failureKind, Kind::unsafe);
        QCOMPARE(hashOf(archive), before);
        QCOMPARE(leftoversBeside(QFileInfo(archive).absolutePath()), QStringList());
    }

    void encryptedArchivesKeepTheirEncryption_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("namesEncrypted");
        QTest::newRow("7z with encrypted names") << "7z" << true;
        QTest::newRow("zip") << "zip" << false;
    }

    void encryptedArchivesKeepTheirEncryption()
    {
        QFETCH(QString, format);
        QFETCH(bool, namesEncrypted);
        const QString archive = makeArchive(format, QStringLiteral("s3cret"));
        const QByteArray before = hashOf(archive);
        const QStringList added{addedFile("secret-" + format + ".txt", "hidden")};

        // Without the password, or with a wrong one, nothing changes.
        QCOMPARE(settle(m_core->add({.archive = archive}, added, {}, ConflictPolicy::replace)).failureKind,
                 Kind::password);
        QCOMPARE(settle(m_core->add({.archive = archive, .password = "wrong"}, added, {}, ConflictPolicy::replace))
                     .failureKind,
                 Kind::password);
        QCOMPARE(hashOf(archive), before);

        const auto outcome = settle(
            m_core->add({.archive = archive, .password = "s3cret"}, added, {}, ConflictPolicy::replace));
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(QString())));
        const auto renamed = settle(
            m_core->rename({.archive = archive, .password = "s3cret"}, "top/a.txt", "top/z.txt"));
        QVERIFY2(renamed.completed(), qPrintable(renamed.failure.value_or(QString())));

        if (namesEncrypted) {
            QByteArray errors;
            const int exitCode = testsupport::runProgram(testsupport::sevenZipProgram(), {"l", "--", archive}, {}, {},
                                                         nullptr, &errors);
            QVERIFY2(exitCode != 0, "names are readable without the password");
        }
        const auto blocks = rawBlocks(archive, "s3cret");
        QVERIFY(blocks.contains("secret-" + format + ".txt"));
        QVERIFY(blocks.contains("top/z.txt"));
        int files = 0;
        for (auto it = blocks.cbegin(); it != blocks.cend(); ++it) {
            if (it->value("Folder") == QLatin1String("+") || it->value("Attributes").startsWith('D')
                || !it->contains("Size"))
                continue;
            ++files;
            QVERIFY2(it->value("Encrypted") == QLatin1String("+"), qPrintable(it.key()));
        }
        QCOMPARE(files, 4); // the three of the fixture and the one added
    }

    void everyFailingOrCancelledStepLeavesTheOriginal_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<test_hooks::EditStep>("step");
        QTest::addColumn<bool>("cancel");
        using test_hooks::EditStep;
        const QList<QPair<const char *, EditStep>> steps{{"copy", EditStep::copy},
                                                         {"engine run", EditStep::engineRun},
                                                         {"test", EditStep::test},
                                                         {"replace", EditStep::replace}};
        for (const char *format : {"zip", "tar.gz"}) {
            for (const auto &[name, step] : steps) {
                QTest::addRow("%s: %s fails", format, name) << QString::fromLatin1(format) << step << false;
                QTest::addRow("%s: cancel at %s", format, name) << QString::fromLatin1(format) << step << true;
            }
        }
    }

    void everyFailingOrCancelledStepLeavesTheOriginal()
    {
        QFETCH(QString, format);
        QFETCH(test_hooks::EditStep, step);
        QFETCH(bool, cancel);
        const QString archive = makeArchive(format);
        const QByteArray before = hashOf(archive);
        bool reached = false;
        test_hooks::beforeEditStep = [&](test_hooks::EditStep current) {
            if (current != step)
                return;
            reached = true;
            if (cancel)
                m_core->cancel();
            else
                throw ArchiveFailure(Kind::failed, QStringLiteral("step failed on purpose"));
        };
        // Into a folder, so that the copy step has files to gather.
        const auto outcome = settle(
            m_core->add({.archive = archive}, {addedFile("late.txt", "late")}, "top/new", ConflictPolicy::replace));
        QVERIFY(reached);
        QCOMPARE(outcome.failureKind, cancel ? Kind::cancelled : Kind::failed);
        QCOMPARE(hashOf(archive), before);
        QCOMPARE(leftoversBeside(QFileInfo(archive).absolutePath()), QStringList());
        QCOMPARE(leftoverTarFolders(), QStringList());
    }

    void aCancelBetweenEngineRunsLeavesTheOriginal()
    {
        // Replacing a name takes two runs (the old entry out, the new one in).
        const QString archive = makeArchive("7z");
        const QByteArray before = hashOf(archive);
        bool changing = false;
        int runs = 0;
        test_hooks::beforeEditStep = [&](test_hooks::EditStep step) {
            changing = changing || step == test_hooks::EditStep::engineRun;
        };
        test_hooks::afterRun = [&] {
            if (changing && ++runs == 1) // the delete run has ended, the add run is next
                m_core->cancel();
        };
        const auto outcome = settle(
            m_core->add({.archive = archive}, {addedFile("a.txt", "x")}, "top", ConflictPolicy::replace));
        QCOMPARE(outcome.failureKind, Kind::cancelled);
        QCOMPARE(runs, 1);
        QCOMPARE(hashOf(archive), before);
        QCOMPARE(leftoversBeside(QFileInfo(archive).absolutePath()), QStringList());
    }

    void linksAreKeptAsLinksOrLeftOutNeverFollowed_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("keepsLinks");
        QTest::newRow("tar") << "tar" << true;
        QTest::newRow("7z") << "7z" << true;
        QTest::newRow("zip") << "zip" << false;
    }

    void linksAreKeptAsLinksOrLeftOutNeverFollowed()
    {
        QFETCH(QString, format);
        QFETCH(bool, keepsLinks);
        const QString archive = makeArchive(format);
        const QString secret = m_folder.filePath("outside-" + format + ".txt");
        writeFile(secret, QByteArray("outside the chosen folder").repeated(40));
        const QString folder = m_folder.filePath("linked-" + format);
        writeFile(folder + "/plain.txt", "plain");
        QVERIFY(QFile::link(secret, folder + "/link"));
        const auto outcome = settle(m_core->add({.archive = archive}, {folder}, {}, ConflictPolicy::replace));
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(QString())));
        const auto blocks = rawBlocks(archive, {});
        const QString linkPath = "linked-" + format + "/link";
        QVERIFY(blocks.contains("linked-" + format + "/plain.txt"));
        if (keepsLinks) {
            QVERIFY(blocks.contains(linkPath));
            QVERIFY(blocks[linkPath].value("Size").toLongLong() < 1000);
        } else {
            QVERIFY(!blocks.contains(linkPath));
            QCOMPARE(outcome.value->skipped, QStringList{linkPath});
        }
    }

    void tooLittleFreeSpaceIsRefusedUpFront()
    {
        const QString archive = makeArchive("zip");
        const QByteArray before = hashOf(archive);
        test_hooks::freeSpace = [](const QString &) { return tar_streams::FreeSpace{100, 1 << 20}; };
        const auto outcome = settle(
            m_core->add({.archive = archive}, {addedFile("big.txt", "big")}, {}, ConflictPolicy::replace));
        QCOMPARE(outcome.failureKind, Kind::noSpace);
        QCOMPARE(hashOf(archive), before);
        QCOMPARE(leftoversBeside(QFileInfo(archive).absolutePath()), QStringList());
    }

    void missingEntriesAndTakenNamesAreRefused()
    {
        const QString archive = makeArchive("zip");
        const QByteArray before = hashOf(archive);
        QCOMPARE(settle(m_core->remove({.archive = archive}, {"top/none"})).failureKind, Kind::absent);
        QCOMPARE(settle(m_core->rename({.archive = archive}, "top/none", "top/x")).failureKind, Kind::absent);
        QCOMPARE(settle(m_core->rename({.archive = archive}, "top/a.txt", "top/readme.txt")).failureKind, Kind::exists);
        QCOMPARE(settle(m_core->makeFolder({.archive = archive}, "top/sub")).failureKind, Kind::exists);
        QCOMPARE(hashOf(archive), before);
    }
};

TESSALUNE_TEST_MAIN(EditingTest)
#include "test_editing.moc"
