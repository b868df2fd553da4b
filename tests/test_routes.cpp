// Which reader an archive goes to: the first volume of a set, a tar stream in front (by what
// the stream holds), ar by its marker, RAR by name or marker only where 7-Zip lacks the codec,
// and a ZIP with repaired names through the system's tar.

#include "engine/programs/runner.h"
#include "engine/routes.h"
#include "engine/support/test_hooks.h"
#include "tests/support/archive_builder.h"
#include "tests/support/engines.h"
#include "tests/support/task_outcome.h"
#include "tests/support/test_environment.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace tessalune;

namespace {

// The length is passed because the marker ends in a NUL byte: built from the literal alone, the
// array would stop there and hold 7 bytes instead of 8.
const QByteArray kRar5Marker("Rar!\x1A\x07\x01\x00", 8);

// A failed open is recorded against the running test, but QVERIFY returns only from this helper,
// so the caller carries on. The file is closed and flushed when `file` goes out of scope, before
// the caller reads the path.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// Qt Test runs a slot once per row of the matching `_data` slot. The tests write small files into
// a fresh temporary folder, pass a path to routes::decide, let settle turn the task into an
// outcome, and check its fields or its failure kind. The engines' own answer about RAR is replaced
// through a hook where a row needs it.
class RoutesTest : public QObject {
    Q_OBJECT

private slots:
    // The files hold little more than a marker, so the rows pin a choice that is made without a
    // complete archive.
    void eachArchiveHasOneReader_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("scanEncoding");
        QTest::addColumn<bool>("sevenZipReadsRar");
        QTest::addColumn<QString>("reader");
        QTest::addColumn<bool>("tarStream");
        const QByteArray zip("PK\x03\x04", 4);
        QTest::newRow("ar by name and marker")
            << "lib.ar" << QByteArray("!<arch>\n") << "auto" << false << "arCopy" << false;
        // Counterpart of the row above: the same ending without the marker falls through to 7-Zip.
        QTest::newRow("an .ar name without the marker")
            << "notes.ar" << QByteArray("text") << "auto" << false << "sevenZip" << false;
        // The marker decides, whatever the name: packages and static libraries are ar archives.
        QTest::newRow("deb") << "hello_2.10_amd64.deb" << QByteArray("!<arch>\ndebian-binary   ") << "auto" << false
                             << "arCopy" << false;
        QTest::newRow("static library") << "libz.a" << QByteArray("!<arch>\n/               ") << "auto" << false
                                        << "arCopy" << false;
        QTest::newRow("ar under any name")
            << "download" << QByteArray("!<arch>\n") << "auto" << false << "arCopy" << false;
        // Three rows share this marker. With the codec missing, the library is chosen by marker
        // even under a .bin name; with the codec present, a.rar goes to 7-Zip.
        QTest::newRow("rar where 7-Zip lacks the codec")
            << "a.rar" << kRar5Marker << "auto" << false << "rarLibrary" << false;
        QTest::newRow("rar by marker alone")
            << "download.bin" << kRar5Marker << "auto" << false << "rarLibrary" << false;
        QTest::newRow("rar where 7-Zip reads it") << "a.rar" << kRar5Marker << "auto" << true << "sevenZip" << false;
        // The two ZIP rows have the same bytes. The encoding "gb18030" moves the first to the
        // legacy reader, while "auto" leaves the second with 7-Zip.
        QTest::newRow("zip with repaired names") << "old.zip" << zip << "gb18030" << false << "legacyZip" << false;
        QTest::newRow("zip with Unicode names") << "new.zip" << zip << "auto" << false << "sevenZip" << false;
        QTest::newRow("a repaired encoding means nothing to 7z")
            << "a.7z" << QByteArray("7z") << "gb18030" << false << "sevenZip" << false;
        // A stream whose first block cannot be read is taken by its name; the unpack says why.
        QTest::newRow("damaged tar stream by its name")
            << "src.tar.gz" << QByteArray("\x1F\x8B", 2) << "auto" << false << "sevenZip" << true;
    }
    void eachArchiveHasOneReader()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, scanEncoding);
        QFETCH(bool, sevenZipReadsRar);
        QFETCH(QString, reader);
        QFETCH(bool, tarStream);
        // The hook is global state, so it has to be set before decide asks. The lambda copies the
        // row's flag instead of referring to a local.
        test_hooks::sevenZipReadsRar = [sevenZipReadsRar]() { return sevenZipReadsRar; };
        // Resets the hook on early returns from a failed check too; otherwise this row's answer
        // would leak into later tests.
        const auto restore = qScopeGuard([] { test_hooks::sevenZipReadsRar = nullptr; });
        QTemporaryDir dir;
        writeFile(dir.filePath(name), bytes);

        Runner runner;
        const routes::Listed listed{.encoding = scanEncoding};
        const auto outcome = testsupport::settle(routes::decide(runner, dir.filePath(name), listed));
        // `value` is dereferenced below, so completion is checked first. The message prefers the
        // failure, then the error, then an empty text.
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        // Compared as text so that the table can hold plain words and a mismatch prints readable
        // names.
        QCOMPARE(routes::readerName(outcome.value->reader), reader);
        QCOMPARE(outcome.value->tarStream, tarStream);
        // A file that belongs to no set is its own first volume.
        QCOMPARE(outcome.value->firstVolume, dir.filePath(name));
    }

    // A compression stream is a tar stream when what it holds starts with a tar header, whatever
    // the file is called; otherwise it is a single stream.
    void aStreamIsATarByWhatItHolds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("method"); // Python's gzip, bz2, xz, lzma (old format); or zstd
        QTest::addColumn<bool>("tar");       // a tar inside, else a text
        QTest::addColumn<bool>("tarStream");
        QTest::newRow("tar.bz2") << "a.tar.bz2"
                                 << "bz2" << true << true;
        QTest::newRow("tbz") << "a.tbz"
                             << "bz2" << true << true;
        QTest::newRow("tb2") << "a.tb2"
                             << "bz2" << true << true;
        QTest::newRow("txz") << "a.txz"
                             << "xz" << true << true;
        // The one row in the old LZMA format, which begins with no signature of its own.
        QTest::newRow("tlz") << "a.tlz"
                             << "lzma" << true << true;
        QTest::newRow("tzst") << "a.tzst"
                              << "zstd" << true << true;
        QTest::newRow("a tar in a plain .gz") << "backup.gz"
                                              << "gzip" << true << true;
        QTest::newRow("a tar under no ending at all") << "backup"
                                                      << "xz" << true << true;
        // The ending promises a tar, but the content is 2000 letters "t", so the expected answer
        // is a single stream.
        QTest::newRow("a text named .tar.gz") << "notes.tar.gz"
                                              << "gzip" << false << false;
        QTest::newRow("bz2 text") << "notes.txt.bz2"
                                  << "bz2" << false << false;
        QTest::newRow("zst text") << "notes.txt.zst"
                                  << "zstd" << false << false;
    }
    void aStreamIsATarByWhatItHolds()
    {
        QFETCH(QString, name);
        QFETCH(QString, method);
        QFETCH(bool, tar);
        QFETCH(bool, tarStream);
        QTemporaryDir dir;
        const QString inner = tar ? testsupport::buildArchive(QStringLiteral("tar"),
                                                              dir.filePath(QStringLiteral("in.tar")),
                                                              {testsupport::file("a.txt", "alpha")})
                                  : dir.filePath(QStringLiteral("in.txt"));
        // 2000 bytes fill three 512-byte tar blocks and part of a fourth, so there is a full first
        // block to inspect and it is no tar header.
        if (!tar)
            writeFile(inner, QByteArray(2000, 't'));
        const QString stream = dir.filePath(name);
        // The script below covers the other four methods. Here `-o` names the output outright, so
        // the row's name is used as it stands.
        if (method == QLatin1String("zstd")) {
            testsupport::runTool(testsupport::zstdProgram(),
                                 {QStringLiteral("-q"), inner, QStringLiteral("-o"), stream});
        } else {
            // With `-c`, sys.argv[0] is "-c", so the method, input and output are arguments 1 to
            // 3. lzma.compress writes xz by default, hence the lambda for the old format. An
            // unknown method raises before the output file is opened.
            const QString script = QStringLiteral(
                "import sys, gzip, bz2, lzma\n"
                "data = open(sys.argv[2], 'rb').read()\n"
                "packed = {'gzip': gzip.compress, 'bz2': bz2.compress, 'xz': lzma.compress,\n"
                "          'lzma': lambda d: lzma.compress(d, format=lzma.FORMAT_ALONE)}[sys.argv[1]](data)\n"
                "open(sys.argv[3], 'wb').write(packed)\n");
            testsupport::runTool(testsupport::python(), {QStringLiteral("-c"), script, method, inner, stream});
        }
        Runner runner;
        const auto outcome = testsupport::settle(routes::decide(runner, stream));
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        QCOMPARE(outcome.value->tarStream, tarStream);
        // For these rows the two flags are opposites: a tar inside gives tarStream true and
        // singleStream false.
        QCOMPARE(outcome.value->singleStream, !tarStream);
        QCOMPARE(outcome.value->reader, routes::Reader::sevenZip);
    }

    // What no engine here unpacks is refused before anything runs.
    void compressAndLzipAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        // Both names suggest a tar inside, yet the expected outcome is a refusal. The lengths
        // count the bytes: three of header plus "tar" here, "LZIP" plus two below.
        QTest::newRow("compress") << "a.tar.Z" << QByteArray("\x1f\x9d\x90tar", 6);
        QTest::newRow("lzip") << "a.tar.lz" << QByteArray("LZIP\x01\x0c", 6);
    }
    void compressAndLzipAreRefused()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        writeFile(dir.filePath(name), bytes);
        Runner runner;
        const auto outcome = testsupport::settle(routes::decide(runner, dir.filePath(name)));
        // An outcome without a failure has an empty kind, so a decision that succeeds is caught
        // here as well.
        QCOMPARE(outcome.failureKind, std::optional(ArchiveFailure::Kind::unsupportedCompression));
    }

    // The second volume is handed in, so an answer that merely repeated the given path would not
    // pass.
    void aSetIsReadFromItsFirstVolume()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("set.7z.001")), "7z");
        writeFile(dir.filePath(QStringLiteral("set.7z.002")), "more");
        Runner runner;
        const auto outcome = testsupport::settle(routes::decide(runner, dir.filePath(QStringLiteral("set.7z.002"))));
        QVERIFY(outcome.completed());
        QCOMPARE(outcome.value->firstVolume, dir.filePath(QStringLiteral("set.7z.001")));
        QCOMPARE(outcome.value->reader, routes::Reader::sevenZip);
    }
};

// The moc output is included after this line because the Q_OBJECT class is defined in this .cpp.
TESSALUNE_TEST_MAIN(RoutesTest)
#include "test_routes.moc"
