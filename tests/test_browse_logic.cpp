// The browse page's rows, texts and controls: the folder view computed from a listing, size
// and ratio texts, and navigation and enabling through the root state on a real archive.

#include "app/archive_app_state.h"
#include "engine/rules/risks.h"
#include "engine/archive_core.h"
#include "pages/browse_index.h"
#include "pages/browse_logic.h"
#include "pages/browse_model.h"
#include "tests/support/archive_builder.h"
#include "tests/support/engines.h"
#include "tests/support/test_files.h"
#include "tests/support/scripted_dialog_host.h"
#include "tests/support/test_environment.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

using namespace tessalune;

using namespace testsupport;

namespace {

ArchiveEntry entry(const QString &path, bool isFolder = false, qint64 size = 0)
{
    ArchiveEntry e;
    e.path = path;
    e.isFolder = isFolder;
    e.size = size;
    return e;
}

// "D:path" for a folder row, "F:path" for a file row.
QStringList describe(const QList<ArchiveEntry> &rows)
{
    QStringList out;
    for (const ArchiveEntry &row : rows)
        out << (row.isFolder ? QStringLiteral("D:") : QStringLiteral("F:")) + row.path;
    return out;
}

// Listing entries as "path" or "path|D" for folders.
ArchiveScan scanOf(const QStringList &listing)
{
    ArchiveScan scan;
    for (const QString &item : listing) {
        const bool folder = item.endsWith(QLatin1String("|D"));
        scan.entries.append(entry(folder ? item.chopped(2) : item, folder));
    }
    return scan;
}

// Rows with everything that tells two entries apart: kind, path and the listing position
// (kept in `attributes` by numbered()).
QStringList describeFully(const QList<ArchiveEntry> &rows)
{
    QStringList out;
    for (const ArchiveEntry &row : rows)
        out << (row.isFolder ? QStringLiteral("D:") : QStringLiteral("F:")) + row.path + QLatin1Char('#')
                   + row.attributes();
    return out;
}

// The listing with each entry's position in its attributes, so a test sees which of two
// entries of one name a row shows.
ArchiveScan numbered(const QStringList &listing)
{
    ArchiveScan scan = scanOf(listing);
    for (qsizetype i = 0; i < scan.entries.size(); ++i)
        scan.entries[i].setAttributes(QString::number(i));
    return scan;
}

QList<ArchiveEntry> indexRows(const browse::FolderIndex &index, const QString &folder)
{
    QList<ArchiveEntry> rows;
    const browse::FolderIndex::Range range = index.folderRows(folder);
    for (qsizetype row = range.begin; row < range.begin + range.count; ++row)
        rows.append(index.entry(row));
    return rows;
}

// Rows of the model as "path" (and "path @folder" while searching, "path !key,key" when marked).
QStringList modelRows(const BrowseModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex at = model.index(row);
        QString text = model.data(at, BrowseModel::PathRole).toString();
        const QString folder = model.data(at, BrowseModel::FolderTextRole).toString();
        if (!folder.isEmpty())
            text += QStringLiteral(" @") + folder;
        const QStringList risks = model.data(at, BrowseModel::RiskKeysRole).toStringList();
        if (!risks.isEmpty())
            text += QStringLiteral(" !") + risks.join(QLatin1Char(','));
        out << text;
    }
    return out;
}

} // namespace

class TestBrowseLogic : public QObject {
    Q_OBJECT

private slots:
    void visibleEntriesShowOneFolderLevel_data()
    {
        QTest::addColumn<QStringList>("listing");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("rows");

        const QStringList deep{QStringLiteral("a/b/c.txt")};
        QTest::newRow("deep-only top") << deep << "" << QStringList{"D:a"};
        QTest::newRow("deep-only a/") << deep << "a/" << QStringList{"D:a/b"};
        QTest::newRow("deep-only a/b/") << deep << "a/b/" << QStringList{"F:a/b/c.txt"};

        const QStringList backslashed{QStringLiteral("a\\b\\c.txt")};
        QTest::newRow("backslash top") << backslashed << "" << QStringList{"D:a"};
        QTest::newRow("backslash a/") << backslashed << "a/" << QStringList{"D:a/b"};
        // The row keeps the entry's own path: that is what selection and extraction use.
        QTest::newRow("backslash a/b/") << backslashed << "a/b/" << QStringList{"F:a\\b\\c.txt"};

        QTest::newRow("trailing-slash folder is never shown itself")
            << QStringList{"docs/|D", "docs/readme.md"} << "" << QStringList{"D:docs"};
        QTest::newRow("sibling prefix is not inside the folder")
            << QStringList{"ab/c.txt", "a/d.txt"} << "a/" << QStringList{"F:a/d.txt"};
        QTest::newRow("folders first, then by name without regard to case")
            << QStringList{"b.txt", "Z.txt", "A.txt", "zeta/x", "Alpha|D", "é.txt"} << ""
            << QStringList{"D:Alpha", "D:zeta", "F:A.txt", "F:b.txt", "F:é.txt", "F:Z.txt"};
        // A path that leaves the tree is one row of the top level under its whole path: its ".."
        // never reads as the way up, and nothing lies below it.
        QTest::newRow("paths leaving the tree stay whole at the top")
            << QStringList{"../escape.txt", "..|D", "a/../../up.txt", "/etc/passwd", "ok/x"} << ""
            << QStringList{"D:..", "D:ok", "F:../escape.txt", "F:/etc/passwd", "F:a/../../up.txt"};
        QTest::newRow("nothing of them inside a folder")
            << QStringList{"../escape.txt", "a/../../up.txt", "a/b.txt"} << "a/" << QStringList{"F:a/b.txt"};
        QTest::newRow("a later entry of the same name replaces the earlier in place")
            << QStringList{"x.txt", "x.txt"} << "" << QStringList{"F:x.txt"};
        QTest::newRow("empty archive") << QStringList{} << "" << QStringList{};
    }
    void visibleEntriesShowOneFolderLevel()
    {
        QFETCH(QStringList, listing);
        QFETCH(QString, folder);
        QFETCH(QStringList, rows);
        QCOMPARE(describe(browse::visibleEntries(scanOf(listing), folder)), rows);
    }

