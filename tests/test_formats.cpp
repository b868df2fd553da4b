// What the engine knows about formats by name and marker, and the names the desktop would run,
// install or follow when asked to open them.

#include "engine/rules/formats.h"
#include "tests/support/test_environment.h"

#include <QSet>
#include <QtTest>

using namespace tessalune;

// Checks the format rules as functions of a name, of the first bytes of a file, or of both; no
// archive is opened and no engine is started. Tests with a _data twin run once per row, the others
// walk a list or build their bytes in place. The tests share no state, so a row or a test can be
// added or moved without touching the rest.
class FormatsTest : public QObject {
    Q_OBJECT

private slots:
    void openDialogListsArchiveAndVolumeExtensions()
    {
        const QStringList &list = formats::openDialogExtensions();
        // The total adds up from the runs checked below: 27 entries ending in 001, 98 for 002 to
        // 099, 100 for r00 to r99 and 99 for z01 to z99, which is 324.
        QCOMPARE(list.size(), 324);
        QCOMPARE(list.mid(0, 27).join(QLatin1Char(',')),
                 QStringLiteral("zip,zipx,7z,rar,tar,gz,tgz,bz2,xz,zst,cab,cpio,ar,jar,apk,deb,udeb,ipk,whl,txz,tbz,"
                                "tbz2,tb2,tzst,tlz,lzma,001"));
        QCOMPARE(list.at(27), QStringLiteral("002"));
        QCOMPARE(list.at(124), QStringLiteral("099"));
        QCOMPARE(list.at(125), QStringLiteral("r00"));
        QCOMPARE(list.at(224), QStringLiteral("r99"));
        QCOMPARE(list.at(225), QStringLiteral("z01"));
        QCOMPARE(list.last(), QStringLiteral("z99"));
        // A set drops duplicates, so an equal size proves that no extension is listed twice.
        QCOMPARE(QSet<QString>(list.begin(), list.end()).size(), 324);
    }

