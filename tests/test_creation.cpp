// Creating archives and testing their integrity, with the real engines and with a stand-in
// engine that records exactly what it was asked to do.

#include "engine/archive_core.h"
#include "engine/support/test_hooks.h"
#include "platform/platform.h"
#include "tests/support/archive_builder.h"
#include "tests/support/engines.h"
#include "tests/support/refusing_folders.h"
#include "tests/support/test_files.h"
#include "tests/support/task_outcome.h"
#include "tests/support/test_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <optional>

#include <unistd.h>

using namespace tessalune;
using testsupport::writeFile;

// Qt Test keeps row data as QVariant, so the enum needs a metatype before
// refusedOrFullOutputHasItsKind can use it as a column type. The macro specialises a Qt template
// and therefore has to stand at global scope, outside any namespace, with the type's full name.
Q_DECLARE_METATYPE(tessalune::ArchiveFailure::Kind)

namespace {

// The real engines are looked up beside the test executable, so they have to be in its folder
// before the tests that use this path can pass.
// missingZstdIsNoticedAfterTheTarStageAndLeavesNothing also links 7-Zip from here into a folder of
// its own.
QString engineFolder()
{
    return QCoreApplication::applicationDirPath();
}

// A small folder: a text file and one file in a subfolder.
QString makeSource(const QString &parent, const QString &name)
{
    const QString root = QDir(parent).filePath(name);
    // "alpha\n" is 6 bytes, so 200 repeats make 1200 bytes. everyFormatReadsBackWithTheFolderOnTop
    // expects exactly that size in the listing, and the two have to change together.
    writeFile(root + QStringLiteral("/a.txt"), QByteArray("alpha\n").repeated(200));
    writeFile(root + QStringLiteral("/sub/b.txt"), "beta");
    return root;
}

// Puts a listing into a form that can be compared with a fixed list: separators become forward
// slashes and the order no longer depends on how the engine stored the entries. Each path is
// copied before the replacement, because replace works in place and the scan is const.
QStringList sortedPaths(const ArchiveScan &scan)
{
    QStringList paths;
    for (const ArchiveEntry &entry : scan.entries)
        paths << QString(entry.path).replace(QLatin1Char('\\'), QLatin1Char('/'));
    paths.sort();
    return paths;
}

// Private folders of creation left in a folder.
QStringList leftoverCreateFolders(const QString &folder)
{
    // The folder names begin with a dot, so QDir leaves them out unless Hidden is given. Without
    // that flag this list would be empty at all times, and each check that nothing was left behind
    // would pass for the wrong reason.
    return QDir(folder).entryList({QStringLiteral(".tessalune-create-*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::System);
}

// Looks in the system's temporary folder, which other processes and other tests share, and not in
// a test's own QTemporaryDir. The result can therefore depend on what was there before; a test
// that cares takes a list beforehand and compares.
QStringList leftoverTarFolders()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("tessalune-tar-*")}, QDir::AllEntries | QDir::Hidden);
}

// A stand-in for both engines: records its folder, its arguments and what arrived on
// standard input, one run after the other, and succeeds.
QString installRecordingEngines(const QString &folder, const QString &log)
{
    // One line is written per fact, so that recordedRuns can split the log again. The double arrow
    // appends, which keeps the runs of a two-stage creation in order in the same file. $(cat)
    // reads standard input to its end and drops trailing newlines, so a password sent with a line
    // end is recorded without it. The log path stands in single quotes for the shell and must not
    // contain one itself.
    const QByteArray script = "#!/bin/sh\n"
                              "{ echo \"run $(basename \"$0\")\"; echo \"cwd=$PWD\";\n"
                              "  for a in \"$@\"; do echo \"arg=$a\"; done;\n"
                              "  echo \"stdin=$(cat)\"; } >> '"
                              + QFile::encodeName(log) + "'\n";
    // Both engines get the same script; it tells them apart by the name it was started under,
    // which is what basename "$0" writes into the "run" line.
    for (const QString &name : {platform::sevenZipFileName(), platform::zstdFileName()}) {
        const QString path = QDir(folder).filePath(name);
        writeFile(path, script);
        // A freshly written file has no execute permission, and without it the engine process
        // could not be started at all.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return folder;
}

struct RecordedRun {
    QString program;
    QString workingDirectory;
    QStringList arguments;
    QString input;
};

// A "run " line opens a new record and the lines after it fill in the latest one, so the log has
// to begin with such a line: last() on an empty list is not allowed. The numbers given to mid are
// the prefix lengths, 4 for "run ", "cwd=" and "arg=", 6 for "stdin=". Lines with another
// beginning are skipped, so an argument containing a line break would be recorded only up to that
// break.
QList<RecordedRun> recordedRuns(const QString &log)
{
    QList<RecordedRun> runs;
    for (const QString &line :
         QString::fromUtf8(testsupport::readAll(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("run ")))
            runs.append({line.mid(4), {}, {}, {}});
        else if (line.startsWith(QLatin1String("cwd=")))
            runs.last().workingDirectory = line.mid(4);
        else if (line.startsWith(QLatin1String("arg=")))
            runs.last().arguments << line.mid(4);
        else if (line.startsWith(QLatin1String("stdin=")))
            runs.last().input = line.mid(6);
    }
    return runs;
}

} // namespace

// Qt Test calls each private slot as a test of its own, and a slot ending in _data supplies the
// rows for the slot with the name before that ending. The class has no fields; every test builds
// its own temporary folder and its own ArchiveCore, so order does not matter. What can leak from
// one test to the next is process-wide: the current folder, test_hooks::afterRun and the system's
// temporary folder. Since QVERIFY and QCOMPARE return from the slot at the first failure, such
// state has to be put back before them.
class CreationTest : public QObject {
    Q_OBJECT

private slots:
    // The exact command lines, checked against the stand-in engine.
    void commandLinesFollowFormatPresetAndPassword_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<bool>("withPassword");
        QTest::addColumn<QStringList>("switches"); // first run, between "a" and "--"
        // The rows together fix the mapping from preset to level: fastest is -mx=1, balanced
        // -mx=5, longterm -mx=7 and smallest -mx=9. The order of the switches counts as well,
        // because the whole argument list is compared.
        QTest::newRow("zip balanced") << "zip"
                                      << "balanced" << false
                                      << QStringList{"-tzip", "-mx=5", "-bsp1", "-sccUTF-8", "-sae", "-spd"};
        // A password adds switches that differ by format: ZIP gets AES-256 for the data, 7z gets
        // -mhe=on, which encrypts the headers with the names. The bare -p in both rows carries no
        // value and makes 7-Zip ask for the password, which is how it can arrive on standard
        // input.
        QTest::newRow("zip fastest with password")
            << "zip"
            << "fastest" << true
            << QStringList{"-tzip", "-mx=1", "-bsp1", "-sccUTF-8", "-mem=AES256", "-p", "-sae", "-spd"};
        QTest::newRow("7z smallest with password")
            << "7z"
            << "smallest" << true
            << QStringList{"-t7z", "-mx=9", "-bsp1", "-sccUTF-8", "-mhe=on", "-p", "-sae", "-spd"};
        QTest::newRow("tar longterm") << "tar"
                                      << "longterm" << false
                                      << QStringList{"-ttar", "-mx=7", "-bsp1", "-sccUTF-8", "-sae", "-spd"};
        // A preset the core does not know is no error; it falls back to the level of balanced,
        // -mx=5.
        QTest::newRow("unknown preset") << "7z"
                                        << "whatever" << false
                                        << QStringList{"-t7z", "-mx=5", "-bsp1", "-sccUTF-8", "-sae", "-spd"};
    }
    void commandLinesFollowFormatPresetAndPassword()
    {
        QFETCH(QString, format);
        QFETCH(QString, preset);
        QFETCH(bool, withPassword);
        QFETCH(QStringList, switches);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("runs.log"));
        ArchiveCore core(installRecordingEngines(dir.filePath(QStringLiteral("engines")), log));
        // The name begins with a hyphen on purpose. It reaches the engine as the bare argument
        // "-photos", which would be read as a switch if "--" did not come before it.
        const QString source = makeSource(dir.filePath(QStringLiteral("data")), QStringLiteral("-photos"));
        const QString output = dir.filePath(QStringLiteral("out/archive.") + format);

