// The root state: command-line start, the job runner, the open flow with its password prompt
// and pending path, drops, and the texts of the progress row and banner. Real engines, real
// archives made here, dialogs answered by a script.

#include "app/archive_app_state.h"
#include "engine/programs/runner.h"
#include "engine/rules/formats.h"
#include "platform/platform.h"
#include "tests/support/archive_builder.h"
#include "tests/support/engines.h"
#include "tests/support/test_files.h"
#include "tests/support/scripted_dialog_host.h"
#include "tests/support/test_environment.h"

#include <QCoro/QCoroTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <chrono>
#include <stdexcept>

using namespace tessalune;

using namespace testsupport;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(tessalune::ArchiveFailure::Kind)

namespace {

// Keeps the window busy until released: stands in for any long job.
struct Gate {
    bool released = false;
    std::function<QCoro::Task<>()> job()
    {
        return [this]() -> QCoro::Task<> {
            while (!released)
                co_await QCoro::sleepFor(5ms);
        };
    }
};

} // namespace

class TestAppState : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_plain;      // a.zip: one file
    QString m_other;      // b.zip
    QString m_locked;     // locked.7z: names and contents encrypted with "secret"
    QString m_garbage;    // broken.zip: not an archive

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_plain = makeZip(m_dir.filePath(QStringLiteral("a.zip")), {{QStringLiteral("a.txt"), "alpha"}});
        m_other = makeZip(m_dir.filePath(QStringLiteral("b.zip")), {{QStringLiteral("b.txt"), "beta"}});
        const QString tree = writeTree(m_dir.filePath(QStringLiteral("lockedtree")),
                                       {{QStringLiteral("hidden.txt"), "classified"}});
        m_locked = make7z(m_dir.filePath(QStringLiteral("locked.7z")), tree, QStringLiteral("secret"), true);
        m_garbage = m_dir.filePath(QStringLiteral("broken.zip"));
        writeTree(m_dir.path(), {{QStringLiteral("broken.zip"), QByteArray(4096, 'x')}});
        QVERIFY(QFileInfo::exists(m_plain) && QFileInfo::exists(m_locked));
    }

    void openWithoutPathAsksForArchive()
    {
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        host.archiveFiles = {std::nullopt, m_plain};
        QCoro::waitFor(state._open());
        QVERIFY(!state.hasArchive());
        QVERIFY(!state.hasBanner());
        const auto call = host.last(QStringLiteral("archiveFile"));
        QCOMPARE(call.arguments.first(), QStringLiteral("Archives"));
        QCOMPARE(call.arguments.mid(1), formats::openDialogExtensions());

        QCoro::waitFor(state._open());
        QCOMPARE(state.archivePath(), std::optional<QString>(m_plain));
        QCOMPARE(state.page(), 1);
        QCOMPARE(state.folder(), QString());
        QVERIFY(!state.hasSelection());
        QCOMPARE(state.language(), Words::detectLocale(platform::systemLocaleName()));
    }

    void commandLineArgumentRule_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("path");
        QTest::newRow("none") << QStringList{"app"} << "";
        QTest::newRow("one") << QStringList{"app", "/x/a.zip"} << "/x/a.zip";
        QTest::newRow("two") << QStringList{"app", "/x/a.zip", "/x/b.zip"} << "";
    }
    void commandLineArgumentRule()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, path);
        QCOMPARE(initialPathFromArguments(arguments).value_or(QString()), path);
    }

    void commandLineArchiveOpensAfterFirstFrame()
    {
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        state.startUp(initialPathFromArguments({QStringLiteral("app"), m_plain}).value_or(QString()));
        QTest::qWait(50);
        QVERIFY2(!state.hasArchive(), "nothing opens before the first frame");
        state.firstFrameShown();
        QTRY_VERIFY(state.hasArchive());
        QCOMPARE(state.archivePath(), std::optional<QString>(m_plain));

        ScriptedDialogHost idleHost;
        ArchiveAppState twoArguments(&idleHost);
        twoArguments.startUp(
            initialPathFromArguments({QStringLiteral("app"), m_plain, m_other}).value_or(QString()));
        twoArguments.firstFrameShown();
        QTest::qWait(100);
        QVERIFY(!twoArguments.hasArchive());
        QVERIFY(!twoArguments.busy());
        QVERIFY(idleHost.calls.isEmpty());
    }

    // The runner: busy around the job, failures as texts, success without a banner.
    void jobRunnerTurnsFailuresIntoBanner_data()
    {
        QTest::addColumn<int>("kind");  // 0 succeeds, 1 ArchiveFailure, 2 other error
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
        QCoro::waitFor(state._work([&]() -> QCoro::Task<> {
            sawBusy = state.busy() && !state.hasBanner() && !state.hasResultFolder();
            co_await QCoro::sleepFor(1ms);
            if (kind == 1)
                throw ArchiveFailure(failureKind, message);
            if (kind == 2)
                throw std::runtime_error("disk on fire");
        }));
        QVERIFY(sawBusy);
        QVERIFY(!state.busy());
        QVERIFY(!state.hasProgress());
        const Words words(state.language());
        if (kind == 0)
            QVERIFY(!state.hasBanner());
        else if (kind == 1)
            QCOMPARE(state.bannerText(), words.failure(ArchiveFailure(failureKind, message)));
        else
            QCOMPARE(state.bannerText(), state.t(QStringLiteral("error")));
        if (message.contains(QLatin1String("cancelled")))
            QCOMPARE(state.bannerText(), state.t(QStringLiteral("cancelled")));
    }

    // The progress row's cancel button kills the engine; the job ends "cancelled".
    void cancelDuringEngineRunShowsCancelled()
    {
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        QCoro::Task<> job = state._work([&]() -> QCoro::Task<> {
            RunOptions options;
            options.executable = QStringLiteral("sleep");
            // Built before the co_await (g++ 12, engine/support/async.h).
            const QStringList arguments{QStringLiteral("20")};
            co_await state.core().runner()._run(arguments, options);
        });
        QTRY_VERIFY(state.core().isRunning());
        state.cancel();
        QCoro::waitFor(job);
        QCOMPARE(state.bannerText(), state.t(QStringLiteral("cancelled")));
        QVERIFY(!state.busy());
    }

    void twoArchivesWhileBusyOpenOnlyTheSecond()
    {
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        Gate gate;
        QCoro::Task<> job = state._work(gate.job());
        QVERIFY(state.busy());
        // The first would ask for a password if it were ever opened.
        QCoro::waitFor(state._open(m_locked));
        QCoro::waitFor(state._open(m_other));
        QVERIFY(!state.hasArchive());
        QCOMPARE(state.pendingPath(), std::optional<QString>(m_other));
        gate.released = true;
        QCoro::waitFor(job);
        QTRY_VERIFY(state.hasArchive());
        QTRY_VERIFY(!state.busy());
        QCOMPARE(state.archivePath(), std::optional<QString>(m_other));
        QTest::qWait(50);
        QCOMPARE(host.count(QStringLiteral("password")), 0);
        QVERIFY(!state.pendingPath());
    }

    void closingDuringAJobWaitsForItToEnd()
    {
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        QVERIFY(state.requestClose());   // idle: closes at once
        Gate gate;
        QCoro::Task<> job = state._work(gate.job());
        int ready = 0;
        connect(&state, &ArchiveAppState::readyToClose, this, [&] { ++ready; });
        QVERIFY(!state.requestClose());
        QCOMPARE(state.progressText(), state.t(QStringLiteral("closingWait")));
        QVERIFY(!state.requestClose());
        QTest::qWait(50);
        QCOMPARE(ready, 0);
        gate.released = true;
        QCoro::waitFor(job);
        QCOMPARE(ready, 1);
        QVERIFY(state.requestClose());
    }

    void aSecondJobIsRefusedWhileOneRuns()
    {
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        Gate gate;
        QCoro::Task<> first = state._work(gate.job());
        bool secondRan = false;
        std::function<QCoro::Task<>()> second = [&]() -> QCoro::Task<> {
            secondRan = true;
            co_return;
        };
        QCoro::waitFor(state._work(second));
        QVERIFY(!secondRan);
        QVERIFY(state.busy());   // the refusal did not end the first job's busy state
        gate.released = true;
        QCoro::waitFor(first);
        QVERIFY(!state.busy());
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
        const QString archive = dialog == QLatin1String("password") ? m_locked
                                : dialog == QLatin1String("consent")
                                    ? makeZip(target.filePath(QStringLiteral("tools.zip")), {{QStringLiteral("setup.exe"), "MZ"}})
                                    : m_plain;
        host.passwords = {QStringLiteral("secret"), std::nullopt};
        QCoro::waitFor(state._open(archive));
        QVERIFY2(state.hasArchive(), qPrintable(state.bannerText()));
        const int passwordPromptsBefore = host.count(QStringLiteral("password"));

        bool checked = false;
        host.whileOpen = [&](const ScriptedDialogHost::Call &call) {
            if (call.kind != dialog || checked)
                return;
            checked = true;
            QVERIFY(!state.busy());
            QVERIFY(!state.canOpen() && !state.canExtract() && !state.canCreate() && !state.canTest());
            state.dropPaths({m_other});
            state.extract();
            state.test();
            QVERIFY(!state.busy());
        };
        if (dialog == QLatin1String("saveFile")) {
            state.dropPaths({target.path()});
            QCoro::waitFor(state._create());   // the scripted save dialog answers "cancelled"
        } else {
            QCoro::waitFor(state._extract());  // the scripted dialog answers "cancel"
        }
        QTRY_VERIFY(!state.busy());
        QVERIFY(checked);
        QCOMPARE(state.archivePath(), std::optional<QString>(archive));
        QVERIFY(!state.pendingPath());
        if (dialog == QLatin1String("password"))
            QCOMPARE(host.count(QStringLiteral("password")), passwordPromptsBefore + 1);
        QVERIFY(state.canOpen());
    }

    void aFailedRelistingLeavesTheShownEncoding()
    {
        QTemporaryDir dir;
        const QString zip = makeZip(dir.filePath(QStringLiteral("names.zip")), {{QStringLiteral("a.txt"), "a"}});
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        QCoro::waitFor(state._open(zip));
        QVERIFY(state.hasArchive());
        // The file is damaged under the open window; reading its names again fails.
        writeTree(dir.path(), {{QStringLiteral("names.zip"), QByteArray(2048, 'x')}});
        QCoro::waitFor(state._changeEncoding(QStringLiteral("gb18030")));
        QVERIFY(state.hasBanner());
        QCOMPARE(state.encoding(), QStringLiteral("auto"));
        QCOMPARE(state.archivePath(), std::optional<QString>(zip));
    }

    void openingTheOpenArchiveWhileBusyIsIgnored()
    {
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        QCoro::waitFor(state._open(m_plain));
        state.selectRow(QStringLiteral("a.txt"));
        Gate gate;
        QCoro::Task<> job = state._work(gate.job());
        QCoro::waitFor(state._open(m_plain));
        QVERIFY(!state.pendingPath());
        gate.released = true;
        QCoro::waitFor(job);
        QTest::qWait(50);
        QVERIFY(!state.busy());
        QVERIFY2(state.hasSelection(), "the archive was not opened again");
    }

    // The open job of path P is running (at its password prompt) when P arrives again.
    void pendingPathEqualToJustOpened_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("prompts");
        QTest::newRow("dropped after success") << "secret" << 1;
        QTest::newRow("opened again after failure") << "wrong" << 2;
    }
    void pendingPathEqualToJustOpened()
    {
        QFETCH(QString, password);
        QFETCH(int, prompts);
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        host.passwords = {password};  // the second prompt, if any, is cancelled
        bool queued = false;
        host.whileOpen = [&](const ScriptedDialogHost::Call &call) {
            if (call.kind == QLatin1String("password") && !queued) {
                queued = true;
                QVERIFY(state.busy());
                state.open(m_locked);
            }
        };
        QCoro::waitFor(state._open(m_locked));
        QTest::qWait(100);
        QTRY_VERIFY(!state.busy());
        QCOMPARE(host.count(QStringLiteral("password")), prompts);
        QCOMPARE(state.hasArchive(), prompts == 1);
    }

    void passwordPrompt_data()
    {
        QTest::addColumn<QVariant>("answer");  // null: cancelled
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
        QCoro::waitFor(state._open(m_plain));
        state.selectRow(QStringLiteral("a.txt"));
        state.setPasswordInput(QStringLiteral("left over"));
        state.setShowPassword(true);

        host.passwords = {answer.isNull() ? std::optional<QString>() : std::optional<QString>(answer.toString())};
        host.whileOpen = [&](const ScriptedDialogHost::Call &) {
            QVERIFY(state.passwordInput().isEmpty());
            QVERIFY(!state.showPassword());
        };
        QCoro::waitFor(state._open(m_locked));
        QCOMPARE(host.count(QStringLiteral("password")), 1);
        QCOMPARE(host.last(QStringLiteral("password")).arguments,
                 (QStringList{state.t(QStringLiteral("passwordNeeded")), state.t(QStringLiteral("cancel")),
                              state.t(QStringLiteral("unlock"))}));
        QCOMPARE(state.hasBanner(), banner);
        if (banner) {
            QVERIFY(state.bannerText() != state.t(QStringLiteral("error")));
            QVERIFY(!state.bannerText().isEmpty());
        }
        QCOMPARE(state.archivePath(), std::optional<QString>(opens ? m_locked : m_plain));
        // A failed or cancelled open leaves the open archive as it was, selection included.
        QCOMPARE(state.hasSelection(), !opens);
    }

    void listingFailureWithoutPasswordShowsTextOnly()
    {
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        QCoro::waitFor(state._open(m_garbage));
        QCOMPARE(host.count(QStringLiteral("password")), 0);
        QVERIFY(state.hasBanner());
        QVERIFY(state.bannerText() != state.t(QStringLiteral("error")));
        QVERIFY(!state.hasArchive());
        QCOMPARE(state.page(), 0);
    }

    void dropRules_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("items");  // names under the test folder
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("pageAfter");
        QTest::newRow("three files on home: only the first opens")
            << 0 << QStringList{"a.zip", "b.zip", "locked.7z"} << false << "a.zip" << "" << 1;
        QTest::newRow("folder on browse page becomes the source")
            << 1 << QStringList{"lockedtree"} << false << "" << "lockedtree" << 2;
        QTest::newRow("archive on create page becomes the source")
            << 2 << QStringList{"a.zip"} << false << "" << "a.zip" << 2;
        QTest::newRow("anything while busy is ignored") << 0 << QStringList{"a.zip"} << true << "" << "" << 0;
        QTest::newRow("empty drop is ignored") << 0 << QStringList{} << false << "" << "" << 0;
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
        std::optional<QCoro::Task<>> job;
        if (busy)
            job.emplace(state._work(gate.job()));
        QList<QUrl> urls;
        for (const QString &item : items)
            urls << QUrl::fromLocalFile(m_dir.filePath(item));
        state.drop(urls);
        gate.released = true;
        if (job)
            QCoro::waitFor(*job);
        QTRY_VERIFY(!state.busy());
        QTest::qWait(20);
        QCOMPARE(state.archivePathText(), opened.isEmpty() ? QString() : m_dir.filePath(opened));
        QCOMPARE(state.sourceText(), source.isEmpty() ? QString() : m_dir.filePath(source));
        QCOMPARE(state.page(), pageAfter);
        QVERIFY(!state.pendingPath());
    }

    void progressTexts()
    {
        QCOMPARE(ArchiveAppState::percentText(0.375), QStringLiteral("38%"));
        QCOMPARE(ArchiveAppState::percentText(0.0), QStringLiteral("0%"));
        QCOMPARE(ArchiveAppState::percentText(1.0), QStringLiteral("100%"));
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        QCOMPARE(state.progressText(), state.t(QStringLiteral("working")));
        QCOMPARE(state.progressValue(), -1.0);
    }

    void navigationWorksWhileBusy()
    {
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        Gate gate;
        QCoro::Task<> job = state._work(gate.job());
        for (int page : {3, 1, 2, 0}) {
            state.navigate(page);
            QCOMPARE(state.page(), page);
        }
        QVERIFY(!state.canOpen());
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
        QVERIFY(state.t(QStringLiteral("extract")) != Words(QStringLiteral("en")).get(QStringLiteral("extract")));
        state.setLanguage(QStringLiteral("xx"));
        QCOMPARE(state.language(), QStringLiteral("de"));
    }

    void stateChangesAreAnnouncedOncePerUpdate()
    {
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        int announcements = 0;
        connect(&state, &ArchiveAppState::stateChanged, this, [&] { ++announcements; });
        state.dropPaths({m_dir.filePath(QStringLiteral("lockedtree"))});
        QCOMPARE(announcements, 1);  // source and page together
        QCOMPARE(state.page(), 2);
    }
};

TESSALUNE_TEST_MAIN(TestAppState)
#include "test_app_state.moc"
