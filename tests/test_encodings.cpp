// File-name encodings: the engine switch per archive, the scoring that picks a legacy code
// page, and the repair itself with the system tar on ZIPs written here in Python.

#include "engine/name_repair.h"
#include "engine/programs/seven_zip.h"
#include "engine/programs/runner.h"
#include "engine/archive_core.h"
#include "engine/programs/bsdtar.h"
#include "engine/rules/name_encodings.h"
#include "tests/support/archive_builder.h"
#include "tests/support/caller_locale.h"
#include "tests/support/task_outcome.h"
#include "tests/support/test_environment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace tessalune;

using testsupport::settle;

namespace {

// A ZIP whose names are stored as the given raw bytes without the UTF-8 flag, the way
// legacy archivers wrote them.
QString makeLegacyZip(const QTemporaryDir &dir, const QString &name, const QList<QByteArray> &rawNames)
{
    // Every member gets the same four bytes of content, names ending in a slash included, since
    // the tests look at names and not at data.
    QList<testsupport::ArchiveMember> members;
    for (const QByteArray &raw : rawNames)
        members.append(testsupport::file(raw, "data"));
    const QString path = testsupport::buildArchive(QStringLiteral("zip"), dir.filePath(name), members, false);
    // An empty path tells the caller that no archive came out, so callers check `isEmpty()` before
    // they inspect it.
    return QFileInfo::exists(path) ? path : QString();
}

// Keeps the order of the scan, so comparing the result with an expected list checks the listing
// order as well as the names.
QStringList paths(const ArchiveScan &scan)
{
    QStringList result;
    for (const ArchiveEntry &e : scan.entries)
        result << e.path;
    return result;
}

// GB18030 keeps the two-byte codes of GBK, so for the characters used here the bytes are those a
// GBK archiver would have stored.
QByteArray gbk(const char *utf8)
{
    QStringEncoder encoder("GB18030");
    return encoder.encode(QString::fromUtf8(utf8));
}

} // namespace