        const auto outcome = testsupport::settle(
            core.create(source, output, format, {},
                        withPassword ? std::optional<QString>(QStringLiteral("s3cret")) : std::nullopt, preset));
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        const QList<RecordedRun> runs = recordedRuns(log);
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs[0].program, platform::sevenZipFileName());
        // The engine has to run in the parent of the source, so that the source can be named
        // without its path and becomes the top item in the archive.
        QCOMPARE(runs[0].workingDirectory, dir.filePath(QStringLiteral("data")));
        // For "zip balanced" the full list is: a -tzip -mx=5 -bsp1 -sccUTF-8 -sae -spd --
        // <dir>/out/archive.zip -photos. The output is given as a full path because the engine's
        // working folder is the source's parent, not the folder of the archive.
        QCOMPARE(runs[0].arguments, (QStringList{"a"} + switches + QStringList{"--", output, "-photos"}));
        // The password travels on standard input, never among the arguments.
        QCOMPARE(runs[0].input, withPassword ? QStringLiteral("s3cret") : QString());
        QVERIFY(QDir(dir.filePath(QStringLiteral("out"))).exists());
    }

    void compressedTarRunsTwoStagesBesideTheOutput_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("outputName");
        QTest::addColumn<QString>("tarName");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("secondArguments"); // %OUT% and %TAR% stand for the paths
        // The tar's name is the output's name without its last ending, so photos.tar.zst is made
        // from photos.tar. The preset is longterm in every row: zstd receives it as -7 and 7-Zip
        // as -mx=7.
        QTest::newRow("zst longterm") << "tar.zst"
                                      << "photos.tar.zst"
                                      << "photos.tar" << platform::zstdFileName()
                                      << QStringList{"-q", "-f", "-7", "%TAR%", "-o", "%OUT%"};
        // The ending is recognised whatever its case, and the rest of the name keeps the case it
        // had: photos.TAR.GZ gives photos.TAR, not photos.tar.
        QTest::newRow("gz") << "tar.gz"
                            << "photos.TAR.GZ"
                            << "photos.TAR" << platform::sevenZipFileName()
                            << QStringList{"a", "-tgzip", "-mx=7", "-sccUTF-8", "-sae", "-spd", "--", "%OUT%", "%TAR%"};
        // With no "tar" in the output's name nothing is added either, so photos.xz is made from a
        // tar that is simply called photos.
        QTest::newRow("xz without tar ending")
            << "tar.xz"
            << "photos.xz"
            << "photos" << platform::sevenZipFileName()
            << QStringList{"a", "-txz", "-mx=7", "-sccUTF-8", "-sae", "-spd", "--", "%OUT%", "%TAR%"};
    }
    void compressedTarRunsTwoStagesBesideTheOutput()
    {
        QFETCH(QString, format);
        QFETCH(QString, outputName);
        QFETCH(QString, tarName);
        QFETCH(QString, program);
        QFETCH(QStringList, secondArguments);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("runs.log"));
        ArchiveCore core(installRecordingEngines(dir.filePath(QStringLiteral("engines")), log));
        const QString source = makeSource(dir.path(), QStringLiteral("photos"));
        const QString outputFolder = dir.filePath(QStringLiteral("out"));
        const QString output = QDir(outputFolder).filePath(outputName);

        const auto outcome = testsupport::settle(
            core.create(source, output, format, {}, std::nullopt, QStringLiteral("longterm")));
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        const QList<RecordedRun> runs = recordedRuns(log);
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0].program, platform::sevenZipFileName());
        QCOMPARE(runs[0].workingDirectory, dir.path());
        // Six fixed arguments, the tar's path and the source's name make eight. The size is
        // checked first because at(6) and at(7) below need both to exist. This stage has no -mx
        // switch: a tar is not compressed, and the preset applies to the second stage.
        QCOMPARE(runs[0].arguments.size(), 8);
        QCOMPARE(runs[0].arguments.mid(0, 6), (QStringList{"a", "-ttar", "-sccUTF-8", "-sae", "-spd", "--"}));
        const QString tarPath = runs[0].arguments.at(6);
        QCOMPARE(runs[0].arguments.at(7), QStringLiteral("photos"));
        QCOMPARE(QFileInfo(tarPath).fileName(), tarName);
        // The private folder's full name cannot be known beforehand, so it is read off the tar
        // path that the first run was given. It has to lie directly in the output's folder, not in
        // the system's temporary folder, and carry the prefix that leftoverCreateFolders searches
        // for.
        const QFileInfo privateFolder(QFileInfo(tarPath).absolutePath());
        QCOMPARE(privateFolder.absolutePath(), outputFolder);
        QVERIFY(privateFolder.fileName().startsWith(QLatin1String(".tessalune-create-")));

        QCOMPARE(runs[1].program, program);
        // The rows are written before any path exists, hence the placeholders. They can only be
        // filled in now, since the tar's path comes from the recorded first run. Both stages must
        // name the very same tar.
        secondArguments.replaceInStrings(QStringLiteral("%OUT%"), output);
        secondArguments.replaceInStrings(QStringLiteral("%TAR%"), tarPath);
        QCOMPARE(runs[1].arguments, secondArguments);
        QVERIFY(leftoverCreateFolders(outputFolder).isEmpty());
    }

    // Every format with the real engines, from a folder whose name begins with a hyphen,
    // read back by the listing.
    void everyFormatReadsBackWithTheFolderOnTop_data()
    {
        QTest::addColumn<QString>("format");
        // The names stay plain C strings in the loop because newRow takes a const char pointer for
        // the row's tag; the column itself needs a QString.
        for (const char *format : {"zip", "7z", "tar", "tar.gz", "tar.xz", "tar.zst"})
            QTest::newRow(format) << QString::fromLatin1(format);
    }
    void everyFormatReadsBackWithTheFolderOnTop()
    {
        QFETCH(QString, format);
        QTemporaryDir dir;
        const QString source = makeSource(dir.filePath(QStringLiteral("in")), QStringLiteral("-data"));
        // Two levels of the output's path are missing and one has a space in its name, so the
        // creation has to make the whole chain and pass the path on as one argument.
        const QString output = dir.filePath(QStringLiteral("out/new folder/result.") + format);
        ArchiveCore core(engineFolder());
        const auto created = testsupport::settle(
            core.create(source, output, format, {}, std::nullopt, QStringLiteral("fastest")));
        QVERIFY2(created.completed(), qPrintable(created.failure.value_or(created.error.value_or(QString()))));
        QVERIFY(QFileInfo(output).isFile());
        QVERIFY(leftoverCreateFolders(QFileInfo(output).absolutePath()).isEmpty());
        // Stricter than the check for private folders: the archive must be the only entry, hidden
        // ones included, so a temporary file under any other name would show up here too.
        QCOMPARE(
            QDir(QFileInfo(output).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{QFileInfo(output).fileName()});

        const auto listed = testsupport::settle(core.inspect(output, QStringLiteral("auto")));
        QVERIFY2(listed.completed(), qPrintable(listed.failure.value_or(listed.error.value_or(QString()))));
        // Folders count as entries of their own, which gives four paths for two files. The top
        // folder keeps its hyphen and is stored under its bare name, without a "./" or its
        // parent's path before it.
        QCOMPARE(sortedPaths(*listed.value), (QStringList{"-data", "-data/a.txt", "-data/sub", "-data/sub/b.txt"}));
        for (const ArchiveEntry &entry : listed.value->entries) {
            if (entry.path.endsWith(QLatin1String("a.txt")))
                QCOMPARE(entry.size, 1200);
        }
        const auto tested = testsupport::settle(core.test(output, std::nullopt));
        QVERIFY2(tested.completed(), qPrintable(tested.failure.value_or(QString())));
    }

    // "*" and "?" are ordinary characters in names here: packing "data?" takes that folder only,
    // not its sibling "data1", and a compressed tar named with them still finds its own tar.
    void wildcardCharactersInNamesAreTakenLiterally()
    {
        for (const QString &format : {QStringLiteral("zip"), QStringLiteral("7z"), QStringLiteral("tar"),
                                      QStringLiteral("tar.gz"), QStringLiteral("tar.xz"), QStringLiteral("tar.zst")}) {
            QTemporaryDir dir;
            // Read as a pattern, "data?" would match all three folders, since each name is "data"
            // and one more character. If any part of the route expanded it, other.txt or star.txt
            // would turn up in the listing.
            testsupport::writeTree(dir.filePath(QStringLiteral("in")), {{QStringLiteral("data?/mine.txt"), "mine"},
                                                                        {QStringLiteral("data1/other.txt"), "other"},
                                                                        {QStringLiteral("data*/star.txt"), "star"}});
            // The output has the same character in its name. For tar.gz the inner tar is then
            // "data?.tar", so the second stage is tested with a wildcard in its input as well.
            const QString output = dir.filePath(QStringLiteral("out/data?.") + format);
            ArchiveCore core(engineFolder());
            const auto created = testsupport::settle(core.create(dir.filePath(QStringLiteral("in/data?")), output,
                                                                 format, {}, std::nullopt, QStringLiteral("fastest")));
            // The formats run in a plain loop and not as rows, so Qt Test does not say which one
            // failed; the format is put into the message for that reason. The first failure also
            // ends the loop.
            QVERIFY2(created.completed(), qPrintable(format + QLatin1Char(' ')
                                                     + created.failure.value_or(created.error.value_or(QString()))));
            const auto listed = testsupport::settle(core.inspect(output, QStringLiteral("auto")));
            QVERIFY2(listed.completed(), qPrintable(format));
            QCOMPARE(sortedPaths(*listed.value), (QStringList{"data?", "data?/mine.txt"}));
        }
    }

    // What the user made is what the user gets back: every format, through test, listing and
    // extraction, returns the tree byte for byte, with names in several scripts, names that
    // look like switches to the engines, empty files and empty folders (which have no file
    // to carry them and exist in the archive only as entries of their own).
    void everyFormatRoundTripsUnusualNamesAndEmptyFolders_data()
    {
        QTest::addColumn<QString>("format");
        for (const char *format : {"zip", "7z", "tar", "tar.gz", "tar.xz", "tar.zst"})
            QTest::newRow(format) << QString::fromLatin1(format);
    }
    void everyFormatRoundTripsUnusualNamesAndEmptyFolders()
    {
        QFETCH(QString, format);
        QTemporaryDir dir;
        // The parent is kept apart from the source because the trees are compared from one level
        // up. That way the name of the top folder is part of the comparison too.
        const QString sourceParent = dir.filePath(QStringLiteral("in"));
        const QString source = QDir(sourceParent).filePath(QStringLiteral("-资料 Größe"));
        QByteArray everyByte;
        // 7 and 256 have no common factor, so 256 steps in a row give each byte value exactly
        // once, and 4096 bytes hold the whole set 16 times. The order is 0, 7, 14 and so on,
        // wrapping at i = 37, where 259 becomes 3. Any change to text, line ends or zero bytes
        // would be noticed.
        for (int i = 0; i < 4096; ++i)
            everyByte += char(i * 7 % 256);
        testsupport::writeTree(source,
                               {
                                   {QStringLiteral("中文/说明文件.txt"), QStringLiteral("简体中文内容\n").toUtf8()},
                                   {QStringLiteral("日本語/ファイル名.txt"), QStringLiteral("テキスト\r\n").toUtf8()},
                                   {QStringLiteral("Grüße/Übergröße.bin"), everyByte},
                                   {QStringLiteral("ภาษาไทย/เอกสารสำคัญ.txt"), QStringLiteral("ข้อความภาษาไทย").toUtf8()},
                                   {QStringLiteral("-rf.txt"), "not a switch"},
                                   {QStringLiteral("-dir/inside.txt"), QByteArray("inside\n").repeated(300)},
                                   {QStringLiteral("-dir/-empty"), QByteArray()},
                               });
        // writeTree is given files here, so the empty folders are made separately. They cover
        // three places: at the top, beside a folder's file, and under a name that is just a
        // hyphen.
        for (const QString &empty :
             {QStringLiteral("空のフォルダ"), QStringLiteral("Grüße/leer"), QStringLiteral("-dir/-")})
            QVERIFY(QDir(source).mkpath(empty));
        // The expected tree is read from the disk and not typed in, so it has to be taken after
        // the last folder was made and before anything is extracted.
        const QStringList expected = testsupport::treeOf(sourceParent);
        // Makes sure that treeOf reports empty folders at all. If it left them out, they would be
        // missing on both sides of the later comparison and their loss would go unnoticed.
        QVERIFY(expected.contains(QStringLiteral("-资料 Größe/空のフォルダ")));

        ArchiveCore core(engineFolder());
        const QString output = dir.filePath(QStringLiteral("out/-归档.") + format);
        const auto created = testsupport::settle(
            core.create(source, output, format, {}, std::nullopt, QStringLiteral("balanced")));
        QVERIFY2(created.completed(), qPrintable(created.failure.value_or(created.error.value_or(QString()))));

        const auto tested = testsupport::settle(core.test(output, std::nullopt));
        QVERIFY2(tested.completed(), qPrintable(tested.failure.value_or(tested.error.value_or(QString()))));

        const auto listed = testsupport::settle(core.inspect(output, QStringLiteral("auto")));
        QVERIFY2(listed.completed(), qPrintable(listed.failure.value_or(listed.error.value_or(QString()))));
        QCOMPARE(sortedPaths(*listed.value), expected);
        QCOMPARE(listed.value->encoding, QStringLiteral("auto"));
        // Leading hyphens, spaces and names in other scripts are unusual but legitimate, and must
        // not make the listing count as unsafe.
        QVERIFY(!listed.value->unsafe());
        // Compares the kind of each entry with the original on disk. This matters most for the
        // empty folders and for the empty file "-dir/-empty", which have no content to tell them
        // apart.
        for (const ArchiveEntry &entry : listed.value->entries)
            QCOMPARE(entry.isFolder, QFileInfo(QDir(sourceParent).filePath(entry.path)).isDir());

        const QString destination = dir.filePath(QStringLiteral("extracted"));
        // The scan from the listing is handed on to the extraction, so the three steps are tested
        // as they are chained: what inspect returned is what extract works from.
        const auto extracted = testsupport::settle(
            core.extract({.archivePath = output, .destinationRoot = destination, .scan = *listed.value}));
        QVERIFY2(extracted.completed(), qPrintable(extracted.failure.value_or(extracted.error.value_or(QString()))));
        QCOMPARE(testsupport::treeOf(destination), expected);
        QStringList expectedFiles;
        for (const QString &path : expected) {
            const QFileInfo original(QDir(sourceParent).filePath(path));
            const QFileInfo copy(QDir(destination).filePath(path));
            // Equal path lists do not rule out a file where a folder was, or the reverse, so the
            // kind is checked before the content is compared.
            QVERIFY2(copy.isDir() == original.isDir(), qPrintable(path));
            if (original.isFile()) {
                QVERIFY2(testsupport::readAll(copy.filePath()) == testsupport::readAll(original.filePath()),
                         qPrintable(path));
                expectedFiles << copy.filePath();
            }
        }
        // The extraction reports the paths it wrote, with files only and no folders. Its order is
        // not relied on, so the list is sorted. expectedFiles needs no sorting of its own: it
        // follows the order of expected, and the same destination before each path does not change
        // that order.
        QStringList written = *extracted.value;
        written.sort();
        QCOMPARE(written, expectedFiles);
    }

    // With a file as the source there is no folder to put on top: the archive must hold
    // "report.pdf" alone, without the "data" folder that it lies in.
    void singleFileSourceIsTheOnlyTopLevelItem()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("data/report.pdf"));
        QVERIFY(writeFile(file, "%PDF-1.4 not really"));
        ArchiveCore core(engineFolder());
        const QString output = dir.filePath(QStringLiteral("report.zip"));
        QVERIFY(testsupport::settle(
                    core.create(file, output, QStringLiteral("zip"), {}, std::nullopt, QStringLiteral("balanced")))
                    .completed());
        const auto listed = testsupport::settle(core.inspect(output, QStringLiteral("auto")));
        QCOMPARE(sortedPaths(listed.value.value()), QStringList{"report.pdf"});
    }

    // 7-Zip would add ".zip" to a name without an extension and then update an archive of
    // that name; the archive must land at exactly the chosen path and nothing else change.
    void outputWithoutExtensionIsWrittenAtExactlyThatPath()
    {
        QTemporaryDir dir;
        const QString source = makeSource(dir.path(), QStringLiteral("docs"));
        // The bystander has the name that 7-Zip would make out of "backup". It is not a real ZIP,
        // just a few bytes, so any attempt to write to it shows in the comparison at the end.
        const QString bystander = dir.filePath(QStringLiteral("backup.zip"));
        QVERIFY(writeFile(bystander, "keep me"));
        ArchiveCore core(engineFolder());
        const auto outcome = testsupport::settle(core.create(source, dir.filePath(QStringLiteral("backup")),
                                                             QStringLiteral("zip"), {}, std::nullopt,
                                                             QStringLiteral("fastest")));
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(QString())));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("backup"))).isFile());
        QCOMPARE(testsupport::readAll(bystander), QByteArray("keep me"));
    }

    // The engine runs in the source's parent; a relative output still means the current folder.
    void relativePathsAreTakenFromTheCurrentFolder()
    {
        QTemporaryDir dir;
        // The source lies two levels down so that the two readings of "rel.7z" lead to different
        // places: <dir>/rel.7z from the current folder, <dir>/deep/er/rel.7z from the folder the
        // engine runs in.
        makeSource(dir.filePath(QStringLiteral("deep/er")), QStringLiteral("docs"));
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        ArchiveCore core(engineFolder());
        // The trailing slash is deliberate. Taking the text after the last slash as the name would
        // give an empty one, whereas the archive has to have "docs" on top.
        const auto outcome = testsupport::settle(core.create(QStringLiteral("deep/er/docs/"), QStringLiteral("rel.7z"),
                                                             QStringLiteral("7z"), {}, std::nullopt,
                                                             QStringLiteral("fastest")));
        // The current folder belongs to the whole process. It is put back before the first check,
        // because a failing QVERIFY leaves the function at once and the later tests would then
        // start in a folder that has been deleted.
        QDir::setCurrent(previous);
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(QString())));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("rel.7z"))).isFile());
        const auto listed = testsupport::settle(
            core.inspect(dir.filePath(QStringLiteral("rel.7z")), QStringLiteral("auto")));
        QCOMPARE(sortedPaths(listed.value.value()).first(), QStringLiteral("docs"));
    }

    void refusalsComeBeforeAnythingIsWritten_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("sourceExists");
        QTest::addColumn<bool>("withPassword");
        QTest::addColumn<QString>("message");
        // In this row the source is missing as well, yet the message speaks of the format, which
        // fixes the order of the checks: format first, then source. The password rows have an
        // existing source, so that the password is the only thing left to refuse.
        QTest::newRow("unsupported format") << "rar" << false << false << "Unsupported creation format.";
        QTest::newRow("source missing") << "zip" << false << false << "Source file or folder does not exist.";
        QTest::newRow("tar with password") << "tar" << true << true << "Encryption is supported only for ZIP and 7z.";
        QTest::newRow("tar.gz with password")
            << "tar.gz" << true << true << "Encryption is supported only for ZIP and 7z.";
        QTest::newRow("tar.zst with password")
            << "tar.zst" << true << true << "Encryption is supported only for ZIP and 7z.";
    }
    void refusalsComeBeforeAnythingIsWritten()
    {
        QFETCH(QString, format);
        QFETCH(bool, sourceExists);
        QFETCH(bool, withPassword);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString source = sourceExists ? makeSource(dir.path(), QStringLiteral("src"))
                                            : dir.filePath(QStringLiteral("absent"));
        // An engine folder with nothing in it: starting any process would fail differently.
        ArchiveCore core(dir.filePath(QStringLiteral("no-engines")));
        // Neither "not" nor "yet" exists. Checking the upper one afterwards shows that a refusal
        // comes before the output's folder is made, not merely before the archive is.
        const QString outputFolder = dir.filePath(QStringLiteral("not/yet"));
        const auto outcome = testsupport::settle(core.create(
            source, outputFolder + QStringLiteral("/x.") + format, format, {},
            withPassword ? std::optional<QString>(QStringLiteral("pw")) : std::nullopt, QStringLiteral("balanced")));
        QCOMPARE(outcome.failure.value_or(QString()), message);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("not"))));
    }

    void existingOutputIsRefusedAndUntouched()
    {
        QTemporaryDir dir;
        const QString source = makeSource(dir.path(), QStringLiteral("src"));
        ArchiveCore core(engineFolder());
        const QString existing = dir.filePath(QStringLiteral("taken.zip"));
        QVERIFY(writeFile(existing, "old content"));
        auto outcome = testsupport::settle(
            core.create(source, existing, QStringLiteral("zip"), {}, std::nullopt, QStringLiteral("balanced")));
        QCOMPARE(outcome.failure.value_or(QString()), QStringLiteral("Output archive already exists."));
        QCOMPARE(testsupport::readAll(existing), QByteArray("old content"));

        // A dangling link at the output would be written through.
        const QString link = dir.filePath(QStringLiteral("link.tar.gz"));
        // QFileInfo::exists follows links and says false for one whose target is missing, so a
        // plain existence check would take this output for free. The refusal needs a look at the
        // link itself. symlink returns 0 on success.
        QVERIFY(::symlink(QFile::encodeName(dir.filePath(QStringLiteral("elsewhere.tar.gz"))).constData(),
                          QFile::encodeName(link).constData())
                == 0);
        outcome = testsupport::settle(
            core.create(source, link, QStringLiteral("tar.gz"), {}, std::nullopt, QStringLiteral("balanced")));
        QCOMPARE(outcome.failure.value_or(QString()), QStringLiteral("Output archive already exists."));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("elsewhere.tar.gz"))));
        QVERIFY(leftoverCreateFolders(dir.path()).isEmpty());
    }

    void missingZstdIsNoticedAfterTheTarStageAndLeavesNothing()
    {
        QTemporaryDir dir;
        const QString engines = dir.filePath(QStringLiteral("engines"));
        QVERIFY(QDir().mkpath(engines));
        // The folder holds a link to the real 7-Zip and nothing else, so the tar stage can run and
        // only the search for zstd fails.
        QVERIFY(QFile::link(QDir(engineFolder()).filePath(platform::sevenZipFileName()),
                            QDir(engines).filePath(platform::sevenZipFileName())));
        const QString source = makeSource(dir.path(), QStringLiteral("src"));
        const QString outputFolder = dir.filePath(QStringLiteral("out"));
        ArchiveCore core(engines);
        const auto outcome = testsupport::settle(core.create(source, outputFolder + QStringLiteral("/src.tar.zst"),
                                                             QStringLiteral("tar.zst"), {}, std::nullopt,
                                                             QStringLiteral("balanced")));
        QCOMPARE(outcome.failure.value_or(QString()),
                 QStringLiteral("Zstandard engine is missing from the app bundle."));
        // Unlike the refusals above, this failure comes after work has begun: the output's folder
        // has been made and stays. What has to be gone is its content, the private folder with the
        // finished tar included.
        QVERIFY(QDir(outputFolder).exists());
        QCOMPARE(QDir(outputFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    void cancelRemovesThePrivateFolder()
    {
        QTemporaryDir dir;
        // Incompressible data keeps xz busy long enough to be cancelled.
        QByteArray noise(48 * 1024 * 1024, Qt::Uninitialized);
        // A shift-and-xor generator gives the same bytes on each run. Its start value must not be
        // zero, as zero would stay zero for ever and the data would compress to almost nothing.
        // The buffer may start uninitialised because the loop writes every byte.
        quint64 state = 0x9E3779B97F4A7C15ULL;
        for (qsizetype i = 0; i < noise.size(); ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            noise[i] = char(state);
        }
        QVERIFY(writeFile(dir.filePath(QStringLiteral("src/noise.bin")), noise));
        const QString outputFolder = dir.filePath(QStringLiteral("out"));
        ArchiveCore core(engineFolder());
        // Cancel as soon as the private folder shows up, i.e. while a stage is running.
        QTimer watcher;
        bool sawFolder = false;
        watcher.setInterval(5);
        // The callback runs while settle waits, since a timer needs a running event loop. Both
        // conditions are needed: the folder may exist a moment before the engine is started, and
        // isRunning alone does not show that the private folder is there to be cleaned up.
        // Stopping the timer keeps the cancel to one call.
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (!leftoverCreateFolders(outputFolder).isEmpty() && core.isRunning()) {
                sawFolder = true;
                core.cancel();
                watcher.stop();
            }
        });
        watcher.start();
        const auto outcome = testsupport::settle(
            core.create(dir.filePath(QStringLiteral("src")), outputFolder + QStringLiteral("/n.tar.xz"),
                        QStringLiteral("tar.xz"), {}, std::nullopt, QStringLiteral("smallest")));
        // Shows that the cancel was really sent during a stage. If the creation had ended before
        // the timer noticed it, this line would say so before the message is compared.
        QVERIFY(sawFolder);
        QCOMPARE(outcome.failure.value_or(QString()), QStringLiteral("Archive operation cancelled."));
        QVERIFY(leftoverCreateFolders(outputFolder).isEmpty());
    }

    // A cancel that lands after the tar stage has ended, before the compressor starts (here:
    // from the runner's hook between the two), ends the creation: the compressor never
    // runs, no archive appears and the private folder goes.
    void cancelBetweenTheStagesOfCompressedTarEndsTheCreation_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("tar.gz") << "tar.gz";
        QTest::newRow("tar.xz") << "tar.xz";
        QTest::newRow("tar.zst") << "tar.zst";
    }
    void cancelBetweenTheStagesOfCompressedTarEndsTheCreation()
    {
        QFETCH(QString, format);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("runs.log"));
        ArchiveCore core(installRecordingEngines(dir.filePath(QStringLiteral("engines")), log));
        const QString source = makeSource(dir.path(), QStringLiteral("photos"));
        const QString outputFolder = dir.filePath(QStringLiteral("out"));
        const QString output = outputFolder + QStringLiteral("/photos.") + format;

        bool cancelledBetween = false;
        // The hook is called after each engine run, and the flag limits the cancel to the first
        // one. Without it the second creation further down would need its own guard against being
        // cancelled, should the hook still be set.
        test_hooks::afterRun = [&] {
            if (!cancelledBetween) {
                cancelledBetween = true;
                core.cancel();
            }
        };
        const auto outcome = testsupport::settle(
            core.create(source, output, format, {}, std::nullopt, QStringLiteral("balanced")));
        // The hook is global and its lambda refers to local variables of this test. It has to be
        // cleared before the first check can leave the function; otherwise the next test to run an
        // engine would call it with references to objects that no longer exist.
        test_hooks::afterRun = nullptr;
        QVERIFY(cancelledBetween);
        QCOMPARE(outcome.failure.value_or(QString()), QStringLiteral("Archive operation cancelled."));
        QCOMPARE(recordedRuns(log).size(), 1);
        QVERIFY(!QFileInfo::exists(output));
        QVERIFY(leftoverCreateFolders(outputFolder).isEmpty());

        // The next operation is a fresh one: the cancel does not reach it.
        const auto again = testsupport::settle(
            core.create(source, output, format, {}, std::nullopt, QStringLiteral("balanced")));
        QVERIFY2(again.completed(), qPrintable(again.failure.value_or(again.error.value_or(QString()))));
        // The log is not emptied between the attempts: one run from the cancelled creation and two
        // from this one make three.
        QCOMPARE(recordedRuns(log).size(), 3);
    }

    // Reading a compressed tar takes two engine runs with file work between them: the stream
    // is unpacked, the unpacked folder is searched for its one tar, and only then is that tar
    // tested or listed. A cancel that lands during the search (no engine runs then) ends the
    // operation; the tar is never read and its folder goes. The stand-in engine makes the
    // search long by unpacking a few thousand empty folders beside the tar.
    void cancelBetweenUnpackingAndReadingATarStreamEndsTheOperation_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("test") << "test";
        QTest::newRow("inspect") << "inspect";
    }
    void cancelBetweenUnpackingAndReadingATarStreamEndsTheOperation()
    {
        QFETCH(QString, operation);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("runs.log"));
        const QString engines = dir.filePath(QStringLiteral("engines"));
        // The log entry is written and closed before the unpacking starts, so an "x" in the log
        // means that the run has begun, not that it has ended. For "x" the script takes the target
        // from the -o argument and makes an empty payload.tar and 6000 folders there; any other
        // command is only logged. It needs python3 on the search path.
        const QByteArray standIn = "#!/usr/bin/env python3\n"
                                   "import os, sys\n"
                                   "args = sys.argv[1:]\n"
                                   "with open("
                                   + QByteArray("'") + QFile::encodeName(log)
                                   + "', 'a') as log:\n"
                                     "    log.write('run ' + (args[0] if args else '') + '\\n')\n"
                                     "if args and args[0] == 'x':\n"
                                     "    out = next(a[2:] for a in args if a.startswith('-o'))\n"
                                     "    open(os.path.join(out, 'payload.tar'), 'wb').close()\n"
                                     "    for i in range(6000):\n"
                                     "        os.mkdir(os.path.join(out, 'd%d' % i))\n";
        for (const QString &name : {platform::sevenZipFileName(), platform::zstdFileName()}) {
            const QString path = QDir(engines).filePath(name);
            QVERIFY(writeFile(path, standIn));
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        // A real tar stream, as the route reads its first block to know; the stand-in engine
        // does not read it.
        const QString archive = dir.filePath(QStringLiteral("data.tar.zst"));
        const QString tar = testsupport::buildArchive(QStringLiteral("tar"), dir.filePath(QStringLiteral("data.tar")),
                                                      {testsupport::file("a.txt", "a")});
        QVERIFY(writeFile(archive, testsupport::runTool(testsupport::zstdProgram(),
                                                        {QStringLiteral("-q"), QStringLiteral("-c"), tar})));
        // Taken before the operation, because the shared temporary folder may already hold such
        // folders from elsewhere. The test then asks for no change instead of an empty list.
        const QStringList tarFoldersBefore = leftoverTarFolders();
        // Reads the log afresh on each call, so the timer sees runs as they are added. What it
        // returns are commands such as "x", not names of engines.
        const auto runsOf = [&log]() {
            QStringList runs;
            for (const RecordedRun &run : recordedRuns(log))
                runs << run.program;
            return runs;
        };

        ArchiveCore core(engines);
        // Cancel once the unpacking run has ended and before any other run begins.
        bool cancelledBetween = false;
        QTimer watcher;
        watcher.setInterval(1);
        // "x" as the last entry alone would also hold while the engine is still unpacking;
        // together with isRunning being false it marks the gap in which the core searches the
        // folder. The short interval and the 6000 folders are there so that at least one tick
        // falls into that gap.
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            const QStringList runs = runsOf();
            if (!runs.isEmpty() && runs.last() == QLatin1String("x") && !core.isRunning()) {
                cancelledBetween = true;
                core.cancel();
                watcher.stop();
            }
        });
        watcher.start();
        // test and inspect settle with different value types, a text and a scan, so their outcomes
        // do not fit into one variable. The failure has the same type in both and is all that is
        // compared.
        std::optional<QString> failure;
        if (operation == QLatin1String("test"))
            failure = testsupport::settle(core.test(archive, std::nullopt)).failure;
        else
            failure = testsupport::settle(core.inspect(archive, QStringLiteral("auto"))).failure;
        watcher.stop();

        QVERIFY(cancelledBetween);
        QCOMPARE(failure.value_or(QString()), QStringLiteral("Archive operation cancelled."));
        // A later test or listing of the tar would have logged another command after "x". Reading
        // last() is allowed here because cancelledBetween can only be true if the log had an
        // entry.
        QCOMPARE(runsOf().last(), QStringLiteral("x"));
        QCOMPARE(leftoverTarFolders(), tarFoldersBefore);
    }

    void passwordProtectedArchives()
    {
        QTemporaryDir dir;
        const QString source = makeSource(dir.path(), QStringLiteral("secret"));
        ArchiveCore core(engineFolder());
        const std::optional<QString> password = QStringLiteral("correct horse");

        // ZIP: names stay readable, data is encrypted.
        const QString zip = dir.filePath(QStringLiteral("s.zip"));
        QVERIFY(testsupport::settle(
                    core.create(source, zip, QStringLiteral("zip"), {}, password, QStringLiteral("balanced")))
                    .completed());
        const auto zipListing = testsupport::settle(core.inspect(zip, QStringLiteral("auto")));
        QVERIFY2(zipListing.completed(), qPrintable(zipListing.failure.value_or(QString())));
        // One encrypted entry is enough. The listing also holds the two folders, which have no
        // data to encrypt, so asking for the mark on each entry would be too strict.
        bool anyEncrypted = false;
        for (const ArchiveEntry &entry : zipListing.value->entries)
            anyEncrypted = anyEncrypted || entry.encrypted;
        QVERIFY(anyEncrypted);

        // 7z: the headers are encrypted too, so not even the names are listed without it.
        const QString sevenZip = dir.filePath(QStringLiteral("s.7z"));
        QVERIFY(testsupport::settle(
                    core.create(source, sevenZip, QStringLiteral("7z"), {}, password, QStringLiteral("balanced")))
                    .completed());
        // The ZIP above could be listed without a password, this archive cannot: the failure
        // already comes from inspect, and the same call with the password gives the full tree.
        QCOMPARE(testsupport::settle(core.inspect(sevenZip, QStringLiteral("auto"))).failure.value_or(QString()),
                 QStringLiteral("Archive password is required."));
        const auto unlocked = testsupport::settle(core.inspect(sevenZip, QStringLiteral("auto"), password));
        QVERIFY2(unlocked.completed(), qPrintable(unlocked.failure.value_or(QString())));
        QCOMPARE(sortedPaths(*unlocked.value),
                 (QStringList{"secret", "secret/a.txt", "secret/sub", "secret/sub/b.txt"}));

        // Each archive is tested with the right password, a wrong one and none. A wrong password
        // and a missing one have to stay distinct failures. For the wrong one only part of the
        // text is compared, so the message may say more; the missing one has a fixed wording.
        for (const QString &archive : {zip, sevenZip}) {
            QVERIFY2(testsupport::settle(core.test(archive, password)).completed(), qPrintable(archive));
            const auto wrong = testsupport::settle(core.test(archive, QStringLiteral("wrong")));
            QVERIFY(wrong.failure.has_value());
            QVERIFY2(wrong.failure->contains(QLatin1String("Wrong password")), qPrintable(*wrong.failure));
            QCOMPARE(testsupport::settle(core.test(archive, std::nullopt)).failure.value_or(QString()),
                     QStringLiteral("Archive password is required."));
        }
    }

    void testFindsDamageAndFollowsVolumesArAndTarStreams()
    {
        QTemporaryDir dir;
        const QString source = makeSource(dir.path(), QStringLiteral("src"));
        ArchiveCore core(engineFolder());

        // A damaged ZIP: the stored data of the first file no longer matches its checksum.
        const QString zip = dir.filePath(QStringLiteral("good.zip"));
        QVERIFY(testsupport::settle(
                    core.create(source, zip, QStringLiteral("zip"), {}, std::nullopt, QStringLiteral("fastest")))
                    .completed());
        const auto good = testsupport::settle(core.test(zip, std::nullopt));
        QVERIFY(good.value.value_or(QString()).contains(QLatin1String("Everything is Ok")));
        QByteArray bytes = testsupport::readAll(zip);
        // In a ZIP each file's local header and data come before the central directory, so the
        // first match is the local name and the 5 added characters skip "a.txt". XOR with a value
        // other than zero changes each of the 16 bytes that follow, while the name itself stays as
        // it was.
        const qsizetype data = bytes.indexOf("a.txt") + 5; // just after the first local name
        for (qsizetype i = data; i < data + 16; ++i)
            bytes[i] = char(bytes[i] ^ 0x5A);
        const QString damaged = dir.filePath(QStringLiteral("damaged.zip"));
        QVERIFY(writeFile(damaged, bytes));
        QVERIFY(testsupport::settle(core.test(damaged, std::nullopt)).failure.has_value());

        // An ar archive is checked by reading it; no engine is needed at all.
        const QString ar = dir.filePath(QStringLiteral("lib.ar"));
        // A minimal archive built by hand: 8 bytes of magic, then a 60-byte header and 2 bytes of
        // data. The header's first 48 bytes are the name and blank fields for date, owner, group
        // and mode; the next 10 hold the size, "2", and the backquote and line feed close it. The
        // size has to match the "ok" that follows.
        QVERIFY(writeFile(ar, QByteArray("!<arch>\n") + QByteArray("a.o/").leftJustified(48, ' ')
                                  + QByteArray("2").leftJustified(10, ' ') + "`\nok"));
        ArchiveCore withoutEngines(dir.filePath(QStringLiteral("no-engines")));
        QCOMPARE(testsupport::settle(withoutEngines.test(ar, std::nullopt)).value.value_or(QString()),
                 QStringLiteral("Everything is Ok"));

        // Volumes: testing from the second part tests the set.
        const QString big = dir.filePath(QStringLiteral("big/blob.bin"));
        QByteArray blob;
        // The product is unsigned and wraps at 32 bits: i = 2 gives 5308871522 - 4294967296 =
        // 1013904226. Up to ten digits per number make nearly 200000 bytes, which -mx=0 stores
        // unpacked, so volumes of 20k give a set of several parts.
        for (int i = 0; i < 20000; ++i)
            blob += QByteArray::number(i * 2654435761u);
        QVERIFY(writeFile(big, blob));
        QCOMPARE(
            testsupport::runProgram(testsupport::sevenZipProgram(),
                                    {"a", "-t7z", "-mx=0", "-v20k", dir.filePath(QStringLiteral("set.7z")), "blob.bin"},
                                    dir.filePath(QStringLiteral("big"))),
            0);
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("set.7z.002"))));
        QVERIFY(testsupport::settle(core.test(dir.filePath(QStringLiteral("set.7z.002")), std::nullopt)).completed());
        // With the first part gone, the second is still there and can be opened, but the set
        // cannot be read. The failure has to name the part that is missing and not the one that
        // was passed in.
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("set.7z.001"))));
        QCOMPARE(testsupport::settle(core.test(dir.filePath(QStringLiteral("set.7z.002")), std::nullopt))
                     .failure.value_or(QString()),
                 QStringLiteral("Missing volume: set.7z.001"));
    }

    void tarStreamTestChecksTheTarInsideWithoutPassword()
    {
        QTemporaryDir dir;
        const QString source = makeSource(dir.path(), QStringLiteral("src"));
        ArchiveCore core(engineFolder());
        const QString good = dir.filePath(QStringLiteral("good.tar.xz"));
        QVERIFY(testsupport::settle(
                    core.create(source, good, QStringLiteral("tar.xz"), {}, std::nullopt, QStringLiteral("fastest")))
                    .completed());
        // A password is only offered to the outer stream; the payload test goes without one.
        const auto passed = testsupport::settle(core.test(good, QStringLiteral("unused")));
        QVERIFY2(passed.completed(), qPrintable(passed.failure.value_or(QString())));
        QVERIFY(leftoverTarFolders().isEmpty());

        // A sound xz stream around a damaged tar: only the second test can notice.
        QByteArray tar(1536, '\0');
        // Overwrites as many bytes as the field has, so the length stays at 1536 and the later
        // offsets remain valid. The offsets are those of the tar header: name, mode, size,
        // checksum, type and magic. The zeros already in the buffer end each text.
        const auto put = [&tar](qsizetype offset, const QByteArray &field) {
            tar.replace(offset, field.size(), field);
        };
        put(0, "file.txt");
        put(100, "0000644");
        put(124, "00000000777"); // claims 511 bytes of data...
        put(148, "0000000");     // ...under a checksum that cannot be right
        put(156, "0");
        put(257, "ustar");
        const QString rawTar = dir.filePath(QStringLiteral("bad.tar"));
        QVERIFY(writeFile(rawTar, tar));
        QCOMPARE(testsupport::runProgram(testsupport::sevenZipProgram(),
                                         {"a", "-txz", dir.filePath(QStringLiteral("bad.tar.xz")), rawTar}),
                 0);
        // Confirms that 7-Zip finds nothing wrong with the xz stream taken by itself. The failure
        // below can therefore only come from looking at the tar inside.
        QCOMPARE(
            testsupport::runProgram(testsupport::sevenZipProgram(), {"t", dir.filePath(QStringLiteral("bad.tar.xz"))}),
            0);
        const auto failed = testsupport::settle(core.test(dir.filePath(QStringLiteral("bad.tar.xz")), std::nullopt));
        QVERIFY(failed.failure.has_value());
        QVERIFY(leftoverTarFolders().isEmpty());
    }

    // An output the file system refuses or cannot hold, for real: a sysfs folder (no new names,
    // root included), a read-only tmpfs and a tmpfs too small for the archive. 7-Zip writes a
    // plain archive itself and reports the system's error; a compressed tar first needs our
    // private folder beside the output. Either way the failure has the destination's kind and
    // nothing stays behind.
    void refusedOrFullOutputHasItsKind_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("format");
        QTest::addColumn<ArchiveFailure::Kind>("kind");
        for (const char *format : {"7z", "tar.gz"}) {
            // addRow builds the tag from a format string, as printf does, which newRow cannot do;
            // the same three places are thus named separately for both formats.
            QTest::addRow("sysfs, %s", format)
                << "sysfs" << QString::fromLatin1(format) << ArchiveFailure::Kind::notWritable;
            QTest::addRow("read-only tmpfs, %s", format)
                << "read-only" << QString::fromLatin1(format) << ArchiveFailure::Kind::notWritable;
            QTest::addRow("full tmpfs, %s", format)
                << "full" << QString::fromLatin1(format) << ArchiveFailure::Kind::noSpace;
        }
        // Room for the tar stage but not for what zstd then writes: zstd's own words for the
        // full disk, and the half-written archive it leaves is removed.
        QTest::newRow("full once the tar is made, tar.zst") << "full after the tar"
                                                            << "tar.zst" << ArchiveFailure::Kind::noSpace;
    }
    void refusedOrFullOutputHasItsKind()
    {
        QFETCH(QString, where);
        QFETCH(QString, format);
        QFETCH(ArchiveFailure::Kind, kind);
        // Stays empty for sysfs, which needs no mount. In the other cases it is declared out here
        // so that the mounted folder lives until the last check, since destination only holds its
        // path.
        std::optional<testsupport::MountedFolder> mounted;
        QString destination;
        if (where == QLatin1String("sysfs")) {
            destination = testsupport::sysfsFolder();
            if (destination.isEmpty())
                QSKIP("no sysfs folder that refuses new names on this system");
        } else {
            // The sizes go with the 3 MiB of noise below. On 1 MiB neither the archive nor the tar
            // fits. On 4 MiB the tar fits, but the packed copy, which is about as large, would
            // bring the total to some 6 MiB, so the space runs out in the second stage.
            if (where == QLatin1String("read-only"))
                mounted.emplace(testsupport::MountedFolder::ReadOnly{});
            else if (where == QLatin1String("full after the tar"))
                mounted.emplace(qint64(4) << 20);
            else
                mounted.emplace(qint64(1) << 20);
            // An empty path means that the folder could not be mounted here. The row is then
            // skipped with the reason given, because without the mount it would say nothing about
            // the core.
            if (mounted->path().isEmpty())
                QSKIP(qPrintable(mounted->why()));
            destination = mounted->path();
        }
        // The source lies in an ordinary temporary folder, so that reading it works in all rows
        // and the output is the only thing that the file system can refuse.
        QTemporaryDir dir;
        // Incompressible, so that it cannot fit the small disk packed either.
        QByteArray noise(3 << 20, Qt::Uninitialized);
        quint64 state = 0x2545F4914F6CDD1DULL;
        for (char &byte : noise) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            byte = char(state);
        }
        QVERIFY(writeFile(dir.filePath(QStringLiteral("src/noise.bin")), noise));
        const QString output = destination + QStringLiteral("/made.") + format;

        ArchiveCore core(engineFolder());
        const auto outcome = testsupport::settle(core.create(dir.filePath(QStringLiteral("src")), output, format, {},
                                                             std::nullopt, QStringLiteral("fastest")));
        // An outcome keeps errors and failures apart. A full or read-only destination has to
        // arrive as a failure, because that is what carries the kind that is compared next.
        QVERIFY2(!outcome.error, qPrintable(outcome.error.value_or(QString())));
        QVERIFY2(outcome.failureKind == kind, qPrintable(outcome.failure.value_or(QStringLiteral("<completed>"))));
        QVERIFY(!QFileInfo::exists(output));
        // Only a folder mounted for this test starts out empty. The sysfs folder has entries of
        // the system's own, so for it the check that the output does not exist has to do.
        if (mounted)
            QCOMPARE(QDir(destination).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList());
        QVERIFY(leftoverTarFolders().isEmpty());
    }
};

TESSALUNE_TEST_MAIN(CreationTest)
#include "test_creation.moc"
