// The create page's flow and the settings page through the root state: source, chips, the save
// dialog, progress, the password rule, the preferences that outlive a restart, the language
// switch and the clearing of preview folders. Real engines, dialogs answered by a script.

#include "account/archive_preferences.h"
#include "app/archive_app_state.h"
#include "l10n/words.h"
#include "platform/platform.h"
#include "tests/support/archive_builder.h"
#include "tests/support/engines.h"
#include "tests/support/test_files.h"
#include "tests/support/scripted_dialog_host.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/task_outcome.h"
#include "tests/support/test_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace tessalune;

using namespace testsupport;

namespace {

// Waits until the job runner is idle, for at most a minute. On a timeout the macro records the
// failure and returns from this helper only, so the calling test goes on. The function of the same
// name in testsupport waits for one task and returns its outcome instead.
void settle(ArchiveAppState &state)
{
    QTRY_VERIFY_WITH_TIMEOUT(!state.jobs()->busy(), 60000);
}

// Worked out anew on each call, because init() points the environment at a different root for
// every test.
QString configFolder()
{
    return platform::joinPath(platform::configurationRoot(), QStringLiteral("TESSALUNE Archive"));
}

// A window as the application builds it: started, first frame shown, preferences loaded.
void start(ArchiveAppState &state)
{
    // The flow is waited for, so the stored choices are already applied when this returns and a
    // test can check them at once.
    state.startUp();
    QCoro::waitFor(state.loadPreferencesFlow());
}

} // namespace

