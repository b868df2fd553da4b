// The root state: command-line start, the job runner, the open flow with its password prompt
// and pending path, drops, and the texts of the progress row and banner. Real engines, real
// archives made here, dialogs answered by a script.

#include "app/archive_app_state.h"
#include "app/stop_requests.h"
#include "app/toolkit_texts.h"
#include "engine/placement/temp_journal.h"
#include "engine/programs/runner.h"
#include "engine/rules/formats.h"
#include "engine/support/test_hooks.h"
#include "platform/platform.h"
#include "tests/support/archive_builder.h"
#include "tests/support/engines.h"
#include "tests/support/test_files.h"
#include "tests/support/scripted_dialog_host.h"
#include "tests/support/test_environment.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaProperty>
#include <QQmlEngine>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <unistd.h>
#include <utility>

using namespace tessalune;

using namespace testsupport;
using namespace std::chrono_literals;

// Puts an ArchiveAppState on a ScriptedDialogHost, pushes it through its jobs, browse and create
// parts, and checks what the window would show. Dialog answers are queued in the host before a
// flow starts, and whileOpen lets a test act while a dialog is up. Flows that return a task are
// waited for with QCoro::waitFor; after slots such as extract() the tests poll with the QTRY
// macros. A Gate keeps a job running until the test sets released. The archives made in
// initTestCase() are shared, and tests that extract or damage an archive use a temporary folder of
// their own.
Q_DECLARE_METATYPE(tessalune::ArchiveFailure::Kind)

namespace {

// Keeps the window busy until released: stands in for any long job.
struct Gate {
    bool released = false;
    // The job looks at the flag every 5 ms and gives the event loop its turn in between, so the
    // test can go on while the window is busy. It refers to this Gate, which must outlive it. Set
    // released before waiting for the job, or the wait never ends.
    std::function<QCoro::Task<>()> job()
    {
        return [this]() -> QCoro::Task<> {
            while (!released)
                co_await QCoro::sleepFor(5ms);
        };
    }
};

// An ar archive beside nothing else in `folder`, with one member of 8 GiB of zeros held as a
// hole: its copy runs for seconds, while what it writes before a stop stays small.
QString hugeArIn(const QString &folder)
{
    ArchiveMember huge = file("huge.bin", "start");
    // The cast comes before the shift because 8 << 30 is 8589934592, too large for a 32-bit int.
    huge.zeros = qint64(8) << 30;
    return buildAr(folder + QStringLiteral("/huge.ar"), {file("small.txt", "s"), huge});
}

// True once the extraction beside the archive is well inside the copy of the huge member.
bool copyingHugeMember(const QString &folder)
{
    // An empty list ends the test before first() is called, which needs at least one entry. The
    // limit of 16 << 20 is 16777216 bytes; a member that is not there yet has size 0 and counts as
    // not copying.
    const QStringList staging = leftovers(folder, QStringLiteral(".tessalune-archive-"));
    return !staging.isEmpty()
           && QFileInfo(folder + QLatin1Char('/') + staging.first() + QStringLiteral("/huge.bin")).size()
                  > (qint64(16) << 20);
}

} // namespace

