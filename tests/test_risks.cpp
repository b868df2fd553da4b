// The risk rules applied to every listing.

#include "engine/rules/risks.h"
#include "engine/programs/bsdtar.h"
#include "engine/programs/seven_zip.h"
#include "engine/extraction_plan.h"
#include "engine/archive_core.h"
#include "tests/support/engines.h"
#include "tests/support/test_environment.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

using namespace tessalune;

// The conflict policy test keeps an optional policy in a QTest data table, whose cells are stored
// as QVariant, so the type is declared as a metatype. The macro specialises a Qt template and
// therefore has to stand outside the namespaces.
Q_DECLARE_METATYPE(std::optional<tessalune::ConflictPolicy>)

namespace {

// Builds a listing entry from the few fields the rules look at. With the default size of 0, tests
// about names stay clear of the size rule. isFolder is not set here, so a test that needs folders
// sets it on the result.
ArchiveEntry entry(const QString &path, qint64 size = 0, const QString &attributes = QString())
{
    ArchiveEntry value;
    value.path = path;
    value.size = size;
    value.setAttributes(attributes);
    return value;
}

// Returns the risks as a list in the set's own order, so comparisons check the order as well as
// the content. With the default archive size of 1000 bytes, a thousandfold ratio gives only
// 1000000, so the fixed floor of the bomb rule decides.
QList<ArchiveRisk> risksOf(const QList<ArchiveEntry> &entries, qint64 archiveSize = 1000)
{
    return risks::_scanRisks(entries, archiveSize).values();
}

} // namespace

