// Which reader an archive goes to: the first volume of a set, a tar stream in front, ar by its
// name and marker, RAR by name or marker only where 7-Zip lacks the codec, and a ZIP with
// repaired names through the system's tar.

#include "engine/programs/runner.h"
#include "engine/routes.h"
#include "engine/support/test_hooks.h"
#include "tests/support/task_outcome.h"
#include "tests/support/test_environment.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace tessalune;

namespace {

const QByteArray kRar5Marker("Rar!\x1A\x07\x01\x00", 8);

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class RoutesTest : public QObject {
    Q_OBJECT

private slots:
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
        QTest::newRow("an .ar name without the marker")
            << "notes.ar" << QByteArray("text") << "auto" << false << "sevenZip" << false;
        QTest::newRow("rar where 7-Zip lacks the codec")
            << "a.rar" << kRar5Marker << "auto" << false << "rarLibrary" << false;
        QTest::newRow("rar by marker alone")
            << "download.bin" << kRar5Marker << "auto" << false << "rarLibrary" << false;
        QTest::newRow("rar where 7-Zip reads it") << "a.rar" << kRar5Marker << "auto" << true << "sevenZip" << false;
        QTest::newRow("zip with repaired names") << "old.zip" << zip << "gb18030" << false << "legacyZip" << false;
        QTest::newRow("zip with Unicode names") << "new.zip" << zip << "auto" << false << "sevenZip" << false;
        QTest::newRow("a repaired encoding means nothing to 7z")
            << "a.7z" << QByteArray("7z") << "gb18030" << false << "sevenZip" << false;
        QTest::newRow("tar stream") << "src.tar.gz" << QByteArray("\x1F\x8B", 2) << "auto" << false << "sevenZip"
                                    << true;
    }
    void eachArchiveHasOneReader()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, scanEncoding);
        QFETCH(bool, sevenZipReadsRar);
        QFETCH(QString, reader);
        QFETCH(bool, tarStream);
        test_hooks::sevenZipReadsRar = [sevenZipReadsRar]() { return sevenZipReadsRar; };
        const auto restore = qScopeGuard([] { test_hooks::sevenZipReadsRar = nullptr; });
        QTemporaryDir dir;
        writeFile(dir.filePath(name), bytes);

        Runner runner;
        const auto outcome = testsupport::settle(routes::decide(runner, dir.filePath(name), scanEncoding));
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        QCOMPARE(routes::readerName(outcome.value->reader), reader);
        QCOMPARE(outcome.value->tarStream, tarStream);
        QCOMPARE(outcome.value->firstVolume, dir.filePath(name));
    }

    void aSetIsReadFromItsFirstVolume()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("set.7z.001")), "7z");
        writeFile(dir.filePath(QStringLiteral("set.7z.002")), "more");
        Runner runner;
        const auto outcome = testsupport::settle(
            routes::decide(runner, dir.filePath(QStringLiteral("set.7z.002")), QStringLiteral("auto")));
        QVERIFY(outcome.completed());
        QCOMPARE(outcome.value->firstVolume, dir.filePath(QStringLiteral("set.7z.001")));
        QCOMPARE(outcome.value->reader, routes::Reader::sevenZip);
    }
};

TESSALUNE_TEST_MAIN(RoutesTest)
#include "test_routes.moc"
