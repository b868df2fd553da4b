// Extraction through the staging folder: the three routes (ar members copied directly, the
// system's tar for repaired ZIP names, 7-Zip otherwise), conflict policies, the output-folder
// rule, selections, passwords, progress and cancelling. Every case also checks that no staging
// or tar folder is left behind.

#include "engine/archive_core.h"
#include "engine/placement/placement.h"
#include "engine/support/test_hooks.h"
#include "tests/support/archive_builder.h"
#include "tests/support/chosen_paths.h"
#include "tests/support/engines.h"
#include "tests/support/refusing_folders.h"
#include "tests/support/test_files.h"
#include "tests/support/task_outcome.h"
#include "tests/support/test_environment.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <optional>

#include <sys/stat.h>

using namespace tessalune;

using namespace testsupport;
using test_hooks::NoReplaceSupport;

Q_DECLARE_METATYPE(ConflictPolicy)
Q_DECLARE_METATYPE(NoReplaceSupport)
Q_DECLARE_METATYPE(QList<testsupport::ArchiveMember>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const QString kStaging = QStringLiteral(".tessalune-archive-");
const QString kTarFolder = QStringLiteral("tessalune-tar-");
constexpr qint64 kTime = 1700000000;

// Legacy GB18030 bytes: 中文资料/ and two files in it.
const QByteArray kGbFolder = QByteArray::fromHex("d6d0cec4d7cac1cf2f");
const QByteArray kGbFileA = QByteArray::fromHex("d6d0cec4d7cac1cf2fcec4bcfe2e747874");
const QByteArray kGbFileB = QByteArray::fromHex("d6d0cec4d7cac1cf2fbde2d1b92e747874");

// The file system's number for the thing at `path` itself (a link is not followed); 0: none.
quint64 inodeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? quint64(info.st_ino) : 0;
}

void setModified(const QString &path, qint64 seconds)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::fromSecsSinceEpoch(seconds), QFileDevice::FileModificationTime));
}

} // namespace

class ExtractionTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;
    ArchiveCore m_core;
    int m_counter = 0;

    // A fresh folder for one case.
    QString freshFolder()
    {
        const QString path = m_root.filePath(QStringLiteral("case%1").arg(++m_counter));
        QDir().mkpath(path);
        return path;
    }

    std::optional<ArchiveScan> scanOf(const QString &archive, const QString &encoding = QStringLiteral("auto"),
                                      std::optional<QString> password = std::nullopt)
    {
        TaskOutcome<ArchiveScan> outcome = settle(m_core.inspect(archive, encoding, password));
        if (!outcome.completed())
            qWarning() << "inspect failed:" << outcome.failure.value_or(outcome.error.value_or(QString()));
        return outcome.value;
    }

    TaskOutcome<QStringList> extract(const QString &archive, const QString &destination, const ArchiveScan &scan,
                                     ConflictPolicy policy = ConflictPolicy::keepBoth, ChosenPaths selection = {},
                                     std::optional<QString> password = std::nullopt, QList<double> *progress = nullptr,
                                     ProgressCallback onProgress = {})
    {
        ProgressCallback callback = onProgress;
        if (!callback)
            callback = [progress](double value) {
                if (progress)
                    progress->append(value);
            };
        return settle(m_core.extract({.archivePath = archive,
                                      .destinationRoot = destination,
                                      .scan = scan,
                                      .selection = selection.paths,
                                      .policy = policy,
                                      .password = password,
                                      .onProgress = callback}));
    }

    // Builds a 7z archive of `inputs` (relative to `folder`) with 7-Zip; folders get entries.
    QString make7z(const QString &archive, const QString &folder, const QStringList &inputs,
                   const QString &password = {})
    {
        QStringList arguments{QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-bd")};
        if (!password.isEmpty())
            arguments << QStringLiteral("-p") + password;
        arguments << QStringLiteral("--") << archive << inputs;
        if (runProgram(sevenZipProgram(), arguments, folder) != 0)
            qWarning() << "7zz a failed for" << archive;
        return archive;
    }

    void verifyNoLeftovers(const QString &destination)
    {
        QCOMPARE(leftovers(destination, kStaging), QStringList());
        QCOMPARE(leftovers(QDir::tempPath(), kTarFolder), QStringList());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QVERIFY2(QFileInfo(sevenZipProgram()).exists(), "7zz must sit beside the test executable");
    }

    // Route A: members come straight out of the ar file, with progress after each one. The
    // three top-level names ask for the stem folder; the stem of lib.ar is the archive's own
    // name, which the archive itself takes in its own folder, so the folder is "lib.ar (2)".
    void arMembersAreCopiedDirectlyIntoTheStemFolder()
    {
        const QString folder = freshFolder();
        const QByteArray big(300001, 'q');
        const QString archive = buildAr(
            folder + QStringLiteral("/lib.ar"),
            {file("a.txt", "hello"), file("odd.bin", "xyz"), file("a_rather_long_member_name.o", big)});
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);
        QVERIFY(scan->entries.first().hasMemberOffset());

        QList<double> progress;
        const TaskOutcome<QStringList> outcome = extract(archive, folder, *scan, ConflictPolicy::keepBoth, std::nullopt,
                                                         std::nullopt, &progress);
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        const QString output = folder + QStringLiteral("/lib");
        // Written depth first, names in byte order.
        QCOMPARE(*outcome.value, QStringList({output + QStringLiteral("/a.txt"),
                                              output + QStringLiteral("/a_rather_long_member_name.o"),
                                              output + QStringLiteral("/odd.bin")}));
        QCOMPARE(readAll(output + QStringLiteral("/a.txt")), QByteArray("hello"));
        QCOMPARE(readAll(output + QStringLiteral("/odd.bin")), QByteArray("xyz"));
        QCOMPARE(readAll(output + QStringLiteral("/a_rather_long_member_name.o")), big);
        QCOMPARE(progress, QList<double>({1.0 / 3, 2.0 / 3, 1.0}));
        verifyNoLeftovers(folder);
    }

    void arSelectionCopiesOneMemberAndCancelStopsBetweenMembers()
    {
        const QString folder = freshFolder();
        const QString archive = buildAr(folder + QStringLiteral("/lib.ar"),
                                        {file("a.txt", "1"), file("b.txt", "22"), file("c.txt", "3")});
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);

        const QString selectDestination = folder + QStringLiteral("/one");
        const TaskOutcome<QStringList> one = extract(archive, selectDestination, *scan, ConflictPolicy::keepBoth,
                                                     QStringLiteral("b.txt"));
        QVERIFY(one.completed());
        QCOMPARE(*one.value, QStringList{selectDestination + QStringLiteral("/b.txt")});
        QCOMPARE(treeOf(selectDestination), QStringList{QStringLiteral("b.txt")});

        const QString cancelDestination = folder + QStringLiteral("/cancelled");
        QList<double> seen;
        const TaskOutcome<QStringList> cancelled = extract(archive, cancelDestination, *scan, ConflictPolicy::keepBoth,
                                                           std::nullopt, std::nullopt, nullptr, [&](double value) {
                                                               seen.append(value);
                                                               m_core.cancel();
                                                           });
        QCOMPARE(cancelled.failure, std::optional<QString>(QStringLiteral("Archive operation cancelled.")));
        QCOMPARE(seen.size(), 1);
        // The member copied before the cancel was in the staging folder only.
        QCOMPARE(treeOf(cancelDestination), QStringList());
    }

    // A member of gigabytes is copied a block at a time: a cancel lands within 200 ms wherever
    // the copy is, and the half-copied member goes with the staging folder. The archive holds
    // the member as a hole, so the case costs only what is copied before the cancel.
    void cancelLandsQuicklyDuringALargeArMemberCopy()
    {
        const QString folder = freshFolder();
        ArchiveMember huge = file("huge.bin", "start");
        huge.zeros = qint64(8) << 30;
        const QString archive = buildAr(folder + QStringLiteral("/huge.ar"), {file("small.txt", "s"), huge});
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);

        const QString destination = folder + QStringLiteral("/out");
        QElapsedTimer sinceCancel;
        QTimer poll;
        poll.setInterval(2);
        connect(&poll, &QTimer::timeout, this, [&] {
            const QStringList staged = leftovers(destination, kStaging);
            if (sinceCancel.isValid() || staged.isEmpty())
                return;
            // Well inside the member's copy: its staged file has grown past a few blocks.
            if (QFileInfo(destination + QLatin1Char('/') + staged.first() + QStringLiteral("/huge.bin")).size()
                < (qint64(16) << 20))
                return;
            sinceCancel.start();
            m_core.cancel();
        });
        poll.start();
        const TaskOutcome<QStringList> outcome = extract(archive, destination, *scan);
        const qint64 latency = sinceCancel.elapsed();
        poll.stop();
        QVERIFY(sinceCancel.isValid());
        QCOMPARE(outcome.failureKind, std::optional(ArchiveFailure::Kind::cancelled));
        qInfo("the cancel landed %lld ms after it was pressed", latency);
        QVERIFY2(latency <= 200, qPrintable(QStringLiteral("the cancel took %1 ms").arg(latency)));
        QCOMPARE(treeOf(destination), QStringList());
        verifyNoLeftovers(destination);
    }

    // Route B: names stored as GB18030 bytes without the UTF-8 flag are repaired by the listing;
    // the system's tar then writes the files under those repaired names.
    void repairedZipNamesAreWrittenByTheSystemTar()
    {
        const QString folder = freshFolder();
        const QString archive = buildArchive(QStringLiteral("zip"), folder + QStringLiteral("/legacy.zip"),
                                             {folder_(kGbFolder), file(kGbFileA, "a"), file(kGbFileB, "b")}, false);
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);
        QCOMPARE(scan->encoding, QStringLiteral("gb18030"));

        const QString whole = folder + QStringLiteral("/whole");
        QList<double> progress;
        const TaskOutcome<QStringList> outcome = extract(archive, whole, *scan, ConflictPolicy::keepBoth, std::nullopt,
                                                         std::nullopt, &progress);
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        QCOMPARE(*outcome.value, QStringList({whole + QStringLiteral("/中文资料/文件.txt"),
                                              whole + QStringLiteral("/中文资料/解压.txt")}));
        QCOMPARE(readAll(whole + QStringLiteral("/中文资料/解压.txt")), QByteArray("b"));
        QVERIFY(progress.isEmpty());

        // One file by its repaired name, handed to tar after its end-of-options marker.
        const QString single = folder + QStringLiteral("/single");
        const TaskOutcome<QStringList> one = extract(archive, single, *scan, ConflictPolicy::keepBoth,
                                                     QStringLiteral("中文资料/文件.txt"));
        QVERIFY(one.completed());
        QCOMPARE(*one.value, QStringList{single + QStringLiteral("/中文资料/文件.txt")});

        // The system's tar cannot decrypt: refused before any engine runs.
        const QString locked = folder + QStringLiteral("/locked");
        const TaskOutcome<QStringList> refused = extract(archive, locked, *scan, ConflictPolicy::keepBoth, std::nullopt,
                                                         QStringLiteral("pw"));
        QCOMPARE(refused.failure,
                 std::optional<QString>(QStringLiteral("Legacy filename repair with encrypted ZIP is not supported.")));
        QCOMPARE(treeOf(locked), QStringList());
        verifyNoLeftovers(whole);
        verifyNoLeftovers(single);
    }

    // Route C, also through an unpacked tar stream, with the engine's progress passed on.
    void sevenZipExtractsWithProgress_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("7z") << QStringLiteral("7z");
        QTest::newRow("tar.gz stream") << QStringLiteral("tar.gz");
    }
    void sevenZipExtractsWithProgress()
    {
        QFETCH(QString, kind);
        const QString folder = freshFolder();
        writeFile(folder + QStringLiteral("/src/top/a.txt"), "alpha");
        writeFile(folder + QStringLiteral("/src/top/sub/b.txt"), "beta");
        QString archive;
        if (kind == QLatin1String("7z")) {
            archive = make7z(folder + QStringLiteral("/pack.7z"), folder + QStringLiteral("/src"),
                             {QStringLiteral("top")});
        } else {
            const QString tar = buildArchive(
                QStringLiteral("tar"), folder + QStringLiteral("/pack.tar"),
                {folder_("top"), file("top/a.txt", "alpha"), folder_("top/sub"), file("top/sub/b.txt", "beta")});
            QCOMPARE(runProgram(QStringLiteral("gzip"), {QStringLiteral("-k"), tar}), 0);
            archive = tar + QStringLiteral(".gz");
        }
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);

        const QString destination = folder + QStringLiteral("/out");
        QList<double> progress;
        const TaskOutcome<QStringList> outcome = extract(archive, destination, *scan, ConflictPolicy::keepBoth,
                                                         std::nullopt, std::nullopt, &progress);
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        QStringList written = *outcome.value;
        written.sort();
        QCOMPARE(written, QStringList({destination + QStringLiteral("/top/a.txt"),
                                       destination + QStringLiteral("/top/sub/b.txt")}));
        QCOMPARE(readAll(destination + QStringLiteral("/top/sub/b.txt")), QByteArray("beta"));
        QVERIFY(!progress.isEmpty());
        for (double value : progress)
            QVERIFY(value >= 0.0 && value <= 1.0);
        verifyNoLeftovers(destination);
    }

    // The policy decides what happens to an existing a.txt. The staged a.txt carries kTime.
    void policiesDecideAboutExistingFiles_data()
    {
        QTest::addColumn<ConflictPolicy>("policy");
        QTest::addColumn<qint64>("existingTime");
        QTest::addColumn<QByteArray>("expectedContent");
        QTest::addColumn<QString>("expectedWritten"); // empty: nothing written

        QTest::newRow("skip") << ConflictPolicy::skip << kTime - 100 << QByteArray("old") << QString();
        QTest::newRow("replace") << ConflictPolicy::replace << kTime + 100 << QByteArray("new")
                                 << QStringLiteral("a.txt");
        QTest::newRow("keepBoth") << ConflictPolicy::keepBoth << kTime << QByteArray("old")
                                  << QStringLiteral("a (2).txt");
        QTest::newRow("newer, existing older")
            << ConflictPolicy::newer << kTime - 1 << QByteArray("new") << QStringLiteral("a.txt");
        QTest::newRow("newer, equal times") << ConflictPolicy::newer << kTime << QByteArray("old") << QString();
        QTest::newRow("newer, existing newer") << ConflictPolicy::newer << kTime + 1 << QByteArray("old") << QString();
    }
    void policiesDecideAboutExistingFiles()
    {
        QFETCH(ConflictPolicy, policy);
        QFETCH(qint64, existingTime);
        QFETCH(QByteArray, expectedContent);
        QFETCH(QString, expectedWritten);

        const QString folder = freshFolder();
        const QString archive = buildArchive(QStringLiteral("tar"), folder + QStringLiteral("/one.tar"),
                                             {file("a.txt", "new", kTime)});
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);
        const QString destination = folder + QStringLiteral("/out");
        writeFile(destination + QStringLiteral("/a.txt"), "old");
        setModified(destination + QStringLiteral("/a.txt"), existingTime);

        const TaskOutcome<QStringList> outcome = extract(archive, destination, *scan, policy);
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        const QStringList expected = expectedWritten.isEmpty()
                                         ? QStringList()
                                         : QStringList{destination + QLatin1Char('/') + expectedWritten};
        QCOMPARE(*outcome.value, expected);
        QCOMPARE(readAll(destination + QStringLiteral("/a.txt")), expectedContent);
        if (!expectedWritten.isEmpty()) {
            QCOMPARE(readAll(destination + QLatin1Char('/') + expectedWritten), QByteArray("new"));
            // The time the engine set survives the move into place.
            QCOMPARE(QFileInfo(destination + QLatin1Char('/') + expectedWritten).lastModified().toSecsSinceEpoch(),
                     kTime);
        }
        verifyNoLeftovers(destination);
    }

    void keepBothCountsUpToAFreeName()
    {
        const QString folder = freshFolder();
        const QString archive = buildArchive(QStringLiteral("tar"), folder + QStringLiteral("/one.tar"),
                                             {file("a.txt", "third")});
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);
        const QString destination = folder + QStringLiteral("/out");
        writeFile(destination + QStringLiteral("/a.txt"), "1");
        writeFile(destination + QStringLiteral("/a (2).txt"), "2");
        const TaskOutcome<QStringList> outcome = extract(archive, destination, *scan, ConflictPolicy::keepBoth);
        QVERIFY(outcome.completed());
        QCOMPARE(*outcome.value, QStringList{destination + QStringLiteral("/a (3).txt")});
        QCOMPARE(readAll(destination + QStringLiteral("/a (3).txt")), QByteArray("third"));
    }

    // Under "ask" each clash waits for an answer. The archive holds a, b, c and d; the
    // destination already has a, b and c. An answer "+" applies to the rest, unasked. `answers`
    // run in order; `asked` is the entries asked about, `expected` what each name holds after.
    void askAnswersDecideEachClash_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("expected"); // "name=content"

        const QStringList all{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")};
        QTest::newRow("one answer each")
            << QStringList{QStringLiteral("replace"), QStringLiteral("skip"), QStringLiteral("keepBoth")} << all
            << QStringList{QStringLiteral("a.txt=fresh a"), QStringLiteral("b.txt=old"), QStringLiteral("c.txt=old"),
                           QStringLiteral("c (2).txt=fresh c"), QStringLiteral("d.txt=fresh d")};
        QTest::newRow("replace for the rest")
            << QStringList{QStringLiteral("replace+")} << QStringList{QStringLiteral("a.txt")}
            << QStringList{QStringLiteral("a.txt=fresh a"), QStringLiteral("b.txt=fresh b"),
                           QStringLiteral("c.txt=fresh c"), QStringLiteral("d.txt=fresh d")};
        QTest::newRow("keep both, then skip the rest")
            << QStringList{QStringLiteral("keepBoth"), QStringLiteral("skip+")}
            << QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}
            << QStringList{QStringLiteral("a.txt=old"), QStringLiteral("a (2).txt=fresh a"),
                           QStringLiteral("b.txt=old"), QStringLiteral("c.txt=old"), QStringLiteral("d.txt=fresh d")};
        QTest::newRow("keep both for the rest")
            << QStringList{QStringLiteral("keepBoth+")} << QStringList{QStringLiteral("a.txt")}
            << QStringList{QStringLiteral("a.txt=old"),    QStringLiteral("a (2).txt=fresh a"),
                           QStringLiteral("b.txt=old"),    QStringLiteral("b (2).txt=fresh b"),
                           QStringLiteral("c.txt=old"),    QStringLiteral("c (2).txt=fresh c"),
                           QStringLiteral("d.txt=fresh d")};
    }
    void askAnswersDecideEachClash()
    {
        QFETCH(QStringList, answers);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, expected);

        const QString folder = freshFolder();
        const QString archive = buildArchive(QStringLiteral("tar"), folder + QStringLiteral("/four.tar"),
                                             {file("a.txt", "fresh a", kTime), file("b.txt", "fresh b", kTime),
                                              file("c.txt", "fresh c", kTime), file("d.txt", "fresh d", kTime)});
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);
        // The output folder named after the archive, made beforehand, so that its files clash.
        const QString destination = folder + QStringLiteral("/out");
        const QString output = destination + QStringLiteral("/four");
        for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")}) {
            writeFile(output + QLatin1Char('/') + name, "old");
            setModified(output + QLatin1Char('/') + name, kTime - 3600);
        }

        QList<ConflictQuestion> questions;
        ExtractionRequest request{.archivePath = archive, .destinationRoot = destination, .scan = *scan};
        request.policy = ConflictPolicy::ask;
        request.askConflict = [&questions, &answers](ConflictQuestion question) -> QCoro::Task<ConflictAnswer> {
            questions.append(question);
            const QString answer = answers.isEmpty() ? QStringLiteral("cancel") : answers.takeFirst();
            ConflictAnswer result{.applyToRest = answer.endsWith(QLatin1Char('+'))};
            const QString choice = answer.chopped(result.applyToRest ? 1 : 0);
            result.choice = choice == QLatin1String("replace")    ? ConflictChoice::replace
                            : choice == QLatin1String("skip")     ? ConflictChoice::skip
                            : choice == QLatin1String("keepBoth") ? ConflictChoice::keepBoth
                                                                  : ConflictChoice::cancel;
            co_return result;
        };
        const TaskOutcome<QStringList> outcome = settle(m_core.extract(request));
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        QVERIFY(answers.isEmpty());

        QStringList askedPaths;
        for (const ConflictQuestion &question : questions)
            askedPaths.append(question.entryPath);
        QCOMPARE(askedPaths, asked);
        // The question shows both files as they are.
        const ConflictQuestion &first = questions.first();
        QCOMPARE(first.existingPath, output + QStringLiteral("/a.txt"));
        QCOMPARE(first.existingSize, qint64(3));
        QCOMPARE(first.incomingSize, qint64(7));
        QCOMPARE(first.existingModified->toSecsSinceEpoch(), kTime - 3600);
        QCOMPARE(first.incomingModified->toSecsSinceEpoch(), kTime);

        QStringList found;
        for (const QString &name : QDir(output).entryList(QDir::Files, QDir::Name))
            found.append(name + QLatin1Char('=') + QString::fromUtf8(readAll(output + QLatin1Char('/') + name)));
        QStringList sortedExpected = expected;
        sortedExpected.sort();
        QCOMPARE(found, sortedExpected);
        verifyNoLeftovers(destination);
    }

    // A cancel while the question is open, by its own cancel answer or by the cancel button
    // behind it: what was placed before stays whole, the file asked about and the rest are
    // not placed, and the staging folder goes.
    void cancelDuringTheQuestionPlacesNothingMore_data()
    {
        QTest::addColumn<bool>("byCancelButton");
        QTest::newRow("cancel answer") << false;
        QTest::newRow("cancel button, then an answer") << true;
    }
    void cancelDuringTheQuestionPlacesNothingMore()
    {
        QFETCH(bool, byCancelButton);
        const QString folder = freshFolder();
        const QString archive = buildArchive(
            QStringLiteral("tar"), folder + QStringLiteral("/three.tar"),
            {file("a.txt", "fresh a"), file("b.txt", "fresh b"), file("c.txt", "fresh c")});
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);
        const QString destination = folder + QStringLiteral("/out");
        const QString output = destination + QStringLiteral("/three");
        writeFile(output + QStringLiteral("/b.txt"), "old");

        int asked = 0;
        ExtractionRequest request{.archivePath = archive, .destinationRoot = destination, .scan = *scan};
        request.policy = ConflictPolicy::ask;
        request.askConflict = [&](ConflictQuestion) -> QCoro::Task<ConflictAnswer> {
            ++asked;
            if (!byCancelButton)
                co_return ConflictAnswer{.choice = ConflictChoice::cancel};
            m_core.cancel();
            co_return ConflictAnswer{.choice = ConflictChoice::replace, .applyToRest = true};
        };
        const TaskOutcome<QStringList> outcome = settle(m_core.extract(request));
        QCOMPARE(asked, 1);
        QCOMPARE(outcome.failure, std::optional<QString>(QStringLiteral("Archive operation cancelled.")));
        QCOMPARE(treeOf(output), QStringList({QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
        QCOMPARE(readAll(output + QStringLiteral("/a.txt")), QByteArray("fresh a"));
        QCOMPARE(readAll(output + QStringLiteral("/b.txt")), QByteArray("old"));
        verifyNoLeftovers(destination);
    }

    // A file that appears at the target after the policy looked and before the staged file
    // is moved is never replaced: the policy looks again and decides about it. Where the file
    // system has no no-replace rename the move falls back on a hard link, and where hard
    // links are missing too, on an exclusive create; both keep the same promise, and both
    // bring the data, the time and the name over as the rename would.
    void aFileThatAppearsBeforePlacementIsNeverReplaced_data()
    {
        QTest::addColumn<NoReplaceSupport>("support");
        QTest::addColumn<ConflictPolicy>("policy");
        QTest::addColumn<bool>("intrude");
        QTest::addColumn<QString>("expectedWritten"); // empty: nothing written

        const QList<std::pair<const char *, NoReplaceSupport>> supports{
            {"no-replace rename", NoReplaceSupport::full},
            {"hard link", NoReplaceSupport::noRename},
            {"exclusive copy", NoReplaceSupport::noHardLinks}};
        for (const auto &[label, support] : supports) {
            QTest::addRow("%s, skip", label) << support << ConflictPolicy::skip << true << QString();
            QTest::addRow("%s, keepBoth", label)
                << support << ConflictPolicy::keepBoth << true << QStringLiteral("a (2).txt");
            QTest::addRow("%s, newer", label) << support << ConflictPolicy::newer << true << QString();
            QTest::addRow("%s, nothing appears", label)
                << support << ConflictPolicy::keepBoth << false << QStringLiteral("a.txt");
        }
    }
    void aFileThatAppearsBeforePlacementIsNeverReplaced()
    {
        QFETCH(NoReplaceSupport, support);
        QFETCH(ConflictPolicy, policy);
        QFETCH(bool, intrude);
        QFETCH(QString, expectedWritten);

        const QString folder = freshFolder();
        const QString archive = buildArchive(QStringLiteral("tar"), folder + QStringLiteral("/one.tar"),
                                             {file("a.txt", "new", kTime)});
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);
        const QString destination = folder + QStringLiteral("/out");

        bool intruded = false;
        test_hooks::noReplaceSupport = support;
        test_hooks::beforeFileIsPlaced = [&](const std::filesystem::path &target) {
            if (intrude && !intruded && target.filename() == "a.txt") {
                intruded = true;
                writeFile(destination + QStringLiteral("/a.txt"), "intruder");
            }
        };
        const auto restore = qScopeGuard([] {
            test_hooks::noReplaceSupport = NoReplaceSupport::full;
            test_hooks::beforeFileIsPlaced = nullptr;
        });

        const TaskOutcome<QStringList> outcome = extract(archive, destination, *scan, policy);
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        QCOMPARE(intruded, intrude);
        const QStringList expected = expectedWritten.isEmpty()
                                         ? QStringList()
                                         : QStringList{destination + QLatin1Char('/') + expectedWritten};
        QCOMPARE(*outcome.value, expected);
        if (intrude)
            QCOMPARE(readAll(destination + QStringLiteral("/a.txt")), QByteArray("intruder"));
        if (!expectedWritten.isEmpty()) {
            const QString written = destination + QLatin1Char('/') + expectedWritten;
            QCOMPARE(readAll(written), QByteArray("new"));
            QCOMPARE(QFileInfo(written).lastModified().toSecsSinceEpoch(), kTime);
            QCOMPARE(std::filesystem::hard_link_count(written.toStdString()), std::uintmax_t(1));
        }
        // Only the files named above: no part file, no second name.
        QCOMPARE(treeOf(destination).size(), 1 + int(intrude && !expectedWritten.isEmpty()));
        verifyNoLeftovers(destination);
    }

    void availableNameSplitsAtTheLastDot_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("extension") << QStringLiteral("report.pdf") << QStringLiteral("report (2).pdf");
        QTest::newRow("two dots") << QStringLiteral("data.tar.gz") << QStringLiteral("data.tar (2).gz");
        QTest::newRow("leading dot") << QStringLiteral(".profile") << QStringLiteral(".profile (2)");
        QTest::newRow("no dot") << QStringLiteral("README") << QStringLiteral("README (2)");
    }
    void availableNameSplitsAtTheLastDot()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const QString folder = freshFolder();
        writeFile(folder + QLatin1Char('/') + name, "x");
        const std::filesystem::path target = placement::toFsPath(folder + QLatin1Char('/') + name);
        QCOMPARE(placement::fromFsPath(placement::availableNameOnDisk(target)), folder + QLatin1Char('/') + expected);
    }

    void availableNameGivesUpAfter9999()
    {
        const QString folder = freshFolder();
        writeFile(folder + QStringLiteral("/n"), "x");
        for (int n = 2; n <= 9999; ++n)
            QVERIFY(QFile(folder + QStringLiteral("/n (%1)").arg(n)).open(QIODevice::WriteOnly));
        try {
            placement::availableNameOnDisk(placement::toFsPath(folder + QStringLiteral("/n")));
            QFAIL("a free name was found");
        } catch (const ArchiveFailure &failure) {
            QCOMPARE(failure.message(), QStringLiteral("No available output filename."));
        }
    }

    // Several top-level names go into the stem folder; one top folder, one file, or any
    // selection go straight into the destination.
    void outputFolderFollowsTheTopLevelNames_data()
    {
        QTest::addColumn<QString>("archiveName");
        QTest::addColumn<QList<ArchiveMember>>("members");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QStringList>("expected"); // relative to the destination

        const QList<ArchiveMember> two{file("a.txt"), file("b.txt")};
        QTest::newRow("one top folder") << QStringLiteral("pack.zip")
                                        << QList<ArchiveMember>{folder_("top/"), file("top/a.txt")} << QString()
                                        << QStringList{QStringLiteral("top/a.txt")};
        QTest::newRow("one file") << QStringLiteral("pack.zip") << QList<ArchiveMember>{file("only.txt")} << QString()
                                  << QStringList{QStringLiteral("only.txt")};
        QTest::newRow("two names") << QStringLiteral("pack.zip") << two << QString()
                                   << QStringList{QStringLiteral("pack/a.txt"), QStringLiteral("pack/b.txt")};
        QTest::newRow("selection never makes the stem folder")
            << QStringLiteral("pack.zip") << two << QStringLiteral("b.txt") << QStringList{QStringLiteral("b.txt")};
        QTest::newRow("tgz drops its ending")
            << QStringLiteral("data.tgz") << two << QString()
            << QStringList{QStringLiteral("data/a.txt"), QStringLiteral("data/b.txt")};
        // A name without a known ending is its own stem, and that name is the archive itself.
        QTest::newRow("stem taken by the archive")
            << QStringLiteral("pack.bin") << two << QString()
            << QStringList{QStringLiteral("pack.bin (2)/a.txt"), QStringLiteral("pack.bin (2)/b.txt")};
    }
    void outputFolderFollowsTheTopLevelNames()
    {
        QFETCH(QString, archiveName);
        QFETCH(QList<ArchiveMember>, members);
        QFETCH(QString, selection);
        QFETCH(QStringList, expected);

        const QString folder = freshFolder();
        QString archive = folder + QLatin1Char('/') + archiveName;
        if (archiveName.endsWith(QLatin1String(".tgz"))) {
            buildArchive(QStringLiteral("tar"), folder + QStringLiteral("/data.tar"), members);
            QByteArray packed;
            QCOMPARE(runProgram(QStringLiteral("gzip"), {QStringLiteral("-c"), folder + QStringLiteral("/data.tar")},
                                {}, {}, &packed),
                     0);
            QFile::remove(folder + QStringLiteral("/data.tar"));
            writeFile(archive, packed);
        } else {
            buildArchive(QStringLiteral("zip"), archive, members);
        }
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);
        // The destination is the archive's own folder, as the window's default has it.
        const TaskOutcome<QStringList> outcome = extract(archive, folder, *scan, ConflictPolicy::keepBoth,
                                                         selection.isEmpty() ? QStringList() : QStringList{selection});
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        QStringList written;
        for (const QString &path : *outcome.value)
            written.append(QDir(folder).relativeFilePath(path));
        written.sort();
        QCOMPARE(written, expected);
        verifyNoLeftovers(folder);
    }

    // Selections of one or several paths; what lands on disk is exactly what they name.
    void selectionsPickFilesAndFolders_data()
    {
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<QStringList>("expected"); // written, relative to the destination
        QTest::addColumn<QString>("failure");

        const QString missing = QStringLiteral("Selected entry is not in this archive.");
        QTest::newRow("file") << QStringList{"top/other.txt"} << QStringList{"top/other.txt"} << QString();
        QTest::newRow("folder with its own entry")
            << QStringList{"top/docs"} << QStringList{"top/docs/a.txt", "top/docs/b.txt"} << QString();
        QTest::newRow("folder without an entry")
            << QStringList{"plain/in"} << QStringList{"plain/in/a.txt", "plain/in/deep/b.txt"} << QString();
        QTest::newRow("name beginning with a hyphen") << QStringList{"-rf"} << QStringList{"-rf/x.txt"} << QString();
        QTest::newRow("bracket in the name") << QStringList{"br[1].txt"} << QStringList()
                                             << QStringLiteral("This entry name cannot be selected safely.");
        QTest::newRow("not in the archive") << QStringList{"top/nothing"} << QStringList() << missing;
        QTest::newRow("prefix of a name is no folder") << QStringList{"top/oth"} << QStringList() << missing;
        QTest::newRow("two files in different folders") << QStringList{"top/other.txt", "plain/inner.txt"}
                                                        << QStringList{"plain/inner.txt", "top/other.txt"} << QString();
        QTest::newRow("files and folders")
            << QStringList{"top/docs", "plain/in", "-rf/x.txt"}
            << QStringList{"-rf/x.txt", "plain/in/a.txt", "plain/in/deep/b.txt", "top/docs/a.txt", "top/docs/b.txt"}
            << QString();
        QTest::newRow("a file inside a selected folder, and the folder")
            << QStringList{"top/docs/a.txt", "top", "top/docs/a.txt"}
            << QStringList{"top/docs/a.txt", "top/docs/b.txt", "top/other.txt"} << QString();
        QTest::newRow("one missing among present ones")
            << QStringList{"top/other.txt", "top/nothing"} << QStringList() << missing;
        QTest::newRow("one unselectable name among safe ones")
            << QStringList{"top/other.txt", "br[1].txt"} << QStringList()
            << QStringLiteral("This entry name cannot be selected safely.");
    }
    void selectionsPickFilesAndFolders()
    {
        QFETCH(QStringList, selection);
        QFETCH(QStringList, expected);
        QFETCH(QString, failure);

        // The archive has folder entries for top, top/docs and -rf, none for plain/in.
        const QString folder = freshFolder();
        const QString archive = buildArchive(QStringLiteral("zip"), folder + QStringLiteral("/mixed.zip"),
                                             {folder_("top/"), folder_("top/docs/"), file("top/docs/a.txt"),
                                              file("top/docs/b.txt"), file("top/other.txt"), file("plain/in/a.txt"),
                                              file("plain/in/deep/b.txt"), file("plain/inner.txt"), folder_("-rf/"),
                                              file("-rf/x.txt"), file("br[1].txt")});
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);
        const QString destination = folder + QStringLiteral("/out");
        const TaskOutcome<QStringList> outcome = extract(archive, destination, *scan, ConflictPolicy::keepBoth,
                                                         selection);
        if (!failure.isEmpty()) {
            QCOMPARE(outcome.failure, std::optional<QString>(failure));
            QVERIFY(!QFileInfo::exists(destination)); // refused before any folder is made
            return;
        }
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        QStringList written;
        for (const QString &path : *outcome.value)
            written.append(QDir(destination).relativeFilePath(path));
        written.sort();
        QCOMPARE(written, expected);
        // Nothing beyond the selection reached the disk: only the files named and their folders.
        QStringList onDisk;
        QDirIterator files(destination, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        while (files.hasNext())
            onDisk.append(QDir(destination).relativeFilePath(files.next()));
        onDisk.sort();
        QCOMPARE(onDisk, expected);
        verifyNoLeftovers(destination);
    }

    // A selection longer than a command line takes (most of a large folder) is unpacked whole
    // and cut down in the staging folder: exactly the chosen files land, and nothing else.
    void longSelectionIsCutFromTheWholeArchive()
    {
        const QString folder = freshFolder();
        QList<ArchiveMember> members{file("other/x.txt")};
        QStringList chosen;
        QStringList expected;
        for (int i = 0; i < 240; ++i) {
            const QByteArray name = QByteArrayLiteral("reports/a-rather-long-file-name-for-the-list-")
                                    + QByteArray::number(i) + ".txt";
            members.append(file(name, QByteArray::number(i)));
            if (i % 4 != 0) {
                chosen.append(QString::fromLatin1(name));
                expected.append(QString::fromLatin1(name));
            }
        }
        const QString archive = buildArchive(QStringLiteral("zip"), folder + QStringLiteral("/long.zip"), members);
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);
        QVERIFY(chosen.join(QLatin1Char(' ')).size() > 8000); // beyond the patterns a command line gets
        const QString destination = folder + QStringLiteral("/out");
        const TaskOutcome<QStringList> outcome = extract(archive, destination, *scan, ConflictPolicy::keepBoth, chosen);
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        QCOMPARE(outcome.value->size(), expected.size());
        QStringList onDisk;
        QDirIterator files(destination, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        while (files.hasNext())
            onDisk.append(QDir(destination).relativeFilePath(files.next()));
        onDisk.sort();
        expected.sort();
        QCOMPARE(onDisk, expected);
        QCOMPARE(readAll(destination + QStringLiteral("/reports/a-rather-long-file-name-for-the-list-7.txt")),
                 QByteArray("7"));
        verifyNoLeftovers(destination);
    }

    void passwordsReachTheEngine_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<std::optional<QString>>("password");
        QTest::addColumn<QString>("failure"); // empty: success; otherwise a part of the message

        for (const QString &format : {QStringLiteral("7z"), QStringLiteral("zip")}) {
            QTest::addRow("%s right", qPrintable(format))
                << format << std::optional<QString>(QStringLiteral("s3cret")) << QString();
            QTest::addRow("%s wrong", qPrintable(format))
                << format << std::optional<QString>(QStringLiteral("nope")) << QStringLiteral("Wrong password");
            QTest::addRow("%s missing", qPrintable(format))
                << format << std::optional<QString>() << QStringLiteral("Archive password is required.");
        }
    }
    void passwordsReachTheEngine()
    {
        QFETCH(QString, format);
        QFETCH(std::optional<QString>, password);
        QFETCH(QString, failure);

        const QString folder = freshFolder();
        writeFile(folder + QStringLiteral("/src/secret.txt"), "classified");
        QStringList arguments{QStringLiteral("a"), QStringLiteral("-t") + format, QStringLiteral("-ps3cret")};
        if (format == QLatin1String("zip"))
            arguments << QStringLiteral("-mem=AES256");
        const QString archive = folder + QStringLiteral("/locked.") + format;
        arguments << QStringLiteral("--") << archive << QStringLiteral("secret.txt");
        QCOMPARE(runProgram(sevenZipProgram(), arguments, folder + QStringLiteral("/src")), 0);
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);
        QVERIFY(scan->entries.first().encrypted);

        const QString destination = folder + QStringLiteral("/out");
        const TaskOutcome<QStringList> outcome = extract(archive, destination, *scan, ConflictPolicy::keepBoth,
                                                         std::nullopt, password);
        if (failure.isEmpty()) {
            QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
            QCOMPARE(readAll(destination + QStringLiteral("/secret.txt")), QByteArray("classified"));
        } else {
            QVERIFY2(outcome.failure && outcome.failure->contains(failure),
                     qPrintable(outcome.failure.value_or(outcome.error.value_or(QStringLiteral("completed")))));
            QCOMPARE(treeOf(destination), QStringList());
        }
        verifyNoLeftovers(destination);
    }

    // A cancel while the engine runs (the tar-stream unpacking, 7-Zip, the system's tar)
    // ends the call as cancelled and leaves neither a staging nor a tar folder.
    void cancelLeavesNoStagingOrTarFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("7-Zip") << QStringLiteral("zip");
        QTest::newRow("tar stream unpacking") << QStringLiteral("tar.gz");
        QTest::newRow("system tar") << QStringLiteral("legacy zip");
    }
    void cancelLeavesNoStagingOrTarFolder()
    {
        QFETCH(QString, kind);
        const QString folder = freshFolder();
        QList<ArchiveMember> members;
        // A cancel lands while the engine process holds the slot, however short its run, so
        // the archive need not be large.
        QByteArray filler(64 << 10, '\0');
        for (int i = 0; i < 8; ++i) {
            filler[i] = char(i);
            members.append(file("big/" + QByteArray::number(i) + ".bin", filler));
        }
        QString archive;
        if (kind == QLatin1String("tar.gz")) {
            const QString tar = buildArchive(QStringLiteral("tar"), folder + QStringLiteral("/big.tar"), members);
            QCOMPARE(runProgram(QStringLiteral("gzip"), {tar}), 0);
            archive = tar + QStringLiteral(".gz");
        } else if (kind == QLatin1String("legacy zip")) {
            members.append(file(kGbFileA, "a"));
            archive = buildArchive(QStringLiteral("zip"), folder + QStringLiteral("/big.zip"), members, false);
        } else {
            archive = buildArchive(QStringLiteral("zip"), folder + QStringLiteral("/big.zip"), members);
        }
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);
        QCOMPARE(scan->encoding != QLatin1String("auto"), kind == QLatin1String("legacy zip"));

        // Cancel as soon as an engine process holds the slot.
        bool cancelled = false;
        QTimer poll;
        poll.setInterval(0);
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!cancelled && m_core.isRunning()) {
                cancelled = true;
                m_core.cancel();
            }
        });
        poll.start();
        const QString destination = folder + QStringLiteral("/out");
        const TaskOutcome<QStringList> outcome = extract(archive, destination, *scan);
        poll.stop();
        QVERIFY(cancelled);
        QCOMPARE(outcome.failure, std::optional<QString>(QStringLiteral("Archive operation cancelled.")));
        QCOMPARE(treeOf(destination), QStringList());
        verifyNoLeftovers(destination);
    }

    // Names are bytes: a name that is not valid UTF-8 lands on disk byte for byte, and the
    // reported path names that very file.
    void namesThatAreNotUtf8KeepTheirBytes()
    {
        const QString folder = freshFolder();
        const QString archive = buildArchive(QStringLiteral("tar"), folder + QStringLiteral("/bytes.tar"),
                                             {folder_("dir\xff"), file("dir\xff/caf\xe9.txt", "latin")});
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);
        const QString destination = folder + QStringLiteral("/out");
        const TaskOutcome<QStringList> outcome = extract(archive, destination, *scan);
        QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
        const std::string onDisk = destination.toStdString() + "/dir\xff/caf\xe9.txt";
        QVERIFY(std::filesystem::is_regular_file(onDisk));
        QCOMPARE(*outcome.value, QStringList{destination + QLatin1Char('/') + nameFromBytes("dir\xff/caf\xe9.txt")});
        QCOMPARE(nameBytes(outcome.value->first()).toStdString(), onDisk);
        QCOMPARE(shownName(outcome.value->first()), destination + QStringLiteral("/dir\\xFF/caf\\xE9.txt"));
        verifyNoLeftovers(destination);
    }

    // Enough files to span several placement batches: every one arrives, once.
    void manyFilesAllArriveOnce()
    {
        const QString folder = freshFolder();
        QList<ArchiveMember> members;
        for (int i = 0; i < 1500; ++i)
            members.append(file("many/f" + QByteArray::number(i) + ".txt", QByteArray::number(i)));
        const QString archive = buildArchive(QStringLiteral("tar"), folder + QStringLiteral("/many.tar"), members);
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);
        const QString destination = folder + QStringLiteral("/out");
        const TaskOutcome<QStringList> outcome = extract(archive, destination, *scan);
        QVERIFY(outcome.completed());
        QCOMPARE(outcome.value->size(), 1500);
        QCOMPARE(QSet<QString>(outcome.value->cbegin(), outcome.value->cend()).size(), 1500);
        QCOMPARE(readAll(destination + QStringLiteral("/many/f1234.txt")), QByteArray("1234"));
        verifyNoLeftovers(destination);
    }

    // Folders far deeper than the walk of the staged tree holds open, and a file beside each
    // of a few of them: every file arrives, in the order of the tree (a folder's names in byte
    // order, so "d31" comes before "f.txt" and the deepest file first).
    void aDeepTreeArrivesWhole()
    {
        const QString folder = freshFolder();
        QList<ArchiveMember> members;
        QByteArray path = "top";
        QStringList expected;
        for (int depth = 1; depth <= 90; ++depth) {
            path += "/d" + QByteArray::number(depth);
            if (depth % 30 == 0) {
                members.append(file(path + "/f.txt", QByteArray::number(depth)));
                expected.prepend(QString::fromLatin1(path + "/f.txt"));
            }
        }
        const QString archive = buildArchive(QStringLiteral("tar"), folder + QStringLiteral("/deep.tar"), members);
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);
        const QString destination = folder + QStringLiteral("/out");
        const TaskOutcome<QStringList> outcome = extract(archive, destination, *scan);
        QVERIFY(outcome.completed());
        QStringList written;
        for (const QString &name : *outcome.value)
            written.append(QDir(destination).relativeFilePath(name));
        QCOMPARE(written, expected);
        QCOMPARE(readAll(destination + QLatin1Char('/') + expected.first()), QByteArray("90"));
        verifyNoLeftovers(destination);
    }

    // A folder small enough goes into place whole, swapped with the empty folder the folder
    // phase made for it, and only with that one: whatever has taken its place between the
    // phases (a file put into it, another folder, a link) is left as it is, and the files then
    // arrive one by one under the policy, or not at all through a link.
    void aWholeFolderTakesOnlyThePlaceMadeForIt_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QStringList>("written"); // below the destination; empty with a failure
        QTest::addColumn<QString>("failure");
        const QStringList all{QStringLiteral("tree/a.txt"), QStringLiteral("tree/deep/b.txt")};
        QTest::newRow("nothing") << QString() << all << QString();
        QTest::newRow("a file put into it")
            << QStringLiteral("file")
            << QStringList{QStringLiteral("tree/a (2).txt"), QStringLiteral("tree/deep/b.txt")} << QString();
        QTest::newRow("another folder in its place") << QStringLiteral("folder") << all << QString();
        QTest::newRow("a link in its place")
            << QStringLiteral("link") << QStringList()
            << QStringLiteral("Destination contains a link outside the selected folder.");
    }
    void aWholeFolderTakesOnlyThePlaceMadeForIt()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QStringList, written);
        QFETCH(QString, failure);

        const QString caseFolder = freshFolder();
        const QString archive = buildArchive(QStringLiteral("tar"), caseFolder + QStringLiteral("/tree.tar"),
                                             {folder("tree"), file("tree/a.txt", "new", kTime), folder("tree/deep"),
                                              file("tree/deep/b.txt", "b", kTime), folder("tree/deep/empty")});
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);
        const QString destination = caseFolder + QStringLiteral("/out");
        const QString outside = caseFolder + QStringLiteral("/outside");
        QDir().mkpath(outside);
        const QString place = destination + QStringLiteral("/tree");

        std::optional<quint64> madeFolder;
        std::optional<quint64> userFolder;
        using test_hooks::PlacementBatch;
        test_hooks::betweenPlacementBatches = [&](PlacementBatch batch, std::size_t) {
            if (batch != PlacementBatch::files)
                return;
            QCOMPARE(treeOf(place), QStringList()); // the empty place, made by the folder phase
            madeFolder = inodeOf(place);
            if (meanwhile.isEmpty())
                return;
            if (meanwhile == QLatin1String("file")) {
                writeFile(place + QStringLiteral("/a.txt"), "theirs");
                return;
            }
            QVERIFY(QDir().rename(place, place + QStringLiteral("-aside")));
            if (meanwhile == QLatin1String("folder")) {
                QVERIFY(QDir().mkdir(place));
                userFolder = inodeOf(place);
            } else {
                QVERIFY(QFile::link(outside, place));
            }
        };
        const auto restore = qScopeGuard([] { test_hooks::betweenPlacementBatches = nullptr; });

        const TaskOutcome<QStringList> outcome = extract(archive, destination, *scan, ConflictPolicy::keepBoth);
        if (!failure.isEmpty()) {
            QCOMPARE(outcome.failure, std::optional<QString>(failure));
            QCOMPARE(treeOf(outside), QStringList());
        } else {
            QVERIFY2(outcome.completed(), qPrintable(outcome.failure.value_or(outcome.error.value_or(QString()))));
            QStringList expected;
            for (const QString &path : written)
                expected << destination + QLatin1Char('/') + path;
            QCOMPARE(*outcome.value, expected);
            QCOMPARE(readAll(destination + QLatin1Char('/') + written.first()), QByteArray("new"));
            QCOMPARE(readAll(place + QStringLiteral("/deep/b.txt")), QByteArray("b"));
            QCOMPARE(QFileInfo(place + QStringLiteral("/deep/b.txt")).lastModified().toSecsSinceEpoch(), kTime);
            QVERIFY(QFileInfo(place + QStringLiteral("/deep/empty")).isDir());
            if (meanwhile == QLatin1String("file"))
                QCOMPARE(readAll(place + QStringLiteral("/a.txt")), QByteArray("theirs"));
            // Untouched, the place made was swapped for the staged folder; anyone else's stays.
            QVERIFY(madeFolder);
            if (meanwhile.isEmpty())
                QVERIFY(inodeOf(place) != *madeFolder);
            if (userFolder)
                QCOMPARE(inodeOf(place), *userFolder);
        }
        verifyNoLeftovers(destination);
    }

    // A cancel that lands while no engine runs still ends the extraction it belongs to: one
    // pressed while the volumes are looked up (before any engine starts), and one pressed
    // between two batches of placement, after the engine has long finished.
    void cancelOutsideAnEngineRunStillEndsTheExtraction_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::newRow("before the engine starts") << QStringLiteral("start");
        QTest::newRow("between placement batches") << QStringLiteral("placement");
    }
    void cancelOutsideAnEngineRunStillEndsTheExtraction()
    {
        QFETCH(QString, moment);
        const QString folder = freshFolder();
        QList<ArchiveMember> members;
        for (int i = 0; i < 1500; ++i)
            members.append(file("many/f" + QByteArray::number(i) + ".txt", QByteArray::number(i)));
        // A ZIP: looking for its other volumes (on the thread pool) is the first thing an
        // extraction waits for. The folder is crowded so that the look-up is still under way
        // when the cancel below is pressed, rather than done before the extraction waits.
        const QString archive = buildArchive(QStringLiteral("zip"), folder + QStringLiteral("/many.zip"), members);
        for (int i = 0; i < 3000; ++i)
            writeFile(folder + QStringLiteral("/unrelated-%1.txt").arg(i), QByteArray());
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);
        const QString destination = folder + QStringLiteral("/out");

        using test_hooks::PlacementBatch;
        std::optional<std::size_t> cancelledBefore;
        if (moment == QLatin1String("placement")) {
            test_hooks::betweenPlacementBatches = [&](PlacementBatch batch, std::size_t begin) {
                if (batch == PlacementBatch::files && begin > 0 && !cancelledBefore) {
                    QVERIFY(!m_core.isRunning());
                    cancelledBefore = begin;
                    m_core.cancel();
                }
            };
        }
        const auto restore = qScopeGuard([] { test_hooks::betweenPlacementBatches = nullptr; });

        QCoro::Task<QStringList> task = m_core.extract(
            {.archivePath = archive, .destinationRoot = destination, .scan = *scan});
        if (moment == QLatin1String("start"))
            m_core.cancel();
        const TaskOutcome<QStringList> outcome = settle(std::move(task));
        QCOMPARE(outcome.failure, std::optional<QString>(QStringLiteral("Archive operation cancelled.")));
        QCOMPARE(outcome.failureKind, std::optional<ArchiveFailure::Kind>(ArchiveFailure::Kind::cancelled));
        if (moment == QLatin1String("start")) {
            // Nothing was made on disk, not even the destination folder.
            QVERIFY(!QFileInfo::exists(destination));
        } else {
            // The batches placed before the cancel stay; nothing after it arrives, and the
            // staged rest goes with the staging folder.
            QVERIFY(cancelledBefore);
            QStringList placed = treeOf(destination + QStringLiteral("/many"));
            QCOMPARE(qsizetype(placed.size()), qsizetype(*cancelledBefore));
            verifyNoLeftovers(destination);
        }
    }

    // The file system itself refuses the destination (the suite runs as root, so permission
    // bits would not): a folder of sysfs, where no one may add a name, a folder to be made below
    // it, and a tmpfs mounted read-only. Whichever route would unpack, the failure is the
    // destination's, nothing is written, and the window's text says so.
    void refusedDestinationIsNotWritable_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("format"); // zip: 7-Zip writes; ar: members copied by us
        for (const char *where : {"sysfs", "below sysfs", "read-only tmpfs"}) {
            for (const char *format : {"zip", "ar"})
                QTest::addRow("%s, %s", where, format) << QString::fromLatin1(where) << QString::fromLatin1(format);
        }
    }
    void refusedDestinationIsNotWritable()
    {
        QFETCH(QString, where);
        QFETCH(QString, format);
        std::optional<MountedFolder> mounted;
        QString destination;
        if (where == QLatin1String("read-only tmpfs")) {
            mounted.emplace(MountedFolder::ReadOnly{});
            if (mounted->path().isEmpty())
                QSKIP(qPrintable(mounted->why()));
            destination = mounted->path();
        } else {
            destination = sysfsFolder();
            if (destination.isEmpty())
                QSKIP("no sysfs folder that refuses new names on this system");
            if (where == QLatin1String("below sysfs"))
                destination += QStringLiteral("/tessalune-out");
        }
        const QString folder = freshFolder();
        const QList<ArchiveMember> members{file("a.txt", "A"), file("b.txt", "B")};
        const QString archive = format == QLatin1String("ar")
                                    ? buildAr(folder + QStringLiteral("/two.ar"), members)
                                    : buildArchive(format, folder + QStringLiteral("/two.zip"), members);
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);

        const TaskOutcome<QStringList> outcome = extract(archive, destination, *scan);
        QVERIFY2(!outcome.error, qPrintable(outcome.error.value_or(QString())));
        QCOMPARE(outcome.failureKind, std::optional(ArchiveFailure::Kind::notWritable));
        QVERIFY2(outcome.failure->contains(destination), qPrintable(*outcome.failure));
        if (mounted)
            QCOMPARE(treeOf(destination), QStringList());
        else
            QVERIFY(!QFileInfo::exists(destination + QStringLiteral("/a.txt")));
    }

    // A destination that fills up while the files are written: 7-Zip's own writes into the
    // staging folder and our direct copy of ar members both end as a full disk, and the staging
    // folder goes. A small tmpfs is the disk; without the right to mount one the case is skipped
    // (the free-space rule of compressed tar streams has its own test with a stand-in disk).
    void fullDestinationIsNoSpace_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("7-Zip writes") << "zip";
        QTest::newRow("ar members copied") << "ar";
    }
    void fullDestinationIsNoSpace()
    {
        QFETCH(QString, format);
        const MountedFolder disk(qint64(1) << 20);
        if (disk.path().isEmpty())
            QSKIP(qPrintable(disk.why()));
        const QString folder = freshFolder();
        ArchiveMember big = file("big.bin", "start");
        if (format == QLatin1String("ar"))
            big.data = QByteArray(3 << 20, 'q');
        else
            big.zeros = qint64(3) << 20;
        const QList<ArchiveMember> members{file("small.txt", "s"), big};
        const QString archive = format == QLatin1String("ar")
                                    ? buildAr(folder + QStringLiteral("/big.ar"), members)
                                    : buildArchive(format, folder + QStringLiteral("/big.zip"), members);
        const std::optional<ArchiveScan> scan = scanOf(archive);
        QVERIFY(scan);

        const TaskOutcome<QStringList> outcome = extract(archive, disk.path(), *scan);
        QVERIFY2(!outcome.error, qPrintable(outcome.error.value_or(QString())));
        QCOMPARE(outcome.failureKind, std::optional(ArchiveFailure::Kind::noSpace));
        verifyNoLeftovers(disk.path());
        QCOMPARE(treeOf(disk.path()), QStringList());
    }

private:
    static ArchiveMember folder_(const QByteArray &name) { return testsupport::folder(name); }
};

TESSALUNE_TEST_MAIN(ExtractionTest)
#include "test_extraction.moc"