    // Names sort as people read them: numbers by value, case ignored, accents by the locale.
    void namesSortInNaturalOrder_data()
    {
        QTest::addColumn<QStringList>("listing");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("numbers by value")
            << QStringList{"note-10", "note-2", "note-1"} << QStringList{"note-1", "note-2", "note-10"};
        QTest::newRow("numbers inside and at the end")
            << QStringList{"v1.10.zip", "v1.9.zip", "v1.2.zip", "img100.png", "img20.png"}
            << QStringList{"img20.png", "img100.png", "v1.2.zip", "v1.9.zip", "v1.10.zip"};
        QTest::newRow("case does not split the order") << QStringList{"beta", "Alpha", "alpha2", "Gamma", "ALPHA10"}
                                                       << QStringList{"Alpha", "alpha2", "ALPHA10", "beta", "Gamma"};
        QTest::newRow("accented letters beside their base letter")
            << QStringList{"f.txt", "e.txt", QStringLiteral(u"é.txt"), "z.txt"}
            << QStringList{"e.txt", QStringLiteral(u"é.txt"), "f.txt", "z.txt"};
        QTest::newRow("large numbers") << QStringList{"part99999999999999999999", "part100000000000000000000", "part3"}
                                       << QStringList{"part3", "part99999999999999999999", "part100000000000000000000"};
        QTest::newRow("folders before files, each in natural order")
            << QStringList{"d10/x", "f2", "d9/x", "f10", "D1|D"} << QStringList{"D1", "d9", "d10", "f2", "f10"};
    }
    void namesSortInNaturalOrder()
    {
        QFETCH(QStringList, listing);
        QFETCH(QStringList, names);
        const ArchiveScan scan = scanOf(listing);
        QStringList viewNames;
        for (const ArchiveEntry &row : browse::visibleEntries(scan, QString()))
            viewNames << browse::rowName(row, QString());
        QCOMPARE(viewNames, names);
        // The arrangement the page shows agrees.
        BrowseModel model;
        model.show(scan, QString(), browse::Selection());
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown << model.data(model.index(row), BrowseModel::NameRole).toString();
        QCOMPARE(shown, names);
    }

