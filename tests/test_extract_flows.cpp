// The browse page's flows: the safety dialog, smart extract, extract selected, preview (which
// never starts a program) and test, through the root state with real engines, and a check that
// the window keeps running its event loop during a large extraction.

#include "app/archive_app_state.h"
#include "engine/placement/temp_journal.h"
#include "l10n/words.h"
#include "pages/browse_model.h"
#include "tests/support/archive_builder.h"
#include "tests/support/engines.h"
#include "tests/support/refusing_folders.h"
#include "tests/support/test_files.h"
#include "tests/support/scripted_dialog_host.h"
#include "tests/support/test_environment.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

using namespace tessalune;

using namespace testsupport;

namespace {

// Turns the names used in the test tables into a set by comparing each one with what riskValueName
// gives for the listed risks. A name that matches none is dropped without a sign, so a caller must
// compare the set's size with the list's to notice a misspelt row.
RiskSet risksOf(const QStringList &names)
{
    RiskSet set;
    for (const QString &name : names) {
        // The risks are listed by hand: a row can name a new ArchiveRisk value only after it is
        // added here.
        for (ArchiveRisk risk : {ArchiveRisk::traversal, ArchiveRisk::link, ArchiveRisk::bomb, ArchiveRisk::manyEntries,
                                 ArchiveRisk::executable, ArchiveRisk::disguisedName}) {
            if (riskValueName(risk) == name)
                set.add(risk);
        }
    }
    return set;
}

// Lists files below the folder as relative paths. Folders do not appear, so an empty one goes
// unnoticed, and a folder that does not exist gives an empty list, the same as one without files.
QStringList filesUnder(const QString &folder)
{
    QStringList files;
    // The Hidden and System filters bring in dot files and broken links, so that leftovers of
    // those kinds also make a comparison fail. Without the FollowSymlinks flag, folders behind
    // links are not entered.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // QDirIterator promises no order, and the tests compare whole lists, so the paths are put into
    // a fixed order.
    files.sort();
    return files;
}

// Waits for a flow started by a button or a gesture to finish.
void settle(ArchiveAppState &state)
{
    // Lets the event loop turn before the first look at busy(). A flow that starts its job a
    // little after the button call would otherwise still read as idle, and the wait below would
    // end before the work began.
    QTest::qWait(20);
    // On a timeout the macro records the failure and returns from this helper only; the calling
    // test goes on to its next line. The 60 seconds are a ceiling, and the wait ends as soon as
    // the job runner is idle.
    QTRY_VERIFY_WITH_TIMEOUT(!state.jobs()->busy(), 60000);
}

} // namespace

// A typical test builds an archive, opens it through an ArchiveAppState with a ScriptedDialogHost,
// runs a flow and then compares the dialogs the host recorded, the banner text and the files on
// disk. Answers must be put into the host before the flow that asks for them. A flow run with
// QCoro::waitFor has ended when the call returns; a start through a plain method such as test() or
// activateRow() needs settle() afterwards.
class TestExtractFlows : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // A folder of its own for each archive, so each extraction's destination is fresh.
    QString place(const QString &name)
    {
        // completeBaseName drops just the last ending, so "plain.zip" gets the folder "plain-case"
        // and "huge.tar.zst" gets "huge.tar-case". The folder depends on nothing but the name, so
        // the same name leads to the same folder again.
        const QString folder = m_dir.filePath(QFileInfo(name).completeBaseName() + QStringLiteral("-case"));
        QDir().mkpath(folder);
        return folder + QLatin1Char('/') + name;
    }