    void namesAreClassified_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("zipFamily");
        QTest::addColumn<bool>("tarStream");
        QTest::addColumn<QString>("streamMember"); // null: not a single stream
        QTest::addColumn<QString>("ending");
        // Held as int, which QTest can store and print without a metatype declaration for the
        // enum.
        QTest::addColumn<int>("codePageRule");
        using R = formats::CodePageRule;
        QTest::newRow("zip") << "/d/a.zip" << true << false << QString() << ".zip" << int(R::applies);
        // Matching ignores case, but the ending comes back as the name spells it: ".JAR", not
        // ".jar".
        QTest::newRow("jar upper case") << "LIB.JAR" << true << false << QString() << ".JAR" << int(R::applies);
        QTest::newRow("apk") << "app.apk" << true << false << QString() << ".apk" << int(R::applies);
        QTest::newRow("7z") << "a.7z" << false << false << QString() << ".7z" << int(R::never);
        // The name alone gives neither yes nor no for a RAR; the rule says that it depends on
        // whether the file is an old one.
        QTest::newRow("rar") << "a.Rar" << false << false << QString() << ".Rar" << int(R::ifOldRar);
        QTest::newRow("tar.gz") << "a.tar.gz" << false << true << QString() << ".tar.gz" << int(R::never);
        QTest::newRow("tgz") << "a.TGZ" << false << true << QString() << ".TGZ" << int(R::never);
        // The two answers do not exclude each other: this name is a tar stream and also a single
        // stream whose member is "a.tar". With .tar.gz the member name is null, as it is for any
        // gzip row here.
        QTest::newRow("tar.zst is a tar stream") << "a.tar.zst" << false << true << "a.tar"
                                                 << ".tar.zst" << int(R::never);
        QTest::newRow("tar.bz2 is a tar stream") << "a.tar.bz2" << false << true << "a.tar"
                                                 << ".tar.bz2" << int(R::never);
        // A short ending hides the tar inside it, so there is no member name to derive and the
        // answer is null.
        QTest::newRow("tbz2") << "a.tbz2" << false << true << QString() << ".tbz2" << int(R::never);
        QTest::newRow("txz") << "a.txz" << false << true << QString() << ".txz" << int(R::never);
        QTest::newRow("tzst") << "a.tzst" << false << true << QString() << ".tzst" << int(R::never);
        QTest::newRow("tar.lzma") << "a.tar.lzma" << false << true << "a.tar"
                                  << ".tar.lzma" << int(R::never);
        QTest::newRow("xz stream named after its file") << "/t/notes.txt.xz" << false << false << "notes.txt"
                                                        << ".xz" << int(R::never);
        QTest::newRow("bz2 stream") << "DATA.BZ2" << false << false << "DATA"
                                    << ".BZ2" << int(R::never);
        QTest::newRow("gzip names itself") << "log.gz" << false << false << QString() << ".gz" << int(R::never);
        // The volume number belongs to the ending, so cutting the ending off "set.7z.001" leaves
        // "set".
        QTest::newRow("first volume") << "set.7z.001" << false << false << QString() << ".7z.001" << int(R::never);
        QTest::newRow("unknown") << "notes.txt" << false << false << QString() << "" << int(R::never);
    }
    void namesAreClassified()
    {
        QFETCH(QString, path);
        QFETCH(bool, zipFamily);
        QFETCH(bool, tarStream);
        QFETCH(QString, streamMember);
        QFETCH(QString, ending);
        QFETCH(int, codePageRule);
        QCOMPARE(formats::isZipFamily(path), zipFamily);
        QCOMPARE(formats::isTarStream(path), tarStream);
        QCOMPARE(formats::singleStreamMemberName(path), streamMember);
        // QString compares null and empty as equal, so the check above cannot tell "no single
        // stream" from an empty member name. This one can.
        QCOMPARE(formats::singleStreamMemberName(path).isNull(), streamMember.isNull());
        QCOMPARE(formats::archiveEnding(path).toString(), ending);
        QCOMPARE(int(formats::codePageRule(path)), codePageRule);
    }

    void streamsAreKnownByTheirMarkers_data()
    {
        using S = formats::Stream;
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("stream");
        QTest::addColumn<bool>("unpacked"); // by the engines here
        // The length is passed because the literal holds zero bytes, at which a plain C string
        // would end. With the eight bytes added the header is 13 bytes long.
        const QByteArray lzmaHeader = QByteArray("\x5d\x00\x00\x80\x00", 5) + QByteArray(8, '\xff');
        QTest::newRow("gzip, whatever the name")
            << "photo.jpg" << QByteArray("\x1f\x8b\x08\x00", 4) << int(S::gzip) << true;
        QTest::newRow("bzip2") << "a.tbz" << QByteArray("BZh91AY") << int(S::bzip2) << true;
        // The character after "BZh" must be a digit from 1 to 9; the row above has 9, and 0 is
        // refused.
        QTest::newRow("bzip2 needs its block size") << "a.bz2" << QByteArray("BZh0") << int(S::none) << false;
        // The literal is split after \xfd because a hex escape takes every hex digit that follows,
        // and the 7 would be read as part of it. The seven bytes include two zeros at the end.
        QTest::newRow("xz") << "a.txz"
                            << QByteArray("\xfd"
                                          "7zXZ\x00\x00",
                                          7)
                            << int(S::xz) << true;
        QTest::newRow("zstd") << "a" << QByteArray("\x28\xb5\x2f\xfd\x24", 5) << int(S::zstd) << true;
        // This row and the next have the same bytes and differ only in the name: .TLZ makes them
        // LZMA, .bin leaves them unknown.
        QTest::newRow("old LZMA by its name") << "a.TLZ" << lzmaHeader << int(S::lzma) << true;
        QTest::newRow("old LZMA has no marker of its own") << "a.bin" << lzmaHeader << int(S::none) << false;
        // Being recognised and being unpacked are separate answers: this stream has a marker of
        // its own, yet unpacksStream says no.
        QTest::newRow("compress") << "a.tar.Z" << QByteArray("\x1f\x9d\x90", 3) << int(S::compress) << false;
        // A marker in the bytes outweighs the name, which otherwise would suggest LZMA.
        QTest::newRow("lzip, also under an LZMA name") << "a.tlz" << QByteArray("LZIP\x01") << int(S::lzip) << false;
        QTest::newRow("zip is no stream") << "a.gz" << QByteArray("PK\x03\x04") << int(S::none) << false;
        QTest::newRow("nothing") << "a.gz" << QByteArray() << int(S::none) << false;
    }
    void streamsAreKnownByTheirMarkers()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, head);
        QFETCH(int, stream);
        QFETCH(bool, unpacked);
        QCOMPARE(int(formats::streamMarker(head, name)), stream);
        QCOMPARE(formats::unpacksStream(formats::streamMarker(head, name)), unpacked);
    }

    // A tar is known by its first header: the ustar magic, or for the old format a checksum that
    // adds up (unsigned, or signed as some old writers summed).
    void tarHeadersAreKnownByMagicOrChecksum()
    {
        // Builds one header block with a correct unsigned checksum. Each replace puts in as many
        // bytes as it takes out, so the block keeps its length and later fields stay at their
        // offsets.
        const auto header = [](const QByteArray &name, bool ustar) {
            QByteArray block(formats::kTarBlockLength, '\0');
            block.replace(0, name.size(), name);
            block.replace(100, 8, QByteArray("0000644\0", 8));
            block.replace(124, 12, QByteArray("00000000005\0", 12));
            if (ustar)
                block.replace(257, 6, QByteArray("ustar\0", 6));
            // The checksum field counts as eight blanks while the block is summed, so it is filled
            // with blanks first, and only after all other fields are in place.
            block.replace(148, 8, QByteArray(8, ' '));
            int sum = 0;
            for (const char c : block)
                sum += quint8(c);
            // Six octal digits padded with zeros, a NUL and a blank fill the eight bytes of the
            // field exactly.
            block.replace(148, 8, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
            return block;
        };
        QVERIFY(formats::isTarHeader(header("a.txt", true)));
        QVERIFY(formats::isTarHeader(header("a.txt", false)));
        // The byte 0xe9 is 233 unsigned and -23 signed. The name has two of them, so the signed
        // sum is 512 less than the one header() wrote.
        QByteArray signedSum = header(QByteArray("\xe9t\xe9.txt"), false);
        int sum = 0;
        // The field already holds digits from header(), so it is counted as blanks here instead of
        // by its contents.
        for (qsizetype i = 0; i < signedSum.size(); ++i)
            sum += (i >= 148 && i < 156) ? ' ' : qint8(signedSum[i]);
        signedSum.replace(148, 8, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
        QVERIFY(formats::isTarHeader(signedSum));

        QByteArray wrongSum = header("a.txt", false);
        // Turning 'a' into 'b' raises the sum by one while the recorded sum stays, and without the
        // ustar magic nothing else vouches for the block.
        wrongSum[0] = 'b';
        QVERIFY(!formats::isTarHeader(wrongSum));
        // A block of zeros marks the end of a tar. Its sum would be 256, from the eight blanks of
        // the checksum field, and the field does not say so.
        QVERIFY(!formats::isTarHeader(QByteArray(formats::kTarBlockLength, '\0')));
        // One byte short of a block is refused even though the magic and the checksum are right.
        QVERIFY(!formats::isTarHeader(header("a.txt", true).first(formats::kTarBlockLength - 1)));
        QByteArray text;
        while (text.size() < formats::kTarBlockLength)
            text += "Just some text that happens to be long enough for a block. ";
        QVERIFY(!formats::isTarHeader(text));
    }

    void rarMarkersTellTheVersionsApart()
    {
        // Both markers begin with the same six bytes and the seventh tells them apart: 0 for the
        // old format, 1 for the newer. The lengths are given because the literals contain zero
        // bytes.
        const QByteArray rar4("Rar!\x1a\x07\x00\xcf", 8);
        const QByteArray rar5("Rar!\x1a\x07\x01\x00", 8);
        QVERIFY(formats::hasRarMarker(rar4) && formats::hasOldRarMarker(rar4));
        QVERIFY(formats::hasRarMarker(rar5) && !formats::hasOldRarMarker(rar5));
        QVERIFY(!formats::hasRarMarker("PK\x03\x04") && !formats::hasRarMarker("Rar!"));
    }

    void creatableFormatsSayHowTheyAreMade()
    {
        QCOMPARE(formats::creatableFormats(), (QStringList{"zip", "7z", "tar", "tar.gz", "tar.xz", "tar.zst"}));
        QStringList described;
        for (const QString &name : formats::creatableFormats()) {
            const std::optional<formats::CreatableFormat> format = formats::creatableFormat(name);
            QVERIFY(format);
            // Folds container, stream type and encryption into one string per format, so a single
            // comparison covers them all. For example, tar.gz becomes "tar:tar+gzip".
            described << QStringLiteral("%1:%2+%3%4")
                             .arg(name, format->sevenZipType, formats::sevenZipStreamType(format->compression),
                                  format->encrypts ? QStringLiteral(" encrypts") : QString());
        }
        // The stream part of tar.zst is empty just like that of plain tar, so an empty 7-Zip
        // stream type does not mean that nothing is compressed.
        QCOMPARE(described, (QStringList{"zip:zip+ encrypts", "7z:7z+ encrypts", "tar:tar+", "tar.gz:tar+gzip",
                                         "tar.xz:tar+xz", "tar.zst:tar+"}));
        QCOMPARE(formats::creatableFormat(u"rar"), std::nullopt);
        // A name that is not among the creatable formats, such as cab, takes no password instead
        // of being an error.
        QVERIFY(formats::takesPassword(u"7z") && !formats::takesPassword(u"tar.gz") && !formats::takesPassword(u"cab"));
        // The compression ending is cut off without regard to case; a name that has none comes
        // back unchanged.
        QCOMPARE(formats::tarNameFor(u"backup.tar.ZST"), QStringLiteral("backup.tar"));
        QCOMPARE(formats::tarNameFor(u"backup"), QStringLiteral("backup"));
    }

    void nameEncodingsMapToCodePagesAndCharsets()
    {
        QCOMPARE(formats::nameEncodings(), (QStringList{"auto", "utf8", "gb18030", "big5", "shift_jis"}));
        // Each candidate for repairing names must also be a listed encoding, or a scan could
        // report one that nameEncoding() does not know.
        for (const QString &candidate : formats::repairCandidates())
            QVERIFY2(formats::nameEncodings().contains(candidate), qPrintable(candidate));
        QCOMPARE(formats::nameEncoding(u"shift_jis")->codePage, QLatin1String("932"));
        QCOMPARE(formats::nameEncoding(u"shift_jis")->headerCharset, QLatin1String("SHIFT_JIS"));
        // "auto" is a known encoding with an empty code page, which differs from the unknown name
        // in the next check: that one has no entry at all. Lookup goes by exact case.
        QVERIFY(formats::nameEncoding(u"auto")->codePage.isEmpty());
        QVERIFY(!formats::nameEncoding(u"GB18030"));
    }

    void runnableNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("runnable");
        QTest::newRow("script behind a document name") << "invoice.pdf.js" << true;
        QTest::newRow("upper case") << "SETUP.EXE" << true;
        QTest::newRow("mixed case shortcut") << "Report.Lnk" << true;
        QTest::newRow("desktop entry") << "viewer.desktop" << true;
        QTest::newRow("internet shortcut") << "site.url" << true;
        QTest::newRow("appimage") << "Tool-x86_64.AppImage" << true;
        QTest::newRow("package") << "update.deb" << true;
        QTest::newRow("windows script file") << "job.wsf" << true;
        QTest::newRow("in a folder") << "docs/setup/run.cmd" << true;
        QTest::newRow("in a backslash folder") << "docs\\tools\\run.bat" << true;
        // Dots and blanks at the end are dropped before the extension is read, so this is still a
        // bat file. "notes." further down has nothing left to read after the same step.
        QTest::newRow("trailing dot, as Windows opens it") << "run.bat." << true;
        QTest::newRow("trailing space, as Windows opens it") << "run.vbs  " << true;
        QTest::newRow("document") << "report.pdf" << false;
        QTest::newRow("only the last extension counts") << "setup.exe.txt" << false;
        QTest::newRow("no extension") << "launcher" << false;
        // Only the last part of the path counts, and a backslash separates parts as a slash does.
        QTest::newRow("extension on the folder only") << "setup.exe/readme" << false;
        QTest::newRow("dot at the end only") << "notes." << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("extension must match whole") << "archive.shx" << false;
    }
    void runnableNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, runnable);
        QCOMPARE(formats::isRunnableName(name), runnable);
    }

    void extensionsAreLowerCaseWithoutDot()
    {
        const QStringList &extensions = formats::runnableExtensions();
        // Looked up first, so that an empty list cannot slip through the loop below without a
        // single check.
        QVERIFY(extensions.contains(QStringLiteral("exe")));
        for (const QString &extension : extensions) {
            QCOMPARE(extension, extension.toLower());
            QVERIFY2(!extension.isEmpty() && !extension.startsWith(QLatin1Char('.')), qPrintable(extension));
        }
    }
};

TESSALUNE_TEST_MAIN(FormatsTest)
#include "test_formats.moc"