// QTest runs each private slot as a test, and a slot with a _data partner runs once for each row
// of that table. Single rules are called directly where their edges matter, and _scanRisks is
// called where the order or the combination of risks matters. The class has no fields, so each
// test builds its own entries and depends on no other test.
class RiskScanTest : public QObject {
    Q_OBJECT

private slots:
    void safePathAcceptsOnlyRelativeContainedPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("safe");
        QTest::newRow("parent") << "../x" << false;
        QTest::newRow("parent in the middle") << "a/../b" << false;
        QTest::newRow("parent with backslash") << "..\\x" << false;
        // Absolute forms are refused whichever separator they use. After C++ escaping, the next
        // row's path is \\server\share.
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("network path") << "\\\\server\\share" << false;
        // On Windows, C:x is relative to the current folder of drive C, so it can leave the
        // destination without any slash. The colon after a single letter is enough to refuse it.
        QTest::newRow("drive without slash") << "C:x" << false;
        QTest::newRow("drive lower case") << "c:/x" << false;
        // An empty part is refused wherever it stands: a//b has one in the middle, dir/ has one at
        // the end, and the empty path is nothing else.
        QTest::newRow("double slash") << "a//b" << false;
        QTest::newRow("trailing slash") << "dir/" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot part") << "./a" << true;
        // Only a whole part equal to two dots climbs to the parent. A search for ".." anywhere in
        // the text would wrongly refuse this name and the next one.
        QTest::newRow("dots inside a name") << "a..b" << true;
        QTest::newRow("three dots") << "..." << true;
        QTest::newRow("plain") << "dir/file.txt" << true;
        QTest::newRow("backslash separators") << "dir\\file.txt" << true;
    }
    void safePathAcceptsOnlyRelativeContainedPaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, safe);
        QCOMPARE(risks::_safePath(path), safe);
    }

    // The attribute text can hold a Unix mode, Windows letters, or both one after the other. The
    // rows pair each link form with a similar text that must stay an ordinary entry.
    void isLinkRecognisesEveryLinkNotation_data()
    {
        QTest::addColumn<QString>("attributes");
        QTest::addColumn<bool>("link");
        QTest::newRow("unix mode") << "lrwxrwxrwx" << true;
        QTest::newRow("unix mode after spaces") << "   lrwxrwxrwx" << true;
        QTest::newRow("reparse point") << "A ReparsePoint" << true;
        QTest::newRow("letter L") << "L" << true;
        QTest::newRow("letters with L") << "AL" << true;
        QTest::newRow("marker") << "x Link" << true;
        // The Windows letters come first here, so a check of the first character alone would see
        // "A" and miss the link mode behind it.
        QTest::newRow("windows letters then unix link mode") << "A lrwxrwxrwx" << true;
        QTest::newRow("windows letters then unix link mode r-x") << "A lrwxr-xr-x" << true;
        QTest::newRow("archive bit") << "A" << false;
        QTest::newRow("directory") << "D" << false;
        QTest::newRow("regular unix mode") << "-rw-r--r--" << false;
        QTest::newRow("windows letters then regular mode") << "A -rw-r--r--" << false;
        QTest::newRow("directory unix mode") << "D drwxr-xr-x" << false;
        // A word starting with a small l is not yet a mode string. Only the full shape of a mode,
        // such as lrwxr-xr-x, counts.
        QTest::newRow("word that only starts with l") << "A lonely" << false;
        QTest::newRow("empty") << "" << false;
    }
    void isLinkRecognisesEveryLinkNotation()
    {
        QFETCH(QString, attributes);
        QFETCH(bool, link);
        QCOMPARE(risks::_isLink(attributes), link);
    }

    void risksKeepTheOrderOfFirstAppearance_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QList<ArchiveRisk>>("expected");
        // The first entry contributes executable and the second traversal, so the result follows
        // the entries and not a fixed ranking of risks.
        QTest::newRow("executable before traversal")
            << QStringList{"a.exe", "../b"} << QList<ArchiveRisk>{ArchiveRisk::executable, ArchiveRisk::traversal};
        // One entry can add two risks: EXE makes it executable, and the document extension before
        // it makes it disguised. Both extensions are matched without regard to case.
        QTest::newRow("disguised upper case")
            << QStringList{"Report.PDF.EXE"} << QList<ArchiveRisk>{ArchiveRisk::executable, ArchiveRisk::disguisedName};
        QTest::newRow("shell script") << QStringList{"install.sh"} << QList<ArchiveRisk>{ArchiveRisk::executable};
        QTest::newRow("disguised, non-ASCII near the end")
            << QStringList{QString::fromUtf8("Übersicht.PDF.ÉXE"), QString::fromUtf8("Ärger.PDF.EXE")}
            << QList<ArchiveRisk>{ArchiveRisk::executable, ArchiveRisk::disguisedName};
        QTest::newRow("picture") << QStringList{"photo.jpg"} << QList<ArchiveRisk>{};
        QTest::newRow("program deep in a long path")
            << QStringList{"some/rather/long/folder/names/for/a/setup/Installer Package.Msi"}
            << QList<ArchiveRisk>{ArchiveRisk::executable};
        QTest::newRow("disguised name deep in a long path")
            << QStringList{"scans/2024/quarterly/invoice-final.jpeg.scr"}
            << QList<ArchiveRisk>{ArchiveRisk::executable, ArchiveRisk::disguisedName};
        // The line feed must not hide the .bat extension, and as a control character it is also
        // forbidden in a Windows name, hence the second risk.
        QTest::newRow("program name with a final line feed")
            << QStringList{"run.bat\n"} << QList<ArchiveRisk>{ArchiveRisk::executable, ArchiveRisk::windowsName};
        QTest::newRow("program, then a device name")
            << QStringList{"a.exe", "CON.txt"} << QList<ArchiveRisk>{ArchiveRisk::executable, ArchiveRisk::windowsName};
        // Taken as names, the colon and the question mark would be Windows hazards. Once a path
        // counts as traversal, the scan leaves the name hazard out.
        QTest::newRow("a drive or parent path is traversal only")
            << QStringList{"C:x", "../a?"} << QList<ArchiveRisk>{ArchiveRisk::traversal};
        // Neither name has a hazard of its own. The risk comes from comparing the entries with
        // each other.
        QTest::newRow("names that differ only in case")
            << QStringList{"Readme.txt", "README.txt"} << QList<ArchiveRisk>{ArchiveRisk::windowsName};
        // A program extension needs a dot before it and must come last: "exe" has no dot,
        // notes.exe.txt ends in txt, and the extension of a.pdfexe is pdfexe as a whole.
        QTest::newRow("extension only as a word")
            << QStringList{"exe", "notes.exe.txt", "a.pdfexe"} << QList<ArchiveRisk>{};
        QTest::newRow("a name that is only the extension")
            << QStringList{".sh"} << QList<ArchiveRisk>{ArchiveRisk::executable};
        // The first and third paths are both traversal, but the set holds a risk once, at the
        // place where it first appeared.
        QTest::newRow("traversal counted once")
            << QStringList{"../a", "ok.txt", "/b"} << QList<ArchiveRisk>{ArchiveRisk::traversal};
    }
    void risksKeepTheOrderOfFirstAppearance()
    {
        QFETCH(QStringList, paths);
        QFETCH(QList<ArchiveRisk>, expected);
        QList<ArchiveEntry> entries;
        for (const QString &path : paths)
            entries.append(entry(path));
        QCOMPARE(risksOf(entries), expected);
    }

    // Each hazard, alone and in a folder part, and names that look close but are fine. The
    // safe form has no hazard left and is its own safe form.
    void windowsNameHazardsAndTheirSafeForm_data()
    {
        using Hazard = risks::WindowsNameHazard;
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("hazards");
        QTest::addColumn<QString>("safe");
        // Each hazard is a bit, kept as int so that a row can join several with | and the table
        // can store the result in a plain int column.
        const int reserved = int(Hazard::reservedName);
        const int trailing = int(Hazard::trailingDotOrSpace);
        const int colon = int(Hazard::colon);
        const int forbidden = int(Hazard::forbiddenCharacter);
        QTest::newRow("CON") << "CON" << reserved << "_CON";
        QTest::newRow("con.txt") << "con.txt" << reserved << "_con.txt";
        QTest::newRow("Nul.tar.gz") << "Nul.tar.gz" << reserved << "_Nul.tar.gz";
        QTest::newRow("prn as a folder") << "prn/readme.txt" << reserved << "_prn/readme.txt";
        // The device name is checked in each path part. The safe form also turns the backslash
        // into a slash, so the result is dir/_Aux.c.
        QTest::newRow("aux deeper") << "dir\\Aux.c" << reserved << "dir/_Aux.c";
        QTest::newRow("COM1.log") << "COM1.log" << reserved << "_COM1.log";
        QTest::newRow("com9") << "com9" << reserved << "_com9";
        QTest::newRow("LPT1") << "LPT1" << reserved << "_LPT1";
        QTest::newRow("lpt9.txt") << "lpt9.txt" << reserved << "_lpt9.txt";
        // Windows also treats the superscript digits one to three as port numbers, so COM followed
        // by a superscript one is reserved like COM1.
        QTest::newRow("superscript port") << QStringLiteral(u"COM\u00B9") << reserved << QStringLiteral(u"_COM\u00B9");
        QTest::newRow("trailing dot") << "a.txt." << trailing << "a.txt_";
        QTest::newRow("trailing space") << "name " << trailing << "name_";
        // Each trailing dot or space becomes its own underscore, so two dots give two underscores
        // and the length of the part stays the same.
        QTest::newRow("dotted folder") << "folder../x" << trailing << "folder__/x";
        QTest::newRow("three dots") << "..." << trailing << "___";
        // Two letters stand before the colon on purpose. With a single letter the path would be a
        // drive path, which the scan reports as traversal instead.
        QTest::newRow("colon") << "ab:c" << colon << "ab_c";
        // On NTFS a colon separates a file name from a named stream, so this would write to a
        // stream of notes.txt and not to a file of that name.
        QTest::newRow("stream of a file") << "notes.txt:secret" << colon << "notes.txt_secret";
        QTest::newRow("question mark") << "what?.txt" << forbidden << "what_.txt";
        QTest::newRow("angle brackets") << "a<b>c" << forbidden << "a_b_c";
        QTest::newRow("quote, pipe, star") << "q\"p|s*" << forbidden << "q_p_s_";
        QTest::newRow("tab") << "tab\there" << forbidden << "tab_here";
        QTest::newRow("line feed in a folder") << "line\nfeed/x" << forbidden << "line_feed/x";
        QTest::newRow("reserved with trailing dot") << "CON.txt." << (reserved | trailing) << "_CON.txt_";
        // An underscore goes in front for the reserved aux, the colon becomes one, and the
        // question mark, the final dot and the final space become one each. That gives _aux.a_1___
        // with three underscores at the end.
        QTest::newRow("all at once") << "aux.a:1?. " << (reserved | trailing | colon | forbidden) << "_aux.a_1___";
        // From here on nothing may change. A device name has to fill everything before the first
        // dot, and ports run from 1 to 9, so CONSOLE, com10, com0 and a bare lpt are ordinary
        // names.
        QTest::newRow("CONSOLE.txt") << "CONSOLE.txt" << 0 << "CONSOLE.txt";
        QTest::newRow("a.b") << "a.b" << 0 << "a.b";
        QTest::newRow("com10") << "com10" << 0 << "com10";
        QTest::newRow("com0") << "com0" << 0 << "com0";
        QTest::newRow("lpt") << "lpt" << 0 << "lpt";
        QTest::newRow("device name inside") << "hello.com1.txt" << 0 << "hello.com1.txt";
        QTest::newRow("device name with more") << "nul-device.txt" << 0 << "nul-device.txt";
        QTest::newRow("space before the extension") << "CON .txt" << 0 << "CON .txt";
        QTest::newRow("dot file") << ".hidden" << 0 << ".hidden";
        // A part that is just a single dot means the current folder, so the trailing dot rule
        // leaves it alone.
        QTest::newRow("dot folder part") << "./a" << 0 << "./a";
        QTest::newRow("dots inside") << "a..b. c" << 0 << "a..b. c";
        QTest::newRow("other scripts") << QStringLiteral(u"報告書/Straße.txt") << 0
                                       << QStringLiteral(u"報告書/Straße.txt");
    }
    void windowsNameHazardsAndTheirSafeForm()
    {
        QFETCH(QString, path);
        QFETCH(int, hazards);
        QFETCH(QString, safe);
        // Comparing the whole mask also catches a hazard reported in addition to the expected
        // ones.
        QCOMPARE(int(risks::windowsNameHazards(path)), hazards);
        QCOMPARE(risks::windowsSafePath(path), safe);
        QCOMPARE(int(risks::windowsNameHazards(safe)), 0);
        QCOMPARE(risks::windowsSafePath(safe), safe);
        // The hazard is shown on the entry's row; a name without one carries no risk.
        const RiskSet own = risks::_entryRisks(entry(path));
        // A single entry is judged here without its neighbours, so a case twin cannot be the cause
        // of the risk.
        QCOMPARE(own.contains(ArchiveRisk::windowsName), hazards != 0);
    }

    // Which entries take an earlier one's place where names ignore case.
    void caseTwinsAreTheLaterOfTwoNamesThatDifferOnlyInCase_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QList<bool>>("twins");
        // Both later names are compared with those before them, so two of the three are twins and
        // the first keeps its place.
        QTest::newRow("two files") << QStringList{"Readme.txt", "README.txt", "readme.TXT"}
                                   << QList<bool>{false, true, true};
        QTest::newRow("in folders of other case") << QStringList{"Dir/a.txt", "dir\\A.TXT"} << QList<bool>{false, true};
        // Folders that differ only in case become one folder without loss, and x and y inside it
        // are different names. None of the four is a twin.
        QTest::newRow("two folders merge")
            << QStringList{"Dir/", "dir/", "DIR/x", "dir/y"} << QList<bool>{false, false, false, false};
        // Unlike two folders, a file and a folder cannot merge, so the later one counts as a twin.
        QTest::newRow("a file and a folder") << QStringList{"Dir/", "dir"} << QList<bool>{false, true};
        // An exact repeat does not differ in case, so it is no twin.
        QTest::newRow("the same name again") << QStringList{"a.txt", "a.txt"} << QList<bool>{false, false};
        QTest::newRow("letters beyond ASCII") << QStringList{QStringLiteral(u"Äpfel.txt"), QStringLiteral(u"äPFEL.txt"),
                                                             QStringLiteral(u"Σ.txt"), QStringLiteral(u"σ.txt")}
                                              << QList<bool>{false, true, false, true};
        QTest::newRow("different names") << QStringList{"a.txt", "b.txt", "a.txt.bak"}
                                         << QList<bool>{false, false, false};
    }
    void caseTwinsAreTheLaterOfTwoNamesThatDifferOnlyInCase()
    {
        QFETCH(QStringList, paths);
        QFETCH(QList<bool>, twins);
        QList<ArchiveEntry> entries;
        for (const QString &path : paths) {
            entries.append(entry(path));
            // The trailing slash of the test path marks a folder. The flag has to be set because
            // two folders may merge while a file and a folder may not.
            entries.back().isFolder = path.endsWith(QLatin1Char('/'));
        }
        QList<bool> found(entries.size(), false);
        // caseTwins yields positions in the entry list. They are turned into one flag per entry,
        // so a wrong result shows which entry was misjudged.
        for (qsizetype twin : risks::caseTwins(entries))
            found[twin] = true;
        QCOMPARE(found, twins);
    }

    // A name Windows cannot hold is shown, not asked about: alone it needs no consent, and it
    // does not make an archive unsafe.
    void windowsNamesAskNothing()
    {
        ArchiveScan scan;
        scan.entries = {entry("CON.txt", 1), entry("Readme", 1), entry("README", 1)};
        scan.risks = risks::_scanRisks(scan.entries, 1000);
        // CON.txt is a reserved name and README is a twin of Readme. Both causes end in the same
        // risk, which is listed once.
        QCOMPARE(scan.risks.values(), QList<ArchiveRisk>{ArchiveRisk::windowsName});
        QCOMPARE(riskValueName(ArchiveRisk::windowsName), QStringLiteral("windowsName"));
        const extraction_plan::Gate gate = extraction_plan::gateFor(scan, {});
        QVERIFY(!gate.blocked);
        QVERIFY(!gate.needsConsent);
        scan.entries.append(entry("setup.exe", 1));
        // risks is a plain field filled from a scan, so it has to be computed again after the
        // entry list changes, or the gate would still judge the old risks.
        scan.risks = risks::_scanRisks(scan.entries, 1000);
        QVERIFY(extraction_plan::gateFor(scan, {}).needsConsent);
    }

    // Where names ignore case, the engines meet an entry whose name differs from an earlier one
    // only in case in the staging folder; the policy decides there. Elsewhere the later
    // replaces the earlier, as before.
    void caseTwinsInStagingFollowThePolicy_data()
    {
        QTest::addColumn<std::optional<ConflictPolicy>>("policy");
        QTest::addColumn<QString>("sevenZip");
        QTest::addColumn<QStringList>("tar");
        // An empty optional stands for a staging folder where names keep their case. It gives the
        // same arguments as replace.
        QTest::newRow("names keep their case") << std::optional<ConflictPolicy>() << "-aoa" << QStringList{};
        QTest::newRow("skip") << std::optional(ConflictPolicy::skip) << "-aos" << QStringList{"-k"};
        QTest::newRow("replace") << std::optional(ConflictPolicy::replace) << "-aoa" << QStringList{};
        // 7-Zip can rename the later entry with -aou. For bsdtar the row expects -k, which leaves
        // the existing file in place instead of overwriting it.
        QTest::newRow("keep both") << std::optional(ConflictPolicy::keepBoth) << "-aou" << QStringList{"-k"};
        QTest::newRow("newer") << std::optional(ConflictPolicy::newer) << "-aou" << QStringList{"--keep-newer-files"};
    }
    void caseTwinsInStagingFollowThePolicy()
    {
        QFETCH(std::optional<ConflictPolicy>, policy);
        QFETCH(QString, sevenZip);
        QFETCH(QStringList, tar);
        const QStringList sevenZipLine = seven_zip::extractArguments("a.zip", "/staging", {}, QStringList{"x"}, policy);
        // The order is fixed: the command first, then -y, which answers 7-Zip's questions so that
        // the process does not wait for input, then the overwrite mode.
        QCOMPARE(sevenZipLine.mid(0, 3), (QStringList{"x", "-y", sevenZip}));
        // Exactly one overwrite switch may be present, since a second one would contradict the
        // policy.
        QCOMPARE(sevenZipLine.filter(QRegularExpression("^-ao")).size(), 1);
        const QStringList tarLine = bsdtar::extractArguments("a.zip", "GB18030", "/staging", QStringList{"x"}, policy);
        const QStringList base{"--options", "hdrcharset=GB18030", "-xf", "a.zip", "-C", "/staging"};
        // The policy options must stand before the double dash. It ends the options, so anything
        // after it is read as an entry name, even if it starts with a dash.
        QCOMPARE(tarLine, (base + tar + QStringList{"--", "x"}));
    }

    void linkRiskComesFromAttributes()
    {
        // The first entry has a regular mode and adds nothing, the second adds link, and the third
        // adds traversal and then executable. The order inside one entry is thus checked as well.
        const QList<ArchiveEntry> entries{entry("readme.txt", 1, "A -rw-r--r--"), entry("lnk", 1, "A lrwxr-xr-x"),
                                          entry("../x.exe", 1)};
        QCOMPARE(risksOf(entries),
                 (QList<ArchiveRisk>{ArchiveRisk::link, ArchiveRisk::traversal, ArchiveRisk::executable}));
    }

    void bombRuleHasAFloorAndARatio_data()
    {
        QTest::addColumn<qint64>("archiveSize");
        QTest::addColumn<qint64>("unpacked");
        QTest::addColumn<bool>("bomb");
        // A thousand times 1048576 is 1048576000, below the floor of 4294967296, so the floor is
        // the limit. Reaching it exactly is still allowed, and one byte more is a bomb.
        QTest::newRow("floor equal") << qint64(1048576) << qint64(4294967296) << false;
        QTest::newRow("floor plus one") << qint64(1048576) << qint64(4294967297) << true;
        // A thousand times 10000000 is 10000000000, above the floor, so here the ratio sets the
        // limit.
        QTest::newRow("ratio equal") << qint64(10000000) << qint64(10000000000) << false;
        QTest::newRow("ratio plus one") << qint64(10000000) << qint64(10000000001) << true;
        // With an archive size of 0 the ratio has no meaning and must not lead to a division by
        // zero. The floor alone decides.
        QTest::newRow("empty archive file") << qint64(0) << qint64(4294967297) << true;
        // The unpacked size is only about ten times the archive, so this is no bomb. A thousand
        // times this archive size does not fit into qint64, and a wrapped limit could give the
        // wrong answer.
        QTest::newRow("size that would overflow")
            << std::numeric_limits<qint64>::max() / 10 << std::numeric_limits<qint64>::max() << false;
    }
    void bombRuleHasAFloorAndARatio()
    {
        QFETCH(qint64, archiveSize);
        QFETCH(qint64, unpacked);
        QFETCH(bool, bomb);
        QCOMPARE(risks::_isBomb(unpacked, archiveSize), bomb);
        // The scan sums the entries and applies the same rule after the per-entry rules.
        const QList<ArchiveEntry> entries{entry("a.exe", unpacked / 2), entry("b", unpacked - unpacked / 2)};
        QList<ArchiveRisk> expected{ArchiveRisk::executable};
        if (bomb)
            expected.append(ArchiveRisk::bomb);
        QCOMPARE(risksOf(entries, archiveSize), expected);
    }

    // Sizes are whatever the listing says, and names can write into the listing: the total
    // neither wraps around at the top nor lets a size below zero cancel out another entry's.
    void totalsHoldAgainstAbsurdSizes_data()
    {
        const qint64 max = std::numeric_limits<qint64>::max();
        const qint64 min = std::numeric_limits<qint64>::min();
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<qint64>("unpacked");
        QTest::addColumn<bool>("bomb");
        // The sum stops at the largest value instead of wrapping to a negative number, which would
        // pass as small.
        QTest::newRow("two largest sizes") << QList<qint64>{max, max} << max << true;
        QTest::newRow("largest after a small one") << QList<qint64>{1, max} << max << true;
        QTest::newRow("two smallest sizes") << QList<qint64>{min, min} << qint64(0) << false;
        // 5 << 30 is 5368709120, above the floor. Plain addition would give 0 and hide the bomb,
        // so a negative size counts as 0.
        QTest::newRow("a negative size cancels nothing")
            << QList<qint64>{qint64(5) << 30, -(qint64(5) << 30)} << (qint64(5) << 30) << true;
        QTest::newRow("ordinary sizes") << QList<qint64>{3, 4} << qint64(7) << false;
    }
    void totalsHoldAgainstAbsurdSizes()
    {
        QFETCH(QList<qint64>, sizes);
        QFETCH(qint64, unpacked);
        QFETCH(bool, bomb);
        ArchiveScan scan;
        for (qsizetype i = 0; i < sizes.size(); ++i)
            scan.entries.append(entry(QStringLiteral("f%1").arg(i), sizes.at(i)));
        // The scan's total and the risk rule are checked separately, so both have to hold against
        // the same sizes.
        QCOMPARE(scan.unpackedBytes(), unpacked);
        QCOMPARE(risks::_scanRisks(scan.entries, 1000).contains(ArchiveRisk::bomb), bomb);
    }

    // The listing that showed the total wrapping: two entries of the largest size.
    void listedLargestSizesMakeABombNotAWrap()
    {
        // A blank line separates the two entries, and the last one ends with the text and no blank
        // line. finish has to complete it as well, or only one entry would come back.
        const QByteArray listing = "Path = ../evil\r\nSize = 9223372036854775807\r\nAttributes = A lrwxrwxrwx\r\n"
                                   "Symbolic Link = /etc\r\n\r\nPath = b\r\nSize = 9223372036854775807\r\n";
        ArchiveScan scan;
        scan.entries = seven_zip::ListingReader(QStringLiteral("/t/a.zip")).finish(listing);
        QCOMPARE(scan.entries.size(), 2);
        // Wrapping addition of the two sizes would give -2, far below any limit.
        QCOMPARE(scan.unpackedBytes(), std::numeric_limits<qint64>::max());
        QCOMPARE(risksOf(scan.entries, 115),
                 (QList<ArchiveRisk>{ArchiveRisk::traversal, ArchiveRisk::link, ArchiveRisk::bomb}));
    }

    void manyEntriesStartsAboveOneHundredThousand()
    {
        QList<ArchiveEntry> entries(100000, entry("f.txt", 1));
        // 100000 entries are still allowed. The repeated name does no harm because the check asks
        // only for this one risk.
        QVERIFY(!risks::_scanRisks(entries, 100).contains(ArchiveRisk::manyEntries));
        // This is entry 100001. It also carries two risks of its own, which shows that the scan
        // reads to the end of a long list and adds the count risk after those of the entries.
        entries.append(entry("../last.exe", 1));
        QCOMPARE(risksOf(entries, 100),
                 (QList<ArchiveRisk>{ArchiveRisk::traversal, ArchiveRisk::executable, ArchiveRisk::manyEntries}));
    }

    // 7-Zip prints a symbolic link kept in a 7z as "A lrwxr-xr-x"; the attributes it prints
    // for that fixture must count as a link, the ones of the regular file must not.
    void symbolicLinkInSevenZipFixtureIsALink()
    {
        const QString fixtures = testsupport::fixturesDirectory();
        if (fixtures.isEmpty())
            QSKIP("third-party fixtures folder is absent");
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("symbolic.7z"));
        QVERIFY(QFile::copy(fixtures + QStringLiteral("/read_format_7zip_symbolic_name.7z"), copy));
        QByteArray listing;
        // The switch -slt prints one "name = value" line per property, and -ba leaves out the
        // headers, so the loop below can work on line prefixes alone. An exit code other than 0
        // fails the test.
        QCOMPARE(testsupport::runProgram(testsupport::sevenZipProgram(),
                                         {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-ba"), copy},
                                         QString(), QByteArray(), &listing),
                 0);
        QMap<QString, QString> attributesByPath;
        QString currentPath;
        // An Attributes line belongs to the last Path line before it, so the current path is
        // carried from line to line. The offsets 7 and 13 are the lengths of the two prefixes, and
        // trimming removes a carriage return at the line end.
        for (const QString &line : QString::fromUtf8(listing).split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("Path = ")))
                currentPath = line.mid(7).trimmed();
            else if (line.startsWith(QLatin1String("Attributes = ")))
                attributesByPath.insert(currentPath, line.mid(13).trimmed());
        }
        // A missing entry would read as empty attributes below, so its presence is checked first,
        // and the failure message lists the names that were found.
        QVERIFY2(attributesByPath.contains(QStringLiteral("symlinkfile")),
                 qPrintable(attributesByPath.keys().join(',')));
        QVERIFY(risks::_isLink(attributesByPath.value(QStringLiteral("symlinkfile"))));
        QVERIFY(!risks::_isLink(attributesByPath.value(QStringLiteral("file1"))));
        QList<ArchiveEntry> entries;
        for (auto it = attributesByPath.cbegin(); it != attributesByPath.cend(); ++it)
            entries.append(entry(it.key(), 1, it.value()));
        // The map sorts by path, so the archive's order is lost. The check therefore asks only
        // whether link is present and does not compare an ordered list.
        QVERIFY(risks::_scanRisks(entries, QFileInfo(copy).size()).contains(ArchiveRisk::link));
    }
};

// The class is defined in a .cpp file, so the moc output has to be included after it. QTest finds
// the slots by name through that meta-object.
TESSALUNE_TEST_MAIN(RiskScanTest)
#include "test_risks.moc"