private slots:
    // In this table `answer` is what the scripted consent dialog replies, `dialog` the kind
    // expected (empty for none), `paragraphs` the word keys of the consent text in their order,
    // and `result` whether the flow lets the extraction go on.
    void riskDialogTable_data()
    {
        QTest::addColumn<QStringList>("risks");
        QTest::addColumn<bool>("withSelection");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QStringList>("paragraphs");
        QTest::addColumn<bool>("result");

        // The scripted answer is yes and the result is still false: a blocking dialog has no way
        // through, so a consent waiting in the host must not change the outcome.
        QTest::newRow("traversal without selection blocks")
            << QStringList{"traversal"} << false << true << "blocking" << QStringList{} << false;
        QTest::newRow("link without selection blocks")
            << QStringList{"link"} << false << true << "blocking" << QStringList{} << false;
        // The scripted answer is no and the result is true, so this row fails if a needless
        // question is asked and its answer obeyed.
        QTest::newRow("no risks, whole archive") << QStringList{} << false << false << "" << QStringList{} << true;
        QTest::newRow("no risks, selection") << QStringList{} << true << false << "" << QStringList{} << true;
        QTest::newRow("unsafe with selection, continue")
            << QStringList{"traversal"} << true << true << "consent" << QStringList{"safeSelection"} << true;
        QTest::newRow("unsafe with selection, cancel")
            << QStringList{"link"} << true << false << "consent" << QStringList{"safeSelection"} << false;
        // The risks are given in the opposite order to the expected paragraphs. The text must
        // follow an order of its own, not the order in which the risks were found.
        QTest::newRow("bomb before executable") << QStringList{"executable", "bomb"} << false << true << "consent"
                                                << QStringList{"bomb", "executable"} << true;
        // There is no separate text for a large number of entries: manyEntries leads to the
        // paragraph with the key "bomb".
        QTest::newRow("many entries reads as bomb")
            << QStringList{"manyEntries"} << false << true << "consent" << QStringList{"bomb"} << true;
        // Here traversal gives safeSelection, manyEntries gives bomb, and executable and
        // disguisedName give the paragraphs executable and disguised. The input is in reverse, so
        // the row checks the mapping and the order together.
        QTest::newRow("all four paragraphs in order")
            << QStringList{"disguisedName", "executable", "manyEntries", "traversal"} << true << true << "consent"
            << QStringList{"safeSelection", "bomb", "executable", "disguised"} << true;
        QTest::newRow("dismissed consent")
            << QStringList{"disguisedName"} << false << false << "consent" << QStringList{"disguised"} << false;
    }
    void riskDialogTable()
    {
        QFETCH(QStringList, risks);
        QFETCH(bool, withSelection);
        QFETCH(bool, answer);
        QFETCH(QString, dialog);
        QFETCH(QStringList, paragraphs);
        QFETCH(bool, result);

        // The host is declared before the state, which is given a pointer to it and calls it
        // during the flows. Locals are destroyed in reverse order, so the host outlives the state.
        ScriptedDialogHost host;
        host.consents = {answer};
        ArchiveAppState state(&host);
        // The scan is filled in by hand with nothing but risks, and no archive is opened. riskFlow
        // is thus tested for its decision and its dialog alone, without an engine.
        ArchiveScan scan;
        scan.risks = risksOf(risks);
        // Guards the table itself: a misspelt risk would be dropped by risksOf, and the row would
        // then test fewer risks than it names.
        QCOMPARE(scan.risks.size(), risks.size());
        const QStringList selection = withSelection ? QStringList{QStringLiteral("a.txt")} : QStringList();

        QCOMPARE(QCoro::waitFor(state.browse()->riskFlow(scan, selection)), result);
        // However many risks there are, they share one dialog. The row with four paragraphs also
        // expects exactly one call.
        QCOMPARE(host.calls.size(), dialog.isEmpty() ? 0 : 1);
        if (dialog == QLatin1String("blocking")) {
            QCOMPARE(host.last(dialog).arguments,
                     (QStringList{state.t(QStringLiteral("scan")), state.t(QStringLiteral("blocked")),
                                  state.t(QStringLiteral("close"))}));
        } else if (dialog == QLatin1String("consent")) {
            // The expected text is put together from the word table in the state's own language,
            // so the comparison holds whatever language the state starts in.
            QStringList texts;
            for (const QString &key : paragraphs)
                texts << state.t(key);
            // With no entries in the hand-made scan the text is just the paragraphs with a blank
            // line between them. For a real archive the names of the affected entries follow, as
            // unsafeArchiveFlows checks.
            QCOMPARE(host.last(dialog).arguments,
                     (QStringList{state.t(QStringLiteral("risks")), texts.join(QStringLiteral("\n\n")),
                                  state.t(QStringLiteral("cancel")), state.t(QStringLiteral("continue"))}));
        }
    }

    // No risks: no dialog; the banner counts the files and offers the destination; a failed job
    // takes the offer away again.
    void smartExtractCountsWrittenFiles()
    {
        const QString zip = makeZip(
            place(QStringLiteral("plain.zip")),
            {{QStringLiteral("docs/a.txt"), "a"}, {QStringLiteral("docs/b.txt"), "b"}, {QStringLiteral("c.txt"), "c"}});
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        QCoro::waitFor(state.browse()->openFlow(zip));
        QVERIFY2(state.browse()->hasArchive(), qPrintable(state.jobs()->bannerText()));

        QCoro::waitFor(state.browse()->extractFlow());
        QCOMPARE(host.calls.size(), 0);
        // The number counts files written: docs/a.txt, docs/b.txt and c.txt make 3, and the folder
        // docs adds nothing.
        QCOMPARE(state.jobs()->bannerText(), state.t(QStringLiteral("done")) + QStringLiteral(": 3"));
        QCOMPARE(state.jobs()->resultFolderText(), extraction_plan::extractionDirectory(zip, std::nullopt));
        const QStringList written = filesUnder(state.jobs()->resultFolderText());
        // The search is for a part of the path, because the extraction may put a folder named
        // after the archive above docs. Exactly one hit also shows that the file was not written
        // twice.
        QVERIFY2(written.filter(QStringLiteral("docs/a.txt")).size() == 1, qPrintable(written.join(u',')));

        state.jobs()->openResultFolder();
        QCOMPARE(host.opened, QStringList{state.jobs()->resultFolderText()});
        state.jobs()->closeBanner();
        QVERIFY(!state.jobs()->hasBanner());
        // Closing the banner takes away the message but not the folder: the two are kept
        // separately in the job runner, and the folder can still be opened.
        QVERIFY(state.jobs()->hasResultFolder());

        // Files left alone under "skip" are not counted.
        state.browse()->setPolicy(int(ConflictPolicy::skip));
        // The destination is the one of the first run, so the three files meet their own earlier
        // copies. With "skip" none is written and the count goes from 3 to 0, yet the run is a
        // success and still offers its folder.
        QCoro::waitFor(state.browse()->extractFlow());
        QCOMPARE(state.jobs()->bannerText(), state.t(QStringLiteral("done")) + QStringLiteral(": 0"));
        QVERIFY(state.jobs()->hasResultFolder());

        // A job that fails leaves no folder to open.
        state.browse()->setPolicy(int(ConflictPolicy::keepBoth));
        // The archive is deleted after it was opened. The state still holds its scan, so the flow
        // gets as far as the job and fails there, which is the case the last check is about.
        QFile::remove(zip);
        QCoro::waitFor(state.browse()->extractFlow());
        QVERIFY(state.jobs()->hasBanner());
        // The folder offered by the earlier runs must be gone as well; otherwise a failed job
        // would seem to point at its result.
        QVERIFY(!state.jobs()->hasResultFolder());
    }

    // Under "ask" the window asks about each clash with the file named and both sizes shown,
    // and the answers decide: replace, then skip.
    void askPolicyAsksThroughTheDialogHost()
    {
        const QString zip = makeZip(place(QStringLiteral("asked.zip")),
                                    {{QStringLiteral("a.txt"), "archive a"}, {QStringLiteral("b.txt"), "archive b"}});
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        QCoro::waitFor(state.browse()->openFlow(zip));
        QVERIFY2(state.browse()->hasArchive(), qPrintable(state.jobs()->bannerText()));
        // The entries have no folder in common, so the extraction puts them below a folder named
        // after the archive. The test has to plant its old files in exactly that folder, or there
        // would be no clash to ask about.
        const QString output = extraction_plan::extractionDirectory(zip, std::nullopt) + QStringLiteral("/asked");
        // The sizes matter later: "old" has 3 bytes and "archive a" has 9, which the dialog must
        // show as "3 B" and "9 B".
        writeFile(output + QStringLiteral("/a.txt"), "old");
        writeFile(output + QStringLiteral("/b.txt"), "old");

        QCOMPARE(state.browse()->policyLabels().value(int(ConflictPolicy::ask)), state.t(QStringLiteral("ask")));
        state.browse()->setPolicy(int(ConflictPolicy::ask));
        QCOMPARE(state.browse()->policyIndex(), int(ConflictPolicy::ask));
        // The answers are used in the order of the clashes, a.txt first and b.txt second. Two
        // answers for two clashes also means that the first one must not settle the second.
        host.conflictAnswers = {{.choice = ConflictChoice::replace}, {.choice = ConflictChoice::skip}};
        QCoro::waitFor(state.browse()->extractFlow());

        QCOMPARE(host.count(QStringLiteral("conflict")), 2);
        // The positions are those of the recorded dialog call: 0 is the title, 1 the question with
        // the file's name, 6 the size of the file on disk and 7 the size of the one in the
        // archive.
        const QStringList first = host.calls.first().arguments;
        QCOMPARE(first.value(0), state.t(QStringLiteral("conflictTitle")));
        QCOMPARE(first.value(1), state.t(QStringLiteral("conflictText")).arg(QStringLiteral("a.txt")));
        QCOMPARE(first.value(6), QStringLiteral("3 B"));
        QCOMPARE(first.value(7), QStringLiteral("9 B"));
        QCOMPARE(host.last(QStringLiteral("conflict")).arguments.value(1),
                 state.t(QStringLiteral("conflictText")).arg(QStringLiteral("b.txt")));
        // The replaced file holds the archive's bytes and the skipped one its old bytes, so the
        // answers reached the right files and were not swapped.
        QCOMPARE(readAll(output + QStringLiteral("/a.txt")), QByteArray("archive a"));
        QCOMPARE(readAll(output + QStringLiteral("/b.txt")), QByteArray("old"));
        // One file was replaced and one left alone, so the banner says 1 and not 2.
        QCOMPARE(state.jobs()->bannerText(), state.t(QStringLiteral("done")) + QStringLiteral(": 1"));
    }

    // The desktop's actions when the command line hands them to the window: the question
    // comes first, then the extraction goes where the action said, and a notification with
    // "Open folder" names the result; refused or cancelled, nothing is written and nothing
    // announced. `dialogs` are the kinds shown in order; `tree` what lies beside the archive
    // afterwards (the archive left out); `named` an entry the dialog's text must name.
    void desktopActionsFinishTheRequest_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("toFolder");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QString>("opened"); // the notification's folder, relative ("." itself); null: none

        // The archive is called locked.7z, so "to folder" makes the folder "locked" beside it, and
        // that folder is the one the notification opens.
        QTest::newRow("encrypted entries, to folder")
            << "encrypted" << true << true << QStringList{"password"} << QString()
            << QStringList{"locked", "locked/secret.txt"} << "locked";
        // With toFolder false the single file goes straight into the archive's own folder, and the
        // notification opens that folder, written here as ".".
        QTest::newRow("encrypted names, here") << "encrypted names" << false << true << QStringList{"password"}
                                               << QString() << QStringList{"secret.txt"} << ".";
        QTest::newRow("password refused")
            << "encrypted" << true << false << QStringList{"password"} << QString() << QStringList{} << QString();
        // The archive already has one top folder, "tool". It is written as it stands beside the
        // archive, and the notification opens it instead of the folder around it.
        QTest::newRow("consent given") << "script" << false << true << QStringList{"consent"} << "tool/run.sh"
                                       << QStringList{"tool", "tool/run.sh"} << "tool";
        QTest::newRow("consent refused") << "script" << true << false << QStringList{"consent"} << "tool/run.sh"
                                         << QStringList{} << QString();
        // The consent is scripted as yes, but an unsafe archive taken out as a whole meets the
        // blocking dialog. Not even good.txt may be written.
        QTest::newRow("unsafe") << "unsafe" << false << true << QStringList{"blocking"} << "../evil.txt"
                                << QStringList{} << QString();
    }
    void desktopActionsFinishTheRequest()
    {
        QFETCH(QString, kind);
        QFETCH(bool, toFolder);
        QFETCH(bool, answer);
        QFETCH(QStringList, dialogs);
        QFETCH(QString, named);
        QFETCH(QStringList, tree);
        QFETCH(QString, opened);

        // A sandbox for each row keeps the comparison of the whole tree exact. The archive lies in
        // "in" and the source files in "src" next to it, so the sources never show up among the
        // extracted files.
        QTemporaryDir sandbox;
        const QString folder = sandbox.filePath(QStringLiteral("in"));
        QVERIFY(QDir().mkpath(folder));
        QString archive;
        if (kind == QLatin1String("script")) {
            archive = buildArchive(QStringLiteral("zip"), folder + QStringLiteral("/risky.zip"),
                                   {testsupport::folder("tool/"), file("tool/run.sh", "echo")});
        } else if (kind == QLatin1String("unsafe")) {
            archive = buildArchive(QStringLiteral("tar"), folder + QStringLiteral("/unsafe.tar"),
                                   {file("good.txt", "good"), file("../evil.txt")});
        } else {
            writeFile(sandbox.filePath(QStringLiteral("src/secret.txt")), "classified");
            QDir().mkpath(folder);
            // The last argument decides whether the names are encrypted too. If they are, the
            // password is needed to list the archive, otherwise not before the extraction; both
            // rows expect exactly one prompt.
            archive = make7z(folder + QStringLiteral("/locked.7z"), sandbox.filePath(QStringLiteral("src")),
                             QStringLiteral("pw"), kind == QLatin1String("encrypted names"));
        }
        QVERIFY(QFileInfo::exists(archive));

        ScriptedDialogHost host;
        const std::optional<QString> password = answer ? std::optional(QStringLiteral("pw")) : std::nullopt;
        // Two passwords are scripted although one prompt is expected. A second prompt would find
        // its answer and show up as an extra entry in the list of dialogs.
        host.passwords = {password, password};
        host.consents = {answer};
        ArchiveAppState state(&host);
        QCoro::waitFor(state.browse()->desktopExtractFlow(archive, toFolder));
        settle(state);

        QStringList shown;
        for (const ScriptedDialogHost::Call &call : host.calls)
            shown.append(call.kind);
        // The kinds are compared as a whole list, so an extra dialog, a missing one or a different
        // order fails the row.
        QCOMPARE(shown, dialogs);
        // Argument 1 is the message for the consent dialog and for the blocking one alike, so the
        // same check serves both. Password rows name nothing and skip it.
        if (!named.isEmpty())
            QVERIFY2(host.calls.first().arguments.value(1).contains(named),
                     qPrintable(host.calls.first().arguments.value(1)));
        QStringList beside = treeOf(folder);
        // The archive is taken off the list, which leaves what the extraction made. For the
        // refused rows this must be empty, so neither a folder nor a partial file may stay behind.
        beside.removeAll(QFileInfo(archive).fileName());
        QCOMPARE(beside, tree);
        // A null string stands for "no notification", while "." is a real value. That is why the
        // test asks for null and ends the row here.
        if (opened.isNull()) {
            QCOMPARE(host.notifications.size(), 0);
            return;
        }
        const QString openedFolder = QDir::toNativeSeparators(
            opened == QLatin1String(".") ? folder : folder + QLatin1Char('/') + opened);
        // A notification carries the title, the text with the archive's name and the folder, the
        // label of its button and the folder to open. The folder is in native separators both in
        // the text and as the target.
        QCOMPARE(host.notifications.size(), 1);
        QCOMPARE(
            host.notifications.first(),
            (QStringList{state.t(QStringLiteral("notifyDoneTitle")),
                         state.t(QStringLiteral("notifyDoneText")).arg(QFileInfo(archive).fileName(), openedFolder),
                         state.t(QStringLiteral("openFolder")), openedFolder}));
        QCOMPARE(state.jobs()->resultFolderText(), openedFolder);
    }

    // The desktop's "extract to folder" run twice makes a second folder, never a merge.
    void desktopExtractionTwiceMakesANewFolder()
    {
        QTemporaryDir sandbox;
        const QString folder = sandbox.filePath(QStringLiteral("in"));
        QVERIFY(QDir().mkpath(folder));
        const QString archive = buildArchive(QStringLiteral("zip"), folder + QStringLiteral("/pair.zip"),
                                             {file("a.txt", "A"), file("b.txt", "B")});
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        // One state runs the action twice, as a window does that is already open when the desktop
        // hands it the second request.
        for (int run = 0; run < 2; ++run) {
            QCoro::waitFor(state.browse()->desktopExtractFlow(archive, true));
            settle(state);
        }
        // The order is that of the characters: a space sorts before a dot and a dot before a
        // slash. Hence "pair (2)" and its files come first, then "pair.zip", then "pair/a.txt".
        QCOMPARE(treeOf(folder), (QStringList{"pair", "pair (2)", "pair (2)/a.txt", "pair (2)/b.txt", "pair.zip",
                                              "pair/a.txt", "pair/b.txt"}));
        QCOMPARE(host.notifications.size(), 2);
        // The second notification must name the folder just made, not the first run's "pair".
        QCOMPARE(host.notifications.last().value(3), QDir::toNativeSeparators(folder + QStringLiteral("/pair (2)")));
    }

    // Three attempts on one open archive, from strict to lenient: the whole archive is blocked by
    // the dialog, a single harmless file comes out after consent, and a folder passes the dialog
    // but is refused by the engine. The steps build on each other and share the host's answers and
    // the busy flag.
    void unsafeArchiveFlows()
    {
        const QString zip = makeZip(place(QStringLiteral("hostile.zip")), {{QStringLiteral("../evil.txt"), "evil"},
                                                                           {QStringLiteral("safe.txt"), "safe"},
                                                                           {QStringLiteral("dir/x.txt"), "x"}});
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        QCoro::waitFor(state.browse()->openFlow(zip));
        QVERIFY2(state.browse()->hasArchive(), qPrintable(state.jobs()->bannerText()));
        QVERIFY(state.browse()->scan()->unsafe());
        const QString root = QFileInfo(zip).absolutePath();

        // Smart extract is blocked and never reaches the engine.
        bool wentBusy = false;
        // The flag stays set once the runner has been busy, even if the job ends before the test
        // looks. A plain look at busy() after the flow would miss a short job.
        connect(state.jobs(), &JobRunner::busyChanged, this, [&] { wentBusy = wentBusy || state.jobs()->busy(); });
        QCoro::waitFor(state.browse()->extractFlow());
        QCOMPARE(host.count(QStringLiteral("blocking")), 1);
        QVERIFY(!wentBusy);
        QVERIFY(!state.jobs()->hasBanner());
        // The archive is still the sole file in its folder, so the blocked attempt wrote nothing.
        QCOMPARE(filesUnder(root), QStringList{QStringLiteral("hostile.zip")});

        // A single safe file may be taken out after consent.
        host.consents = {false, true, true};
        state.browse()->selectRow(QStringLiteral("safe.txt"));
        // Takes the first of the three answers, the no. The flag is still false from before and
        // must stay so; the check has to come before the next call, which really runs a job and
        // sets it.
        QCoro::waitFor(state.browse()->extractFlow(true));
        QVERIFY(!wentBusy); // refused: nothing ran
        QCoro::waitFor(state.browse()->extractFlow(true));
        // The dialog names the entries it is about.
        QCOMPARE(host.last(QStringLiteral("consent")).arguments.at(1),
                 state.t(QStringLiteral("safeSelection")) + QStringLiteral("\n\n")
                     + state.t(QStringLiteral("affectedEntries")).arg(QStringLiteral("../evil.txt")));
        // The extraction with consent writes safe.txt alone, hence 1. The entry that made the
        // archive unsafe is named in the question but is not part of the selection.
        QCOMPARE(state.jobs()->bannerText(), state.t(QStringLiteral("done")) + QStringLiteral(": 1"));
        QVERIFY(!QFileInfo::exists(QFileInfo(root).absolutePath() + QStringLiteral("/evil.txt")));

        // A folder of an unsafe archive is refused by the engine after consent.
        state.browse()->selectRow(QStringLiteral("dir"));
        // Takes the third answer, a yes, so the failure in the banner comes from the engine and
        // not from a refused dialog.
        QCoro::waitFor(state.browse()->extractFlow(true));
        QCOMPARE(state.jobs()->bannerText(),
                 Words(state.language()).failure(ArchiveFailure(ArchiveFailure::Kind::unsafe, QString())));
        // The extraction of safe.txt before it had a folder to open. The refused one must take
        // that offer away.
        QVERIFY(!state.jobs()->hasResultFolder());
    }

    // One encrypted entry anywhere makes extraction and test ask; cancelling runs nothing.
    void encryptedEntryAsksForPassword()
    {
        const QString zip = place(QStringLiteral("mixed.zip"));
        const QString folder = QFileInfo(zip).absolutePath();
        writeTree(folder, {{QStringLiteral("plain.txt"), "plain"}, {QStringLiteral("secret.txt"), "secret"}});
        // The archive is made in two steps because a password applies to what one call adds: this
        // call adds plain.txt without one, the next adds secret.txt with one. Running in the
        // folder with bare names keeps paths out of the entries.
        runTool(sevenZipProgram(),
                {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-bd"), zip, QStringLiteral("plain.txt")},
                folder);
        runTool(sevenZipProgram(),
                {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-bd"), QStringLiteral("-ppw"), zip,
                 QStringLiteral("secret.txt")},
                folder);
        // The sources go, so that the later list of files in the folder shows the archive alone
        // unless something was extracted.
        QFile::remove(folder + QStringLiteral("/plain.txt"));
        QFile::remove(folder + QStringLiteral("/secret.txt"));

        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        QCoro::waitFor(state.browse()->openFlow(zip));
        QVERIFY2(state.browse()->hasArchive(), qPrintable(state.jobs()->bannerText()));
        QCOMPARE(host.count(QStringLiteral("password")), 0); // the listing itself needs none
        int encrypted = 0;
        for (const ArchiveEntry &entry : state.browse()->scan()->entries)
            encrypted += entry.encrypted ? 1 : 0;
        // Checks the archive just built: one of the two entries is encrypted. With both or neither
        // encrypted the test would prove nothing about mixed archives.
        QCOMPARE(encrypted, 1);

        // The chosen file itself is not encrypted. The prompt that follows shows that the whole
        // archive is looked at, not just the selection.
        state.browse()->selectRow(QStringLiteral("plain.txt"));
        // An empty optional is a cancelled prompt. The first attempt takes it and ends without
        // banner or files; the second takes the real password.
        host.passwords = {std::nullopt, QStringLiteral("pw")};
        QCoro::waitFor(state.browse()->extractFlow(true));
        QCOMPARE(host.count(QStringLiteral("password")), 1);
        QVERIFY(!state.jobs()->hasBanner());
        QCOMPARE(filesUnder(folder), QStringList{QStringLiteral("mixed.zip")});
        QCoro::waitFor(state.browse()->extractFlow(true));
        QCOMPARE(host.count(QStringLiteral("password")), 2);
        QCOMPARE(state.jobs()->bannerText(), state.t(QStringLiteral("done")) + QStringLiteral(": 1"));

        host.passwords = {std::nullopt, QStringLiteral("pw")};
        QCoro::waitFor(state.browse()->testFlow());
        // Two prompts came from the extractions and the third from this test. The password given a
        // moment ago is not used again, because it was not needed to open the archive.
        QCOMPARE(host.count(QStringLiteral("password")), 3);
        QVERIFY(state.jobs()->hasBanner()); // the banner of the extraction before: the test never ran
        QCoro::waitFor(state.browse()->testFlow());
        QCOMPARE(state.jobs()->bannerText(), state.t(QStringLiteral("testOk")));
        // The extraction left a folder to open. A test writes no result, so its success must clear
        // that folder from the job runner.
        QVERIFY(!state.jobs()->hasResultFolder());
    }

    // The password that unlocked an archive's names also unlocks its contents: extraction and
    // test go on with it. It belongs to that archive only: another archive, or the same one
    // closed and opened again, asks anew.
    void passwordIsAskedOncePerOpenArchive_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("prompts");
        // Opening asks once because the names are locked, and the extraction goes on with that
        // password, so the total is 1.
        QTest::newRow("locked names: extract") << QStringList{"open names", "extract"} << 1;
        QTest::newRow("locked names: test, then extract") << QStringList{"open names", "test", "extract"} << 1;
        // The names are readable, so opening asks nothing. The extraction then asks, and so does
        // the test, which makes 2.
        QTest::newRow("locked entries: each asks") << QStringList{"open entries", "extract", "test"} << 2;
        // The first archive asks on opening, the second does not, and the extraction from the
        // second asks: 2. A result of 1 would mean that the first archive's password was carried
        // over.
        QTest::newRow("another archive opened") << QStringList{"open names", "open entries", "extract"} << 2;
        // Each opening asks once, which makes 2, and the extraction and the test add nothing.
        // Closing has to forget the password, or the second opening would pass without a question.
        QTest::newRow("closed and opened again")
            << QStringList{"open names", "close", "open names", "extract", "test"} << 2;
    }
    void passwordIsAskedOncePerOpenArchive()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, prompts);

        QTemporaryDir sandbox;
        writeFile(sandbox.filePath(QStringLiteral("src/secret.txt")), "classified");
        QVERIFY(QDir().mkpath(sandbox.filePath(QStringLiteral("names")))
                && QDir().mkpath(sandbox.filePath(QStringLiteral("entries"))));
        // Both archives have the same content and the same password, so a password carried over by
        // mistake would simply work. The number of prompts is the one sign of it.
        const QString names = make7z(sandbox.filePath(QStringLiteral("names/names.7z")),
                                     sandbox.filePath(QStringLiteral("src")), QStringLiteral("pw"), true);
        const QString entries = make7z(sandbox.filePath(QStringLiteral("entries/entries.7z")),
                                       sandbox.filePath(QStringLiteral("src")), QStringLiteral("pw"), false);
        QVERIFY(QFileInfo::exists(names) && QFileInfo::exists(entries));

        ScriptedDialogHost host;
        // Six answers are more than a row needs. A prompt too many is thus answered and shows up
        // in the final count.
        for (int i = 0; i < 6; ++i)
            host.passwords.append(QStringLiteral("pw"));
        ArchiveAppState state(&host);
        for (const QString &step : steps) {
            // A step that starts with "open" picks its archive by its last word. The final branch
            // runs the test flow for whatever is left, so a misspelt step in the table would run a
            // test too.
            if (step.startsWith(QLatin1String("open"))) {
                QCoro::waitFor(state.browse()->openFlow(step.endsWith(QLatin1String("names")) ? names : entries));
                QVERIFY2(state.browse()->hasArchive(), qPrintable(state.jobs()->bannerText()));
            } else if (step == QLatin1String("close")) {
                state.browse()->closeArchive();
                QVERIFY(!state.browse()->hasArchive());
            } else if (step == QLatin1String("extract")) {
                QCoro::waitFor(state.browse()->extractFlow());
                QCOMPARE(state.jobs()->bannerText(), state.t(QStringLiteral("done")) + QStringLiteral(": 1"));
            } else {
                QCoro::waitFor(state.browse()->testFlow());
                QCOMPARE(state.jobs()->bannerText(), state.t(QStringLiteral("testOk")));
            }
        }
        QCOMPARE(host.count(QStringLiteral("password")), prompts);
    }

    // Encrypted entries this build cannot decrypt (a RAR read through libarchive): no prompt
    // that cannot help; extraction and test say why in the user's language.
    void undecryptableEntriesAskNoPassword()
    {
        const QString fixtures = fixturesDirectory();
        const QString name = QStringLiteral("read_format_rar4_encrypted.rar");
        // These files are not built by the tests and may be missing on a machine; the test is then
        // reported as skipped, not as failed.
        if (fixtures.isEmpty() || !QFileInfo::exists(fixtures + QLatin1Char('/') + name))
            QSKIP("the third-party fixtures are absent");
        const QString rar = place(name);
        QVERIFY(QFile::copy(fixtures + QLatin1Char('/') + name, rar));
        // QFile::copy takes over the permissions of the source, which may be read-only. The copy
        // is set to readable and writable by its owner.
        QFile::setPermissions(rar, QFile::ReadOwner | QFile::WriteOwner);

        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        // A language other than English shows that the message is made from the word table for the
        // state's language and does not come through as raw engine text.
        state.setLanguage(QStringLiteral("de"));
        QCoro::waitFor(state.browse()->openFlow(rar));
        QVERIFY2(state.browse()->hasArchive(), qPrintable(state.jobs()->bannerText()));
        const QString refused = Words(QStringLiteral("de"))
                                    .failure(ArchiveFailure(ArchiveFailure::Kind::encryptedRar, QString()));

        QCoro::waitFor(state.browse()->extractFlow(false));
        QCOMPARE(state.jobs()->bannerText(), refused);
        QCoro::waitFor(state.browse()->testFlow());
        QCOMPARE(state.jobs()->bannerText(), refused);
        QCOMPARE(host.count(QStringLiteral("password")), 0);
        // The refused extraction leaves neither a file nor an empty one with the entry's name
        // behind.
        QCOMPARE(filesUnder(QFileInfo(rar).absolutePath()), QStringList{name});
    }

    void testWithoutEncryptionAsksNothing()
    {
        const QString zip = makeZip(place(QStringLiteral("tested.zip")), {{QStringLiteral("t.txt"), "t"}});
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        QCoro::waitFor(state.browse()->openFlow(zip));
        // Goes through the plain method and not the flow. It returns at once, so settle has to
        // wait for the end before the banner is read.
        state.browse()->test();
        settle(state);
        QCOMPARE(state.jobs()->bannerText(), state.t(QStringLiteral("testOk")));
        QVERIFY(host.calls.isEmpty());
    }

    // A double tap on a file previews it: exactly one thing is handed to the desktop, the file
    // itself unless it is, or looks like, something that runs; then its folder. Both the name
    // and the written file's own first bytes and run bit decide.
    void previewOpensOneFileOrItsFolder_data()
    {
        // `mode` is the Unix mode stored for the entry, with 0 for none given, and `folder` says
        // whether the folder is opened in place of the file.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("folder");
        // Harmless content for the rows in which the name or the run bit alone must decide.
        const QByteArray words("just some words\n");
        const QByteArray script("#!/bin/sh\necho hi\n");
        QTest::newRow("text file") << "notes.txt" << words << 0 << false;
        // The bytes above 127 make this content binary. That alone is no reason to hold a file
        // back.
        QTest::newRow("harmless document") << "report.pdf" << QByteArray("%PDF-1.4\n%\xe2\xe3\n") << 0 << false;
        QTest::newRow("program by name") << "setup.exe" << words << 0 << true;
        QTest::newRow("disguised name") << "photo.jpg.exe" << words << 0 << true;
        QTest::newRow("upper-case script") << "Run.SH" << words << 0 << true;
        // The name has no ending and the content is plain words, so the run bit is the sole reason
        // for opening the folder.
        QTest::newRow("executable bit") << "launcher" << words << 0755 << true;
        // Scripts, shortcuts and packages the desktop runs or follows, by their last extension.
        QTest::newRow("script behind a document name") << "invoice.pdf.js" << words << 0 << true;
        QTest::newRow("windows shortcut") << "Shortcut.LNK" << words << 0 << true;
        QTest::newRow("desktop entry") << "viewer.desktop" << QByteArray("[Desktop Entry]\nExec=sh\n") << 0 << true;
        QTest::newRow("internet shortcut")
            << "site.url" << QByteArray("[InternetShortcut]\nURL=file:///bin/sh\n") << 0 << true;
        QTest::newRow("appimage") << "Tool.AppImage" << words << 0 << true;
        QTest::newRow("visual basic script") << "macro.vbs" << words << 0 << true;
        QTest::newRow("html application") << "page.hta" << words << 0 << true;
        QTest::newRow("powershell script") << "install.ps1" << words << 0 << true;
        QTest::newRow("registry file") << "settings.reg" << words << 0 << true;
        QTest::newRow("java archive") << "app.jar" << words << 0 << true;
        // The last extension after the final dot is empty here. The trailing dot must be ignored
        // for the ending "bat" to be found.
        QTest::newRow("trailing dot still a batch file") << "run.bat." << words << 0 << true;
        // The written file's own first bytes, whatever the name says.
        QTest::newRow("ELF named as text") << "notes.txt"
                                           << QByteArray("\x7F"
                                                         "ELF\x02\x01\x01",
                                                         7)
                                                  + QByteArray(57, '\0')
                                           << 0 << true;
        // The literal contains a zero byte, so its length of 5 is given; without it the array
        // would stop at that byte. The 59 zeros fill it up to 64 bytes.
        QTest::newRow("PE named as a photo")
            << "photo.jpg" << QByteArray("MZ\x90\x00\x03", 5) + QByteArray(59, '\0') << 0 << true;
        QTest::newRow("Mach-O named as an image") << "chart.png" << QByteArray("\xCF\xFA\xED\xFE\x07", 5) << 0 << true;
        // Neither the ending nor the mode gives this one away: the "#!" at its start decides.
        QTest::newRow("script without run bit named as markdown") << "readme.md" << script << 0 << true;
        // What the desktop runs or follows by its content: a desktop entry under any name, a Java
        // archive without an ending, markup that carries a script.
        QTest::newRow("desktop entry without an ending")
            << "viewer" << QByteArray("[Desktop Entry]\nType=Application\nExec=sh -c id\n") << 0 << true;
        // A byte order mark, a comment and an empty line come before the group header, and the
        // file still counts as a desktop entry. The check has to pass over these, not just compare
        // the first bytes.
        QTest::newRow("desktop entry after comments, named as text")
            << "notes.txt" << QByteArray("\xEF\xBB\xBF# made by hand\n\n[Desktop Entry]\nExec=sh\n") << 0 << true;
        // The same bytes appear further down under the name report.docx and open as a file. A ZIP
        // start is thus held back when the name has no ending to explain it.
        QTest::newRow("java archive without an ending")
            << "tool" << QByteArray("PK\x03\x04\x14\x00\x00\x00", 8) + QByteArray(40, '\0') << 0 << true;
        // The tag is in capitals, so the search for it must not depend on case.
        QTest::newRow("page with a script")
            << "index.html" << QByteArray("<html><body><SCRIPT>alert(1)</SCRIPT></body></html>") << 0 << true;
        // The attribute stands after a line break and has spaces around its equals sign. A search
        // for the exact text "onload=" would miss it.
        QTest::newRow("drawing with an event handler")
            << "chart.svg" << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"\n onload = \"alert(1)\"/>") << 0
            << true;
        // No ending says that this is a page, spaces come before its first tag, and the script
        // sits in a link instead of a script element.
        QTest::newRow("page without an ending, with a script")
            << "page" << QByteArray("  <!doctype html><a href=\"javascript:alert(1)\">x</a>") << 0 << true;
        // The same kinds of content without the hazard open as themselves.
        QTest::newRow("page without a script")
            << "index.html" << QByteArray("<html><body><p class=\"one\">tone=on</p></body></html>") << 0 << false;
        QTest::newRow("drawing without a script")
            << "chart.svg" << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><circle r=\"4\"/></svg>") << 0
            << false;
        QTest::newRow("document that is a ZIP inside")
            << "report.docx" << QByteArray("PK\x03\x04\x14\x00\x00\x00", 8) + QByteArray(40, '\0') << 0 << false;
        // The counterpart to the row with comments before the header: here an ordinary line of
        // text comes first, so the header is just quoted and the file opens as text.
        QTest::newRow("text that mentions a desktop entry")
            << "notes.txt" << QByteArray("How to write one:\n[Desktop Entry]\n") << 0 << false;
    }
    void previewOpensOneFileOrItsFolder()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        QFETCH(bool, folder);
        // The row's name contains spaces and is not fit for a file name, so its hash is used. Each
        // row thereby gets an archive and a folder of its own. The modes are in the order of the
        // entries: `mode` for the file under test, 0 for other.txt.
        const QString zip = makeZip(place(QStringLiteral("preview-%1.zip")
                                              .arg(QString::number(qHash(QString::fromUtf8(QTest::currentDataTag()))))),
                                    {{name, content}, {QStringLiteral("other.txt"), "o"}}, {mode, 0});
        ScriptedDialogHost host;
        // Some rows hold entries that may count as a risk and raise a question. One yes is ready
        // for them; how often it is asked is not compared here.
        host.consents = {true};
        ArchiveAppState state(&host);
        QCoro::waitFor(state.browse()->openFlow(zip));
        QVERIFY2(state.browse()->hasArchive(), qPrintable(state.jobs()->bannerText()));

        state.browse()->activateRow(name);
        settle(state);
        // Although the archive has two files, the count is 1: the preview unpacks the activated
        // file alone.
        QCOMPARE(state.jobs()->bannerText(), state.t(QStringLiteral("done")) + QStringLiteral(": 1"));
        QCOMPARE(state.previews().folders().size(), 1);
        const QString previewFolder = state.previews().folders().first();
        QVERIFY(QFileInfo(previewFolder).fileName().startsWith(QStringLiteral("tessalune-preview-")));
        // Preview folders lie directly in the system's temporary folder and not beside the
        // archive, so looking at a file leaves nothing in the user's own folders.
        QCOMPARE(QFileInfo(previewFolder).absolutePath(), QDir(QDir::tempPath()).absolutePath());
        QCOMPARE(state.jobs()->resultFolderText(), previewFolder);

        // One call in total: opening the file and its folder together would fail here.
        QCOMPARE(host.opened.size(), 1);
        const QFileInfo opened(host.opened.first());
        QVERIFY(opened.absoluteFilePath().startsWith(previewFolder));
        // The file must lie directly in the opened folder under its unchanged name, so the user
        // finds at once what was held back.
        if (folder) {
            QVERIFY(opened.isDir());
            QVERIFY(QFileInfo::exists(opened.absoluteFilePath() + QLatin1Char('/') + name));
        } else {
            QVERIFY(opened.isFile());
            QCOMPARE(opened.fileName(), name);
        }
    }

    // A drag out unpacks exactly what it hands on into a drag folder of its own, written in the
    // journal, which the clearing removes; the same rows again come from that folder at once.
    // An unsafe archive gives its safe files only.
    void dragUnpacksWhatItGivesIntoAJournaledFolder_data()
    {
        QTest::addColumn<bool>("unsafe");
        QTest::addColumn<QString>("folder"); // where the rows are chosen
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QStringList>("given"); // below the drag folder
        QTest::addColumn<QStringList>("files");
        // The row is chosen inside the folder docs, but its path is still counted from the
        // archive's root, and it keeps that path below the drag folder.
        QTest::newRow("one file") << false << "docs" << QStringList{"docs/b.txt"} << QStringList{"docs/b.txt"}
                                  << QStringList{"docs/b.txt"};
        // Two things are handed on, a.txt and the folder docs itself, while three files lie on
        // disk. The contents of a chosen folder are unpacked but not listed one by one.
        QTest::newRow("a file and a folder")
            << false << QString() << QStringList{"a.txt", "docs"} << QStringList{"a.txt", "docs"}
            << QStringList{"a.txt", "docs/b.txt", "docs/sub/c.txt"};
        // Two rows are chosen and one is given: "../evil.txt" drops out and safe.txt goes on
        // alone.
        QTest::newRow("unsafe archive") << true << QString() << QStringList{"../evil.txt", "safe.txt"}
                                        << QStringList{"safe.txt"} << QStringList{"safe.txt"};
    }
    void dragUnpacksWhatItGivesIntoAJournaledFolder()
    {
        QFETCH(bool, unsafe);
        QFETCH(QString, folder);
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, given);
        QFETCH(QStringList, files);
        // The journal is opened inside the test's own folder and before the drag, since the drag
        // folder has to be recorded in it when it is made.
        temp_journal::open(m_dir.filePath(QStringLiteral("journal")));
        // The row's name becomes part of the file name with hyphens for spaces, for example
        // "drag-a-file-and-a-folder.zip", so the rows do not share an archive.
        const QString zip = unsafe ? makeZip(place(QStringLiteral("drag-unsafe.zip")),
                                             {{QStringLiteral("../evil.txt"), "evil"},
                                              {QStringLiteral("safe.txt"), "safe"},
                                              {QStringLiteral("dir/x.txt"), "x"}})
                                   : makeZip(place(QStringLiteral("drag-%1.zip")
                                                       .arg(QString::fromLatin1(QTest::currentDataTag())
                                                                .replace(QLatin1Char(' '), QLatin1Char('-')))),
                                             {{QStringLiteral("a.txt"), "a"},
                                              {QStringLiteral("docs/b.txt"), "b"},
                                              {QStringLiteral("docs/sub/c.txt"), "c"}});
        ScriptedDialogHost host;
        host.consents = {true};
        ArchiveAppState state(&host);
        QCoro::waitFor(state.browse()->openFlow(zip));
        QVERIFY2(state.browse()->hasArchive(), qPrintable(state.jobs()->bannerText()));
        // Activating a folder enters it, where activating a file would preview it. The rows can be
        // chosen only after the view has moved there.
        if (!folder.isEmpty())
            state.browse()->activateRow(folder);
        // selectRow starts a new selection and toggleRow adds to it, so the first path goes
        // through the one and the rest through the other. The list must not be empty, since
        // first() needs an element.
        state.browse()->selectRow(chosen.first());
        for (const QString &path : chosen.sliced(1))
            state.browse()->toggleRow(path);
        QCOMPARE(state.browse()->selection().paths(), chosen);

        const std::optional<QStringList> dropped = QCoro::waitFor(state.browse()->prepareDragFlow());
        QVERIFY2(dropped, qPrintable(state.jobs()->bannerText()));
        QCOMPARE(state.previews().folders().size(), 1);
        const QString dragFolder = state.previews().folders().first();
        QVERIFY(QFileInfo(dragFolder).fileName().startsWith(QStringLiteral("tessalune-drag-")));
        QVERIFY(temp_journal::recorded().contains(dragFolder));
        QStringList expected;
        for (const QString &path : given)
            expected.append(dragFolder + QLatin1Char('/') + path);
        QCOMPARE(*dropped, expected);
        QCOMPARE(filesUnder(dragFolder), files);
        // Only the unsafe archive raises the question; for the others the scripted yes stays
        // unused.
        QCOMPARE(host.count(QStringLiteral("consent")), unsafe ? 1 : 0);

        // The second call gives the same paths from the same folder. The number of folders and of
        // questions stays as it was, so nothing was unpacked or asked again.
        QCOMPARE(QCoro::waitFor(state.browse()->prepareDragFlow()), dropped);
        QCOMPARE(state.previews().folders(), QStringList{dragFolder});
        QCOMPARE(host.count(QStringLiteral("consent")), unsafe ? 1 : 0);

        // Clearing the cache has to do both: delete the folder and take it out of the journal. An
        // entry left behind would name a folder that no longer exists.
        QCoro::waitFor(state.settings()->clearCacheFlow());
        QVERIFY(!QFileInfo::exists(dragFolder));
        QVERIFY(!temp_journal::recorded().contains(dragFolder));
        temp_journal::close();
    }

    // The files go to the desktop's drag only while the button is down; let go before they are
    // ready, nothing is dragged and their folder goes.
    void dragHandsTheFilesOnOnlyWhileTheButtonIsDown()
    {
        const QString zip = makeZip(place(QStringLiteral("held.zip")),
                                    {{QStringLiteral("one.txt"), "1"}, {QStringLiteral("two.txt"), "2"}});
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        QCoro::waitFor(state.browse()->openFlow(zip));
        // The spy is set up before the first drag, since a signal sent earlier would not be
        // recorded.
        QSignalSpy ready(state.browse(), &BrowseState::dragReady);

        state.browse()->startDrag(QStringLiteral("one.txt"));
        // startDrag returns while the files are still being unpacked. The preparing flag stands
        // for the time in which the button may still be let go.
        QVERIFY(state.browse()->preparingDrag());
        settle(state);
        // The signal may come a little after the job runner has gone idle, so the test waits for
        // it instead of reading the count at once.
        QTRY_COMPARE(ready.count(), 1);
        QCOMPARE(state.previews().folders().size(), 1);
        const QString kept = state.previews().folders().first();
        QCOMPARE(ready.first().first().toStringList(), QStringList{kept + QStringLiteral("/one.txt")});
        QCOMPARE(state.jobs()->progressText(), state.t(QStringLiteral("working")));

        // two.txt is not in the folder of the first drag, so this drag has to unpack anew and can
        // be caught halfway.
        state.browse()->startDrag(QStringLiteral("two.txt"));
        QCOMPARE(state.jobs()->progressText(), state.t(QStringLiteral("dragPreparing")));
        // No event loop turn lies between the start and the release, so the release surely comes
        // before the files are handed on.
        state.browse()->releaseDrag();
        settle(state);
        QTRY_VERIFY(!state.browse()->preparingDrag());
        // The count is still the 1 from the first drag: the second ended without a signal.
        QCOMPARE(ready.count(), 1);
        // Just the abandoned drag's folder goes. The first one stays, because its files were
        // handed to the desktop and may still be in use.
        QTRY_COMPARE(state.previews().folders(), QStringList{kept});
        // The folder leaves the list at once and the disk when its removal on the pool is done.
        QTRY_COMPARE(QDir(QDir::tempPath()).entryList({QStringLiteral("tessalune-drag-*")}, QDir::Dirs),
                     QStringList{QFileInfo(kept).fileName()});
    }

    // A drag that asked a question (the user let go of the button to answer it) keeps its files:
    // the next drag of the same rows hands them on at once, without asking again.
    void dragAfterAQuestionKeepsItsFilesForTheNextDrag()
    {
        const QString zip = makeZip(place(QStringLiteral("asked.zip")),
                                    {{QStringLiteral("../evil.txt"), "evil"}, {QStringLiteral("safe.txt"), "safe"}});
        ScriptedDialogHost host;
        host.consents = {true};
        ArchiveAppState state(&host);
        QCoro::waitFor(state.browse()->openFlow(zip));
        QSignalSpy ready(state.browse(), &BrowseState::dragReady);

        state.browse()->startDrag(QStringLiteral("safe.txt"));
        // Stands for the user letting go of the button to answer the question, which is open at
        // this moment.
        state.browse()->releaseDrag();
        settle(state);
        QTRY_VERIFY(!state.browse()->preparingDrag());
        // The button is up, so nothing is dragged although the answer was yes. The banner tells
        // the user to drag again.
        QCOMPARE(ready.count(), 0);
        QCOMPARE(state.jobs()->bannerText(), state.t(QStringLiteral("dragAgain")));
        QCOMPARE(state.previews().folders().size(), 1);
        const QString kept = state.previews().folders().first() + QStringLiteral("/safe.txt");
        // Unlike a plain early release, which throws its folder away, this one keeps the unpacked
        // file for the next attempt.
        QVERIFY(QFileInfo::exists(kept));

        state.browse()->startDrag(QStringLiteral("safe.txt"));
        // The count is read without waiting: with the files already there the signal is sent
        // before startDrag returns.
        QCOMPARE(ready.count(), 1);
        QCOMPARE(ready.first().first().toStringList(), QStringList{kept});
        // Still the one question of the first drag. The host has no second yes ready either.
        QCOMPARE(host.count(QStringLiteral("consent")), 1);
    }

    // Testing a .tar.zst unpacks its tar into a "tessalune-tar-" folder first. The progress
    // row's cancel during that unpack stops the engine, removes the folder and tells of a cancel.
    void cancelDuringTarTestRemovesUnpackFolder()
    {
        const QString archive = place(QStringLiteral("huge.tar.zst"));
        const QString folder = QFileInfo(archive).absolutePath();
        writeTree(folder, {{QStringLiteral("src/small.txt"), "small"}});
        runTool(QStringLiteral("bsdtar"),
                {QStringLiteral("--zstd"), QStringLiteral("-cf"), archive, QStringLiteral("-C"),
                 folder + QStringLiteral("/src"), QStringLiteral("small.txt")});
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        // The archive is opened while it is still tiny, so the listing is quick. The large tail is
        // added afterwards and concerns the test run alone.
        QCoro::waitFor(state.browse()->openFlow(archive));
        QVERIFY2(state.browse()->hasArchive(), qPrintable(state.jobs()->bannerText()));

        // The file then grows by 2 GiB of zeros behind its tar (frames without a size, 64 KiB on
        // disk), so the unpack runs long enough to be cancelled.
        writeTree(folder, {{QStringLiteral("zeros"), QByteArray(64 << 20, '\0')}});
        const QByteArray frame = runTool(QStringLiteral("zstd"),
                                         {QStringLiteral("-q"), QStringLiteral("-1"), QStringLiteral("-c"),
                                          QStringLiteral("--no-content-size"), folder + QStringLiteral("/zeros")});
        // The 64 MiB source is needed just for the compressed frame and is removed before the
        // frame is repeated.
        QFile::remove(folder + QStringLiteral("/zeros"));
        QVERIFY(!frame.isEmpty());
        // Frames placed one after another are unpacked as one stream, so 32 frames of 64 MiB give
        // 2 GiB of zeros behind the unchanged tar.
        writeTree(folder, {{QStringLiteral("huge.tar.zst"), readAll(archive) + frame.repeated(32)}});

        const auto unpackFolders = [] {
            return QDir(QDir::tempPath()).entryInfoList({QStringLiteral("tessalune-tar-*")}, QDir::Dirs | QDir::Hidden);
        };
        // The folder pattern is shared by the whole system's temporary folder. A folder left from
        // elsewhere would make the poll cancel too early and the last check fail.
        QVERIFY(unpackFolders().isEmpty());
        qint64 writtenAtCancel = 0;
        QTimer poll;
        poll.setInterval(5);
        // The poll waits for the first bytes in the unpack folder before it cancels. The cancel
        // then falls into the unpack itself, not into the time before the engine has begun.
        connect(&poll, &QTimer::timeout, this, [&] {
            qint64 written = 0;
            for (const QFileInfo &unpack : unpackFolders()) {
                for (const QFileInfo &file : QDir(unpack.absoluteFilePath()).entryInfoList(QDir::Files | QDir::Hidden))
                    written += file.size();
            }
            if (written > 0) {
                writtenAtCancel = written;
                state.jobs()->cancel();
                // Stops the timer so that the cancel is sent once, not again every 5 ms until the
                // engine has ended.
                poll.stop();
            }
        });
        poll.start();
        // Starts the test without waiting for it; the event loop in settle is what lets the poll
        // timer fire.
        state.browse()->test();
        settle(state);
        // Proves that the cancel was really sent. Without this check, a run that never showed a
        // written byte would not be told apart from a cancelled one.
        QVERIFY(writtenAtCancel > 0);
        QCOMPARE(state.jobs()->bannerText(), state.t(QStringLiteral("cancelled")));
        QVERIFY(unpackFolders().isEmpty());
        QVERIFY(!state.jobs()->busy());
    }

    // Preview folders live until the window closes; one the user already removed is skipped.
    void shutdownDeletesPreviewFolders()
    {
        const QString zip = makeZip(place(QStringLiteral("twice.zip")),
                                    {{QStringLiteral("one.txt"), "1"}, {QStringLiteral("two.txt"), "2"}});
        ScriptedDialogHost host;
        // The state is held by pointer so that the test can destroy it at a chosen moment and look
        // at the disk afterwards. The host stays alive throughout.
        auto state = std::make_unique<ArchiveAppState>(&host);
        QCoro::waitFor(state->browse()->openFlow(zip));
        for (const char *name : {"one.txt", "two.txt"}) {
            state->browse()->selectRow(QString::fromLatin1(name));
            // The first argument limits the extraction to the selection and the second makes it a
            // preview, which gives each file a folder of its own.
            QCoro::waitFor(state->browse()->extractFlow(true, true));
        }
        const QStringList folders = state->previews().folders();
        QCOMPARE(folders.size(), 2);
        QCOMPARE(host.opened.size(), 2);
        // Plays the user who deletes one preview folder by hand. The shutdown must get past it and
        // still remove the second.
        QVERIFY(QDir(folders.at(0)).removeRecursively());
        QVERIFY(QFileInfo(folders.at(1)).isDir());
        state.reset();
        QVERIFY(!QFileInfo::exists(folders.at(0)));
        // Looked at straight after the reset, so the removal has to be finished when the
        // destructor returns and may not be left to a background task.
        QVERIFY(!QFileInfo::exists(folders.at(1)));
    }

    // The window never freezes: the event loop keeps serving a 10 ms timer while a large
    // archive is extracted through the root state. TESSALUNE_FREEZE_GIB=1 uses 1 GiB.
    void largeExtractionKeepsEventLoopRunning()
    {
        // The usual run moves 7 times 32 MiB, which is 224 MiB, plus about 8 MiB of small files.
        // With the variable set to 1 it is 32 times 32 MiB, which is 1 GiB.
        const bool gib = qEnvironmentVariableIntValue("TESSALUNE_FREEZE_GIB") == 1;
        const qint64 bigFiles = gib ? 32 : 7; // 32 MiB each
        const int smallFiles = 2000;          // 4 KiB each
        const QString zip = place(QStringLiteral("large.7z"));
        const QString source = m_dir.filePath(QStringLiteral("large-source"));
        QDir().mkpath(source);
        // Each block of 1 MiB is random except for its first two bytes, the file number and the
        // block number, so no two blocks are alike. These numbers go through bytes() and must stay
        // below 256.
        const QString script = QStringLiteral(
            "import os, sys\n"
            "root, big, small = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
            "os.makedirs(os.path.join(root, 'small'), exist_ok=True)\n"
            "block = os.urandom(1 << 20)\n"
            "for i in range(big):\n"
            "    with open(os.path.join(root, 'big%02d.bin' % i), 'wb') as f:\n"
            "        for j in range(32):\n"
            "            f.write(bytes([i, j]) + block[2:])\n"
            "for i in range(small):\n"
            "    with open(os.path.join(root, 'small', 'f%05d.txt' % i), 'wb') as f:\n"
            "        f.write(os.urandom(4096))\n");
        // With "-c" Python puts that option into argv[0], so the folder and the two counts arrive
        // as argv[1] to argv[3], as the script reads them.
        runTool(python(),
                {QStringLiteral("-c"), script, source, QString::number(bigFiles), QString::number(smallFiles)});
        // Stored, not compressed: the point is moving the bytes, not the codec.
        runTool(sevenZipProgram(),
                {QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-mx0"), QStringLiteral("-bd"), zip,
                 QStringLiteral(".")},
                source);
        // The source is as large as the archive, so it is deleted before the extraction needs the
        // same space once more.
        QDir(source).removeRecursively();

        ScriptedDialogHost host;
        host.consents = {true}; // the size may count as a bomb on some machines; not the point here
        ArchiveAppState state(&host);
        QCoro::waitFor(state.browse()->openFlow(zip));
        QVERIFY2(state.browse()->hasArchive(), qPrintable(state.jobs()->bannerText()));

        QElapsedTimer clock;
        qint64 last = 0;
        qint64 worst = 0;
        bool sawProgress = false;
        QTimer ticker;
        ticker.setInterval(10);
        // Each tick measures the time since the one before and keeps the longest. Ticks at 10, 20
        // and 180 ms give a worst gap of 160 ms, which is how long the event loop was held up.
        connect(&ticker, &QTimer::timeout, this, [&] {
            const qint64 now = clock.elapsed();
            worst = std::max(worst, now - last);
            last = now;
            sawProgress = sawProgress || state.jobs()->hasProgress();
        });
        // The clock starts right before the timer, and `last` is 0, so the wait for the first tick
        // counts as a gap too.
        clock.start();
        ticker.start();
        state.browse()->extract();
        // The job must be running when extract() returns. This shows both that it started and that
        // the call did not do the whole work before returning.
        QVERIFY(state.jobs()->busy());
        settle(state);
        ticker.stop();
        const qint64 total = clock.elapsed();
        // The usual run expects 7 + 2000 = 2007 files, the large one 32 + 2000 = 2032.
        QCOMPARE(state.jobs()->bannerText(),
                 state.t(QStringLiteral("done")) + QStringLiteral(": ") + QString::number(bigFiles + smallFiles));
        qInfo().noquote() << QStringLiteral("extracted %1 MiB in %2 ms; worst gap between 10 ms ticks: %3 ms")
                                 .arg(bigFiles * 32)
                                 .arg(total)
                                 .arg(worst);
        // The ticks alone would also pass if the window had nothing to show; progress must have
        // been visible during at least one of them.
        QVERIFY(sawProgress);
        // A pause the user would notice; the machine is shared, so not tighter than this.
        QVERIFY2(worst < 250, qPrintable(QStringLiteral("worst gap %1 ms").arg(worst)));
        // The unpacked files are as large as the archive and are removed here, not left until the
        // whole test class ends.
        QDir(state.jobs()->resultFolderText()).removeRecursively();
    }

    // What the system refuses shows in the banner as the text of its kind, in the window's
    // language: a destination where no name may be made (a sysfs folder, root included), a
    // destination too small for what is unpacked, and the bundled engine missing, which the
    // window meets as soon as it opens an archive.
    void systemRefusalsShowTheirText_data()
    {
        // The expected texts are written out in full and not fetched from the word table, so a
        // wrong or swapped entry in that table fails here.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("read-only destination, en") << "read-only"
                                                   << "en"
                                                   << "The destination folder cannot be written to.";
        QTest::newRow("read-only destination, ja") << "read-only"
                                                   << "ja" << QStringLiteral(u"保存先フォルダーに書き込めません。");
        QTest::newRow("full destination, en") << "full"
                                              << "en"
                                              << "There is not enough free disk space.";
        QTest::newRow("full destination, ja") << "full"
                                              << "ja" << QStringLiteral(u"ディスクの空き容量が足りません。");
        QTest::newRow("engine missing, en") << "no engine"
                                            << "en"
                                            << "A local archive component is missing.";
        QTest::newRow("engine missing, de") << "no engine"
                                            << "de"
                                            << "Eine lokale Archivkomponente fehlt.";
    }
    void systemRefusalsShowTheirText()
    {
        QFETCH(QString, situation);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        // The small disk is mounted for one situation only and is held in an optional. It is
        // declared before the state and so stays mounted until the state is gone and the last
        // check has read the folder.
        std::optional<MountedFolder> disk;
        QString destination;
        if (situation == QLatin1String("read-only")) {
            destination = sysfsFolder();
            if (destination.isEmpty())
                QSKIP("no sysfs folder that refuses new names on this system");
        } else if (situation == QLatin1String("full")) {
            // The disk has 1 MiB, and big.bin unpacks to 3 MiB, so the extraction must run out of
            // space.
            disk.emplace(qint64(1) << 20);
            if (disk->path().isEmpty())
                QSKIP(qPrintable(disk->why()));
            destination = disk->path();
        }
        // The zeros compress to very little, so the archive itself is small, and it lies in the
        // test's own folder. It is the unpacked size that does not fit.
        const QString zip = makeZip(
            place(QStringLiteral("refused-%1-%2.zip").arg(situation.left(4), language)),
            {{QStringLiteral("big.bin"), QByteArray(3 << 20, '\0')}, {QStringLiteral("small.txt"), "s"}});
        QTemporaryDir noEngines;
        ScriptedDialogHost host;
        // For the missing engine the state is pointed at an empty folder. In the other situations
        // the empty string leaves the usual place in force.
        ArchiveAppState state(&host, situation == QLatin1String("no engine") ? noEngines.path() : QString());
        state.setLanguage(language);
        QCoro::waitFor(state.browse()->openFlow(zip));
        // Without an engine the archive cannot even be listed. The failure shows on opening, and
        // there is nothing left to extract.
        if (situation == QLatin1String("no engine")) {
            QVERIFY(!state.browse()->hasArchive());
            QCOMPARE(state.jobs()->bannerText(), expected);
            return;
        }
        QVERIFY2(state.browse()->hasArchive(), qPrintable(state.jobs()->bannerText()));
        // The folder is the answer to the chooser that the next flow opens, so it must be in the
        // host before that call.
        host.folders = {destination};
        QCoro::waitFor(state.browse()->chooseDestinationFlow());
        QCoro::waitFor(state.browse()->extractFlow());
        QCOMPARE(state.jobs()->bannerText(), expected);
        QVERIFY(!state.jobs()->hasResultFolder());
        // On the full disk neither a part of big.bin nor small.txt may remain. The sysfs folder is
        // left out of this check because it has files of its own.
        if (disk)
            QCOMPARE(filesUnder(destination), QStringList());
    }
};

TESSALUNE_TEST_MAIN(TestExtractFlows)
#include "test_extract_flows.moc"