// Qt Test runs the private slots as tests and pairs a slot with the `_data` slot of the same name,
// whose rows it receives through QFETCH. Column names and types must therefore match on both
// sides. Tests that run an archive program build or copy their archive into a temporary directory
// of their own.
class EncodingsTest : public QObject {
    Q_OBJECT

private slots:
    // One identifier has two spellings: a code page number for the 7-Zip switch and a charset name
    // for the header option of the tar. They are checked side by side so that a new identifier
    // gets both. "auto" leads to no switch and no charset.
    void switchPerIdentifier_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QStringList>("switches");
        QTest::addColumn<QString>("charset");
        QTest::newRow("auto") << "auto" << QStringList{} << "";
        QTest::newRow("utf8") << "utf8" << QStringList{"-mcp=65001"} << "UTF-8";
        QTest::newRow("gb18030") << "gb18030" << QStringList{"-mcp=936"} << "GB18030";
        QTest::newRow("big5") << "big5" << QStringList{"-mcp=950"} << "BIG5";
        QTest::newRow("shift_jis") << "shift_jis" << QStringList{"-mcp=932"} << "SHIFT_JIS";
    }
    void switchPerIdentifier()
    {
        QFETCH(QString, identifier);
        QFETCH(QStringList, switches);
        QFETCH(QString, charset);
        QCOMPARE(name_repair::_encodingArgs(identifier), switches);
        QCOMPARE(encodings::_headerCharset(identifier), charset);
    }

    void unknownIdentifierIsUnsupported()
    {
        // Identifiers are matched by case: "gb18030" is known, while "GB18030", though it is the
        // charset name for the same encoding, must throw. The return value is of no interest, so
        // reaching QFAIL is the failure.
        try {
            name_repair::_encodingArgs(QStringLiteral("GB18030"));
            QFAIL("upper-case identifier was accepted");
        } catch (const ArchiveFailure &failure) {
            QCOMPARE(failure.message(), QStringLiteral("Unsupported filename encoding."));
        }
        ArchiveCore core;
        // The variant that takes an archive reports the same message through the outcome instead
        // of throwing at the caller. It must do so even for a .7z path, which gets no switch for a
        // known identifier, so an unknown name isn't silently ignored there. `value_or` turns a
        // missing failure into a failed comparison instead of an access to an empty optional.
        const auto outcome = settle(
            name_repair::_encodingArgsForArchive(QStringLiteral("/x/a.7z"), QStringLiteral("latin1")));
        QCOMPARE(outcome.failure.value_or(QString()), QStringLiteral("Unsupported filename encoding."));
    }

    void switchOnlyForZipAndOldRar_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QStringList>("switches");
        // The length is passed because the data contains a zero byte, at which the constructor
        // without a length would stop. The two headers agree in their first six bytes, and the
        // seventh, 0 or 1, separates old RAR from RAR 5.
        const QByteArray rar4("Rar!\x1a\x07\x00\xcf", 8);
        const QByteArray rar5("Rar!\x1a\x07\x01\x00", 8);
        // The upper-case extension shows that the file type is matched without regard to case;
        // "a.RAR" below does the same for RAR.
        QTest::newRow("zip") << "a.ZIP" << QByteArray("PK") << "big5" << QStringList{"-mcp=950"};
        QTest::newRow("apk") << "a.apk" << QByteArray("PK") << "utf8" << QStringList{"-mcp=65001"};
        QTest::newRow("auto gives nothing") << "a.zip" << QByteArray("PK") << "auto" << QStringList{};
        QTest::newRow("old RAR") << "a.rar" << rar4 << "gb18030" << QStringList{"-mcp=936"};
        QTest::newRow("RAR 5") << "a.RAR" << rar5 << "gb18030" << QStringList{};
        // Six bytes end just before the one that tells the formats apart. Such a file must give no
        // switch and no failure.
        QTest::newRow("short RAR file") << "a.rar" << QByteArray("Rar!\x1a\x07", 6) << "gb18030" << QStringList{};
        // The content is an old RAR header on purpose: with a .7z name it must not be enough to
        // bring the switch back.
        QTest::newRow("7z never") << "a.7z" << rar4 << "shift_jis" << QStringList{};
        QTest::newRow("tar never") << "a.tar" << QByteArray() << "shift_jis" << QStringList{};
    }
    void switchOnlyForZipAndOldRar()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, encoding);
        QFETCH(QStringList, switches);
        QTemporaryDir dir;
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing flushes the buffered bytes to disk, so the header is there when the file is
        // examined under its name.
        file.close();
        ArchiveCore core;
        const auto outcome = settle(name_repair::_encodingArgsForArchive(file.fileName(), encoding));
        // An archive that takes no switch is a success with an empty list. Completion is checked
        // first because the next line dereferences the value.
        QVERIFY(outcome.completed());
        QCOMPARE(*outcome.value, switches);
    }

    // A score is the sum over all characters of all names, plus a bonus for common words. One
    // damaged character, at -12, outweighs two common ones at 4 each, so a reading with broken
    // characters loses easily.
    void scoring_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<int>("score");
        QTest::newRow("latin scores nothing") << QStringList{"readme.txt"} << "gb18030" << 0;
        QTest::newRow("a common character of the language counts 4") << QStringList{u"文"_qs} << "gb18030" << 4;
        // Zero and not a penalty: a rare character is valid text, but gives no reason to prefer
        // the code page that produced it.
        QTest::newRow("a rare character counts nothing") << QStringList{u"曅"_qs} << "gb18030" << 0;
        QTest::newRow("a kanji common in Japanese counts 4") << QStringList{u"幻"_qs} << "shift_jis" << 4;
        QTest::newRow("kana counts 3 for Shift_JIS") << QStringList{u"だ"_qs} << "shift_jis" << 3;
        // GBK has rows of kana where Big5 keeps its common characters.
        QTest::newRow("kana counts nothing for a Chinese code page") << QStringList{u"だ"_qs} << "gb18030" << 0;
        QTest::newRow("replacement costs 12") << QStringList{QString(QChar(0xFFFD))} << "big5" << -12;
        QTest::newRow("private use costs 12") << QStringList{QString(QChar(0xE123))} << "big5" << -12;
        QTest::newRow("a byte that is no text costs 12") << QStringList{nameFromBytes("\xff")} << "big5" << -12;
        // 資 and 料 give 4 each and the word 資料 adds 6, which makes 14.
        QTest::newRow("a common word counts on top of its characters")
            << QStringList{u"資料"_qs} << "shift_jis" << 4 + 4 + 6;
        // The first name gives 4 + 3 + 3 = 10 for a kanji and two kana, the second 4 + 4 + 6 = 14
        // for two kanji that form a common word, 24 together.
        QTest::newRow("over several names")
            << QStringList{u"表だよ"_qs, u"学校"_qs} << "shift_jis" << 4 + 3 + 3 + 4 + 4 + 6;
        // 資料 would earn 14 as Shift_JIS, but counts 0 here, so the replacement character alone
        // leaves -12. A reading as "utf8" can thus lose points for damage without gaining any for
        // its language.
        QTest::newRow("an encoding without a language counts only damage")
            << QStringList{u"資料"_qs, QString(QChar(0xFFFD))} << "utf8" << -12;
    }
    void scoring()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, encoding);
        QFETCH(int, score);
        QCOMPARE(encodings::nameScore(names, encoding), score);
    }

    void bestCandidateWinsAndTiesKeepTheEarlier()
    {
        using encodings::NameCandidate;
        const QString kana = u"だ"_qs;
        // By the rules of the scoring test the candidates get 0, -12 and 3, so index 2 wins. The
        // winner stands last so that simply taking the first candidate would fail.
        const QList<NameCandidate> distinct{
            {"gb18030", {u"曅"_qs}}, {"big5", {QString(QChar(0xFFFD))}}, {"shift_jis", {kana}}};
        QCOMPARE(encodings::bestCandidate(distinct), std::optional<qsizetype>(2));
        // The first two candidates carry the same name. On equal scores the earlier one must stay,
        // which makes the order of the candidates an order of preference.
        const QList<NameCandidate> tie{{"gb18030", {u"文"_qs}}, {"big5", {u"文"_qs}}, {"shift_jis", {u"曅"_qs}}};
        QCOMPARE(encodings::bestCandidate(tie), std::optional<qsizetype>(0));
        // No candidates means no index, so a caller has to test the result before using it.
        QCOMPARE(encodings::bestCandidate({}), std::nullopt);
    }

    // Names people give their files, stored in each code page without a word of which one; the
    // listing finds the code page by itself. Kanji alone are no reason to read Chinese.
    void legacyNamesAreReadInTheirCodePage_data()
    {
        QTest::addColumn<QByteArray>("codePage"); // as the encoder names it
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("encoding");
        // A name ending in a slash is stored as a folder entry. Words such as 幻灯片 and 旅行 appear
        // under more than one language, so the choice can't rest on a single word that belongs to
        // one code page.
        const QList<std::pair<const char *, QStringList>> japanese{
            {"slides folder in kanji alone", {u"幻灯片/"_qs, u"幻灯片/資料.txt"_qs}},
            {"minutes", {u"会議録.txt"_qs}},
            {"photos", {u"写真/"_qs, u"写真/旅行.jpg"_qs}},
            {"new document", {u"新規文書.doc"_qs}},
            {"katakana", {u"テスト結果.txt"_qs}},
            {"kana and kanji", {u"議事録まとめ.txt"_qs}},
        };
        const QList<std::pair<const char *, QStringList>> simplified{
            {"new folder", {u"新建文件夹/"_qs, u"新建文件夹/会议记录.txt"_qs}},
            {"photos", {u"照片/旅行.jpg"_qs}},
            {"slides", {u"幻灯片/演示文稿.ppt"_qs}},
            {"readme", {u"说明.txt"_qs}},
        };
        const QList<std::pair<const char *, QStringList>> traditional{
            {"new folder", {u"新增資料夾/"_qs, u"新增資料夾/會議記錄.txt"_qs}},
            {"photos", {u"照片/旅遊.jpg"_qs}},
            {"slides", {u"簡報.ppt"_qs}},
            {"readme", {u"說明.txt"_qs}},
            {"setup notes", {u"軟體/安裝說明.txt"_qs}},
        };
        // The prefix keeps the row names apart, since "photos", for one, occurs in all three
        // lists.
        for (const auto &[row, names] : japanese)
            QTest::addRow("Shift_JIS: %s", row) << QByteArray("Shift_JIS") << names << "shift_jis";
        for (const auto &[row, names] : simplified)
            QTest::addRow("GB18030: %s", row) << QByteArray("GB18030") << names << "gb18030";
        for (const auto &[row, names] : traditional)
            QTest::addRow("Big5: %s", row) << QByteArray("Big5") << names << "big5";
    }
    void legacyNamesAreReadInTheirCodePage()
    {
        QFETCH(QByteArray, codePage);
        QFETCH(QStringList, names);
        QFETCH(QString, encoding);
        QStringEncoder encoder(codePage.constData());
        // Which code pages Qt can encode depends on how it was built. A missing one fails here
        // instead of producing useless names further down.
        QVERIFY(encoder.isValid());
        QList<QByteArray> raw;
        QStringList listed;
        for (const QString &name : names) {
            raw << encoder.encode(name);
            // The listing reports a folder without its final slash, so "写真/" in the archive is
            // expected back as "写真".
            listed << (name.endsWith(QLatin1Char('/')) ? name.chopped(1) : name);
        }
        // One check after the loop is enough, because the encoder remembers an error from any
        // earlier name. It catches a row with a character that its code page can't hold.
        QVERIFY(!encoder.hasError());
        QTemporaryDir dir;
        const QString archive = makeLegacyZip(dir, QStringLiteral("legacy.zip"), raw);
        QVERIFY(!archive.isEmpty());
        ArchiveCore core;
        const auto outcome = settle(core.inspect(archive, QStringLiteral("auto")));
        // A task can end with a failure or with an error. The message shows whichever is set, the
        // failure first.
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        QCOMPARE(outcome.value->encoding, encoding);
        QCOMPARE(paths(*outcome.value), listed);
    }

    void listingNamesSplitLinesAndDropOneSlash()
    {
        // Covers the three line endings and a last line without one. "sub//" becomes "sub/"
        // because one slash is removed, not all of them.
        QCOMPARE(bsdtar::listedNames("docs/\nsub//\r\na.txt\rb"), (QStringList{"docs", "sub/", "a.txt", "b"}));
        // A final line break ends the last name and doesn't add an empty one, which would upset
        // the comparison of name counts in the repair.
        QCOMPARE(bsdtar::listedNames("one\n"), QStringList{"one"});
        QCOMPARE(bsdtar::listedNames(""), QStringList{});
    }

    // The same legacy ZIP as 7-Zip 26.02 lists it (raw GB18030 bytes, decoded leniently) and
    // as bsdtar 3.6.2 lists it under hdrcharset=GB18030: the first looks damaged, the second
    // reads as Chinese and wins the scoring.
    void recordedListingsOfALegacyZip()
    {
        // Parses recorded output, so the result doesn't depend on which 7-Zip is installed.
        const QList<ArchiveEntry> raw = seven_zip::ListingReader(QStringLiteral("legacy.zip"))
                                            .finish(testsupport::recordedEngineOutput(
                                                QStringLiteral("7zz-26.02-legacy-zip.slt.txt")));
        QStringList rawNames;
        for (const ArchiveEntry &entry : raw) {
            QVERIFY2(encodings::looksDamaged(entry.path), qPrintable(entry.path));
            rawNames << entry.path;
        }
        const QStringList repaired = bsdtar::listedNames(
            testsupport::recordedEngineText(QStringLiteral("bsdtar-3.6.2-gb18030.names.txt")));
        QCOMPARE(repaired,
                 (QStringList{QString::fromUtf8("解压文件/说明.txt"), QString::fromUtf8("解压文件/资料.txt")}));
        // Also guards the loop above, which would pass without checking anything if the recorded
        // listing gave no entries.
        QCOMPARE(rawNames.size(), repaired.size());
        // The raw names run as "utf8", where damage can only lower the score, so the readable
        // Chinese names at index 1 have to win.
        const QList<encodings::NameCandidate> candidates{{"utf8", rawNames}, {"gb18030", repaired}};
        QCOMPARE(encodings::bestCandidate(candidates), std::optional<qsizetype>(1));
    }

    void repairReadsLegacyNames_data()
    {
        QTest::addColumn<QList<QByteArray>>("raw");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("encoding");     // the scan's encoding
        QTest::addColumn<QStringList>("expected"); // listed order
        // The folder is stored as an entry of its own, ahead of the file in it, and the expected
        // lists follow that order.
        const QList<QByteArray> chinese{gbk("解压文件/"), gbk("解压文件/资料.txt")};
        QTest::newRow("auto picks gb18030 for Chinese names")
            << chinese << "auto"
            << "gb18030" << QStringList{QString::fromUtf8("解压文件"), QString::fromUtf8("解压文件/资料.txt")};
        QTest::newRow("explicit gb18030")
            << chinese << "gb18030"
            << "gb18030" << QStringList{QString::fromUtf8("解压文件"), QString::fromUtf8("解压文件/资料.txt")};
        // The two rows with a plain name differ in what the scan reports: an explicit choice is
        // kept as "utf8", while "auto" stays "auto" when nothing needed repair.
        QTest::newRow("explicit utf8 on clean names") << QList<QByteArray>{"plain.txt"} << "utf8"
                                                      << "utf8" << QStringList{"plain.txt"};
        QTest::newRow("clean names in auto: no repair") << QList<QByteArray>{"plain.txt"} << "auto"
                                                        << "auto" << QStringList{"plain.txt"};
    }
    void repairReadsLegacyNames()
    {
        QFETCH(QList<QByteArray>, raw);
        QFETCH(QString, choice);
        QFETCH(QString, encoding);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        const QString archive = makeLegacyZip(dir, QStringLiteral("legacy.zip"), raw);
        QVERIFY(!archive.isEmpty());
        ArchiveCore core;
        const auto outcome = settle(core.inspect(archive, choice));
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        // Compared with the row's `encoding`, not with `choice`: for the Chinese names "auto" goes
        // in and "gb18030" comes out.
        QCOMPARE(outcome.value->encoding, encoding);
        QCOMPARE(paths(*outcome.value), expected);
    }

    // The system tar converts the names it reads to its locale's character set, so under a
    // caller's "C" locale it used to drop every legacy name and the archive stayed "auto" with
    // broken names. Whatever locale the caller has, listing and extraction give what they give
    // under a UTF-8 locale.
    void legacyNamesDoNotDependOnTheCallersLocale_data()
    {
        QTest::addColumn<QString>("archive"); // "shift_jis" or "gb18030": made here; "fixture": the third-party one
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QStringList>("expected");
        const QStringList japanese{QString::fromUtf8("圧縮書庫"), QString::fromUtf8("圧縮書庫/資料だよ.txt")};
        const QStringList chinese{QString::fromUtf8("解压文件"), QString::fromUtf8("解压文件/资料.txt")};
        const QStringList fixture{QString::fromUtf8("表だよ/一覧表.txt"), QString::fromUtf8("表だよ/漢字.txt")};
        // C.UTF-8 is the baseline that the others must match. POSIX is another name for the C
        // locale, and the last value names a locale that doesn't exist, so setting it fails in a
        // program that tries. The variables differ because LC_ALL overrides LC_CTYPE, which
        // overrides LANG. Five settings with three archives make 15 rows.
        const QList<std::pair<QByteArray, QByteArray>> locales{
            {"LC_ALL", "C.UTF-8"}, {"LC_ALL", "C"}, {"LANG", "C"}, {"LC_CTYPE", "POSIX"}, {"LC_ALL", "xx_YY.NOPE"}};
        for (const auto &[variable, value] : locales) {
            const QByteArray setting = variable + '=' + value;
            QTest::addRow("Shift_JIS names, %s", setting.constData())
                << "shift_jis" << variable << value << "shift_jis" << japanese;
            QTest::addRow("GB18030 names, %s", setting.constData())
                << "gb18030" << variable << value << "gb18030" << chinese;
            QTest::addRow("third-party cp932 archive, %s", setting.constData())
                << "fixture" << variable << value << "shift_jis" << fixture;
        }
    }
    void legacyNamesDoNotDependOnTheCallersLocale()
    {
        QFETCH(QString, archive);
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        QFETCH(QString, encoding);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        QString path;
        if (archive == QLatin1String("fixture")) {
            // Absent fixtures skip these rows instead of failing them; the rows with archives made
            // here still run.
            if (testsupport::fixturesDirectory().isEmpty())
                QSKIP("third-party fixtures are not present next to the project");
            path = dir.filePath(QStringLiteral("cp932.zip"));
            QVERIFY(QFile::copy(
                testsupport::fixturesDirectory() + QStringLiteral("/read_format_zip_filename_cp932.zip"), path));
        } else if (archive == QLatin1String("shift_jis")) {
            // These names are given directly as bytes, so this branch needs no encoder from Qt,
            // unlike the GB18030 branch, which goes through `gbk()`.
            path = makeLegacyZip(dir, QStringLiteral("japanese.zip"),
                                 {QByteArray::fromHex("88b38f6b8f918cc92f"),
                                  QByteArray::fromHex("88b38f6b8f918cc92f8e9197bf82be82e62e747874")});
        } else {
            path = makeLegacyZip(dir, QStringLiteral("chinese.zip"), {gbk("解压文件/"), gbk("解压文件/资料.txt")});
        }
        QVERIFY(!path.isEmpty());

        // Set after the archive is built, so that the locale affects listing and extraction but
        // not the preparation. It is a named object because it has to last until the end of the
        // test; a temporary would be gone before `inspect` runs.
        const testsupport::CallerLocale callerLocale({{variable, value}});
        ArchiveCore core;
        const auto listed = settle(core.inspect(path, QStringLiteral("auto")));
        QVERIFY2(listed.completed(), qPrintable(listed.failure.value_or(listed.error.value_or(QString()))));
        QCOMPARE(listed.value->encoding, encoding);
        QCOMPARE(paths(*listed.value), expected);

        // The system tar writes the files under the repaired names, under the same locale.
        const QString destination = dir.filePath(QStringLiteral("out"));
        // Extraction receives the scan made above, so the repaired names it carries are what the
        // files on disk are measured against.
        const auto extracted = settle(
            core.extract({.archivePath = path, .destinationRoot = destination, .scan = *listed.value}));
        QVERIFY2(extracted.completed(), qPrintable(extracted.failure.value_or(extracted.error.value_or(QString()))));
        QStringList expectedFiles;
        // Folders are left out because the directory walk below returns files alone. For the
        // Japanese archive one path remains: 圧縮書庫/資料だよ.txt.
        for (const ArchiveEntry &entry : listed.value->entries) {
            if (!entry.isFolder)
                expectedFiles << entry.path;
        }
        QStringList filesOnDisk;
        // Hidden files are included so that a stray one written under an unexpected name shows up
        // as a difference.
        QDirIterator it(destination, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            filesOnDisk << QDir(destination).relativeFilePath(it.next());
        // The directory iterator promises no order, so both lists are sorted before they are
        // compared.
        expectedFiles.sort();
        filesOnDisk.sort();
        QCOMPARE(filesOnDisk, expectedFiles);
    }

    void explicitEncodingThatFailsLeavesEngineNames()
    {
        if (testsupport::fixturesDirectory().isEmpty())
            QSKIP("third-party fixtures are not present next to the project");
        QTemporaryDir dir;
        const QString archive = dir.filePath("cp932.zip");
        QVERIFY(QFile::copy(testsupport::fixturesDirectory() + "/read_format_zip_filename_cp932.zip", archive));
        ArchiveCore core;
        // BIG5 cannot convert these Shift_JIS names, so the system tar fails and nothing changes.
        const auto big5 = settle(
            name_repair::_repairZipNames(core.runner(), archive, {ArchiveEntry{"a"}, ArchiveEntry{"b"}}, "big5"));
        QVERIFY(big5.completed());
        // The outcome holds an optional inside its value: the task completes, and the empty inner
        // optional says that there is no repair to apply. A failed conversion is thus not a failed
        // task.
        QVERIFY(!*big5.value);
        // An explicit choice is taken as soon as its listing has the right number of names.
        const auto gb = settle(
            name_repair::_repairZipNames(core.runner(), archive, {ArchiveEntry{"a"}, ArchiveEntry{"b"}}, "gb18030"));
        // Both levels are checked before the next line reaches through them for the encoding.
        QVERIFY(gb.completed() && *gb.value);
        QCOMPARE((*gb.value)->first, QStringLiteral("gb18030"));
        // A listing with a different number of names is dropped.
        const auto count = settle(
            name_repair::_repairZipNames(core.runner(), archive, {ArchiveEntry{"a"}}, "shift_jis"));
        QVERIFY(count.completed());
        QVERIFY(!*count.value);
    }
};

// The class with Q_OBJECT lives in a .cpp file, so the code that moc generates for it has to be
// included here, after the class definition.
TESSALUNE_TEST_MAIN(EncodingsTest)
#include "test_encodings.moc"
