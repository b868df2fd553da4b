// New archives from several files and folders, and split into volumes that open again from
// any one of them.

#include "engine/archive_core.h"
#include "engine/rules/volume_sizes.h"
#include "tests/support/engines.h"
#include "tests/support/task_outcome.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace tessalune;
using testsupport::settle;
using testsupport::writeFile;
using Kind = ArchiveFailure::Kind;

// QTest columns and QFETCH look values up by meta-type, and the data tables below carry both of
// these types.
Q_DECLARE_METATYPE(tessalune::ArchiveFailure::Kind)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// The fixed seed gives the same bytes on every run, and random bytes hardly compress, so archive
// sizes stay predictable. The size should be a multiple of four, because the buffer starts
// uninitialized and is filled in whole 32-bit words.
QByteArray noise(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    // The count is in words, not bytes: 300 << 10 is 307200 bytes, or 76800 words.
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// Sorting makes the comparison independent of the order in which an engine lists its entries.
QStringList sortedPaths(const ArchiveScan &scan)
{
    QStringList paths;
    for (const ArchiveEntry &entry : scan.entries)
        paths << entry.path;
    paths.sort();
    return paths;
}

} // namespace

class CreateManyTest : public QObject {
    Q_OBJECT

private:
    // Shared by all tests and removed with the object, so each test and row picks file names of
    // its own.
    QTemporaryDir m_folder;
    std::unique_ptr<ArchiveCore> m_core;
    QStringList m_sources; // a file and a folder from one place, a file from another

private slots:
    // The sources have two different parents, so no single base folder could give the expected
    // top-level names.
    void initTestCase()
    {
        const QString one = m_folder.filePath(QStringLiteral("one"));
        writeFile(one + QStringLiteral("/notes.txt"), "notes");
        // The 300 KiB of noise is what later forces several 100 KiB volumes; text of that length
        // could shrink into one.
        writeFile(one + QStringLiteral("/photos/p.jpg"), noise(300 << 10));
        writeFile(m_folder.filePath(QStringLiteral("two/report.pdf")), "report");
        m_sources = QStringList{one + QStringLiteral("/notes.txt"), one + QStringLiteral("/photos"),
                                m_folder.filePath(QStringLiteral("two/report.pdf"))};
    }

    // Qt Test runs this before each data row too, so no row inherits a core that an earlier one
    // used.
    void init() { m_core = std::make_unique<ArchiveCore>(QCoreApplication::applicationDirPath()); }

    void severalSourcesBecomeTopLevelItems_data()
    {
        QTest::addColumn<QString>("format");
        // The string serves as row name, file extension and format argument at once.
        for (const char *format : {"zip", "7z", "tar", "tar.gz", "tar.xz", "tar.zst"})
            QTest::newRow(format) << QString::fromLatin1(format);
    }

    void severalSourcesBecomeTopLevelItems()
    {
        QFETCH(QString, format);
        const QString output = m_folder.filePath(QStringLiteral("many.") + format);
        // The last argument is the volume size; an empty one asks for a single file.
        const auto made = settle(m_core->createFromMany(m_sources, output, format, {}, std::nullopt,
                                                        QStringLiteral("fastest"), std::nullopt));
        // value_or keeps the message valid when there is no failure text.
        QVERIFY2(made.completed(), qPrintable(made.failure.value_or(QString())));
        const auto scan = settle(m_core->inspect(output, QStringLiteral("auto")));
        QVERIFY(scan.completed());
        // The chosen folder gets an entry of its own beside its file. The extra parentheses keep
        // the commas in the braces from splitting the macro's arguments.
        QCOMPARE(sortedPaths(*scan.value), (QStringList{"notes.txt", "photos", "photos/p.jpg", "report.pdf"}));
    }

