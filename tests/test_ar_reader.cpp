// Reading Unix ar archives without the engine: names in both long-name styles, member
// offsets, padding, and every kind of damaged header.

#include "engine/ar_reader.h"
#include "engine/archive_core.h"
#include "tests/support/task_outcome.h"
#include "tests/support/test_environment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace tessalune;

namespace {

// Builds ar archives byte by byte in memory, writes them to a temporary folder and checks what the
// reader reports for them. header makes the fixed 60 bytes, member adds data and padding, and a
// test joins members behind the signature before writeFile stores the result. The outcome then
// separates three cases: a scan, an empty optional for a file without the ar signature, and a
// failure whose text is compared exactly. Most damaged rows break one rule and keep the rest of
// the archive well formed, so that the message can be tied to that rule.
const QByteArray arSignature("!<arch>\n");

// One 60-byte header. The name and size fields are given raw so that broken ones can be
// written too.
QByteArray header(const QByteArray &name, const QByteArray &size, const QByteArray &terminator = "`\n")
{
    // The field widths 16, 12, 6, 6, 8, 10 and the 2-byte terminator add up to 60. The true
    // argument cuts a name longer than 16 bytes, which keeps the later fields in their places.
    QByteArray bytes = name.leftJustified(16, ' ', true);
    bytes += QByteArray("0").leftJustified(12, ' ');
    bytes += QByteArray("0").leftJustified(6, ' ');
    bytes += QByteArray("0").leftJustified(6, ' ');
    // The mode is octal text: 100644 is a regular file with rw-r--r--, which the tests expect back
    // as "-rw-r--r--".
    bytes += QByteArray("100644").leftJustified(8, ' ');
    bytes += size.leftJustified(10, ' ', true);
    bytes += terminator;
    return bytes;
}

// A whole member: header, data and the padding byte after odd-sized data.
QByteArray member(const QByteArray &name, const QByteArray &data, bool pad = true)
{
    // The size field counts the data alone, not the padding byte. A BSD name is passed as the
    // front of the data, so its bytes are included in the size.
    QByteArray bytes = header(name, QByteArray::number(data.size())) + data;
    if (pad && data.size() % 2)
        bytes += '\n';
    return bytes;
}

// Returns an empty path if the file cannot be opened or fully written. The QFile is closed when
// the function returns, so buffered bytes reach the disk before a caller reads the path. Writing
// again under the same name in the same folder replaces the earlier file.
QString writeFile(const QTemporaryDir &dir, const QByteArray &bytes, const QString &name = QStringLiteral("lib.ar"))
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Fills a name with NULs up to the length that follows "#1/" in the header. The width must be at
// least the name's size and is normally that same number; rows that test bad lengths let the two
// differ.
QByteArray bsdName(const QByteArray &name, int width)
{
    return name + QByteArray(width - name.size(), '\0');
}

} // namespace

class ArReaderTest : public QObject {
    Q_OBJECT

private slots:
    void readsGnuAndBsdNamesWithOffsets()
    {
        const QByteArray table = "very_long_name.o/\nsecond_long_name.o/\n";
        QByteArray bytes = arSignature;
        // The symbol table and the name table below take up space in the archive but must not
        // appear as entries.
        bytes += member("/", QByteArray(4, '\0'));
        bytes += member("//", table);
        bytes += member("hello.o/", "HELLO");                         // odd: one padding byte
        // "very_long_name.o/" and its line feed take 18 bytes, at offsets 0 to 17, so the second
        // name starts at offset 18.
        bytes += member("/18", "LONG");                               // second name in the table
        // The size field says 23: 20 bytes of name and 3 of content. The entry must show size 3
        // and an offset that lies after the name.
        bytes += member("#1/20", bsdName("long_name.o", 20) + "BSD"); // odd, padded
        bytes += member("/0", "");                                    // size 0 still lists
        // The last member is odd-sized and the file ends without its padding byte.
        bytes += member("#1/20", bsdName("tail_name.o", 20) + "END", false);

        QTemporaryDir dir;
        const QString path = writeFile(dir, bytes);
        ArchiveCore core;
        const auto outcome = testsupport::settle(ar_reader::_inspectAr(path));
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        // There are two optionals here: the outer one holds the finished task's value, the inner
        // one is empty when the file is not an ar archive. Both must be set before the double
        // dereference below.
        QVERIFY(outcome.value->has_value());
        const ArchiveScan scan = **outcome.value;

        QStringList paths;
        for (const ArchiveEntry &entry : scan.entries)
            paths << entry.path;
        QCOMPARE(paths,
                 (QStringList{"hello.o", "second_long_name.o", "long_name.o", "very_long_name.o", "tail_name.o"}));
        // The packed size is that of the whole file, with signature, headers, tables and padding,
        // not the sum of the members.
        QCOMPARE(scan.packedBytes, bytes.size());
        QVERIFY(scan.risks.isEmpty());
        QCOMPARE(scan.encoding, QStringLiteral("auto"));

        const QList<QByteArray> contents{"HELLO", "LONG", "BSD", "", "END"};
        for (qsizetype i = 0; i < scan.entries.size(); ++i) {
            const ArchiveEntry &entry = scan.entries.at(i);
            QVERIFY(entry.hasMemberOffset());
            QCOMPARE(entry.size, contents.at(i).size());
            QCOMPARE(entry.packedSize, entry.size);
            // Cutting the original bytes at the reported offset proves that offsets count from the
            // start of the archive and skip the header and any BSD name.
            QCOMPARE(bytes.mid(entry.memberOffset, entry.size), contents.at(i));
            // A zero time is a writer's way of leaving it out; the mode reads as `ls` writes it.
            QVERIFY(!entry.isFolder && !entry.encrypted && !entry.hasModified());
            QCOMPARE(entry.attributes(), QStringLiteral("-rw-r--r--"));
        }
    }

