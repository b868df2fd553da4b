// Listing: the technical-listing parser on hand-written output, and inspect on archives
// made here with the real engines (plus the third-party fixtures when present).

#include "engine/rules/risks.h"
#include "engine/listing.h"
#include "engine/programs/seven_zip.h"
#include "engine/programs/runner.h"
#include "engine/archive_core.h"
#include "tests/support/engines.h"
#include "tests/support/refusing_folders.h"
#include "tests/support/task_outcome.h"
#include "tests/support/test_files.h"
#include "tests/support/test_environment.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <set>
#include <thread>
#include <vector>

// Feeds engine output to the listing parser and compares the entries it yields, then runs whole
// inspections through ArchiveCore. Parser tests hand text to a ListingReader and need no engine.
// The inspections start an engine, either the real one on archives made on the spot or a small
// script put in its place, and settle() hands back the outcome. Expected entries are written as
// short strings by describe(), or as plain paths. Tests work in temporary folders of their own, so
// their order does not matter.
Q_DECLARE_METATYPE(tessalune::ArchiveFailure::Kind)

using namespace tessalune;

using testsupport::runProgram;
using testsupport::settle;
using testsupport::sevenZipProgram;
using testsupport::writeFile;

namespace {

// "path|size|packed|F|E|attributes" per entry, joined with ";": compact enough for a table. A
// size the listing does not give is "?".
QString describe(const QList<ArchiveEntry> &entries)
{
    // The attribute text comes last and may hold blanks of its own. An unknown packed size has no
    // mark and shows as 0, unlike the size.
    QStringList parts;
    for (const ArchiveEntry &e : entries)
        parts << QStringLiteral("%1|%2|%3|%4|%5|%6")
                     .arg(e.path)
                     .arg(e.sizeKnown ? QString::number(e.size) : QStringLiteral("?"))
                     .arg(e.packedSize)
                     .arg(e.isFolder ? "F" : "-")
                     .arg(e.encrypted ? "E" : "-")
                     .arg(e.attributes());
    return parts.join(QLatin1Char(';'));
}

// Keeps the order of the listing, which differs between formats, so callers sort before they
// compare several names.
QStringList paths(const ArchiveScan &scan)
{
    QStringList result;
    for (const ArchiveEntry &e : scan.entries)
        result << e.path;
    return result;
}

// A copy of a third-party fixture inside `dir`, or empty when the fixtures are absent.
QString fixtureCopy(const QTemporaryDir &dir, const QString &name)
{
    const QString source = testsupport::fixturesDirectory();
    if (source.isEmpty())
        return QString();
    const QString target = dir.filePath(name);
    QFile::copy(source + QLatin1Char('/') + name, target);
    // A copy takes over the permissions of its source, so a read-only fixture would stay
    // read-only. The owner's read and write rights are set for that reason.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

} // namespace

class ListingTest : public QObject {
    Q_OBJECT

private slots:
    void parserReadsBlocks_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("expected");
        // The first " = " ends the key, and the rest belongs to the value whatever it contains:
        // the path here is "a = b".
        QTest::newRow("split at the first separator only") << "Path = a = b\nSize = 3\nPacked Size = 2\n"
                                                           << "x.7z"
                                                           << "a = b|3|2|-|-|";
        // The empty CRLF line ends the first block. The second entry gives no size, yet shows 0
        // and not "?", because the size of a folder counts as known.
        QTest::newRow("CRLF lines") << "Path = x\r\nSize = 5\r\n\r\nPath = y\r\nFolder = +\r\n"
                                    << "x.zip"
                                    << "x|5|0|-|-|;y|0|0|F|-|";
        // A carriage return by itself ends a line, and two in a row make the empty line that
        // separates blocks.
        QTest::newRow("lone CR lines") << "Path = x\rSize = 5\r\rPath = y\rEncrypted = +\r"
                                       << "x.zip"
                                       << "x|5|0|-|-|;y|?|0|-|E|";
        // The single stream has no Path line, so its name comes from the archive's: "notes.txt.xz"
        // without folder and ending gives "notes.txt".
        QTest::newRow("unnamed stream named after the file") << "Size = 6\nPacked Size = 64\n"
                                                             << "/t/notes.txt.xz"
                                                             << "notes.txt|6|64|-|-|";
        // A stream that records no size lists an empty one: not known, which is not 0.
        QTest::newRow("stream ending compared without case") << "Size = \n"
                                                             << "/t/DATA.BZ2"
                                                             << "DATA|?|0|-|-|";
        // Without a Size line a nameless block is not taken for the stream, even when the archive
        // name would supply a member name.
        QTest::newRow("unnamed block without size yields nothing") << "Packed Size = 64\n"
                                                                   << "n.xz"
                                                                   << "";
        // The short ending .tbz yields no member name, so there is nothing to call the entry and
        // it is dropped.
        QTest::newRow("unnamed block of other archives yields nothing") << "Size = \nPacked Size = \n"
                                                                        << "c.tbz"
                                                                        << "";
        // A block without a path makes no entry, but its values are not cleared: size 7 and
        // attribute A turn up on "a" in the next block.
        QTest::newRow("unrecorded block keeps its values") << "Size = 7\nAttributes = A\n\nPath = a\n\n"
                                                           << "k.zip"
                                                           << "a|7|0|-|-|A";
        // A number must be readable as a whole. "12x" counts as 0 and not as 12, while an empty
        // size stays unknown.
        QTest::newRow("empty size is unknown, odd numbers are zero") << "Path = a\nSize = \nPacked Size = 12x\n"
                                                                     << "k.zip"
                                                                     << "a|?|0|-|-|";
        // Any value but "+" means no folder, so "yes" does not count and the size remains unknown.
        QTest::newRow("folder only for plus") << "Path = d\nFolder = -\n\nPath = e\nFolder = yes\n"
                                              << "k.zip"
                                              << "d|?|0|-|-|;e|?|0|-|-|";
        // A link target adds " Link" to the attribute text. With empty attributes the text is just
        // that, leading blank included.
        QTest::newRow("symbolic link marks empty attributes") << "Path = l\nAttributes = \nSymbolic Link = target\n"
                                                              << "k.tar"
                                                              << "l|?|0|-|-| Link";
        // The mode fills in when no attributes are given. An empty link line names no target and
        // adds no mark.
        QTest::newRow("mode stands in for attributes") << "Path = m\nMode = -rw-r--r--\nHard Link = \n"
                                                       << "k.tar"
                                                       << "m|?|0|-|-|-rw-r--r--";
        // The letters before the first blank are searched for a D. "D drwxr-xr-x" and "RD" make
        // folders with size 0, while "A -rw-r--r--" makes a file.
        QTest::newRow("7z folders carry only the attribute letter")
            << "Path = d\nAttributes = D drwxr-xr-x\n\nPath = f\nAttributes = A -rw-r--r--\n\nPath = g\nAttributes = "
               "RD\n"
            << "k.7z"
            << "d|0|0|F|-|D drwxr-xr-x;f|?|0|-|-|A -rw-r--r--;g|0|0|F|-|RD";
        // The letter is consulted only when the listing has no Folder line. Here the line says no,
        // so the entry stays a file despite its D.
        QTest::newRow("an explicit folder flag wins over the letter") << "Path = d\nFolder = -\nAttributes = D\n"
                                                                      << "k.zip"
                                                                      << "d|?|0|-|-|D";
        // The first value begins with a blank, so there is no letter word and the d of the mode is
        // not taken for one. "Dx" is not made of attribute letters alone, so its D does not count
        // either.
        QTest::newRow("a mode word is not an attribute letter")
            << "Path = m\nAttributes =  drwxr-xr-x\n\nPath = n\nAttributes = Dx\n"
            << "k.7z"
            << "m|?|0|-|-| drwxr-xr-x;n|?|0|-|-|Dx";
        // The mode comes first in the block and still loses, so the order of the two lines does
        // not matter. A copy link is marked like the other kinds of link.
        QTest::newRow("attributes win over mode") << "Path = m\nMode = drwx\nAttributes = D\nCopy Link = x\n"
                                                  << "k.wim"
                                                  << "m|0|0|F|-|D Link";
        // Three lines drop out: " = x" has no key, "noise" has no separator, and "Size=4" lacks
        // the blanks around the sign, which leaves the size unknown.
        QTest::newRow("lines without separator or starting with it are ignored") << " = x\nPath = p\nnoise\nSize=4\n"
                                                                                 << "k.zip"
                                                                                 << "p|?|0|-|-|";
        QTest::newRow("later value overwrites") << "Path = a\nPath = b\n"
                                                << "k.zip"
                                                << "b|?|0|-|-|";
        // Empty lines before, between and after blocks do not produce entries of their own.
        QTest::newRow("several empty lines between blocks") << "\n\nPath = a\n\n\n\nPath = b\n\n"
                                                            << "k.zip"
                                                            << "a|?|0|-|-|;b|?|0|-|-|";
        QTest::newRow("nothing listed") << ""
                                        << "k.zip"
                                        << "";
    }
    void parserReadsBlocks()
    {
        QFETCH(QString, output);
        QFETCH(QString, archive);
        QFETCH(QString, expected);
        // The whole text goes in through finish(), which also closes the last block; an output
        // without a trailing empty line still gives its last entry.
        QCOMPARE(describe(seven_zip::ListingReader(archive).finish(output.toUtf8())), expected);
    }