class TestAppState : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_plain;   // a.zip: one file
    QString m_other;   // b.zip
    QString m_locked;  // locked.7z: names and contents encrypted with "secret"
    QString m_garbage; // broken.zip: not an archive

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_plain = makeZip(m_dir.filePath(QStringLiteral("a.zip")), {{QStringLiteral("a.txt"), "alpha"}});
        m_other = makeZip(m_dir.filePath(QStringLiteral("b.zip")), {{QStringLiteral("b.txt"), "beta"}});
        const QString tree = writeTree(m_dir.filePath(QStringLiteral("lockedtree")),
                                       {{QStringLiteral("hidden.txt"), "classified"}});
        // The last argument locks the names too, so that listing this archive already needs the
        // password. Archives made without it can be listed freely and ask when they are extracted.
        m_locked = make7z(m_dir.filePath(QStringLiteral("locked.7z")), tree, QStringLiteral("secret"), true);
        m_garbage = m_dir.filePath(QStringLiteral("broken.zip"));
        // The name ends in .zip but the content is 4096 times the letter x, so opening it must
        // fail on the content and not on a missing file.
        writeTree(m_dir.path(), {{QStringLiteral("broken.zip"), QByteArray(4096, 'x')}});
        QVERIFY(QFileInfo::exists(m_plain) && QFileInfo::exists(m_locked));
    }

    void openWithoutPathAsksForArchive()
    {
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        // The answers are used up in order: the first dialog is cancelled and the second picks
        // a.zip.
        host.archiveFiles = {std::nullopt, m_plain};
        QCoro::waitFor(state.browse()->openFlow());
        QVERIFY(!state.browse()->hasArchive());
        // Cancelling the dialog is a choice and not a failure, so no banner may appear.
        QVERIFY(!state.jobs()->hasBanner());
        const auto call = host.last(QStringLiteral("archiveFile"));
        // The host records the filter's name first and the extensions after it, which is why the
        // list is compared from index 1.
        QCOMPARE(call.arguments.first(), QStringLiteral("Archives"));
        QCOMPARE(call.arguments.mid(1), formats::openDialogExtensions());

        QCoro::waitFor(state.browse()->openFlow());
        QCOMPARE(state.browse()->archivePath(), std::optional<QString>(m_plain));
        QCOMPARE(state.page(), 1);
        QCOMPARE(state.browse()->folder(), QString());
        QVERIFY(!state.browse()->hasSelection());
        // No preferences were loaded here, so the language must be the one found from the system's
        // locale.
        QCOMPARE(state.language(), Words::detectLocale(platform::systemLocaleName()));
    }

    void commandLineArgumentRule_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("path");
        // The program's own name is the first entry and does not count. One further entry is the
        // path; with two, neither is taken, not even the first.
        QTest::newRow("none") << QStringList{"app"} << "";
        QTest::newRow("one") << QStringList{"app", "/x/a.zip"} << "/x/a.zip";
        QTest::newRow("two") << QStringList{"app", "/x/a.zip", "/x/b.zip"} << "";
    }
    void commandLineArgumentRule()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, path);
        // No path and an empty path look the same here, which lets the table write "none" as an
        // empty text.
        QCOMPARE(initialPathFromArguments(arguments).value_or(QString()), path);
    }

    // The title names the open archive before the product, as docks and task switchers show it.
    void windowTitleNamesTheOpenArchive()
    {
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        QCOMPARE(state.windowTitle(), state.t(QStringLiteral("name")));
        // The spy starts after the first title was checked, so it counts only what opening the
        // archive announces.
        QSignalSpy changes(&state, &ArchiveAppState::windowTitleChanged);
        QCoro::waitFor(state.browse()->openFlow(m_plain));
        QVERIFY(state.browse()->hasArchive());
        QCOMPARE(state.windowTitle(),
                 QFileInfo(m_plain).fileName() + QStringLiteral(" — ") + state.t(QStringLiteral("name")));
        // More than zero and not exactly one, because opening may change the title's parts in more
        // than one step.
        QVERIFY(changes.count() > 0);
    }

    // Started by the desktop's action, the window extracts once its first frame is up, into a
    // folder named after the archive where the action says so, and announces it.
    void desktopActionRunsAfterTheFirstFrame()
    {
        QTemporaryDir folder;
        const QString archive = makeZip(folder.filePath(QStringLiteral("one.zip")),
                                        {{QStringLiteral("a.txt"), "alpha"}});
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        const StartRequest request = startRequestFromArguments(
            {QStringLiteral("app"), QStringLiteral("--extract-to-folder"), archive});
        // The action is set before startUp() and the first frame, since the first frame is what
        // sets the work going.
        state.setDesktopAction(request.action);
        state.startUp(request.path.value_or(QString()));
        state.firstFrameShown();
        // firstFrameShown() hands back nothing to wait for, so the test polls. The notification is
        // expected after the extraction, which is why the extracted file is read right after it
        // without another wait.
        QTRY_COMPARE(host.notifications.size(), 1);
        QCOMPARE(readAll(folder.filePath(QStringLiteral("one/a.txt"))), QByteArray("alpha"));
        // The fourth recorded argument is the target folder, written with the platform's own
        // separators.
        QCOMPARE(host.notifications.first().value(3), QDir::toNativeSeparators(folder.filePath(QStringLiteral("one"))));
    }

    // The desktop's extract actions come as a switch before the archive.
    void desktopActionsOnTheCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("action");
        QTest::newRow("plain open") << QStringList{"app", "/x/a.zip"} << "/x/a.zip" << int(DesktopAction::none);
        QTest::newRow("here") << QStringList{"app", "--extract-here", "/x/a.zip"} << "/x/a.zip"
                              << int(DesktopAction::extractHere);
        QTest::newRow("to folder") << QStringList{"app", "--extract-to-folder", "/x/a.zip"} << "/x/a.zip"
                                   << int(DesktopAction::extractToFolder);
        // An unknown switch in front of a path opens nothing: the archive is not taken as a plain
        // path either.
        QTest::newRow("unknown switch") << QStringList{"app", "--extract-elsewhere", "/x/a.zip"} << ""
                                        << int(DesktopAction::none);
        // Alone, the switch is the one argument there is, so the rule for one argument takes it as
        // a path and sets no action.
        QTest::newRow("switch alone") << QStringList{"app", "--extract-here"} << "--extract-here"
                                      << int(DesktopAction::none);
    }
    void desktopActionsOnTheCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, path);
        QFETCH(int, action);
        const StartRequest request = startRequestFromArguments(arguments);
        QCOMPARE(request.path.value_or(QString()), path);
        QCOMPARE(int(request.action), action);
    }

    void commandLineArchiveOpensAfterFirstFrame()
    {
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        state.startUp(initialPathFromArguments({QStringLiteral("app"), m_plain}).value_or(QString()));
        // Gives the event loop time to open the archive too early, if startUp() should start that
        // by itself.
        QTest::qWait(50);
        QVERIFY2(!state.browse()->hasArchive(), "nothing opens before the first frame");
        state.firstFrameShown();
        QTRY_VERIFY(state.browse()->hasArchive());
        QCOMPARE(state.browse()->archivePath(), std::optional<QString>(m_plain));

        // A host of its own, so that its empty list of calls proves something about this state
        // alone.
        ScriptedDialogHost idleHost;
        ArchiveAppState twoArguments(&idleHost);
        twoArguments.startUp(initialPathFromArguments({QStringLiteral("app"), m_plain, m_other}).value_or(QString()));
        twoArguments.firstFrameShown();
        QTest::qWait(100);
        QVERIFY(!twoArguments.browse()->hasArchive());
        QVERIFY(!twoArguments.jobs()->busy());
        // An empty path must not turn into an open without a path, because that one would show the
        // file dialog.
        QVERIFY(idleHost.calls.isEmpty());
    }

    // The runner: busy around the job, failures as texts, success without a banner.
    void jobRunnerTurnsFailuresIntoBanner_data()
    {
        // failureKind matters in the rows with kind 1. The other rows carry "failed" and do not
        // use it to build an exception.
        QTest::addColumn<int>("kind"); // 0 succeeds, 1 ArchiveFailure, 2 other error
        QTest::addColumn<QString>("message");
        QTest::addColumn<ArchiveFailure::Kind>("failureKind");
        using FailureKind = ArchiveFailure::Kind;
        QTest::newRow("success") << 0 << "" << FailureKind::failed;
        QTest::newRow("cancelled") << 1 << "Archive operation cancelled." << FailureKind::cancelled;
        QTest::newRow("engine failure") << 1 << "Archive file does not exist." << FailureKind::absent;
        QTest::newRow("full disk") << 1 << "Cannot write file: No space left on device (/x)." << FailureKind::noSpace;
        QTest::newRow("other error") << 2 << "" << FailureKind::failed;
    }
    void jobRunnerTurnsFailuresIntoBanner()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(ArchiveFailure::Kind, failureKind);
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        bool sawBusy = false;
        QCoro::waitFor(state.jobs()->runJob([&]() -> QCoro::Task<> {
            // Read from inside the job: busy must be set, and the old banner and result folder
            // gone, before the first line of the job runs.
            sawBusy = state.jobs()->busy() && !state.jobs()->hasBanner() && !state.jobs()->hasResultFolder();
            // The wait makes the job suspend once, so the exceptions below are thrown after it
            // resumes and have to travel through the task, not straight out of the call.
            co_await QCoro::sleepFor(1ms);
            if (kind == 1)
                throw ArchiveFailure(failureKind, message);
            if (kind == 2)
                throw std::runtime_error("disk on fire");
        }));
        QVERIFY(sawBusy);
        QVERIFY(!state.jobs()->busy());
        QVERIFY(!state.jobs()->hasProgress());
        const Words words(state.language());
        if (kind == 0)
            QVERIFY(!state.jobs()->hasBanner());
        else if (kind == 1)
            QCOMPARE(state.jobs()->bannerText(), words.failure(ArchiveFailure(failureKind, message)));
        else
            QCOMPARE(state.jobs()->bannerText(), state.t(QStringLiteral("error")));
        // The check above compares with words.failure(), which could be wrong on both sides. The
        // cancelled row is therefore also held against the fixed text.
        if (message.contains(QLatin1String("cancelled")))
            QCOMPARE(state.jobs()->bannerText(), state.t(QStringLiteral("cancelled")));
        // A failure looks like one; a cancelled job is only a warning.
        if (kind != 0)
            QCOMPARE(state.jobs()->bannerKindName(), failureKind == ArchiveFailure::Kind::cancelled && kind == 1
                                                         ? QStringLiteral("warning")
                                                         : QStringLiteral("error"));
    }

    // The archives opened lately: kept across runs beside the preferences, newest first, ten at
    // most, emptied on request, and never part of what the account synchronizes.
    void recentArchivesAreKeptCappedClearedAndNeverSynced()
    {
        ScriptedDialogHost host;
        // A file that cannot be opened reads as an empty list. A check for emptiness thus says
        // nothing about the file being there, so the one after clearing asks for that separately.
        const auto stored = [](const ArchiveAppState &state) {
            QFile file(state.recent().file());
            return file.open(QIODevice::ReadOnly) ? RecentArchives::decode(file.readAll()) : QStringList();
        };
        {
            // Each block stands for one run of the program: its state is destroyed at the end, and
            // the next one knows only what is in the file.
            ArchiveAppState state(&host);
            QVERIFY(state.recent().file().endsWith(QLatin1String("/recent.json")));
            QCOMPARE(QFileInfo(state.recent().file()).path(), QFileInfo(state.preferences().file()).path());
            // Noting no path must add nothing; the comparison below finds just the two real
            // archives.
            QCoro::waitFor(state.noteRecentFlow(std::nullopt));
            QCoro::waitFor(state.browse()->openFlow(m_plain));
            QCoro::waitFor(state.browse()->openFlow(m_other));
            // Opening a.zip again moves it to the front and does not list it twice. From a, b, a
            // the result is a.zip, b.zip.
            QCoro::waitFor(state.browse()->openFlow(m_plain));
            QCOMPARE(state.recentArchives(), (QStringList{m_plain, m_other}));
            // Opening does not wait for the list to be written, so the file is polled until it has
            // caught up with the list in memory.
            QTRY_COMPARE(stored(state), (QStringList{m_plain, m_other}));
            // Nothing of it is in the preferences, the only thing a sync sends or takes.
            QCoro::waitFor(state.preferences().save());
            QVERIFY(!state.preferences().encode().contains("a.zip"));
            QCOMPARE(state.preferences().values.size(), 3);
        }
        {
            ArchiveAppState state(&host);
            QCoro::waitFor(state.loadRecentFlow());
            QCOMPARE(state.recentArchives(), (QStringList{m_plain, m_other}));
            // The two stored archives and these twelve make fourteen. Ten are kept, from 11.zip
            // down to 2.zip, so 0.zip, 1.zip and the two from the file drop out. The paths do not
            // exist, which noting them does not mind.
            for (int i = 0; i < 12; ++i)
                QCoro::waitFor(state.noteRecentFlow(QStringLiteral("/archives/%1.zip").arg(i)));
            QCOMPARE(state.recentArchives().size(), RecentArchives::kLimit);
            QCOMPARE(state.recentArchives().first(), QStringLiteral("/archives/11.zip"));
            QCOMPARE(state.recentArchives().last(), QStringLiteral("/archives/2.zip"));
            // No polling here: unlike opening, noteRecentFlow() was waited for, and its write is
            // done when it ends.
            QCOMPARE(stored(state), state.recentArchives());
            QSignalSpy changed(&state, &ArchiveAppState::recentArchivesChanged);
            // Memory and signal change within the call, while the file follows later. It is
            // emptied and not deleted, so the check below wants it to exist.
            state.clearRecentArchives();
            QCOMPARE(changed.count(), 1);
            QVERIFY(state.recentArchives().isEmpty());
            QTRY_VERIFY(stored(state).isEmpty() && QFileInfo::exists(state.recent().file()));
        }
        {
            ArchiveAppState state(&host);
            QCoro::waitFor(state.loadRecentFlow());
            QVERIFY(state.recentArchives().isEmpty());
            // An emptied list must load quietly, without being reported as a failure.
            QVERIFY(!state.jobs()->hasBanner());
        }
        // A damaged file reads as no list at all.
        for (const QByteArray &damaged : {QByteArray("{\"recent\":[1,2]}"), QByteArray("[\"/a.zip\"]"),
                                          QByteArray("{\"recent\":[\"/a.zip\""), QByteArray("\xff\xfe")})
            QVERIFY2(RecentArchives::decode(damaged).isEmpty(), damaged.constData());
    }

    // The progress row's cancel button kills the engine; the job ends "cancelled".
    void cancelDuringEngineRunShowsCancelled()
    {
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        QCoro::Task<> job = state.jobs()->runJob([&]() -> QCoro::Task<> {
            RunOptions options;
            options.executable = QStringLiteral("sleep");
            // Built before the co_await (g++ 12, engine/support/async.h).
            const QStringList arguments{QStringLiteral("20")};
            co_await state.core().runner()._run(arguments, options);
        });
        // Cancelling is tried once the process really runs; earlier, the test would cancel a job
        // that has nothing to kill yet.
        QTRY_VERIFY(state.core().isRunning());
        state.jobs()->cancel();
        // The process would sleep for 20 seconds. The wait ends early because cancel() ends the
        // process and the job with it.
        QCoro::waitFor(job);
        QCOMPARE(state.jobs()->bannerText(), state.t(QStringLiteral("cancelled")));
        QVERIFY(!state.jobs()->busy());
    }

    void twoArchivesWhileBusyOpenOnlyTheSecond()
    {
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        Gate gate;
        QCoro::Task<> job = state.jobs()->runJob(gate.job());
        QVERIFY(state.jobs()->busy());
        // The first would ask for a password if it were ever opened.
        QCoro::waitFor(state.browse()->openFlow(m_locked));
        // While a job runs, openFlow() stores the path and returns. There is room for one path, so
        // b.zip takes the place of locked.7z.
        QCoro::waitFor(state.browse()->openFlow(m_other));
        QVERIFY(!state.browse()->hasArchive());
        QCOMPARE(state.browse()->pendingPath(), std::optional<QString>(m_other));
        gate.released = true;
        QCoro::waitFor(job);
        // The stored path is opened by a job of its own after the first has ended. The test
        // therefore polls for the archive first and for the idle state second.
        QTRY_VERIFY(state.browse()->hasArchive());
        QTRY_VERIFY(!state.jobs()->busy());
        QCOMPARE(state.browse()->archivePath(), std::optional<QString>(m_other));
        // Leaves time for a late open of the first archive, whose password prompt would be counted
        // on the next line.
        QTest::qWait(50);
        QCOMPARE(host.count(QStringLiteral("password")), 0);
        QVERIFY(!state.browse()->pendingPath());
    }

    void closingDuringAJobWaitsForItToEnd()
    {
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        QVERIFY(state.jobs()->requestClose()); // idle: closes at once
        Gate gate;
        // This job does not react to being cancelled and ends when the gate opens. That makes the
        // waiting state last long enough to be looked at.
        QCoro::Task<> job = state.jobs()->runJob(gate.job());
        int ready = 0;
        connect(state.jobs(), &JobRunner::readyToClose, this, [&] { ++ready; });
        // False means the window has to stay: whoever asked must wait for readyToClose and not
        // close by itself.
        QVERIFY(!state.jobs()->requestClose());
        QCOMPARE(state.jobs()->progressText(), state.t(QStringLiteral("closingWait")));
        // Asking a second time changes nothing. It is refused again, and the count further down
        // shows that it does not lead to a second readyToClose.
        QVERIFY(!state.jobs()->requestClose());
        QTest::qWait(50);
        QCOMPARE(ready, 0);
        gate.released = true;
        QCoro::waitFor(job);
        QCOMPARE(ready, 1);
        QVERIFY(state.jobs()->requestClose());
    }

    // The window closed while a member of gigabytes is copied out of an ar archive: the copy
    // stops within moments, the job ends and cleans up well before the window would give up
    // waiting, nothing is left beside the archive, and the journal of temporary folders goes.
    void closingDuringALargeArCopyLeavesNothing()
    {
        QTemporaryDir dir;
        const QString archive = hugeArIn(dir.path());
        ScriptedDialogHost host;
        host.consents = {true};
        // Held by a pointer so that the state can be destroyed before the folders are checked;
        // what it cleans up on its way out counts too.
        auto state = std::make_unique<ArchiveAppState>(&host);
        state->startUp();
        const QString journalFolder = temp_journal::defaultFolder();
        QVERIFY(!journalFolder.isEmpty());
        QCoro::waitFor(state->browse()->openFlow(archive));
        QVERIFY2(state->browse()->hasArchive(), qPrintable(state->jobs()->bannerText()));

        state->browse()->extract();
        // Waits until more than 16 MiB are written, so that the close arrives in the middle of the
        // copy and not before or after it.
        QTRY_VERIFY_WITH_TIMEOUT(copyingHugeMember(dir.path()), 20000);
        int ready = 0;
        // Connected before the close is requested, or a quick end of the job could go unnoticed.
        connect(state->jobs(), &JobRunner::readyToClose, this, [&] { ++ready; });
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!state->jobs()->requestClose());
        // The poll allows 4 seconds, but the limit that matters is the 1000 ms on the next line. A
        // stop that takes 2000 ms thus fails with its measured time and not with a bare timeout.
        QTRY_COMPARE_WITH_TIMEOUT(ready, 1, 4000);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!state->jobs()->busy());
        // dispose() comes before the state is destroyed, and both before the checks, which look at
        // what remains once the window is gone.
        state->dispose();
        state.reset();

        QCOMPARE(treeOf(dir.path()), QStringList{QStringLiteral("huge.ar")});
        QCOMPARE(leftovers(dir.path(), QStringLiteral(".tessalune-archive-")), QStringList());
        // The journal lies outside the archive's folder, so the two checks above would not notice
        // one that stayed behind.
        QCOMPARE(QDir(journalFolder).entryList({QStringLiteral("*.journal")}, QDir::Files), QStringList());
    }

    // A terminate request to the window's process is taken like closing the window: during a
    // job the job is cancelled and cleans up, then the program may end, with 143; when no job
    // runs, or the job had finished its work, it ends at once with 0.
    void stopRequestEndsTheWindowLikeClosingIt()
    {
        QTemporaryDir dir;
        const QString archive = hugeArIn(dir.path());
        ScriptedDialogHost host;
        host.consents = {true};
        ArchiveAppState state(&host);
        QCoro::waitFor(state.browse()->openFlow(archive));
        QVERIFY2(state.browse()->hasArchive(), qPrintable(state.jobs()->bannerText()));
        {
            // The block ends this object before the second part makes its own, which starts with
            // no request received and no exit code from here.
            StopRequests stop(state.jobs());
            int quits = 0;
            connect(&stop, &StopRequests::quitRequested, this, [&] { ++quits; });
            state.browse()->extract();
            QTRY_VERIFY_WITH_TIMEOUT(copyingHugeMember(dir.path()), 20000);
            // A real signal to the test's own process. By default SIGTERM would end it, so this
            // must come while a StopRequests object exists. The 0 says that the signal was sent,
            // not that it was handled.
            QCOMPARE(::kill(::getpid(), SIGTERM), 0);
            QTRY_COMPARE_WITH_TIMEOUT(quits, 1, 4000);
            QVERIFY(stop.received());
            // 143 is 128 plus 15, the number of SIGTERM, the usual code for a program ended by
            // that signal.
            QCOMPARE(stop.exitCode(), 143);
            QVERIFY(!state.jobs()->busy());
            QCOMPARE(state.jobs()->bannerText(), state.t(QStringLiteral("cancelled")));
            QCOMPARE(treeOf(dir.path()), QStringList{QStringLiteral("huge.ar")});
        }

        // A request that comes while the last file is put into place is too late to stop
        // anything: the work finishes, and the program ends as having finished it.
        const QString small = makeZip(dir.filePath(QStringLiteral("small.zip")), {{QStringLiteral("a.txt"), "a"}});
        QCoro::waitFor(state.browse()->openFlow(small));
        StopRequests stop(state.jobs());
        int quits = 0;
        connect(&stop, &StopRequests::quitRequested, this, [&] { ++quits; });
        bool requested = false;
        test_hooks::beforeFileIsPlaced = [&](const std::filesystem::path &) {
            // exchange() returns the old value and sets the flag in one step. The first call gets
            // false and sends the signal; later calls get true and return, so one request is made
            // however many files are placed.
            if (std::exchange(requested, true))
                return;
            ::kill(::getpid(), SIGTERM);
            // The window takes the request while this last step still runs.
            QThread::msleep(200);
        };
        // The hook is global and refers to a local variable. The guard clears it on each way out,
        // also when a failing check returns early, so no later test calls into a dead frame.
        const auto restore = qScopeGuard([] { test_hooks::beforeFileIsPlaced = nullptr; });
        QCoro::waitFor(state.browse()->extractFlow());
        QVERIFY(requested);
        QTRY_COMPARE(quits, 1);
        QVERIFY(stop.received());
        // The request was received, as the line above shows, yet the code is 0 and not 143,
        // because the work had been finished.
        QCOMPARE(stop.exitCode(), 0);
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("a.txt"))));
        // The banner counts the extracted files: one file gives the text for "done" followed by ":
        // 1".
        QCOMPARE(state.jobs()->bannerText(), state.t(QStringLiteral("done")) + QStringLiteral(": 1"));
    }

    void aSecondJobIsRefusedWhileOneRuns()
    {
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        Gate gate;
        QCoro::Task<> first = state.jobs()->runJob(gate.job());
        bool secondRan = false;
        std::function<QCoro::Task<>()> second = [&]() -> QCoro::Task<> {
            secondRan = true;
            co_return;
        };
        // The gate is still shut here, so this wait can end only if the second job is turned away
        // at once. A runner that queued it would hang at this line.
        QCoro::waitFor(state.jobs()->runJob(second));
        QVERIFY(!secondRan);
        QVERIFY(state.jobs()->busy()); // the refusal did not end the first job's busy state
        gate.released = true;
        QCoro::waitFor(first);
        QVERIFY(!state.jobs()->busy());
    }

    // A flow waiting on its dialog (safety, password, save) holds the window: a dropped archive
    // neither starts a second job nor answers that dialog, and the buttons wait too.
    void dropsWaitWhileAFlowShowsItsDialog_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("safety dialog of an extraction") << "consent";
        QTest::newRow("password dialog of an extraction") << "password";
        QTest::newRow("save dialog of a creation") << "saveFile";
    }
    void dropsWaitWhileAFlowShowsItsDialog()
    {
        QFETCH(QString, dialog);
        QTemporaryDir target;
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        // Names in the clear and contents locked: the extraction, not the listing, asks.
        const QString archive = dialog == QLatin1String("password")
                                    ? make7z(target.filePath(QStringLiteral("contents.7z")),
                                             m_dir.filePath(QStringLiteral("lockedtree")), QStringLiteral("secret"))
                                : dialog == QLatin1String("consent")
                                    ? makeZip(target.filePath(QStringLiteral("tools.zip")),
                                              {{QStringLiteral("setup.exe"), "MZ"}})
                                    : m_plain;
        // An empty answer cancels the password dialog, so the extraction ends without writing
        // anything.
        host.passwords = {std::nullopt};
        QCoro::waitFor(state.browse()->openFlow(archive));
        QVERIFY2(state.browse()->hasArchive(), qPrintable(state.jobs()->bannerText()));
        // Counted before the flow, so that the check at the end is about the prompts of the
        // extraction alone.
        const int passwordPromptsBefore = host.count(QStringLiteral("password"));

        // Makes the checks run once, at the first dialog of the wanted kind, and proves at the end
        // that this dialog was shown at all. Without it a flow that skipped its dialog would pass.
        bool checked = false;
        host.whileOpen = [&](const ScriptedDialogHost::Call &call) {
            if (call.kind != dialog || checked)
                return;
            checked = true;
            // No job runs while the dialog waits, so busy() alone cannot protect the flow. The
            // can... values must be false for a reason of their own.
            QVERIFY(!state.jobs()->busy());
            QVERIFY(!state.browse()->canOpen() && !state.browse()->canExtract() && !state.create()->canCreate()
                    && !state.browse()->canTest());
            // Three ways to disturb the waiting flow: a drop, a second extraction and a test of
            // the archive. None may start a job, which the check after them confirms.
            state.dropPaths({m_other});
            state.browse()->extract();
            state.browse()->test();
            QVERIFY(!state.jobs()->busy());
        };
        if (dialog == QLatin1String("saveFile")) {
            // On the create page: on the browse page a drop is offered to the open archive.
            state.navigate(ArchiveAppState::Create);
            // Dropping a folder on the create page makes it the source, which the creation needs
            // before it gets to its save dialog.
            state.dropPaths({target.path()});
            QCoro::waitFor(state.create()->createFlow()); // the scripted save dialog answers "cancelled"
        } else {
            QCoro::waitFor(state.browse()->extractFlow()); // the scripted dialog answers "cancel"
        }
        QTRY_VERIFY(!state.jobs()->busy());
        QVERIFY(checked);
        QCOMPARE(state.browse()->archivePath(), std::optional<QString>(archive));
        // The dropped b.zip was turned away and not put aside, so it does not open once the dialog
        // is gone.
        QVERIFY(!state.browse()->pendingPath());
        // Exactly one more prompt: the extract() called during the dialog did not bring up a
        // second one.
        if (dialog == QLatin1String("password"))
            QCOMPARE(host.count(QStringLiteral("password")), passwordPromptsBefore + 1);
        QVERIFY(state.browse()->canOpen());
    }

    void aFailedRelistingLeavesTheShownEncoding()
    {
        QTemporaryDir dir;
        const QString zip = makeZip(dir.filePath(QStringLiteral("names.zip")), {{QStringLiteral("a.txt"), "a"}});
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        QCoro::waitFor(state.browse()->openFlow(zip));
        QVERIFY(state.browse()->hasArchive());
        // The file is damaged under the open window; reading its names again fails.
        writeTree(dir.path(), {{QStringLiteral("names.zip"), QByteArray(2048, 'x')}});
        QCoro::waitFor(state.browse()->changeEncodingFlow(QStringLiteral("gb18030")));
        QVERIFY(state.jobs()->hasBanner());
        // The shown encoding changes with a successful listing. Here it stays "auto", so the
        // setting still fits the names on view, and the archive stays open although its file is
        // damaged.
        QCOMPARE(state.browse()->encoding(), QStringLiteral("auto"));
        QCOMPARE(state.browse()->archivePath(), std::optional<QString>(zip));
    }

    void openingTheOpenArchiveWhileBusyIsIgnored()
    {
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        QCoro::waitFor(state.browse()->openFlow(m_plain));
        // The selection serves as a marker. A successful open clears it, so finding it at the end
        // shows that a.zip was not read a second time.
        state.browse()->selectRow(QStringLiteral("a.txt"));
        Gate gate;
        QCoro::Task<> job = state.jobs()->runJob(gate.job());
        QCoro::waitFor(state.browse()->openFlow(m_plain));
        QVERIFY(!state.browse()->pendingPath());
        gate.released = true;
        QCoro::waitFor(job);
        QTest::qWait(50);
        QVERIFY(!state.jobs()->busy());
        QVERIFY2(state.browse()->hasSelection(), "the archive was not opened again");
    }

    // The open job of path P is running (at its password prompt) when P arrives again.
    void pendingPathEqualToJustOpened_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("prompts");
        // With the right password the first open succeeds, and the stored path is dropped because
        // that archive is already open: one prompt. With a wrong one nothing is open, so the
        // stored path is tried again and prompts a second time.
        QTest::newRow("dropped after success") << "secret" << 1;
        QTest::newRow("opened again after failure") << "wrong" << 2;
    }
    void pendingPathEqualToJustOpened()
    {
        QFETCH(QString, password);
        QFETCH(int, prompts);
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        host.passwords = {password}; // the second prompt, if any, is cancelled
        // Without this flag the second prompt would store the path again, and the opens could go
        // on without end.
        bool queued = false;
        host.whileOpen = [&](const ScriptedDialogHost::Call &call) {
            if (call.kind == QLatin1String("password") && !queued) {
                queued = true;
                // The prompt for opening comes inside the job, so the window is busy here. The
                // dialogs of an extraction come before their job, where busy() is false.
                QVERIFY(state.jobs()->busy());
                state.browse()->open(m_locked);
            }
        };
        QCoro::waitFor(state.browse()->openFlow(m_locked));
        // Gives the stored path time to start its own job; the idle state polled next could
        // otherwise be the short gap between the two.
        QTest::qWait(100);
        QTRY_VERIFY(!state.jobs()->busy());
        QCOMPARE(host.count(QStringLiteral("password")), prompts);
        QCOMPARE(state.browse()->hasArchive(), prompts == 1);
    }

    void passwordPrompt_data()
    {
        // QVariant() means that the dialog was cancelled, while QVariant(QString()) holds an empty
        // password. The two must not fall together: the first expects no banner and the second
        // expects one.
        QTest::addColumn<QVariant>("answer"); // null: cancelled
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("banner");
        QTest::newRow("cancel leaves window unchanged") << QVariant() << false << false;
        QTest::newRow("wrong password shows failure") << QVariant(QStringLiteral("nope")) << false << true;
        QTest::newRow("empty text is a password, not a cancel") << QVariant(QString()) << false << true;
        QTest::newRow("right password opens") << QVariant(QStringLiteral("secret")) << true << false;
    }
    void passwordPrompt()
    {
        QFETCH(QVariant, answer);
        QFETCH(bool, opens);
        QFETCH(bool, banner);
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        // An archive with a selected row is open beforehand, so there is something that a failed
        // or cancelled open could spoil.
        QCoro::waitFor(state.browse()->openFlow(m_plain));
        state.browse()->selectRow(QStringLiteral("a.txt"));
        // Text and visibility are left as if from an earlier prompt. Both must be reset by the
        // time the next dialog is up, which the hook below checks.
        state.password()->setText(QStringLiteral("left over"));
        state.password()->setShown(true);

        host.passwords = {answer.isNull() ? std::optional<QString>() : std::optional<QString>(answer.toString())};
        host.whileOpen = [&](const ScriptedDialogHost::Call &) {
            QVERIFY(state.password()->text().isEmpty());
            QVERIFY(!state.password()->shown());
        };
        QCoro::waitFor(state.browse()->openFlow(m_locked));
        QCOMPARE(host.count(QStringLiteral("password")), 1);
        QCOMPARE(host.last(QStringLiteral("password")).arguments,
                 (QStringList{state.t(QStringLiteral("passwordNeeded")), state.t(QStringLiteral("cancel")),
                              state.t(QStringLiteral("unlock"))}));
        QCOMPARE(state.jobs()->hasBanner(), banner);
        if (banner) {
            // A wrong password has a text of its own and must not end as the general error.
            QVERIFY(state.jobs()->bannerText() != state.t(QStringLiteral("error")));
            QVERIFY(!state.jobs()->bannerText().isEmpty());
        }
        QCOMPARE(state.browse()->archivePath(), std::optional<QString>(opens ? m_locked : m_plain));
        // A failed or cancelled open leaves the open archive as it was, selection included.
        QCOMPARE(state.browse()->hasSelection(), !opens);
    }

    void listingFailureWithoutPasswordShowsTextOnly()
    {
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        QCoro::waitFor(state.browse()->openFlow(m_garbage));
        // A listing that fails for another reason than a missing password must not ask for one.
        QCOMPARE(host.count(QStringLiteral("password")), 0);
        QVERIFY(state.jobs()->hasBanner());
        QVERIFY(state.jobs()->bannerText() != state.t(QStringLiteral("error")));
        QVERIFY(!state.browse()->hasArchive());
        QCOMPARE(state.page(), 0);
    }

    void dropRules_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("items"); // names under the test folder
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("pageAfter");
        // The first of the three files decides: a.zip opens and the browse page, number 1, comes
        // up. b.zip and locked.7z are neither opened nor stored for later.
        QTest::newRow("three files on home: only the first opens")
            << 0 << QStringList{"a.zip", "b.zip", "locked.7z"} << false << "a.zip"
            << "" << 1;
        QTest::newRow("folder on browse page becomes the source") << 1 << QStringList{"lockedtree"} << false << ""
                                                                  << "lockedtree" << 2;
        // The same file that opens on the home page becomes the source here: on the create page an
        // archive is a file like others.
        QTest::newRow("archive on create page becomes the source") << 2 << QStringList{"a.zip"} << false << ""
                                                                   << "a.zip" << 2;
        QTest::newRow("anything while busy is ignored") << 0 << QStringList{"a.zip"} << true << ""
                                                        << "" << 0;
        QTest::newRow("empty drop is ignored") << 0 << QStringList{} << false << ""
                                               << "" << 0;
    }
    void dropRules()
    {
        QFETCH(int, page);
        QFETCH(QStringList, items);
        QFETCH(bool, busy);
        QFETCH(QString, opened);
        QFETCH(QString, source);
        QFETCH(int, pageAfter);
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        state.navigate(page);
        Gate gate;
        // Optional because a job exists only in the busy row, while the task has to live until the
        // gate is released further down.
        std::optional<QCoro::Task<>> job;
        if (busy)
            job.emplace(state.jobs()->runJob(gate.job()));
        QList<QUrl> urls;
        for (const QString &item : items)
            urls << QUrl::fromLocalFile(m_dir.filePath(item));
        state.drop(urls);
        // Released after the drop, so that in the busy row the drop met a running job.
        gate.released = true;
        if (job)
            QCoro::waitFor(*job);
        QTRY_VERIFY(!state.jobs()->busy());
        QTest::qWait(20);
        QCOMPARE(state.browse()->archivePathText(), opened.isEmpty() ? QString() : m_dir.filePath(opened));
        QCOMPARE(state.create()->sourceText(), source.isEmpty() ? QString() : m_dir.filePath(source));
        QCOMPARE(state.page(), pageAfter);
        // A drop during a job is forgotten. That differs from openFlow(), which stores its path
        // for afterwards.
        QVERIFY(!state.browse()->pendingPath());
    }

    void progressTexts()
    {
        // 0.375 is 37.5 percent and is rounded up to 38, not cut off to 37.
        QCOMPARE(JobRunner::percentText(0.375), QStringLiteral("38%"));
        QCOMPARE(JobRunner::percentText(0.0), QStringLiteral("0%"));
        QCOMPARE(JobRunner::percentText(1.0), QStringLiteral("100%"));
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        QCOMPARE(state.jobs()->progressText(), state.t(QStringLiteral("working")));
        // A negative value means that there is no amount to show, which keeps it apart from a real
        // 0.0 at the start of a job.
        QCOMPARE(state.jobs()->progressValue(), -1.0);
    }

    void navigationWorksWhileBusy()
    {
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        Gate gate;
        QCoro::Task<> job = state.jobs()->runJob(gate.job());
        // Each page differs from the one before it, so each step has to change something; a page
        // already shown would prove nothing.
        for (int page : {3, 1, 2, 0}) {
            state.navigate(page);
            QCOMPARE(state.page(), page);
        }
        QVERIFY(!state.browse()->canOpen());
        gate.released = true;
        QCoro::waitFor(job);
    }

    void languageSwitchesAtOnce()
    {
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        state.setLanguage(QStringLiteral("de"));
        QCOMPARE(state.language(), QStringLiteral("de"));
        QCOMPARE(state.t(QStringLiteral("extract")), Words(QStringLiteral("de")).get(QStringLiteral("extract")));
        // The text must also differ from the English one. The line before compares two German
        // lookups and would pass if both fell back to English.
        QVERIFY(state.t(QStringLiteral("extract")) != Words(QStringLiteral("en")).get(QStringLiteral("extract")));
        // An unknown code is ignored: the language stays German and does not go back to a default.
        state.setLanguage(QStringLiteral("xx"));
        QCOMPARE(state.language(), QStringLiteral("de"));
    }

    // The file dialog Qt Quick draws speaks the window's language, its two field labels (in no
    // catalogue of Qt's) and its buttons (Qt's catalogue, where one exists) included, and follows
    // a switch; once the window goes, Qt's own words are back.
    void toolkitDialogsSpeakTheWindowsLanguage()
    {
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        QQmlEngine engine;
        // The lookup is a function and not a stored text, because the same words are asked for
        // again after each switch and after the texts are gone.
        const auto label = [] { return QCoreApplication::translate("FileDialog", "File name"); };
        const auto filter = [] { return QCoreApplication::translate("FileDialog", "Filter"); };
        {
            // The block limits the object's life. Once it is destroyed, translate() finds no
            // replacement and returns the English source text, which the checks after the block
            // expect.
            ToolkitTexts texts(state, engine);
            state.setLanguage(QStringLiteral("th"));
            QCOMPARE(label(), Words(QStringLiteral("th")).get(QStringLiteral("fileNameLabel")));
            QCOMPARE(filter(), Words(QStringLiteral("th")).get(QStringLiteral("fileTypeLabel")));
            state.setLanguage(QStringLiteral("de"));
            QCOMPARE(label(), QStringLiteral("Dateiname"));
            QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
            // Other texts of the toolkit are left to Qt.
            QCOMPARE(QCoreApplication::translate("FileDialog", "Something else"), QStringLiteral("Something else"));
        }
        QCOMPARE(label(), QStringLiteral("File name"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    }

    // A change is announced once, by the signals of exactly the properties it changed: a folder
    // dropped on the home page becomes the source and shows the create page.
    void changesAreAnnouncedOncePerProperty()
    {
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        CreateState *create = state.create();
        // The spies are set up before the drop and include two, for format and language, that must
        // stay at zero. A state that announced everything on each change would fail on those.
        QSignalSpy source(create, &CreateState::sourceChanged);
        QSignalSpy hasSource(create, &CreateState::hasSourceChanged);
        QSignalSpy sourceName(create, &CreateState::sourceNameChanged);
        QSignalSpy canCreate(create, &CreateState::canCreateChanged);
        QSignalSpy format(create, &CreateState::formatChanged);
        QSignalSpy page(&state, &ArchiveAppState::pageChanged);
        QSignalSpy language(&state, &ArchiveAppState::languageChanged);
        state.dropPaths({m_dir.filePath(QStringLiteral("lockedtree"))});
        // Pointers to the spies, because a QSignalSpy is a QObject and cannot be copied into the
        // list.
        for (const QSignalSpy *spy : {&source, &hasSource, &sourceName, &canCreate, &page})
            QCOMPARE(spy->count(), 1);
        QCOMPARE(format.count(), 0);
        QCOMPARE(language.count(), 0);
        QCOMPARE(state.page(), 2);
    }

    // The texts the states make themselves follow a language switch at once, each announced.
    void aLanguageSwitchAnnouncesTheTextsOfEveryPage()
    {
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        QSignalSpy language(&state, &ArchiveAppState::languageChanged);
        QSignalSpy policyLabels(state.browse(), &BrowseState::policyLabelsChanged);
        QSignalSpy progressText(state.jobs(), &JobRunner::progressTextChanged);
        QSignalSpy accountSubtitle(state.settings(), &SettingsState::accountSubtitleChanged);
        // Picks a language other than the current one whatever the system's locale is: a start in
        // German switches to French, any other start to German. The switch is thus a real change.
        const QString other = state.language() == QLatin1String("de") ? QStringLiteral("fr") : QStringLiteral("de");
        state.setLanguage(other);
        for (const QSignalSpy *spy : {&language, &policyLabels, &progressText, &accountSubtitle})
            QCOMPARE(spy->count(), 1);
        const Words words(other);
        QCOMPARE(state.browse()->policyLabels().first(), words.get(QStringLiteral("skip")));
        QCOMPARE(state.jobs()->progressText(), words.get(QStringLiteral("working")));
        QCOMPARE(state.settings()->accountSubtitle(), words.get(QStringLiteral("accountOptional")));
    }

    // Every property the views read is either constant or announced by a signal of its own, so
    // a binding is re-read when, and only when, what it shows may have changed.
    void everyPropertyHasItsOwnSignal()
    {
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        const QList<QObject *> objects{&state,         state.jobs(),     state.browse(),
                                       state.create(), state.settings(), state.password()};
        for (QObject *object : objects) {
            const QMetaObject *meta = object->metaObject();
            QSet<int> signalsSeen;
            // Starts behind the properties that QObject itself brings, so objectName is not held
            // to this rule.
            for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
                const QMetaProperty property = meta->property(i);
                // Forms a name such as Class::property, which tells in the failure message which
                // property broke the rule.
                const QString where = QString::fromLatin1(meta->className()) + QStringLiteral("::")
                                      + QString::fromLatin1(property.name());
                if (property.isConstant())
                    continue;
                QVERIFY2(property.hasNotifySignal(), qPrintable(where));
                // The set is new for each object, so the check is made within one object. If two
                // properties name the same signal, the second one met fails, since its index is
                // already in the set.
                QVERIFY2(!signalsSeen.contains(property.notifySignalIndex()), qPrintable(where));
                signalsSeen.insert(property.notifySignalIndex());
            }
        }
    }
};

TESSALUNE_TEST_MAIN(TestAppState)
#include "test_app_state.moc"