    void damagedArchivesFailWithTheirMessage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QString header = QStringLiteral("Archive operation failed: damaged ar header.");
        const QString memberMessage = QStringLiteral("Archive operation failed: damaged ar member.");
        const QString invalidName = QStringLiteral("Archive member name is invalid.");
        const QString invalidTable = QStringLiteral("Archive name table is invalid.");
        const QString encoding = QStringLiteral("This ar filename encoding is not supported.");
        const QString empty = QStringLiteral("The archive is empty or could not be listed.");
        const QByteArray sig = arSignature;

        // Only the header is cut, to 59 of its 60 bytes; the signature stays whole.
        QTest::newRow("short header") << sig + ::header("a.o/", "1").left(59) << header;
        QTest::newRow("wrong terminator") << sig + ::header("a.o/", "0", "`x") << header;
        // The first member is complete at 62 bytes, so the 3 bytes left over must be read as a
        // header that is too short, not ignored as trailing data.
        QTest::newRow("second header short") << sig + member("a.o/", "ab") + "xyz" << header;
        // Twenty bytes follow, enough for a size of 12. A parser that stopped at the first letter
        // would accept this member, so the row shows that the whole field must be a number.
        QTest::newRow("size not a number") << sig + ::header("a.o/", "12abc") + QByteArray(20, 'x') << memberMessage;
        QTest::newRow("size empty") << sig + ::header("a.o/", "") << memberMessage;
        QTest::newRow("size negative") << sig + ::header("a.o/", "-1") + "x" << memberMessage;
        // The header promises 10 bytes and the file ends after 3.
        QTest::newRow("member past the end") << sig + ::header("a.o/", "10") + "abc" << memberMessage;
        QTest::newRow("bsd length not a number") << sig + member("#1/x", "abcdef") << invalidName;
        QTest::newRow("bsd length missing") << sig + member("#1/", "abcdef") << invalidName;
        // The name length of 30 is larger than the member's 20 bytes, so the name would run into
        // whatever follows.
        QTest::newRow("bsd length over member size") << sig + member("#1/30", bsdName("n.o", 20)) << invalidName;
        QTest::newRow("bsd length negative") << sig + member("#1/-4", "abcdefgh") << invalidName;
        // 65537 is one byte over 64 KiB. The member really holds that many name bytes, so only the
        // limit can reject it.
        QTest::newRow("bsd length over 64 KiB")
            << sig + member("#1/65537", bsdName("n.o", 65537) + "data") << invalidName;
        // Control characters and NUL in a name, wherever the name is kept; a BSD name's
        // trailing NULs are padding and stay allowed (see readsGnuAndBsdNamesWithOffsets).
        QTest::newRow("table name with NUL")
            << sig + member("//", QByteArrayLiteral("ab\0cd.o/\n")) + member("/0", "d") << invalidName;
        QTest::newRow("table name with escape sequence")
            << sig + member("//", "\x1b[31mred.o/\n") + member("/0", "d") << invalidName;
        // "first.o/" and its line feed take 9 bytes, so /9 points at the name with the carriage
        // return. The first name is valid and no member refers to it.
        QTest::newRow("table name with carriage return")
            << sig + member("//", "first.o/\nevil\r.o/\n") + member("/9", "d") << invalidName;
        QTest::newRow("table name with DEL") << sig + member("//", "a\x7f.o/\n") + member("/0", "d") << invalidName;
        // C2 9B is valid UTF-8 for the control character U+009B, so the check must look at decoded
        // characters and not only at bytes below 32. The literal is split because "31" would
        // otherwise be read as part of the hex escape.
        QTest::newRow("table name with C1 control") << sig
                                                           + member("//", "a\xc2\x9b"
                                                                          "31m.o/\n")
                                                           + member("/0", "d")
                                                    << invalidName;
        // The NUL at index 2 has more name after it, so it is not padding; the one at index 7 is.
        QTest::newRow("bsd name with NUL inside")
            << sig + member("#1/8", QByteArrayLiteral("ab\0cd.o\0") + "data") << invalidName;
        QTest::newRow("bsd name with line break")
            << sig + member("#1/8", QByteArrayLiteral("a\nb.o\0\0\0") + "data") << invalidName;
        QTest::newRow("short name with tab") << sig + member("a\tb.o/", "d") << invalidName;
        // A tab at the front must be rejected, not trimmed away as white space.
        QTest::newRow("short name starting with tab") << sig + member("\ta.o/", "d") << invalidName;
        // QByteArrayLiteral keeps the whole literal; a plain string would be converted to a
        // QByteArray that ends at the first NUL.
        QTest::newRow("short name with NUL") << sig + member(QByteArrayLiteral("a\0b.o/"), "d") << invalidName;
        QTest::newRow("short name with bell") << sig + member("a\ab.o/", "d") << invalidName;
        QTest::newRow("gnu reference without table") << sig + member("/0", "data") << invalidTable;
        // The table is 7 bytes long, with offsets 0 to 6, so 7 is the first offset outside it.
        QTest::newRow("gnu reference at table end")
            << sig + member("//", "abc.o/\n") + member("/7", "d") << invalidTable;
        QTest::newRow("gnu reference negative") << sig + member("//", "abc.o/\n") + member("/-1", "d") << invalidTable;
        QTest::newRow("gnu reference not a number")
            << sig + member("//", "abc.o/\n") + member("/x1", "d") << invalidTable;
        // C3 A9 is valid UTF-8, yet a name held in the header field must be ASCII, and the message
        // is about the encoding, not an invalid name.
        QTest::newRow("non-ascii short name") << sig + member("caf\xc3\xa9.o/", "d") << encoding;
        // The byte B2 is not ASCII, so the encoding message applies here and not the one for a
        // damaged size.
        QTest::newRow("non-ascii size") << sig + ::header("a.o/", "1\xb2") + "dd" << encoding;
        QTest::newRow("bsd name not utf-8") << sig
                                                   + member("#1/4", "\xff\xfe.o"
                                                                    "data")
                                            << encoding;
        // C3 opens a two-byte UTF-8 sequence, and "(" cannot continue it.
        QTest::newRow("table name not utf-8") << sig + member("//", "\xc3(.o/\n") + member("/0", "d") << encoding;
        // Symbol tables are skipped, so nothing is left to list, and that counts as a failure, not
        // as an empty scan.
        QTest::newRow("symbol table only") << sig + member("/", QByteArray(8, '\0')) << empty;
        // "__.SYMDEF SORTED" is exactly 16 bytes and fills the name field with no space left over.
        QTest::newRow("bsd symbol tables only")
            << sig + member("__.SYMDEF SORTED", "1234") + member("/SYM64/", "5678") << empty;
        QTest::newRow("signature only") << sig << empty;
        // 8388609 is 8 MiB plus one byte. The table is complete in the file, so its length alone
        // causes the failure.
        QTest::newRow("name table over 8 MiB") << sig + member("//", QByteArray(8388609, 'n')) + member("/0", "d")
                                               << QStringLiteral("Archive name table is too large.");
    }
    void damagedArchivesFailWithTheirMessage()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = writeFile(dir, bytes);
        ArchiveCore core;
        const auto outcome = testsupport::settle(ar_reader::_inspectAr(path));
        QVERIFY(!outcome.completed());
        QCOMPARE(outcome.failure.value_or(outcome.error.value_or(QStringLiteral("<none>"))), message);
    }

    void limitsAreInclusive()
    {
        // The name takes exactly 64 KiB and one byte of content follows, so the entry's size must
        // be 65537 - 65536 = 1.
        QByteArray bytes = arSignature + member("#1/65536", bsdName("edge.o", 65536) + "x");
        // 8388607 letters and a line feed make exactly 8 MiB. The name has no closing slash, so
        // the line feed alone ends it, and all 8388607 letters must come back.
        bytes += member("//", QByteArray(8388607, 'n') + "\n") + member("/0", "y");
        QTemporaryDir dir;
        ArchiveCore core;
        const auto outcome = testsupport::settle(ar_reader::_inspectAr(writeFile(dir, bytes)));
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(QString())));
        QCOMPARE(outcome.value->value().entries.size(), 2);
        QCOMPARE(outcome.value->value().entries.at(0).path, QStringLiteral("edge.o"));
        QCOMPARE(outcome.value->value().entries.at(0).size, 1);
        QCOMPARE(outcome.value->value().entries.at(1).path.size(), 8388607);
    }

    void fileWithoutSignatureIsLeftToTheEngine_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("zip bytes") << QByteArray("PK\x03\x04 not an ar archive at all");
        QTest::newRow("short file") << QByteArray("!<ar");
        QTest::newRow("empty file") << QByteArray();
    }
    void fileWithoutSignatureIsLeftToTheEngine()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        ArchiveCore core;
        // A missing signature is not an error: the task completes with an empty inner optional.
        // The 4-byte and the empty file show that a file shorter than the 8-byte signature is
        // handled the same way.
        const auto outcome = testsupport::settle(ar_reader::_inspectAr(writeFile(dir, bytes)));
        QVERIFY(outcome.completed());
        QVERIFY(!outcome.value->has_value());
    }

    void onlyTraversalAndEntryCountAreRisks()
    {
        QTemporaryDir dir;
        ArchiveCore core;
        const QByteArray risky = arSignature + member("setup.exe/", "MZ") + member("../x/", "y")
                                 + member("l.sh/", QByteArray(10, 'z'));
        auto outcome = testsupport::settle(ar_reader::_inspectAr(writeFile(dir, risky, QStringLiteral("risky.ar"))));
        QVERIFY(outcome.completed());
        QCOMPARE(outcome.value->value().entries.at(1).path, QStringLiteral("../x"));
        // The list holds traversal alone, so neither the .exe nor the .sh name adds a risk of its
        // own.
        QCOMPARE(outcome.value->value().risks.values(), QList<ArchiveRisk>{ArchiveRisk::traversal});

        // 100000 members are accepted; the 100001st adds manyEntries. This also shows that
        // a large library lists quickly.
        QByteArray many = arSignature;
        // Each member takes 60 + 2 = 62 bytes after the 8-byte signature. Room for 100001 of them
        // also covers the one appended after the first check.
        many.reserve(8 + 100001 * 62);
        const QByteArray one = member("m.o/", "ab");
        for (int i = 0; i < 100000; ++i)
            many += one;
        QElapsedTimer timer;
        timer.start();
        outcome = testsupport::settle(ar_reader::_inspectAr(writeFile(dir, many, QStringLiteral("many.ar"))));
        QVERIFY(outcome.completed());
        QCOMPARE(outcome.value->value().entries.size(), 100000);
        QVERIFY(outcome.value->value().risks.isEmpty());
        // The measured time includes writing the file as well as reading it.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        many += one;
        outcome = testsupport::settle(ar_reader::_inspectAr(writeFile(dir, many, QStringLiteral("more.ar"))));
        QCOMPARE(outcome.value->value().risks.values(), QList<ArchiveRisk>{ArchiveRisk::manyEntries});
    }

    void readsTheThirdPartyFixture()
    {
        const QString fixtures = testsupport::fixturesDirectory();
        if (fixtures.isEmpty())
            QSKIP("third-party fixtures folder is absent");
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("read_format_ar.ar"));
        QVERIFY(QFile::copy(fixtures + QStringLiteral("/read_format_ar.ar"), copy));
        ArchiveCore core;
        const auto outcome = testsupport::settle(ar_reader::_inspectAr(copy));
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(QString())));
        const ArchiveScan scan = outcome.value->value();
        QCOMPARE(scan.entries.size(), 3);
        const QStringList paths{"yyytttsssaaafff.o", "gghh.o", "hhhhjjjjkkkkllll.o"};
        const QList<qint64> sizes{8, 4, 9};
        // Each offset follows from the one before: 168 + 8 bytes of data + a 60-byte header = 236,
        // and 236 + 4 + 60 = 300. Both sizes are even, so no padding comes between.
        const QList<qint64> offsets{168, 236, 300};
        const QList<qint64> times{1175465652, 1175465668, 1175465713};
        for (int i = 0; i < 3; ++i) {
            // A missing time becomes an invalid QDateTime, which cannot match the expected
            // seconds, so the comparison fails without reading an empty optional.
            QCOMPARE(scan.entries.at(i).modified().value_or(QDateTime()).toSecsSinceEpoch(), times.at(i));
            QCOMPARE(scan.entries.at(i).attributes(), QStringLiteral("-rw-r--r--"));
            QCOMPARE(scan.entries.at(i).path, paths.at(i));
            QCOMPARE(scan.entries.at(i).size, sizes.at(i));
            QCOMPARE(scan.entries.at(i).memberOffset, offsets.at(i));
        }
        QCOMPARE(scan.packedBytes, QFileInfo(copy).size());
    }
};

TESSALUNE_TEST_MAIN(ArReaderTest)
#include "test_ar_reader.moc"