    // 7-Zip keeps the pax records it does not understand as a comment; the GNU sparse ones mean
    // that the member came out under a made-up name with the wrong size, so libarchive is asked.
    // A name that is not UTF-8 keeps its bytes.
    void parserTellsWhatItCannotTrust()
    {
        seven_zip::ListingReader sparse(QStringLiteral("s.tar"));
        // The second member has an ordinary pax comment without sparse records. The flag must
        // outlast it, since one misread member is enough to distrust the listing.
        sparse.finish("Path = ./GNUSparseFile.7466/big.bin\nSize = 4608\nComment = "
                      "./PaxHeaders/big.bin_GNU.sparse.major=1_GNU.sparse.minor=0_GNU.sparse.name=big.bin_\n\n"
                      "Path = small.txt\nSize = 6\nComment = ./PaxHeaders/small.txt_\n");
        QVERIFY(sparse.misreadMembers());
        seven_zip::ListingReader plain(QStringLiteral("p.zip"));
        // This comment merely talks about sparse files and has none of the "GNU.sparse." keys, so
        // it does not raise the flag. The lone byte 0xe9 is not valid UTF-8 and must come back
        // from nameBytes() as it went in.
        const QList<ArchiveEntry> entries = plain.finish("Path = caf\xe9.txt\nSize = 1\nComment = GNU sparse\n");
        QVERIFY(!plain.misreadMembers());
        QCOMPARE(entries.size(), 1);
        QCOMPARE(nameBytes(entries.first().path), QByteArray("caf\xe9.txt"));
    }