    void splitArchivesOpenFromAnyVolume_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("zip") << "zip";
        QTest::newRow("7z") << "7z";
    }

    void splitArchivesOpenFromAnyVolume()
    {
        QFETCH(QString, format);
        const QString output = m_folder.filePath(QStringLiteral("split.") + format);
        const auto made = settle(m_core->createFromMany(m_sources, output, format, {}, std::nullopt,
                                                        QStringLiteral("fastest"), qint64(100) << 10));
        QVERIFY2(made.completed(), qPrintable(made.failure.value_or(QString())));
        // The pattern needs something after the second dot, so it finds split.zip.001 but not
        // split.zip. QDir sorts by name by default, which makes last() the highest volume.
        const QStringList volumes = QDir(m_folder.path()).entryList({"split." + format + ".*"}, QDir::Files);
        // 307200 bytes of noise at 102400 per volume fill at least three.
        QVERIFY2(volumes.size() >= 3, qPrintable(volumes.join(u' ')));
        // Only the numbered volumes may exist, never a file under the plain output name.
        QVERIFY(!QFile::exists(output));
        for (const QString &volume : volumes) {
            // This is an upper limit, as the last volume may be shorter.
            QVERIFY(QFileInfo(m_folder.filePath(volume)).size() <= (qint64(100) << 10));
            const auto scan = settle(m_core->inspect(m_folder.filePath(volume), QStringLiteral("auto")));
            QVERIFY2(scan.completed(), qPrintable(volume + ": " + scan.failure.value_or(QString())));
            QCOMPARE(sortedPaths(*scan.value), (QStringList{"notes.txt", "photos", "photos/p.jpg", "report.pdf"}));
        }
        // Listing shows only the entries, so the archive is also tested, starting from the volume
        // farthest from the first.
        const auto tested = settle(m_core->test(m_folder.filePath(volumes.last()), std::nullopt));
        QVERIFY2(tested.completed(), qPrintable(tested.failure.value_or(QString())));
    }

    void refusedRequestsWriteNothing_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<std::optional<qint64>>("volumeBytes");
        QTest::addColumn<Kind>("kind");
        // It shares its file name with the first source but lies in another folder, so both would
        // become the top-level item notes.txt.
        const QString other = m_folder.filePath(QStringLiteral("three/notes.txt"));
        writeFile(other, "other notes");
        QTest::newRow("two sources of one name")
            << "zip" << QStringList{m_sources.at(0), other} << std::optional<qint64>() << Kind::exists;
        QTest::newRow("volumes of a tar")
            << "tar" << m_sources << std::optional<qint64>(qint64(1) << 20) << Kind::unsupported;
        QTest::newRow("volumes of a tar.gz")
            << "tar.gz" << m_sources << std::optional<qint64>(qint64(1) << 20) << Kind::unsupported;
        // 7z does split at 102400 bytes in the test above, so here it is the size of 1000 bytes
        // that is refused.
        QTest::newRow("volumes too small") << "7z" << m_sources << std::optional<qint64>(1000) << Kind::unsupported;
        QTest::newRow("a missing source") << "7z" << QStringList{m_sources.at(0), m_folder.filePath("gone")}
                                          << std::optional<qint64>() << Kind::absent;
    }

    void refusedRequestsWriteNothing()
    {
        QFETCH(QString, format);
        QFETCH(QStringList, sources);
        QFETCH(std::optional<qint64>, volumeBytes);
        QFETCH(Kind, kind);
        // The test never creates this folder. Listing a missing folder gives an empty list, so the
        // check below passes whether the folder was never made or was left empty.
        const QString folder = m_folder.filePath(QStringLiteral("refused-%1").arg(QTest::currentDataTag()));
        const QString output = folder + QStringLiteral("/out.") + format;
        const auto made = settle(
            m_core->createFromMany(sources, output, format, {}, std::nullopt, "fastest", volumeBytes));
        QCOMPARE(made.failureKind, kind);
        // Hidden entries count as well, so a leftover temporary file with a leading dot would fail
        // the test.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    void aFirstVolumeInTheWayIsNeverWrittenOver()
    {
        // Only the first volume's name is taken; taken.7z itself is free, so a check of the plain
        // output path would not notice the clash.
        const QString output = m_folder.filePath(QStringLiteral("taken.7z"));
        writeFile(output + QStringLiteral(".001"), "mine");
        const auto made = settle(
            m_core->createFromMany(m_sources, output, "7z", {}, std::nullopt, "fastest", qint64(100) << 10));
        QCOMPARE(made.failureKind, Kind::exists);
        QCOMPARE(testsupport::readAll(output + QStringLiteral(".001")), QByteArray("mine"));
    }

    void volumeSizesAreRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("bytes");
        constexpr qint64 MiB = qint64(1) << 20;
        QTest::newRow("cd preset") << "700m" << std::optional<qint64>(700 * MiB);
        // Four times 1024 would be 4096 MiB; the expected value is 4 MiB less, because FAT32
        // cannot hold a file of a full 4 GiB.
        QTest::newRow("fat32 preset stays below 4 GiB") << "4G" << std::optional<qint64>(4092 * MiB);
        QTest::newRow("megabytes with b") << "250MB" << std::optional<qint64>(250 * MiB);
        QTest::newRow("kibibytes") << "64k" << std::optional<qint64>(64 << 10);
        QTest::newRow("bytes") << "1500000" << std::optional<qint64>(1500000);
        // From here on the expected value is empty: text that gives no usable size yields no
        // number rather than zero or a rounded one.
        QTest::newRow("zero") << "0m" << std::optional<qint64>();
        QTest::newRow("negative") << "-5m" << std::optional<qint64>();
        QTest::newRow("decimal") << "1.5g" << std::optional<qint64>();
        QTest::newRow("unknown unit") << "5t" << std::optional<qint64>();
        // The digits fit a qint64, but multiplied by 2^30 they come to about 1.07e23, far above
        // its limit of about 9.2e18.
        QTest::newRow("overflow") << "99999999999999g" << std::optional<qint64>();
        QTest::newRow("empty") << "" << std::optional<qint64>();
    }

    void volumeSizesAreRead()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, bytes);
        QCOMPARE(volume_sizes::parse(text), bytes);
    }
};

TESSALUNE_TEST_MAIN(CreateManyTest)
#include "test_create_many.moc"