// Each test builds its own state on a scripted dialog host. The state is given the host's address,
// so the host is declared first and is destroyed last.
class TestCreateSettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_photos; // a folder with a few files
    QString m_report; // a single file, report.pdf
    // One configuration root per test: a preference that an earlier test stores in the
    // background may still land after that test has ended, and must not land in this one's.
    QTemporaryDir m_configs;
    int m_configCount = 0;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // writeTree hands back the folder it filled, which is the path the tests drop as a source.
        m_photos = writeTree(m_dir.filePath(QStringLiteral("photos")),
                             {{QStringLiteral("a.jpg"), "aaaa"}, {QStringLiteral("sub/b.jpg"), "bbbb"}});
        m_report = m_dir.filePath(QStringLiteral("report.pdf"));
        writeTree(m_dir.path(), {{QStringLiteral("report.pdf"), "%PDF-1.4"}});
    }

    // Every test starts from a user who never changed a preference.
    void init()
    {
        // The counter rises before use, so the roots are named 1, 2, 3 and so on. Data rows count
        // separately, since init() runs for each of them.
        const QString root = m_configs.filePath(QString::number(++m_configCount));
        QVERIFY(QDir().mkpath(root));
        // Both variables are set so that the same test works where settings follow XDG_CONFIG_HOME
        // and on Windows, which uses APPDATA. They hold for the whole process until the next
        // init().
        qputenv("XDG_CONFIG_HOME", root.toUtf8());
        qputenv("APPDATA", root.toUtf8());
    }

    void startNeedsASourceAndADropOnTheCreatePageBecomesIt()
    {
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        // The page has to be chosen before the drop, because it decides what dropped files mean.
        state.navigate(ArchiveAppState::Create);
        QVERIFY(!state.create()->canCreate());
        QCOMPARE(state.create()->sourceName(), QString());

        // On the create page even an archive-looking file is something to pack, not to open.
        state.dropPaths({m_report, m_photos});
        QCOMPARE(state.page(), int(ArchiveAppState::Create));
        // Two items were dropped, and the text and name describe the first of them.
        QCOMPARE(state.create()->sourceText(), m_report);
        QCOMPARE(state.create()->sourceName(), QStringLiteral("report.pdf"));
        QVERIFY(state.create()->canCreate());
        // The drop must not have led to the dialog for opening an archive.
        QCOMPARE(host.count(QStringLiteral("archiveFile")), 0);

        // The source buttons: a cancelled chooser changes nothing, a chosen folder replaces it.
        host.folders = {std::nullopt, m_photos};
        // The argument true asks for a folder and false for a file. The scripted answers are used
        // in order, so this first call meets the empty one, a cancelled dialog.
        QCoro::waitFor(state.create()->chooseSourceFlow(true));
        QCOMPARE(state.create()->sourceText(), m_report);
        QCoro::waitFor(state.create()->chooseSourceFlow(true));
        // The chosen folder takes the place of both dropped items; it is not added to them.
        QCOMPARE(state.create()->sourceName(), QStringLiteral("photos"));
        QCOMPARE(host.last(QStringLiteral("folder")).arguments.last(), state.t(QStringLiteral("source")));
        host.files = {m_report};
        QCoro::waitFor(state.create()->chooseSourceFlow(false));
        QCOMPARE(state.create()->sourceText(), m_report);
    }

    // Several items: dropped together, more chosen (several files at once), one removed; split
    // into volumes of a custom size, which the page offers only for ZIP and 7z.
    void severalSourcesAndVolumesMakeOneSplitArchive()
    {
        const QString extra = m_dir.filePath(QStringLiteral("more/noise.bin"));
        // 200 KiB of noise cannot shrink much. At 64 KiB per volume it needs more than three
        // volumes, which leaves room for the check for at least three below.
        QByteArray noise(200 << 10, Qt::Uninitialized);
        QRandomGenerator(5).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        writeFile(extra, noise);
        const QString notes = m_dir.filePath(QStringLiteral("more/notes.txt"));
        writeFile(notes, "notes");
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        state.navigate(ArchiveAppState::Create);
        state.dropPaths({m_photos, m_report});
        QCOMPARE(state.create()->sources(), (QStringList{m_photos, m_report}));
        // The report is already in the list and is chosen again, so the result shows that a
        // duplicate is skipped while new items go to the end in the order chosen.
        host.fileLists = {QStringList{extra, notes, m_report}};
        QCoro::waitFor(state.create()->addSourcesFlow(false));
        QCOMPARE(state.create()->sources(), (QStringList{m_photos, m_report, extra, notes}));
        // Index 1 is the report, second in the list after the photos folder.
        state.create()->removeSource(1);
        QCOMPARE(state.create()->sources(), (QStringList{m_photos, extra, notes}));

        // Being able to split follows the format at once, so the same sources lose the option with
        // tar and regain it with 7z.
        state.create()->setFormat(QStringLiteral("tar"));
        QVERIFY(!state.create()->canSplit());
        state.create()->setFormat(QStringLiteral("7z"));
        QVERIFY(state.create()->canSplit());
        // This choice takes its size from the custom text. 64k means 65536 bytes.
        state.create()->setVolumeIndex(4);
        state.create()->setCustomVolume(QStringLiteral("64k"));
        const QString output = m_dir.filePath(QStringLiteral("split/many.7z"));
        host.saveFiles = {output};
        QCoro::waitFor(state.create()->createFlow());
        // The banner names the path from the save dialog, although the files on disk carry volume
        // numbers after it.
        QVERIFY2(state.jobs()->bannerText().endsWith(output), qPrintable(state.jobs()->bannerText()));
        // The folder is used for this output alone, so each file in it is a volume, and the first
        // by name is the first volume.
        const QStringList volumes = QDir(m_dir.filePath(QStringLiteral("split"))).entryList(QDir::Files);
        QVERIFY2(volumes.size() >= 3, qPrintable(volumes.join(u' ')));
        // The 7-Zip program does the listing, so the volumes are checked by a reader outside the
        // application's own code. The double dash ends the options, so what follows is taken as a
        // file name.
        const QString listing = QString::fromUtf8(
            runTool(sevenZipProgram(), {"l", "-ba", "--", m_dir.filePath("split/" + volumes.first())}));
        for (const char *name : {"photos/a.jpg", "noise.bin", "notes.txt"})
            QVERIFY2(listing.contains(QLatin1String(name)), name);
        // A source removed from the list must not reach the archive.
        QVERIFY(!listing.contains(QLatin1String("report.pdf")));
    }

    void saveDialogSuggestsANameAndCancellingStartsNothing_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("suggested");
        QTest::newRow("folder") << "photos"
                                << "tar.gz"
                                << "photos.tar.gz";
        // The archive extension is added to the whole file name, so report.pdf becomes
        // report.pdf.zip and not report.zip.
        QTest::newRow("file keeps its extension") << "report.pdf"
                                                  << "zip"
                                                  << "report.pdf.zip";
    }
    void saveDialogSuggestsANameAndCancellingStartsNothing()
    {
        QFETCH(QString, source);
        QFETCH(QString, format);
        QFETCH(QString, suggested);
        // No answer for the save dialog is queued, and the script takes that as a cancelled
        // dialog.
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        state.navigate(ArchiveAppState::Create);
        state.dropPaths({m_dir.filePath(source)});
        state.create()->setFormat(format);
        // The flag stays set once a job has run. Asking busy() only at the end would miss a job
        // that had started and finished in between.
        bool wasBusy = false;
        connect(state.jobs(), &JobRunner::busyChanged, this, [&] { wasBusy = wasBusy || state.jobs()->busy(); });

        QCoro::waitFor(state.create()->createFlow());
        QCOMPARE(host.count(QStringLiteral("saveFile")), 1);
        // The dialog gets a bare file name without a folder, followed by its title in the current
        // language.
        QCOMPARE(host.last(QStringLiteral("saveFile")).arguments,
                 (QStringList{suggested, state.t(QStringLiteral("save"))}));
        QVERIFY(!wasBusy);
        QVERIFY(!state.jobs()->hasBanner());
    }

    void zipReportsRisingPercentagesAndEndsWithDonePath()
    {
        // Enough incompressible data for the engine to report several steps.
        const QString source = m_dir.filePath(QStringLiteral("big"));
        QDir().mkpath(source);
        for (int i = 0; i < 4; ++i) {
            // Four parts of 12 MiB make 48 MiB. The bytes need not repeat between runs, so the
            // global generator will do here.
            QByteArray data(12 * 1024 * 1024, Qt::Uninitialized);
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
            writeTree(source, {{QStringLiteral("part%1.bin").arg(i), data}});
        }
        const QString output = m_dir.filePath(QStringLiteral("big.zip"));
        ScriptedDialogHost host;
        host.saveFiles = {output};
        ArchiveAppState state(&host);
        // The page is not changed first: a folder dropped on the starting page also becomes the
        // source. The format is left at its default, zip.
        state.dropPaths({source});
        QList<double> seen;
        // Repeated signals with an unchanged value are left out, while a falling value is kept.
        // The strict comparison below therefore fails only on a real step back.
        connect(state.jobs(), &JobRunner::progressChanged, this, [&] {
            if (state.jobs()->hasProgress() && (seen.isEmpty() || seen.last() != state.jobs()->progressValue()))
                seen << state.jobs()->progressValue();
        });

        QCoro::waitFor(state.create()->createFlow());
        QCOMPARE(state.jobs()->bannerText(), state.t(QStringLiteral("done")) + QStringLiteral(": ") + output);
        QVERIFY(!state.jobs()->hasResultFolder()); // the banner offers only "close"
        // Random data stays near 48 MiB when packed. With one part missing it would be about 36
        // MiB, so the limit of 40 also shows that all four went in.
        QVERIFY(QFileInfo(output).size() > 40 * 1024 * 1024);
        // With fewer than two values the loop below would compare nothing and pass without proof.
        QVERIFY2(seen.size() >= 2, qPrintable(QStringLiteral("%1 progress values").arg(seen.size())));
        QStringList shown;
        for (double value : seen)
            shown << QString::number(value);
        for (qsizetype i = 1; i < seen.size(); ++i)
            QVERIFY2(seen.at(i) > seen.at(i - 1), qPrintable(shown.join(QLatin1Char(' '))));
        // The values were just shown to rise, so checking the two ends covers those in between.
        QVERIFY(seen.first() >= 0.0 && seen.last() <= 1.0);
        // The shared folder lives until the last test ends, so nearly 100 MiB of source and
        // archive are removed now.
        QDir(source).removeRecursively();
        QFile::remove(output);
    }

    void compressedTarShowsWorkingUntilTheEnd()
    {
        const QString output = m_dir.filePath(QStringLiteral("photos.tar.zst"));
        ScriptedDialogHost host;
        host.saveFiles = {output};
        ArchiveAppState state(&host);
        state.dropPaths({m_photos});
        state.create()->setFormat(QStringLiteral("tar.zst"));
        // Both variables collect what was seen during the job, because the progress row is empty
        // again by the time the flow returns.
        bool sawProgress = false;
        QStringList busyTexts;
        // Whatever the progress row shows while the job runs.
        const auto look = [&] {
            sawProgress = sawProgress || state.jobs()->hasProgress();
            if (state.jobs()->busy())
                busyTexts << state.jobs()->progressText();
        };
        // One function listens to all four signals, so a state that lasts only from one signal to
        // the next is still seen. The signals take no arguments and share one pointer type, which
        // lets them stand in a single list.
        for (auto signal : {&JobRunner::busyChanged, &JobRunner::hasProgressChanged, &JobRunner::progressChanged,
                            &JobRunner::progressTextChanged})
            connect(state.jobs(), signal, this, look);

        QCoro::waitFor(state.create()->createFlow());
        QCOMPARE(state.jobs()->bannerText(), state.t(QStringLiteral("done")) + QStringLiteral(": ") + output);
        // The archive is made without any percentage being shown, unlike the zip above.
        QVERIFY(!sawProgress);
        QVERIFY(!busyTexts.isEmpty());
        // The set folds repeats together, so the text may be reported many times but must be the
        // same one each time.
        QCOMPARE(QSet<QString>(busyTexts.begin(), busyTexts.end()), QSet<QString>{state.t(QStringLiteral("working"))});
        // What was packed comes back out.
        const TaskOutcome<ArchiveScan> listed = testsupport::settle(
            state.core().inspect(output, QStringLiteral("auto")));
        QVERIFY2(listed.completed(), qPrintable(listed.failure.value_or(QString())));
        QStringList paths;
        for (const ArchiveEntry &entry : listed.value->entries)
            paths << entry.path;
        // A nested file shows that the subfolder and the chosen folder's own name were both kept.
        QVERIFY2(paths.contains(QStringLiteral("photos/sub/b.jpg")), qPrintable(paths.join(QLatin1Char(','))));
    }

    void passwordStaysWhenSwitchingToTarAndIsRefusedThere()
    {
        const QString output = m_dir.filePath(QStringLiteral("locked.tar"));
        ScriptedDialogHost host;
        host.saveFiles = {output};
        ArchiveAppState state(&host);
        // A fixed language lets the refusal be compared with its exact translated text below.
        state.setLanguage(QStringLiteral("de"));
        state.dropPaths({m_photos});
        QVERIFY(state.create()->formatTakesPassword());
        // The password is entered while the format still accepts one; the switch to tar comes
        // after it.
        state.password()->setText(QStringLiteral("geheim"));
        state.create()->setFormat(QStringLiteral("tar"));
        QVERIFY(!state.create()->formatTakesPassword());
        QCOMPARE(state.password()->text(), QStringLiteral("geheim"));

        QCoro::waitFor(state.create()->createFlow());
        // The expected text comes from the same word table, for a plain failure without details.
        QCOMPARE(state.jobs()->bannerText(),
                 Words(QStringLiteral("de")).failure(ArchiveFailure(ArchiveFailure::Kind::failed, QString())));
        // The refusal must come before anything is written, or an archive without protection would
        // be left behind.
        QVERIFY(!QFileInfo::exists(output));
        // Back on a format that takes passwords, the text is still there and need not be typed
        // again.
        state.create()->setFormat(QStringLiteral("7z"));
        QVERIFY(state.create()->formatTakesPassword());
        QCOMPARE(state.password()->text(), QStringLiteral("geheim"));
    }

    void chipsAndLanguageSurviveARestart()
    {
        // The host outlives both states. The inner block destroys the first one, which stands for
        // closing the application.
        ScriptedDialogHost host;
        {
            ArchiveAppState state(&host);
            // Preferences are loaded before the choices are made, so these are ordinary changes to
            // a running window.
            start(state);
            state.create()->setPreset(QStringLiteral("smallest"));
            state.create()->setFormat(QStringLiteral("7z"));
            state.create()->setFormat(QStringLiteral("rar")); // not a choice: ignored
            QCOMPARE(state.create()->preset(), QStringLiteral("smallest"));
            QCOMPARE(state.create()->format(), QStringLiteral("7z"));
            state.setLanguage(QStringLiteral("th"));
            // The window switches before anything is stored.
            QCOMPARE(state.language(), QStringLiteral("th"));
            QCOMPARE(state.t(QStringLiteral("settings")), Words(QStringLiteral("th")).get(QStringLiteral("settings")));
            // Storing runs in the background, so the file is read again and again until it
            // matches. The comparison is byte for byte and thus also fixes the order of the keys
            // and the absence of spaces.
            QTRY_COMPARE(
                readAll(configFolder() + QStringLiteral("/preferences.json")),
                QByteArray(
                    R"({"preferences":{"language":"th","format":"7z","preset":"smallest"},"syncEnabled":false})"));
            // Written just after preferences.json.
            QTRY_COMPARE(readAll(configFolder() + QStringLiteral("/locale.txt")), QByteArray("th\n"));
            // No banner means that storing reported no error.
            QVERIFY(!state.jobs()->hasBanner());
        }
        ArchiveAppState restarted(&host);
        // Constructing the state reads nothing from disk, so the default shows until start() has
        // loaded the file.
        QCOMPARE(restarted.create()->preset(), QStringLiteral("balanced"));
        start(restarted);
        QCOMPARE(restarted.language(), QStringLiteral("th"));
        QCOMPARE(restarted.create()->preset(), QStringLiteral("smallest"));
        QCOMPARE(restarted.create()->format(), QStringLiteral("7z"));
    }

    void firstFrameLoadsPreferencesWithoutRewritingThem()
    {
        // No state has run yet in this test's fresh root, so the folder is made by hand.
        QDir().mkpath(configFolder());
        // The format is left out on purpose: after the load it must still be the default zip,
        // while the two stored values replace theirs.
        const QByteArray stored = R"({"preferences":{"language":"fr","preset":"longterm"},"syncEnabled":true})";
        QFile file(configFolder() + QStringLiteral("/preferences.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(stored);
        // Closing flushes the bytes, so the time noted next belongs to the finished file.
        file.close();
        const QDateTime written = QFileInfo(file).lastModified();

        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        state.startUp();
        // This call starts the load without waiting for it, as in a real window, so the next check
        // has to poll.
        state.firstFrameShown();
        QTRY_COMPARE(state.language(), QStringLiteral("fr"));
        // The language, format and preset are applied together, so once the language has changed
        // the others can be compared at once.
        QCOMPARE(state.create()->preset(), QStringLiteral("longterm"));
        QCOMPARE(state.create()->format(), QStringLiteral("zip"));
        QCOMPARE(readAll(file.fileName()), stored);
        // A rewrite with identical content would pass the byte comparison, so the modification
        // time is checked too.
        QCOMPARE(QFileInfo(file).lastModified(), written);
        // This file belongs to storing a language choice; loading one does not create it.
        QVERIFY(!QFileInfo::exists(configFolder() + QStringLiteral("/locale.txt")));
    }

    void aChoiceMadeBeforeTheLoadWins_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("expected"); // language, format, preset
        // A language takes format and preset along; a chip keeps only itself.
        QTest::newRow("language") << "language"
                                  << "ko" << QStringList{"ko", "zip", "balanced"};
        // The stored file says de, tar and fastest. Only the format was chosen early, so 7z stays
        // and the other two come from the file.
        QTest::newRow("format chip") << "format"
                                     << "7z" << QStringList{"de", "7z", "fastest"};
        QTest::newRow("preset chip") << "preset"
                                     << "smallest" << QStringList{"de", "tar", "smallest"};
    }

    void aChoiceMadeBeforeTheLoadWins()
    {
        QFETCH(QString, choice);
        QFETCH(QString, value);
        QFETCH(QStringList, expected);
        QDir().mkpath(configFolder());
        QFile file(configFolder() + QStringLiteral("/preferences.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The stored format and preset differ from the defaults zip and balanced, so each result
        // shows whether it came from the file or not.
        file.write(R"({"preferences":{"language":"de","format":"tar","preset":"fastest"},"syncEnabled":false})");
        file.close();

        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        // The state has not been started, so the choice is made while the stored preferences are
        // still unread.
        if (choice == QLatin1String("language"))
            state.setLanguage(value);
        else if (choice == QLatin1String("format"))
            state.create()->setFormat(value);
        else
            state.create()->setPreset(value);
        // The load runs after the choice and is waited for; only then is it settled which values
        // won.
        QCoro::waitFor(state.loadPreferencesFlow());
        QCOMPARE((QStringList{state.language(), state.create()->format(), state.create()->preset()}), expected);
    }

    void aLanguageThatCannotBeStoredStaysAndSaysError()
    {
        // A file where the configuration folder should be: nothing can be written below it.
        QDir().mkpath(QFileInfo(configFolder()).absolutePath());
        QFile blocker(configFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        start(state);
        // Failing to find preferences is no error by itself, so the banner seen later can only
        // come from storing the language.
        QVERIFY(!state.jobs()->hasBanner());
        state.setLanguage(QStringLiteral("ja"));
        // The failure arrives from the background, some time after setLanguage() has returned.
        QTRY_VERIFY(state.jobs()->hasBanner());
        // The message is already in Japanese, because the window switches language before it tries
        // to store the choice.
        QCOMPARE(state.jobs()->bannerText(), Words(QStringLiteral("ja")).get(QStringLiteral("error")));
        // The failed write does not take the choice back for the running window.
        QCOMPARE(state.language(), QStringLiteral("ja"));
        // The path holds a file here, not a folder, so a plain file removal clears it.
        QFile::remove(configFolder());
    }

    void withoutAConfigurationFolderTheWindowRunsOnDefaults()
    {
        // HOME has to go as well, because XDG rules fall back to a folder below it when
        // XDG_CONFIG_HOME is unset.
        const ScopedVariable noHome("HOME", std::nullopt);
        const ScopedVariable noConfig("XDG_CONFIG_HOME", std::nullopt);
        const QString output = m_dir.filePath(QStringLiteral("nowhere.zip"));
        {
            // The block ends the state's life before the archive it made is deleted.
            ScriptedDialogHost host;
            host.saveFiles = {output};
            ArchiveAppState state(&host);
            start(state);
            // The missing folder is reported once the load has run, and the window stays usable
            // with its defaults.
            QCOMPARE(state.jobs()->bannerText(), state.t(QStringLiteral("preferencesUnavailable")));
            QCOMPARE(state.create()->format(), QStringLiteral("zip"));
            // Archive work goes on.
            state.dropPaths({m_photos});
            QCoro::waitFor(state.create()->createFlow());
            // The result of the new job replaces the warning in the banner.
            QCOMPARE(state.jobs()->bannerText(), state.t(QStringLiteral("done")) + QStringLiteral(": ") + output);
        }
        QFile::remove(output);
    }

    void clearingDeletesPreviewsAndSkipsOnesAlreadyGone()
    {
        // Two entries are needed: one preview folder will be deleted by hand and the other left
        // for the clearing.
        const QString zip = makeZip(m_dir.filePath(QStringLiteral("previews.zip")),
                                    {{QStringLiteral("one.txt"), "1"}, {QStringLiteral("two.txt"), "2"}});
        ScriptedDialogHost host;
        ArchiveAppState state(&host);

        // Nothing previewed yet: still "done", and nothing is made.
        QCoro::waitFor(state.settings()->clearCacheFlow());
        QCOMPARE(state.jobs()->bannerText(), state.t(QStringLiteral("done")));

        QCoro::waitFor(state.browse()->openFlow(zip));
        QVERIFY2(state.browse()->hasArchive(), qPrintable(state.jobs()->bannerText()));
        for (const QString &name : {QStringLiteral("one.txt"), QStringLiteral("two.txt")}) {
            // Activating a row starts a job and returns at once, so each preview is waited for
            // before the next is requested.
            state.browse()->activateRow(name);
            settle(state);
        }
        // The list is copied before clearing, since afterwards the state no longer knows these
        // paths and the disk could not be checked.
        const QStringList folders = state.previews().folders();
        // Each preview has a folder of its own, even when the files come from one archive.
        QCOMPARE(folders.size(), 2);
        QVERIFY(QDir(folders.first()).removeRecursively()); // deleted by hand

        // The earlier clearing also ended with "done". Closing the banner makes sure that the text
        // checked next comes from this second run.
        state.jobs()->closeBanner();
        QCoro::waitFor(state.settings()->clearCacheFlow());
        QCOMPARE(state.jobs()->bannerText(), state.t(QStringLiteral("done")));
        // The folder that was already gone must leave the list too, not only the one that was
        // really deleted.
        QVERIFY(state.previews().folders().isEmpty());
        for (const QString &folder : folders)
            QVERIFY(!QFileInfo::exists(folder));
    }
};

TESSALUNE_TEST_MAIN(TestCreateSettings)
#include "test_create_settings.moc"