    // What 7-Zip 26.02 printed for archives of each kind (tests/data/engine-output), read
    // without running the engine: every entry as "path|size|packed|F|E|attributes", the
    // risks the scan finds in them, and the modification time, where one is printed.
    void recordedListingsParse_data()
    {
        QTest::addColumn<QString>("recording");
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("risks");
        QTest::addColumn<bool>("timed");
        // No " Link" is added for docs/link.txt, because the listing has no link target. The risk
        // is found from the mode, whose first letter is l.
        QTest::newRow("zip: Folder lines, a link as a mode word after a blank")
            << "7zz-26.02-zip.slt.txt"
            << "zipped.zip"
            << QStringList{"docs|0|0|F|-|D drwxr-xr-x",
                           "docs/hard.txt|6|6|-|-| -rw-r--r--",
                           "docs/link.txt|10|10|-|-| lrwxrwxrwx",
                           "docs/readme.txt|6|6|-|-| -rw-r--r--",
                           "docs/sub|0|0|F|-|D drwxr-xr-x",
                           "docs/sub/data.bin|3|3|-|-| -rw-r--r--",
                           QString::fromUtf8("docs/ünïcode 表.txt|5|5|-|-| -rw-r--r--"),
                           "empty|0|0|F|-|D drwxr-xr-x"}
            << QStringList{"link"} << true;
        // The 34 packed bytes of the solid block stand at its first file and the others show 0, so
        // a packed size here says nothing about a single file.
        QTest::newRow("7z: no Folder lines, folders by the letter D; solid blocks without packed sizes")
            << "7zz-26.02-7z.slt.txt"
            << "folders.7z"
            << QStringList{"docs|0|0|F|-|D drwxr-xr-x",
                           "docs/sub|0|0|F|-|D drwxr-xr-x",
                           "empty|0|0|F|-|D drwxr-xr-x",
                           "docs/hard.txt|6|34|-|-|A -rw-r--r--",
                           "docs/link.txt|10|0|-|-|A lrwxrwxrwx",
                           "docs/readme.txt|6|0|-|-|A -rw-r--r--",
                           "docs/sub/data.bin|3|0|-|-|A -rw-r--r--",
                           QString::fromUtf8("docs/ünïcode 表.txt|5|0|-|-|A -rw-r--r--")}
            << QStringList{"link"} << true;
        QTest::newRow("7z with encrypted data")
            << "7zz-26.02-7z-encrypted.slt.txt"
            << "locked.7z" << QStringList{"readme.txt|6|16|-|E|A -rw-r--r--"} << QStringList{} << true;
        // The hard link looks like a plain file by its mode, and its size is 0. Only the " Link"
        // taken from its target tells what it is.
        QTest::newRow("tar: Mode for attributes, link targets mark links")
            << "7zz-26.02-tar.slt.txt"
            << "links.tar"
            << QStringList{"docs|0|0|F|-|drwxr-xr-x",
                           "docs/readme.txt|6|512|-|-|-rw-r--r--",
                           QString::fromUtf8("docs/ünïcode 表.txt|5|512|-|-|-rw-r--r--"),
                           "docs/sub|0|0|F|-|drwxr-xr-x",
                           "docs/sub/data.bin|3|512|-|-|-rw-r--r--",
                           "docs/hard.txt|0|0|-|-|-rw-r--r-- Link",
                           "docs/link.txt|10|0|-|-|lrwxrwxrwx Link"}
            << QStringList{"link"} << true;
        // Neither a path nor a time is printed for the stream: the name comes from the archive
        // path and the entries must have no time.
        QTest::newRow("xz stream: one block without a path")
            << "7zz-26.02-xz-stream.slt.txt"
            << "/t/notes.txt.xz" << QStringList{"notes.txt|6|64|-|-|"} << QStringList{} << false;
    }
    void recordedListingsParse()
    {
        QFETCH(QString, recording);
        QFETCH(QString, archive);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, risks);
        QFETCH(bool, timed);
        const QByteArray output = testsupport::recordedEngineOutput(recording);
        // Stops here when there is nothing to parse, so a recording that did not load is not
        // mistaken for a parser that found no entries.
        QVERIFY(!output.isEmpty());
        const QList<ArchiveEntry> entries = seven_zip::ListingReader(archive).finish(output);
        // Splitting gives one string per entry, so a mismatch points at the entry concerned. This
        // works as long as no recorded name contains a semicolon.
        QCOMPARE(describe(entries).split(QLatin1Char(';')), expected);
        QStringList found;
        // Named: a loop over values() of the temporary set would read it after it is gone.
        const RiskSet scanned = risks::_scanRisks(entries, output.size());
        for (const ArchiveRisk risk : scanned.values())
            found << riskValueName(risk);
        QCOMPARE(found, risks);
        // The engine prints a wall-clock time without a zone, and the parser takes it as local
        // time. Expecting local time here makes the test hold in any time zone.
        const QDateTime recorded(QDate(2024, 5, 17), QTime(13, 45, 10), Qt::LocalTime);
        for (const ArchiveEntry &entry : entries)
            QCOMPARE(entry.modified(), timed ? std::optional<QDateTime>(recorded) : std::nullopt);
    }

    void parserReadsEngineTimes_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QDateTime>("expected"); // invalid: none
        QTest::newRow("seconds") << "2011-12-22 04:38:48"
                                 << QDateTime(QDate(2011, 12, 22), QTime(4, 38, 48), Qt::LocalTime);
        // The engine's seven digits of fraction are cut to milliseconds: .1250000 becomes 125.
        QTest::newRow("fraction") << "2013-09-13 12:05:56.1250000"
                                  << QDateTime(QDate(2013, 9, 13), QTime(12, 5, 56, 125), Qt::LocalTime);
        // The text has the right shape, but February has no 30th day. The time is dropped, not
        // moved into March.
        QTest::newRow("impossible day") << "2011-02-30 00:00:00" << QDateTime();
        QTest::newRow("not a time") << "yesterday" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
        // The whole value must be a time; reading the part in front and ignoring "UTC" would give
        // a local time that is wrong by the zone's offset.
        QTest::newRow("trailing text") << "2011-12-22 04:38:48 UTC" << QDateTime();
    }
    void parserReadsEngineTimes()
    {
        QFETCH(QString, value);
        QFETCH(QDateTime, expected);
        const QList<ArchiveEntry> entries = seven_zip::ListingReader("a.7z").finish(
            (QStringLiteral("Path = a\nModified = ") + value + QLatin1Char('\n')).toUtf8());
        // An unreadable time costs the entry its time and nothing else: the entry itself is still
        // listed.
        QCOMPARE(entries.size(), 1);
        if (!expected.isValid()) {
            QVERIFY(!entries.first().hasModified());
        } else {
            QVERIFY(entries.first().modified());
            QCOMPARE(*entries.first().modified(), expected);
            // Two QDateTime values are equal when they name the same instant, whatever their zone,
            // so the kind of time needs a check of its own.
            QCOMPARE(entries.first().modified()->timeSpec(), Qt::LocalTime);
        }
    }

    // Entries keep a number for their attribute text: the same text must give the same number
    // on every thread, and each number must read back its own text.
    void attributeTextsAreSharedBetweenThreads()
    {
        // Number 0 belongs to the empty text, so an entry without attributes needs no place in the
        // table.
        QCOMPARE(attribute_texts::idOf(QString()), 0u);
        QCOMPARE(attribute_texts::text(0), QString());
        constexpr int kTexts = 3000; // more than one block of the table
        const auto textOf = [](int i) { return QStringLiteral("-rw-r--r-- shared %1").arg(i); };
        std::vector<std::vector<quint32>> ids(4, std::vector<quint32>(kTexts));
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < ids.size(); ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kTexts; ++i) {
                    // Odd threads go through the texts from the end: for i = 0 they start at 2999
                    // while even ones start at 0. Different threads are then the first to add a
                    // text, and some meet on the same one.
                    const int at = t % 2 ? kTexts - 1 - i : i;
                    // Each thread writes only to its own vector, which has its full size
                    // beforehand, so the results need no lock. The table behind idOf() is the only
                    // thing the threads contend for.
                    ids[t][std::size_t(at)] = attribute_texts::idOf(textOf(at));
                }
            });
        }
        // All threads must have ended before their vectors are read, and a std::thread destroyed
        // without a join would end the program.
        for (std::thread &thread : threads)
            thread.join();
        std::set<quint32> distinct;
        for (int i = 0; i < kTexts; ++i) {
            for (std::size_t t = 1; t < ids.size(); ++t)
                QCOMPARE(ids[t][std::size_t(i)], ids[0][std::size_t(i)]);
            // Reads the text back on a thread that did not add it, so a number has to be valid
            // beyond the thread that got it.
            QCOMPARE(attribute_texts::text(ids[0][std::size_t(i)]), textOf(i));
            distinct.insert(ids[0][std::size_t(i)]);
        }
        // As many numbers as texts: no two texts were given the same one. The check after it makes
        // sure that none got the 0 of the empty text.
        QCOMPARE(distinct.size(), std::size_t(kTexts));
        QVERIFY(!distinct.count(0));

        ArchiveEntry entry;
        QVERIFY(!entry.hasModified() && !entry.hasMemberOffset() && entry.attributes().isEmpty());
        // Milliseconds and a zone other than local are used on purpose: the instant must survive
        // being stored, down to the 250 ms.
        const QDateTime time(QDate(2024, 3, 1), QTime(8, 30, 15, 250), Qt::UTC);
        entry.setModified(time);
        QCOMPARE(*entry.modified(), time);
        // An invalid time clears the one set before; it is not kept as a value of its own.
        entry.setModified(QDateTime());
        QVERIFY(!entry.modified());
        entry.setAttributes(textOf(7));
        // Setting a text that the threads already added must find its number again and not hand
        // out a new one.
        QCOMPARE(entry.attributesId, ids[0][7]);
    }

    void listingArrivingInPiecesParsesLikeWhole_data()
    {
        QTest::addColumn<QString>("listing");
        QTest::newRow("LF") << "Path = a = b\nSize = 3\nAttributes = D\n\nPath = c\nSymbolic Link = t\nModified = "
                               "2011-12-22 04:38:48\n";
        // In pieces of three bytes the first CR is byte 8 and ends one piece, and its LF begins
        // the next. The reader must not take the two for two line ends, or the block would be
        // closed after its path.
        QTest::newRow("CRLF") << "Path = a\r\nSize = 12345\r\n\r\nPath = \xc3\xa9t\xc3\xa9\r\nFolder = +\r\n\r\n";
        QTest::newRow("lone CR") << "Path = a\rSize = 5\r\rPath = b\rEncrypted = +\r";
        // The last line is complete only once the engine has ended, so its block has to be closed
        // at the end and not by an empty line.
        QTest::newRow("no final line end") << "Path = a\n\nPath = last\nSize = 9";
    }
    void listingArrivingInPiecesParsesLikeWhole()
    {
        // A stand-in engine beside a fake application folder writes the listing a few bytes at
        // a time, so lines, line ends and UTF-8 sequences are split between reads.
        QFETCH(QString, listing);
        QTemporaryDir dir;
        const QString engine = dir.filePath("7zz");
        // The script finds its data beside itself, through its own path plus ".hex". Hex lets any
        // byte, line ends included, pass through a text file unchanged.
        writeFile(engine, "#!/usr/bin/env python3\n"
                          "import sys, time\n"
                          "data = bytes.fromhex(open(sys.argv[0] + '.hex').read())\n"
                          "for i in range(0, len(data), 3):\n"
                          "    sys.stdout.buffer.write(data[i:i + 3]); sys.stdout.flush(); time.sleep(0.002)\n");
        // The script is started as a program of its own, so the owner needs the right to execute
        // it.
        QFile::setPermissions(engine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(engine + ".hex", listing.toUtf8().toHex());
        // The archive has to exist, since inspecting a missing file fails with a message of its
        // own, but its contents play no part.
        writeFile(dir.filePath("pieces.7z"), "not read by the stand-in");

        // The folder handed over is where the core looks for its engine, so the script named 7zz
        // is run in place of the real one.
        ArchiveCore core(dir.path());
        const auto outcome = settle(core.inspect(dir.filePath("pieces.7z"), "auto"));
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        // The expected result comes from the same parser given the same bytes at once, under the
        // same path. The test thus compares two ways of feeding it and not the parsing rules.
        const QList<ArchiveEntry> whole = seven_zip::ListingReader(dir.filePath("pieces.7z")).finish(listing.toUtf8());
        // Two empty lists would compare equal, so the listing must have given something first.
        QVERIFY(!whole.isEmpty());
        QCOMPARE(describe(outcome.value->entries), describe(whole));
        // describe() leaves the modification time out, so the times are compared separately.
        for (qsizetype i = 0; i < whole.size(); ++i)
            QCOMPARE(outcome.value->entries.at(i).modified(), whole.at(i).modified());
    }

    // The listing is taken as it arrives and never held whole; what words a failure (a report or
    // a prompt among the entries, long read and dropped by the time the engine ends) is kept.
    void reportsAmongTakenEntriesStillWordTheFailure_data()
    {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<QByteArray>("errors");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<ArchiveFailure::Kind>("kind");
        // The prompt is on the standard output and the error output says only that the engine was
        // stopped. The failure can be told as a password failure only if the prompt was
        // remembered.
        QTest::newRow("password prompt") << QByteArray("Enter password (will not be echoed):")
                                         << QByteArray("Break signaled\n") << 255 << ArchiveFailure::Kind::password;
        // The error output is empty here, so the early line among the entries is all there is to
        // word the failure.
        QTest::newRow("data error") << QByteArray("ERROR: Data Error : e0.txt") << QByteArray() << 2
                                    << ArchiveFailure::Kind::damaged;
    }
    void reportsAmongTakenEntriesStillWordTheFailure()
    {
        QFETCH(QByteArray, report);
        QFETCH(QByteArray, errors);
        QFETCH(int, exitCode);
        QFETCH(ArchiveFailure::Kind, kind);
        QTemporaryDir dir;
        const QString engine = dir.filePath("7zz");
        // The report comes early, then thousands of entries in pieces, then the failing exit.
        writeFile(engine, "#!/usr/bin/env python3\n"
                          "import sys, time\n"
                          "out = sys.stdout.buffer\n"
                          "out.write(bytes.fromhex(open(sys.argv[0] + '.hex').read()) + b'\\n')\n"
                          "for i in range(5000):\n"
                          "    out.write(b'Path = e%d.txt\\nSize = 1\\nCRC = 0\\n\\n' % i)\n"
                          "    if i % 1000 == 0:\n"
                          "        out.flush(); time.sleep(0.02)\n"
                          "out.flush()\n"
                          "sys.stderr.write(bytes.fromhex(open(sys.argv[0] + '.err').read()).decode())\n"
                          "sys.exit(int(open(sys.argv[0] + '.code').read()))\n");
        QFile::setPermissions(engine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Three small files steer the script: what to report, what to put on the error output, and
        // the exit code. One script thus serves every row.
        writeFile(engine + ".hex", report.toHex());
        writeFile(engine + ".err", errors.toHex());
        writeFile(engine + ".code", QByteArray::number(exitCode));
        writeFile(dir.filePath("pieces.7z"), "not read by the stand-in");

        ArchiveCore core(dir.path());
        const auto outcome = settle(core.inspect(dir.filePath("pieces.7z"), "auto"));
        // The entries were all readable, yet the failing exit code means that there is no list to
        // hand out.
        QVERIFY(!outcome.completed());
        QCOMPARE(outcome.failureKind, std::optional<ArchiveFailure::Kind>(kind));
    }

    void extractionDirectoryIsTheArchiveFolderUnlessChosen()
    {
        QCOMPARE(extraction_plan::extractionDirectory("/data/in/a.zip", std::nullopt), QStringLiteral("/data/in"));
        // The path is cleaned before its folder is taken: "/data/in/../b.zip" lies in /data, so
        // the result has no ".." left in it.
        QCOMPARE(extraction_plan::extractionDirectory("/data/in/../b.zip", std::nullopt), QStringLiteral("/data"));
        QCOMPARE(extraction_plan::extractionDirectory("/data/in/a.zip", QStringLiteral("/out")),
                 QStringLiteral("/out"));
        // A relative archive path is resolved against the current folder, so the result is
        // absolute even then.
        QCOMPARE(extraction_plan::extractionDirectory("rel/a.zip", std::nullopt),
                 QDir::current().absoluteFilePath("rel"));
    }

    // Several top-level names send an extraction into a folder named after the archive.
    void severalTopLevelNames_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<bool>("several");
        QTest::newRow("one folder and its contents") << QStringList{"a", "a/b", "a/b/c.txt"} << false;
        // Names with either separator fall under the same first part: "a\b.txt", "a/c.txt" and "a"
        // all give "a".
        QTest::newRow("backslash separates too") << QStringList{"a\\b.txt", "a/c.txt", "a"} << false;
        QTest::newRow("a single file") << QStringList{"only.txt"} << false;
        QTest::newRow("two files") << QStringList{"a.txt", "b.txt"} << true;
        QTest::newRow("a second folder late") << QStringList{"a/x", "a/y", "b/z"} << true;
        // The first parts are compared whole. "ab" begins with "a" but is a second name.
        QTest::newRow("a name that only starts the same") << QStringList{"a/x", "ab/y"} << true;
        QTest::newRow("nothing") << QStringList{} << false;
    }
    void severalTopLevelNames()
    {
        QFETCH(QStringList, paths);
        QFETCH(bool, several);
        ArchiveScan scan;
        for (const QString &path : paths) {
            ArchiveEntry entry;
            entry.path = path;
            scan.entries.append(entry);
        }
        QCOMPARE(extraction_plan::hasSeveralTopLevelNames(scan), several);
    }

    void inspectListsArchivesMadeByTheEngine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("create");
        QTest::newRow("zip") << "made.zip" << QStringList{"a", "-tzip"};
        QTest::newRow("7z") << "made.7z" << QStringList{"a", "-t7z"};
        QTest::newRow("tar") << "made.tar" << QStringList{"a", "-ttar"};
        // The contents are a zip while the name says ar. The listing must succeed all the same,
        // which means that the name does not settle how the file is read.
        QTest::newRow("ar name without ar signature") << "made.AR" << QStringList{"a", "-tzip"};
    }
    void inspectListsArchivesMadeByTheEngine()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, create);
        QTemporaryDir dir;
        writeFile(dir.filePath("src/docs/readme.txt"), "hello");
        writeFile(dir.filePath("src/data.bin"), QByteArray(1000, 'x'));
        const QString archive = dir.filePath(name);
        // Run inside src with relative names, so the archive holds "docs" and "data.bin" and no
        // temporary path. After "--" nothing is read as a switch.
        QCOMPARE(runProgram(sevenZipProgram(),
                            create << "--" << archive << "docs"
                                   << "data.bin",
                            dir.filePath("src")),
                 0);

        ArchiveCore core;
        const auto outcome = settle(core.inspect(archive, "auto"));
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        const ArchiveScan &scan = *outcome.value;
        QStringList listed = paths(scan);
        listed.sort();
        QCOMPARE(listed, (QStringList{"data.bin", "docs", "docs/readme.txt"}));
        // Five bytes of "hello" and 1000 of data.bin; the folder adds nothing.
        QCOMPARE(scan.unpackedBytes(), 1005);
        // The packed size of the scan is that of the archive file itself, headers included, and
        // not the sum over the entries.
        QCOMPARE(scan.packedBytes, QFileInfo(archive).size());
        QCOMPARE(scan.encoding, QStringLiteral("auto"));
        QVERIFY(scan.risks.isEmpty());
        for (const ArchiveEntry &entry : scan.entries) {
            QCOMPARE(entry.isFolder, entry.path == QLatin1String("docs"));
            QVERIFY(entry.hasModified());
            QVERIFY(!entry.hasMemberOffset());
        }
    }

    void archiveNameBeginningWithDashIsNotASwitch()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("src/a.txt"), "a");
        QCOMPARE(
            runProgram(sevenZipProgram(), {"a", "-tzip", "--", dir.filePath("-l.zip"), "a.txt"}, dir.filePath("src")),
            0);
        // The bare name can be found only from inside its folder, so the current folder is changed
        // for this one call. A full path would begin with a slash and prove nothing about dashes.
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        ArchiveCore core;
        const auto outcome = settle(listing::_inspectSingle(core.runner(), "-l.zip", "auto", std::nullopt));
        // Put back before the first check: a failing check returns at once, and the tests after it
        // would then run in a folder that has been removed.
        QDir::setCurrent(previous);
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(QString())));
        QCOMPARE(paths(*outcome.value), QStringList{"a.txt"});
    }

    void encryptedHeadersNeedThePassword_data()
    {
        // An optional keeps "no password given" apart from a password that was given, and the two
        // lead to different failures.
        QTest::addColumn<std::optional<QString>>("password");
        QTest::addColumn<QString>("failure"); // empty: lists
        QTest::newRow("none") << std::optional<QString>() << "Archive password is required.";
        QTest::newRow("right") << std::optional<QString>("s3cret pass") << "";
        QTest::newRow("wrong") << std::optional<QString>("nope") << "Wrong password";
    }
    void encryptedHeadersNeedThePassword()
    {
        QFETCH(std::optional<QString>, password);
        QFETCH(QString, failure);
        QTemporaryDir dir;
        writeFile(dir.filePath("src/secret.txt"), "top secret");
        const QString archive = dir.filePath("locked.7z");
        // -mhe=on encrypts the headers as well, so even the names are out of reach without the
        // password. -p without a value makes 7-Zip ask, and the answer is handed over as input and
        // not on the command line.
        QCOMPARE(runProgram(sevenZipProgram(), {"a", "-t7z", "-p", "-mhe=on", "--", archive, "secret.txt"},
                            dir.filePath("src"), "s3cret pass\n"),
                 0);
        ArchiveCore core;
        const auto outcome = settle(core.inspect(archive, "auto", password));
        if (failure.isEmpty()) {
            QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(QString())));
            QCOMPARE(paths(*outcome.value), QStringList{"secret.txt"});
            QVERIFY(outcome.value->entries.first().encrypted);
        } else {
            QVERIFY(outcome.failure);
            // Looks for a part of the message, so further text around it does not break the test.
            QVERIFY2(outcome.failure->contains(failure), qPrintable(*outcome.failure));
        }
    }

    void unreadableInputsFailCleanly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        // An empty text is contained in any message, so those rows ask for a failure without
        // fixing its wording.
        QTest::addColumn<QString>("expected"); // substring of the failure
        QTest::newRow("random bytes named zip") << "noise.zip"
                                                << "random"
                                                << "";
        // A 7z file keeps its list of entries at the end, so the half that is kept begins
        // correctly but has lost what a listing needs.
        QTest::newRow("truncated 7z") << "cut.7z"
                                      << "truncated7z"
                                      << "";
        QTest::newRow("folder named like an archive") << "folder.zip"
                                                      << "folder"
                                                      << "Archive file does not exist.";
        QTest::newRow("missing file") << "gone.zip"
                                      << "missing"
                                      << "Archive file does not exist.";
        QTest::newRow("empty file") << "empty.7z"
                                    << "empty"
                                    << "";
        // RAR goes to libarchive here (7-Zip has no RAR codec); what it cannot read is damaged.
        QTest::newRow("RAR by its marker") << "renamed.bin"
                                           << "rarmarker"
                                           << "The archive is empty or could not be listed.";
        QTest::newRow("RAR by name") << "x.rar"
                                     << "random"
                                     << "The archive is empty or could not be listed.";
        // The file being opened exists, but a set is read from its first part. The message names
        // that part, worked out from the name: part3 becomes part1.
        QTest::newRow("RAR volume whose first part is gone") << "x.part3.rar"
                                                             << "random"
                                                             << "Missing volume: x.part1.rar";
    }
    void unreadableInputsFailCleanly()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        // The kind "missing" has no branch, so for that row nothing is created at the path.
        if (kind == QLatin1String("random")) {
            QByteArray noise;
            // The bytes come from a formula, so each run gets the same ones. They begin with 13
            // and 151, which is not the marker of a zip or a RAR.
            for (int i = 0; i < 4096; ++i)
                noise.append(char((i * 7919 + 13) % 251));
            writeFile(path, noise);
        } else if (kind == QLatin1String("truncated7z")) {
            QByteArray content;
            // The i / 7 shifts the pattern as it goes, so the bytes do not simply repeat every
            // 256.
            for (int i = 0; i < 20000; ++i)
                content.append(char((i * 31 + i / 7) % 256));
            writeFile(dir.filePath("src/blob.bin"), content);
            const QString whole = dir.filePath("whole.7z");
            QCOMPARE(runProgram(sevenZipProgram(), {"a", "-t7z", "--", whole, "blob.bin"}, dir.filePath("src")), 0);
            QFile source(whole);
            QVERIFY(source.open(QIODevice::ReadOnly));
            writeFile(path, source.read(source.size() / 2));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QLatin1String("empty")) {
            writeFile(path, QByteArray());
        } else if (kind == QLatin1String("rarmarker")) {
            writeFile(path, QByteArray("Rar!\x1a\x07\x01\x00", 8) + QByteArray(64, '\0'));
        }
        ArchiveCore core;
        const auto outcome = settle(core.inspect(path, "auto"));
        // A bad input must come back as a failure with a message. An outcome that carries an error
        // instead does not pass, and its text is printed.
        QVERIFY2(outcome.failure, qPrintable(outcome.error.value_or(QStringLiteral("completed"))));
        QVERIFY2(outcome.failure->contains(expected), qPrintable(*outcome.failure));
        // A failed task must not leave the core busy, or it would still count as running.
        QVERIFY(!core.isRunning());
    }

    // A file the system will not let us read (root included: a write-only file of sysfs, reached
    // through a link with an archive's name) is unreadable, not damaged, on every route that
    // reads it: 7-Zip, our own ar walk, the RAR library and the unpacking of a tar stream.
    void archiveTheSystemWillNotReadIsUnreadable_data()
    {
        QTest::addColumn<QString>("name");
        // The rows differ in the ending, which the link below carries, so that each name leads to
        // another way of reading the file.
        for (const char *name : {"locked.7z", "locked.zip", "locked.ar", "locked.rar", "locked.tar.gz"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void archiveTheSystemWillNotReadIsUnreadable()
    {
        QFETCH(QString, name);
        const QString refusing = testsupport::unreadableSystemFile();
        // Without a file that refuses even root there is nothing to test, so the row is skipped
        // and not counted as passed.
        if (refusing.isEmpty())
            QSKIP("no file on this system that refuses to be read");
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        // The link supplies the archive name and the file behind it supplies the refusal.
        // Permissions on an ordinary file would not do, as root may read it regardless.
        QVERIFY(QFile::link(refusing, path));
        ArchiveCore core;
        const auto listed = settle(core.inspect(path, "auto"));
        QVERIFY2(!listed.error, qPrintable(listed.error.value_or(QString())));
        QVERIFY2(listed.failureKind == ArchiveFailure::Kind::unreadable,
                 qPrintable(listed.failure.value_or(QStringLiteral("completed"))));
        // Testing reads the archive by its own task, so it has to report the same kind of failure
        // as listing does.
        const auto tested = settle(core.test(path, std::nullopt));
        QVERIFY2(tested.failureKind == ArchiveFailure::Kind::unreadable,
                 qPrintable(tested.failure.value_or(QStringLiteral("completed"))));
        QVERIFY(!core.isRunning());
    }

    void fixturesList_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("password");
        QTest::addColumn<QString>("failure");      // part of the failure; empty: lists
        QTest::addColumn<QString>("encoding");     // the scan's encoding
        QTest::addColumn<QStringList>("expected"); // sorted paths; empty: not compared
        // A named empty optional gives the rows the exact type of the column; std::nullopt has a
        // type of its own and would not fit.
        const std::optional<QString> none;
        // The inspection is asked for "auto" and has to find shift_jis by itself, and report it as
        // the encoding of the scan.
        QTest::newRow("cp932 names repaired as shift_jis")
            << "read_format_zip_filename_cp932.zip" << none << ""
            << "shift_jis" << QStringList{QString::fromUtf8("表だよ/一覧表.txt"), QString::fromUtf8("表だよ/漢字.txt")};
        // Names that are already good must not be repaired, so the encoding stays "auto". The
        // empty list means that the paths are only checked for undecoded characters.
        QTest::newRow("utf8 names stay") << "read_format_zip_filename_utf8_jp.zip" << none << ""
                                         << "auto" << QStringList{};
        QTest::newRow("encrypted header without password")
            << "read_format_7zip_encryption_header.7z" << none << "Archive password is required."
            << "" << QStringList{};
        QTest::newRow("encrypted header with password")
            << "read_format_7zip_encryption_header.7z" << std::optional<QString>("12345678") << ""
            << "auto" << QStringList{"bar.txt"};
        QTest::newRow("encrypted header with wrong password")
            << "read_format_7zip_encryption_header.7z" << std::optional<QString>("87654321") << "Wrong password"
            << "" << QStringList{};
        // An archive without entries counts as a failure, so a completed scan here has at least
        // one entry.
        QTest::newRow("empty 7z") << "read_format_7zip_empty_archive.7z" << none
                                  << "The archive is empty or could not be listed."
                                  << "" << QStringList{};
        // A tar stream by what it holds, whatever the name.
        QTest::newRow("bzip2 tar under a short name") << "compat_bzip2_1.tbz" << none << ""
                                                      << "auto" << QStringList{};
        QTest::newRow("gzip tar stream") << "compat_gzip_1.tgz" << none << ""
                                         << "auto" << QStringList{};
        QTest::newRow("zstd tar stream") << "compat_zstd_1.tar.zst" << none << ""
                                         << "auto" << QStringList{};
        QTest::newRow("RAR 4") << "read_format_rar.rar" << none << ""
                               << "auto"
                               << QStringList{"test.txt", "testdir", "testdir/test.txt", "testemptydir", "testlink"};
        // The third part is opened, yet the files of the whole set must be listed, so the reading
        // has to begin at the first part.
        QTest::newRow("RAR set from a later volume")
            << "rar_multivolume_multiple_files.part3.rar" << none << ""
            << "auto" << QStringList{"LibarchiveAddingTest.html", "LibarchiveAddingTest2.html"};
    }
    void fixturesList()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<QString>, password);
        QFETCH(QString, failure);
        QFETCH(QString, encoding);
        QFETCH(QStringList, expected);
        if (testsupport::fixturesDirectory().isEmpty())
            QSKIP("third-party fixtures are not present next to the project");
        QTemporaryDir dir;
        // A volume set needs all its parts beside the one that is opened.
        const QString stem = name.section(QLatin1Char('.'), 0, 0);
        // The stem ends at the first dot. For "rar_multivolume_multiple_files.part3.rar" the
        // pattern therefore takes in every part of the set, and for a single archive just the file
        // itself.
        for (const QString &file : QDir(testsupport::fixturesDirectory()).entryList({stem + ".*"}, QDir::Files))
            fixtureCopy(dir, file);
        const QString path = dir.filePath(name);
        // Once the fixtures folder exists, a fixture that is not in it is a failure and not a
        // reason to skip.
        QVERIFY(QFile::exists(path));

        ArchiveCore core;
        const auto outcome = settle(core.inspect(path, "auto", password));
        if (!failure.isEmpty()) {
            QVERIFY2(outcome.failure, qPrintable(outcome.error.value_or(QStringLiteral("completed"))));
            QVERIFY2(outcome.failure->contains(failure), qPrintable(*outcome.failure));
            // A failed outcome has no scan, so the checks on its value must not be reached.
            return;
        }
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        QCOMPARE(outcome.value->encoding, encoding);
        QStringList listed = paths(*outcome.value);
        QVERIFY(!listed.isEmpty());
        // U+FFFD stands where bytes could not be decoded. None may be left in a path, also in the
        // rows that do not compare names.
        for (const QString &path : listed)
            QVERIFY2(!path.contains(QChar(0xFFFD)), qPrintable(path));
        if (!expected.isEmpty()) {
            listed.sort();
            QCOMPARE(listed, expected);
        }
    }
};

TESSALUNE_TEST_MAIN(ListingTest)
#include "test_listing.moc"