    // A heading sorts by its column, a second click turns the order round; folders stay first,
    // and rows of equal value keep their name order.
    void columnsSortBothWays_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("name ascending") << 0 << false << QStringList{"d1", "d2", "a", "b", "c", "e"};
        QTest::newRow("name descending") << 0 << true << QStringList{"d2", "d1", "e", "c", "b", "a"};
        QTest::newRow("size ascending") << 1 << false << QStringList{"d1", "d2", "c", "e", "a", "b"};
        QTest::newRow("size descending") << 1 << true << QStringList{"d1", "d2", "b", "a", "c", "e"};
        QTest::newRow("packed ascending") << 2 << false << QStringList{"d1", "d2", "b", "a", "c", "e"};
        QTest::newRow("modified ascending, none first") << 3 << false << QStringList{"d1", "d2", "e", "b", "c", "a"};
        QTest::newRow("modified descending, none last") << 3 << true << QStringList{"d1", "d2", "a", "c", "b", "e"};
    }
    void columnsSortBothWays()
    {
        QFETCH(int, column);
        QFETCH(bool, descending);
        QFETCH(QStringList, names);
        ArchiveScan scan = scanOf({"e", "c", "b", "a", "d2/x", "d1|D"});
        // name: size, packed, modified day (0 for none)
        const struct {
            qint64 size, packed;
            int day;
        } values[] = {{5, 50, 0}, {5, 30, 2}, {900, 1, 1}, {100, 20, 3}};
        for (int i = 0; i < 4; ++i) {
            scan.entries[i].size = values[i].size;
            scan.entries[i].packedSize = values[i].packed;
            if (values[i].day > 0)
                scan.entries[i].setModified(QDateTime(QDate(2024, 1, values[i].day), QTime(12, 0), Qt::UTC));
        }
        BrowseModel model;
        model.show(scan, QString(), browse::Selection());
        model.setSort(BrowseModel::SortColumn(column), descending);
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown << model.data(model.index(row), BrowseModel::NameRole).toString();
        QCOMPARE(shown, names);
        // The selection is found at its place in the sorted rows, and the order outlives a
        // change of folder.
        browse::Selection chosen;
        chosen.only(QStringLiteral("c"));
        model.setSelection(chosen);
        QCOMPARE(model.indexOf(QStringLiteral("c")), int(names.indexOf(QStringLiteral("c"))));
        model.show(scan, QStringLiteral("d2/"), browse::Selection());
        model.show(scan, QString(), browse::Selection());
        QCOMPARE(model.data(model.index(2), BrowseModel::NameRole).toString(), names.at(2));
    }

    void realFolderEntryWinsOverSynthesizedOne()
    {
        ArchiveEntry real = entry(QStringLiteral("a"), true);
        real.setAttributes(QStringLiteral("D"));
        real.setModified(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
        for (bool realFirst : {true, false}) {
            ArchiveScan scan;
            if (realFirst)
                scan.entries = {real, entry(QStringLiteral("a/x.txt"))};
            else
                scan.entries = {entry(QStringLiteral("a/x.txt")), real};
            const QList<ArchiveEntry> rows = browse::visibleEntries(scan, QString());
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows.first().attributes(), QStringLiteral("D"));
            QVERIFY(rows.first().hasModified());
        }
    }

    // The arrangement made once per scan gives every folder exactly the rows, entries and
    // order that the folder view defines, whatever order the listing comes in.
    void indexShowsWhatTheFolderViewDefines_data()
    {
        QTest::addColumn<QStringList>("listing");
        QTest::newRow("deep only") << QStringList{"a/b/c.txt"};
        QTest::newRow("backslashes mixed with slashes") << QStringList{"a\\b\\c.txt", "a/b/d.txt", "a\\e.txt"};
        QTest::newRow("folders interleaved") << QStringList{"a/1", "b/1", "a/2", "b/sub/x", "a/sub/y", "top"};
        QTest::newRow("listed folder after its contents") << QStringList{"a/x.txt", "a/b/y", "a|D", "a/b|D"};
        QTest::newRow("listed folder before its contents") << QStringList{"a|D", "a/x.txt"};
        QTest::newRow("trailing-slash folders") << QStringList{"docs/|D", "docs/readme.md", "docs/img/|D"};
        QTest::newRow("a file and a folder of one name") << QStringList{"a", "a/x.txt", "b/x.txt", "b"};
        QTest::newRow("the same names again") << QStringList{"x.txt", "d/y", "x.txt", "d/y", "d|D", "d|D"};
        QTest::newRow("case and script order")
            << QStringList{"b.txt", "Z.txt", "_under", "A.txt", "zeta/x", "Alpha|D", "é.txt", "Éclair/x", "日本/x"};
        QTest::newRow("names differing only in case") << QStringList{"A.txt", "a.txt", "B/x", "b/y"};
        QTest::newRow("odd paths") << QStringList{"/etc/passwd", "../up.txt", "a//b", "", "./c", "x/"};
        QTest::newRow("paths leaving the tree")
            << QStringList{"../x", "..|D", "../|D", "a/../../b", "a/c", "C:/win.ini", "..\\y", "../x"};
        QTest::newRow("numbers and case") << QStringList{"n10", "N9", "n9/x", "n1|D", "n01", "n1"};
        QTest::newRow("empty archive") << QStringList{};
    }
    void indexShowsWhatTheFolderViewDefines()
    {
        QFETCH(QStringList, listing);
        const ArchiveScan scan = numbered(listing);
        const browse::FolderIndex index(scan);
        // Every folder below the top, also one behind a file row of the same name (which the
        // page does not enter, but the search finds what lies in it), and one that holds nothing.
        QStringList folders{QString()};
        qsizetype rowsSeen = 0;
        for (qsizetype i = 0; i < folders.size(); ++i) {
            const QList<ArchiveEntry> expected = browse::visibleEntries(scan, folders.at(i));
            QCOMPARE(describeFully(indexRows(index, folders.at(i))), describeFully(expected));
            rowsSeen += expected.size();
            for (const ArchiveEntry &row : expected) {
                const std::optional<QString> inside = browse::folderOf(row);
                if (inside && !folders.contains(*inside))
                    folders.append(*inside);
            }
        }
        QCOMPARE(index.folderRows(QStringLiteral("nowhere/")).count, 0);
        // No row lies outside those folders.
        QCOMPARE(index.rowCount(), rowsSeen);
        // Each row is found again by its path, as selection finds it.
        for (qsizetype row = 0; row < index.rowCount(); ++row)
            QCOMPARE(index.locate(index.path(row)), row);
    }

    // Searching compares full case foldings of composed text, on names only, and lists the
    // matches folder by folder the way the tree reads.
    void searchFindsNamesInEveryScriptAndCase_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("sharp s typed as SS")
            << QStringLiteral("STRASSE") << QStringList{"Docs/STRASSE-notes.txt", QStringLiteral(u"Docs/Straße.txt")};
        QTest::newRow("SS typed as sharp s")
            << QStringLiteral(u"straße") << QStringList{"Docs/STRASSE-notes.txt", QStringLiteral(u"Docs/Straße.txt")};
        QTest::newRow("Greek capitals") << QStringLiteral(u"ΣΟΦΊΑ") << QStringList{QStringLiteral(u"Docs/Σοφία.txt")};
        QTest::newRow("composed against decomposed")
            << QStringLiteral(u"café") << QStringList{QStringLiteral(u"Docs/Cafe\u0301 menu.txt")};
        QTest::newRow("Cyrillic") << QStringLiteral(u"привет") << QStringList{QStringLiteral(u"Docs/ПРИВЕТ.txt")};
        QTest::newRow("no case at all") << QStringLiteral(u"報告") << QStringList{QStringLiteral(u"Docs/報告書.pdf")};
        QTest::newRow("ligature") << QStringLiteral("FILE") << QStringList{QStringLiteral(u"Docs/ﬁle.txt")};
        QTest::newRow("folders and files, tree order")
            << QStringLiteral("report") << QStringList{"Reports", "reports-old", "Reports/2024/report.pdf"};
        QTest::newRow("a folder named only by deeper paths") << QStringLiteral("only") << QStringList{"deep/only"};
        // "docs/reports" would run from one top-level name into the next.
        QTest::newRow("a path is not a name") << QStringLiteral("s/r") << QStringList{};
        QTest::newRow("nothing typed") << QString() << QStringList{};
    }
    void searchFindsNamesInEveryScriptAndCase()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        const browse::FolderIndex index(
            scanOf({QStringLiteral(u"Docs/Straße.txt"), "Docs/STRASSE-notes.txt", QStringLiteral(u"Docs/Σοφία.txt"),
                    QStringLiteral(u"Docs/Cafe\u0301 menu.txt"), QStringLiteral(u"Docs/ПРИВЕТ.txt"),
                    QStringLiteral(u"Docs/報告書.pdf"), QStringLiteral(u"Docs/ﬁle.txt"), "Reports/2024/report.pdf",
                    "Reports/2024/Summary.txt", "reports-old/x", "Readme.txt", "deep/only/inside.txt"}));
        QStringList paths;
        for (qsizetype row : index.search(query))
            paths << index.path(row);
        QCOMPARE(paths, found);
    }

    // Rows of entries with risks carry them, and every folder on the way to such an entry
    // says that something inside needs attention; a search match carries its own.
    void risksMarkTheirRowsAndTheFoldersAbove()
    {
        ArchiveScan scan = scanOf(
            {"../evil.txt", "bin/tool.exe", "docs/report.pdf.exe", "docs/deeper/ok.txt", "link", "safe/a.txt"});
        scan.entries[4].setAttributes(QStringLiteral("lrwxrwxrwx"));
        scan.risks = risks::_scanRisks(scan.entries, 1000);
        BrowseModel model;
        model.show(scan, QString(), browse::Selection());
        QCOMPARE(modelRows(model), (QStringList{"bin !riskInside", "docs !riskInside", "safe",
                                                "../evil.txt !riskTraversal", "link !riskLink"}));
        model.show(scan, QStringLiteral("docs/"), browse::Selection());
        QCOMPARE(modelRows(model), (QStringList{"docs/deeper", "docs/report.pdf.exe !riskExecutable,riskDisguised"}));
        model.show(scan, QString(), browse::Selection(), QStringLiteral("EVIL"));
        QCOMPARE(modelRows(model), (QStringList{"../evil.txt @/ !riskTraversal"}));
    }

    // A name Windows cannot hold says so on its row; of two names that differ only in case the
    // later one does, with its own text.
    void windowsNamesMarkTheirRows()
    {
        ArchiveScan scan = scanOf({"docs/CON.txt", "Readme", "README", "fine.txt"});
        scan.risks = risks::_scanRisks(scan.entries, 1000);
        BrowseModel model;
        model.show(scan, QString(), browse::Selection());
        QCOMPARE(modelRows(model), (QStringList{"docs !riskInside", "fine.txt", "Readme", "README !riskCaseTwin"}));
        model.show(scan, QStringLiteral("docs/"), browse::Selection());
        QCOMPARE(modelRows(model), (QStringList{"docs/CON.txt !riskWindowsName"}));
    }

    void sizeTexts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        QTest::newRow("half rounds away from zero") << qint64(1280) << "1.3 KB";
        QTest::newRow("1048575 stays in KB") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
        QTest::newRow("1024^5 stays in TB") << qint64(1) * 1024 * 1024 * 1024 * 1024 * 1024 << "1024.0 TB";
    }
    void sizeTexts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(browse::sizeText(bytes), text);
    }

    void ratioTexts_data()
    {
        QTest::addColumn<qint64>("unpacked");
        QTest::addColumn<qint64>("packed");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty archive file") << qint64(100) << qint64(0) << "—";
        QTest::newRow("entries without size") << qint64(0) << qint64(100) << "0.0×";
        QTest::newRow("0.05") << qint64(5) << qint64(100) << "<0.1×";
        QTest::newRow("exactly 0.1") << qint64(10) << qint64(100) << "0.1×";
        QTest::newRow("2.5") << qint64(250) << qint64(100) << "2.5×";
    }
    void ratioTexts()
    {
        QFETCH(qint64, unpacked);
        QFETCH(qint64, packed);
        QFETCH(QString, text);
        ArchiveScan scan;
        scan.entries = {entry(QStringLiteral("f"), false, unpacked)};
        scan.packedBytes = packed;
        QCOMPARE(browse::ratioText(scan), text);
    }

    void rowTexts()
    {
        ArchiveEntry folder = entry(QStringLiteral("a\\sub"), true, 4096);
        QCOMPARE(browse::rowName(folder, QStringLiteral("a/")), QStringLiteral("sub"));
        QCOMPARE(browse::rowSize(folder, QStringLiteral("unknown")), QStringLiteral("—"));
        QCOMPARE(browse::rowPackedSize(folder), QStringLiteral("—"));
        QCOMPARE(browse::rowModified(folder), QStringLiteral("—"));

        ArchiveEntry file = entry(QStringLiteral("a/b.txt"), false, 1536);
        file.packedSize = 700;
        file.setModified(QDateTime(QDate(2024, 5, 17), QTime(13, 45, 10, 999), Qt::LocalTime));
        QCOMPARE(browse::rowName(file, QStringLiteral("a/")), QStringLiteral("b.txt"));
        QCOMPARE(browse::rowSize(file, QStringLiteral("unknown")), QStringLiteral("1.5 KB"));
        QCOMPARE(browse::rowPackedSize(file), QStringLiteral("700 B"));
        QCOMPARE(browse::rowModified(file), QStringLiteral("2024-05-17 13:45:10"));

        // A stream that records no size: not "0 B", and no ratio made up from the known rest.
        ArchiveEntry stream = entry(QStringLiteral("data"), false, 0);
        stream.sizeKnown = false;
        QCOMPARE(browse::rowSize(stream, QStringLiteral("unknown")), QStringLiteral("unknown"));
        ArchiveScan scan;
        scan.entries = {stream, file};
        scan.packedBytes = 100;
        QVERIFY(!scan.unpackedBytesKnown());
        QCOMPARE(browse::ratioText(scan), QStringLiteral("—"));
    }

    void backButtonGoesUpOneLevel_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("parent");
        QTest::newRow("two levels") << "a/b/"
                                    << "a/";
        QTest::newRow("one level") << "a/"
                                   << "";
        QTest::newRow("top") << ""
                             << "";
    }
    void backButtonGoesUpOneLevel()
    {
        QFETCH(QString, folder);
        QFETCH(QString, parent);
        QCOMPARE(browse::parentFolder(folder), parent);
    }

    // 200 000 entries: once the listing is arranged, entering or leaving a folder shows no
    // pause, however many rows it has; a row's texts are made only when asked for.
    void largeListingNavigatesWithoutPause()
    {
        ArchiveScan scan;
        scan.entries.reserve(100000);
        for (int i = 0; i < 100000; ++i) {
            ArchiveEntry e = entry(QStringLiteral("big/dir%1/file%2.txt").arg(i % 50).arg(i), false, i);
            e.setModified(QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
            scan.entries.append(e);
        }
        for (int i = 0; i < 100000; ++i)
            scan.entries.append(entry(QStringLiteral("flat/f%1").arg(i)));

        BrowseModel model;
        QElapsedTimer clock;
        clock.start();
        // The listing is arranged by folder once; folder changes then only pick rows out of it.
        model.show(scan, QString(), browse::Selection());
        qInfo().noquote() << QStringLiteral("arranging 200 000 entries: %1 ms").arg(clock.elapsed());
        qint64 worst = 0;
        for (const QString &folder : {QStringLiteral(""), QStringLiteral("flat/"), QStringLiteral("big/"),
                                      QStringLiteral("big/dir7/"), QStringLiteral("")}) {
            clock.start();
            model.show(scan, folder, browse::Selection());
            // What a view asks for when it shows the first screen of rows.
            for (int row = 0; row < std::min(40, model.rowCount()); ++row)
                model.data(model.index(row), BrowseModel::ModifiedTextRole);
            worst = std::max(worst, clock.elapsed());
        }
        QCOMPARE(model.rowCount(), 2);
        model.show(scan, QStringLiteral("flat/"), browse::Selection());
        QCOMPARE(model.rowCount(), 100000);
        qInfo().noquote() << QStringLiteral("slowest folder change over 200 000 entries: %1 ms").arg(worst);
        // A change that reads the whole listing again takes hundreds of milliseconds here; one
        // that picks the folder's rows out of the arrangement takes a few. The bound lies far
        // above the latter, as the figure depends on the machine and its load.
        QVERIFY2(worst < 150, qPrintable(QStringLiteral("%1 ms").arg(worst)));
        // The selection is found among 100 000 rows and its highlight follows.
        browse::Selection chosen;
        chosen.only(QStringLiteral("flat/f77777"));
        model.setSelection(chosen);
        int highlighted = -1;
        for (int row = 0; row < model.rowCount() && highlighted < 0; ++row) {
            if (model.data(model.index(row), BrowseModel::SelectedRole).toBool())
                highlighted = row;
        }
        QVERIFY(highlighted >= 0);
        QCOMPARE(model.data(model.index(highlighted), BrowseModel::PathRole).toString(), QStringLiteral("flat/f77777"));
        QVERIFY(model.find(QStringLiteral("flat/f77777")).has_value());
        QVERIFY(!model.find(QStringLiteral("flat/F77777")).has_value());
    }

    // A size the archive does not record reads "unknown" in the window's language, in the row
    // and in the summary; a name's bytes that are not UTF-8 show as "\xE9" while the row's path
    // keeps them for the selection.
    void unknownSizesAndNamesInBytesAsTheWindowShowsThem()
    {
        QTemporaryDir dir;
        testsupport::writeFile(dir.filePath(QStringLiteral("notes.txt")), QByteArray(5000, 'n'));
        const QString script = QStringLiteral(
            "import bz2, sys\n"
            "open(sys.argv[2], 'wb').write(bz2.compress(open(sys.argv[1], 'rb').read()))\n");
        testsupport::runTool(testsupport::python(),
                             {QStringLiteral("-c"), script, dir.filePath(QStringLiteral("notes.txt")),
                              dir.filePath(QStringLiteral("notes.txt.bz2"))});
        const QString tar = testsupport::buildArchive(
            QStringLiteral("tar"), dir.filePath(QStringLiteral("bytes.tar")),
            {testsupport::file("caf\xe9.txt", "latin"), testsupport::file("b.txt", "b")});
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        const QString unknown = state.t(QStringLiteral("sizeUnknown"));
        QVERIFY(!unknown.isEmpty() && unknown != QStringLiteral("sizeUnknown"));

        QCoro::waitFor(state.browse()->openFlow(dir.filePath(QStringLiteral("notes.txt.bz2"))));
        QVERIFY2(state.browse()->hasArchive(), qPrintable(state.jobs()->bannerText()));
        QCOMPARE(state.browse()->subtitle(), QStringLiteral("1 · ") + unknown);
        QCOMPARE(state.browse()->ratioText(), QStringLiteral("—"));
        BrowseModel *rows = state.browse()->rows();
        QCOMPARE(rows->data(rows->index(0), BrowseModel::SizeTextRole).toString(), unknown);

        QCoro::waitFor(state.browse()->openFlow(tar));
        QCOMPARE(rows->rowCount(), 2);
        QCOMPARE(rows->data(rows->index(1), BrowseModel::NameRole).toString(), QStringLiteral("caf\\xE9.txt"));
        QCOMPARE(nameBytes(rows->data(rows->index(1), BrowseModel::PathRole).toString()), QByteArray("caf\xe9.txt"));
    }

    // Through the root state on a real archive: taps, navigation and the enabling of controls.
    // The listing is weighed and arranged on a worker thread, and the page keeps that very
    // listing: reading it for the safety card must not copy a million entries on the window's
    // thread, nor make the rows model arrange it a second time there.
    void openedListingIsSharedWithItsArrangement()
    {
        QTemporaryDir dir;
        const QString zip = makeZip(dir.filePath(QStringLiteral("r.zip")), {{QStringLiteral("a/one.txt"), "1"},
                                                                            {QStringLiteral("../up.txt"), "u"},
                                                                            {QStringLiteral("b/two.txt"), "2"},
                                                                            {QStringLiteral("../../upper.txt"), "v"}});
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        QCoro::waitFor(state.browse()->openFlow(zip));
        QVERIFY2(state.browse()->hasArchive(), qPrintable(state.jobs()->bannerText()));
        const ArchiveScan &shown = *state.browse()->scan();
        QVERIFY(shown.unsafe());
        QVERIFY(shown.entries.isSharedWith(state.browse()->rows()->folderIndex().scan().entries));
        const browse::AffectedEntries &affected = state.browse()->rows()->folderIndex().affected();
        QCOMPARE(affected.paths, (QStringList{QStringLiteral("../up.txt"), QStringLiteral("../../upper.txt")}));
        QCOMPARE(affected.count, 2);
    }

    void navigationAndEnablingOnRealArchive()
    {
        QTemporaryDir dir;
        const QString zip = makeZip(dir.filePath(QStringLiteral("t.zip")),
                                    {{QStringLiteral("a/b/c.txt"), "c"}, {QStringLiteral("top.txt"), "t"}});
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        QCoro::waitFor(state.browse()->openFlow(zip));
        QVERIFY2(state.browse()->hasArchive(), qPrintable(state.jobs()->bannerText()));
        QCOMPARE(state.page(), 1);
        QCOMPARE(state.browse()->archiveTitle(), QStringLiteral("t.zip"));
        QVERIFY(state.browse()->subtitle().startsWith(QStringLiteral("2 · ")));

        BrowseModel *rows = state.browse()->rows();
        QCOMPARE(rows->rowCount(), 2);
        QCOMPARE(rows->data(rows->index(0), BrowseModel::NameRole).toString(), QStringLiteral("a"));
        QCOMPARE(rows->data(rows->index(0), BrowseModel::SizeTextRole).toString(), QStringLiteral("—"));

        struct Expect {
            bool extract, selected, preview, test, open;
        };
        auto check = [&](const Expect &e, const char *when) {
            const QString where = QString::fromLatin1(when);
            QVERIFY2(state.browse()->canExtract() == e.extract, qPrintable(where));
            QVERIFY2(state.browse()->canExtractSelected() == e.selected, qPrintable(where));
            QVERIFY2(state.browse()->canPreview() == e.preview, qPrintable(where));
            QVERIFY2(state.browse()->canTest() == e.test, qPrintable(where));
            QVERIFY2(state.browse()->canOpen() == e.open, qPrintable(where));
        };

        check({true, false, false, true, true}, "nothing selected");
        state.browse()->selectRow(QStringLiteral("a"));
        check({true, true, false, true, true}, "folder selected");
        QVERIFY(rows->data(rows->index(0), BrowseModel::SelectedRole).toBool());
        state.browse()->selectRow(QStringLiteral("top.txt"));
        check({true, true, true, true, true}, "file selected");
        QVERIFY(!rows->data(rows->index(0), BrowseModel::SelectedRole).toBool());

        // While a job runs everything but the rows is disabled.
        bool released = false;
        QCoro::Task<> job = state.jobs()->runJob([&]() -> QCoro::Task<> {
            while (!released)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        });
        check({false, false, false, false, false}, "busy with a file selected");
        QVERIFY(!state.browse()->canChooseDestination());
        QVERIFY(!state.browse()->canChangeEncoding());
        // A double tap on a file while busy only selects; no preview starts.
        state.browse()->activateRow(QStringLiteral("top.txt"));
        QCOMPARE(host.calls.size(), 0);
        released = true;
        QCoro::waitFor(job);
        QVERIFY(!state.jobs()->busy());

        // Entering a folder and going back both clear the selection.
        state.browse()->activateRow(QStringLiteral("a"));
        QCOMPARE(state.browse()->folder(), QStringLiteral("a/"));
        QVERIFY(!state.browse()->hasSelection());
        check({true, false, false, true, true}, "after entering a folder");
        QCOMPARE(rows->rowCount(), 1);
        QCOMPARE(rows->data(rows->index(0), BrowseModel::NameRole).toString(), QStringLiteral("b"));
        state.browse()->activateRow(QStringLiteral("a/b"));
        QCOMPARE(state.browse()->folder(), QStringLiteral("a/b/"));
        QCOMPARE(rows->data(rows->index(0), BrowseModel::NameRole).toString(), QStringLiteral("c.txt"));
        state.browse()->selectRow(QStringLiteral("a/b/c.txt"));
        state.browse()->goBack();
        QCOMPARE(state.browse()->folder(), QStringLiteral("a/"));
        QVERIFY(!state.browse()->hasSelection());
        state.browse()->goBack();
        QCOMPARE(state.browse()->folder(), QString());
        QCOMPARE(rows->rowCount(), 2);
    }

    // Choosing rows as a file manager does: a click, Ctrl+click, Shift+click (a range from the
    // anchor, in the order shown), Ctrl+A and Escape; then extract and preview take every row
    // chosen, and exactly those reach the disk.
    void multiSelectionLikeAFileManager()
    {
        QTemporaryDir dir;
        const QString zip = makeZip(dir.filePath(QStringLiteral("m.zip")), {{QStringLiteral("d/in.txt"), "i"},
                                                                            {QStringLiteral("f1.txt"), "1"},
                                                                            {QStringLiteral("f2.txt"), "2"},
                                                                            {QStringLiteral("f3.txt"), "3"},
                                                                            {QStringLiteral("f4.txt"), "4"}});
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        BrowseState *browse = state.browse();
        QCoro::waitFor(browse->openFlow(zip));
        QVERIFY2(browse->hasArchive(), qPrintable(state.jobs()->bannerText()));
        BrowseModel *rows = browse->rows();
        const auto chosenRows = [rows] {
            QStringList chosen;
            for (int row = 0; row < rows->rowCount(); ++row) {
                if (rows->data(rows->index(row), BrowseModel::SelectedRole).toBool())
                    chosen << rows->pathAt(row);
            }
            return chosen;
        };
        QCOMPARE(rows->shownPaths(), (QStringList{"d", "f1.txt", "f2.txt", "f3.txt", "f4.txt"}));

        browse->selectRow(QStringLiteral("f2.txt"));
        browse->toggleRow(QStringLiteral("f4.txt"));
        QCOMPARE(chosenRows(), (QStringList{"f2.txt", "f4.txt"}));
        QCOMPARE(browse->selectedCount(), 2);
        QCOMPARE(browse->selectedText(), QStringLiteral("f4.txt"));
        QVERIFY(browse->canPreview());
        QVERIFY(!browse->canEditSelected()); // rename and delete take one row
        // Shift+click: from the anchor (the last click) to the row, replacing the rest; upwards too.
        browse->extendSelection(QStringLiteral("f1.txt"));
        QCOMPARE(chosenRows(), (QStringList{"f1.txt", "f2.txt", "f3.txt", "f4.txt"}));
        browse->extendSelectionAt(4);
        QCOMPARE(chosenRows(), QStringList{"f4.txt"});
        QCOMPARE(browse->selectedRow(), 4);
        // Ctrl+click takes a row away; the current row stays where the click was.
        browse->selectRow(QStringLiteral("d"));
        browse->toggleRow(QStringLiteral("f1.txt"));
        browse->toggleRow(QStringLiteral("f1.txt"));
        QCOMPARE(chosenRows(), QStringList{"d"});
        QCOMPARE(browse->selectedText(), QStringLiteral("f1.txt"));
        QVERIFY(!browse->canPreview()); // one folder is entered, not previewed
        browse->selectAll();
        QCOMPARE(browse->selectedCount(), 5);
        browse->clearSelection();
        QVERIFY(!browse->hasSelection());
        QVERIFY(!browse->canExtractSelected());
        // A new folder starts with nothing chosen.
        browse->selectAll();
        browse->activateRow(QStringLiteral("d"));
        QVERIFY(!browse->hasSelection());
        browse->goBack();

        // Extract takes the rows chosen, a folder with what lies below it.
        browse->selectRow(QStringLiteral("d"));
        browse->toggleRow(QStringLiteral("f3.txt"));
        host.folders = {dir.filePath(QStringLiteral("out"))};
        QCoro::waitFor(browse->chooseDestinationFlow());
        QCoro::waitFor(browse->extractFlow(true));
        QCOMPARE(state.jobs()->bannerText(), state.t(QStringLiteral("done")) + QStringLiteral(": 2"));
        QCOMPARE(treeOf(dir.filePath(QStringLiteral("out"))), (QStringList{"d", "d/in.txt", "f3.txt"}));

        // Preview of several rows unpacks them together and shows their folder, opening no file.
        browse->selectRow(QStringLiteral("f1.txt"));
        browse->extendSelection(QStringLiteral("f2.txt"));
        QCoro::waitFor(browse->extractFlow(true, true));
        QCOMPARE(host.opened.size(), 1);
        QCOMPARE(treeOf(host.opened.first()), (QStringList{"f1.txt", "f2.txt"}));
    }

    // The context menu's actions and the properties of a row, headless: a right click outside
    // the selection chooses that row; Open with… ends at the desktop's chooser; Extract to…
    // asks for a folder and takes every row chosen; Copy name and Properties read the listing.
    void contextMenuActionsAndProperties()
    {
        QTemporaryDir dir;
        const QString zip = makeZip(dir.filePath(QStringLiteral("c.zip")),
                                    {{QStringLiteral("docs/hello.txt"), "hello"}, {QStringLiteral("top.txt"), "t"}});
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        BrowseState *browse = state.browse();
        QCoro::waitFor(browse->openFlow(zip));
        QVERIFY2(browse->hasArchive(), qPrintable(state.jobs()->bannerText()));

        browse->selectRow(QStringLiteral("docs"));
        browse->toggleRow(QStringLiteral("top.txt"));
        browse->chooseForMenu(QStringLiteral("docs")); // inside the selection: it stays
        QCOMPARE(browse->selectedCount(), 2);
        QCOMPARE(browse->selectedText(), QStringLiteral("docs"));
        host.folders = {dir.filePath(QStringLiteral("to"))};
        QCoro::waitFor(browse->extractSelectedToFlow());
        QCOMPARE(treeOf(dir.filePath(QStringLiteral("to"))), (QStringList{"docs", "docs/hello.txt", "top.txt"}));
        QCOMPARE(browse->destinationText(), QFileInfo(zip).absolutePath()); // the page's own stays

        browse->activateRow(QStringLiteral("docs"));
        browse->chooseForMenu(QStringLiteral("docs/hello.txt"));
        QCOMPARE(browse->selection().paths(), QStringList{"docs/hello.txt"});
        browse->copyName(QStringLiteral("docs/hello.txt"));
        QCOMPARE(host.copied, QStringList{"hello.txt"});
        browse->openWith(QStringLiteral("docs/hello.txt"));
        QTRY_VERIFY_WITH_TIMEOUT(!host.chosenFor.isEmpty() && !state.jobs()->busy(), 20000);
        QVERIFY(host.chosenFor.first().endsWith(QLatin1String("/docs/hello.txt")));
        QCOMPARE(readAll(host.chosenFor.first()), QByteArray("hello"));
        QVERIFY(host.opened.isEmpty());

        QHash<QString, QString> shown;
        for (const QVariant &line : browse->properties(QStringLiteral("docs/hello.txt"))) {
            const QVariantMap map = line.toMap();
            shown.insert(map.value(QStringLiteral("label")).toString(), map.value(QStringLiteral("value")).toString());
        }
        QCOMPARE(shown.value(state.t(QStringLiteral("nameCol"))), QStringLiteral("hello.txt"));
        QCOMPARE(shown.value(state.t(QStringLiteral("propPath"))), QStringLiteral("docs/hello.txt"));
        QCOMPARE(shown.value(state.t(QStringLiteral("propKind"))), state.t(QStringLiteral("kindFile")));
        QVERIFY(shown.value(state.t(QStringLiteral("size"))).endsWith(QLatin1String("(5)")));
        QCOMPARE(shown.value(state.t(QStringLiteral("propCrc"))), QStringLiteral("3610A686")); // CRC-32 of "hello"
        QCOMPARE(shown.value(state.t(QStringLiteral("propEncrypted"))), state.t(QStringLiteral("no")));
        QVERIFY(!shown.value(state.t(QStringLiteral("modified"))).isEmpty());
        QVERIFY(browse->properties(QStringLiteral("no/such")).isEmpty());
    }

    // The path bar: each part goes to its folder, the top included; a search ends on the way.
    void pathBarGoesToEachFolderOfThePath()
    {
        QTemporaryDir dir;
        const QString zip = makeZip(dir.filePath(QStringLiteral("p.zip")), {{QStringLiteral("a/b/c/d.txt"), "d"}});
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        BrowseState *browse = state.browse();
        QCoro::waitFor(browse->openFlow(zip));
        QVERIFY2(browse->hasArchive(), qPrintable(state.jobs()->bannerText()));
        browse->activateRow(QStringLiteral("a"));
        browse->activateRow(QStringLiteral("a/b"));
        browse->activateRow(QStringLiteral("a/b/c"));
        QCOMPARE(browse->folderParts(), (QStringList{"a", "b", "c"}));
        browse->setSearch(QStringLiteral("d"));
        browse->selectRowAt(0);
        browse->goUpTo(1);
        QCOMPARE(browse->folder(), QStringLiteral("a/"));
        QCOMPARE(browse->search(), QString());
        QVERIFY(!browse->hasSelection());
        QCOMPARE(browse->rows()->shownPaths(), QStringList{"a/b"});
        browse->goUpTo(5); // deeper than the folder shown: nothing
        QCOMPARE(browse->folder(), QStringLiteral("a/"));
        browse->goUpTo(0);
        QCOMPARE(browse->folder(), QString());
        QCOMPARE(browse->folderParts(), QStringList());
    }

    // The search through the root state: it ends on entering a folder, on going back and on
    // opening an archive, and every change of it drops the selection.
    void searchThroughTheRootState()
    {
        QTemporaryDir dir;
        const QString zip = makeZip(dir.filePath(QStringLiteral("s.zip")),
                                    {{QStringLiteral("docs/Report.txt"), "r"},
                                     {QStringLiteral("docs/notes/todo.txt"), "t"},
                                     {QStringLiteral(u"Straße.txt"), "s"},
                                     {QStringLiteral("a.txt"), "a"}});
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        QCoro::waitFor(state.browse()->openFlow(zip));
        QVERIFY2(state.browse()->hasArchive(), qPrintable(state.jobs()->bannerText()));
        BrowseModel *rows = state.browse()->rows();

        state.browse()->setSearch(QStringLiteral("REPORT"));
        QCOMPARE(modelRows(*rows), QStringList{"docs/Report.txt @/docs"});
        QCOMPARE(state.browse()->selectedRow(), -1);
        state.browse()->selectRowAt(0);
        QCOMPARE(state.browse()->selectedText(), QStringLiteral("docs/Report.txt"));
        QCOMPARE(state.browse()->selectedRow(), 0);
        QVERIFY(state.browse()->canPreview());
        QVERIFY(rows->data(rows->index(0), BrowseModel::SelectedRole).toBool());
        state.browse()->selectRowAt(5); // no such row: the selection stays
        QCOMPARE(state.browse()->selectedRow(), 0);

        // A folder among the matches is entered like any folder row, and the search ends.
        state.browse()->setSearch(QStringLiteral("NO"));
        QVERIFY(!state.browse()->hasSelection());
        QCOMPARE(modelRows(*rows), QStringList{"docs/notes @/docs"});
        state.browse()->selectRowAt(0);
        QVERIFY(!state.browse()->canPreview());
        state.browse()->activateRow(QStringLiteral("docs/notes"));
        QCOMPARE(state.browse()->folder(), QStringLiteral("docs/notes/"));
        QCOMPARE(state.browse()->search(), QString());
        QCOMPARE(modelRows(*rows), QStringList{"docs/notes/todo.txt"});

        // The whole archive is searched from any folder; back leaves the search, not the folder.
        state.browse()->setSearch(QStringLiteral("A"));
        QCOMPARE(modelRows(*rows), (QStringList{"a.txt @/", QStringLiteral(u"Straße.txt @/")}));
        state.browse()->goBack();
        QCOMPARE(state.browse()->search(), QString());
        QCOMPARE(state.browse()->folder(), QStringLiteral("docs/notes/"));
        state.browse()->goBack();
        QCOMPARE(state.browse()->folder(), QStringLiteral("docs/"));

        state.browse()->setSearch(QStringLiteral("txt"));
        QCoro::waitFor(state.browse()->openFlow(zip));
        QCOMPARE(state.browse()->search(), QString());
        QCOMPARE(modelRows(*rows), (QStringList{"docs", "a.txt", QStringLiteral(u"Straße.txt")}));
    }

    void destinationChooserAndPolicy()
    {
        QTemporaryDir dir;
        const QString zip = makeZip(dir.filePath(QStringLiteral("d.zip")), {{QStringLiteral("f.txt"), "f"}});
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        QCoro::waitFor(state.browse()->openFlow(zip));
        const QString defaultDestination = state.browse()->destinationText();
        QVERIFY(!defaultDestination.isEmpty());

        host.folders = {std::nullopt, dir.filePath(QStringLiteral("out"))};
        QCoro::waitFor(state.browse()->chooseDestinationFlow());
        QCOMPARE(state.browse()->destinationText(), defaultDestination); // cancelled: no change
        QCOMPARE(host.last(QStringLiteral("folder")).arguments,
                 (QStringList{defaultDestination, state.t(QStringLiteral("choose"))}));
        QCoro::waitFor(state.browse()->chooseDestinationFlow());
        QCOMPARE(state.browse()->destinationText(), dir.filePath(QStringLiteral("out")));

        QCOMPARE(state.browse()->policy(), ConflictPolicy::keepBoth);
        state.browse()->setPolicy(0);
        QCOMPARE(state.browse()->policy(), ConflictPolicy::skip);
        state.browse()->setPolicy(7); // no such choice: the old one stays
        QCOMPARE(state.browse()->policy(), ConflictPolicy::skip);
    }

    // Choosing an encoding lists the archive again, which resets folder, selection and destination.
    void encodingChangeReopensArchive()
    {
        QTemporaryDir dir;
        const QString zip = makeZip(dir.filePath(QStringLiteral("e.zip")), {{QStringLiteral("a/x.txt"), "x"}});
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        QCoro::waitFor(state.browse()->openFlow(zip));
        host.folders = {dir.filePath(QStringLiteral("elsewhere"))};
        QCoro::waitFor(state.browse()->chooseDestinationFlow());
        state.browse()->activateRow(QStringLiteral("a"));
        state.browse()->selectRow(QStringLiteral("a/x.txt"));

        state.browse()->setEncoding(QStringLiteral("gb18030"));
        QTRY_VERIFY(!state.jobs()->busy());
        QCOMPARE(state.browse()->encoding(), QStringLiteral("gb18030"));
        QCOMPARE(state.browse()->folder(), QString());
        QVERIFY(!state.browse()->hasSelection());
        QVERIFY(!state.browse()->destination().has_value());

        state.browse()->setEncoding(QStringLiteral("latin1")); // not one of the choices
        QCOMPARE(state.browse()->encoding(), QStringLiteral("gb18030"));
    }
};

TESSALUNE_TEST_MAIN(TestBrowseLogic)
#include "test_browse_logic.moc"
