// The browse page's changes to the open archive, through the root state with real engines and
// scripted dialogs: the delete confirmation names what goes, rename and new folder ask for a
// name, a drop asks "Add to <name>?", the page stays in its folder afterwards, an encrypted
// archive asks for its password, and a format that cannot be changed disables editing with its
// reason.

#include "app/archive_app_state.h"
#include "l10n/words.h"
#include "pages/browse_model.h"
#include "tests/support/archive_builder.h"
#include "tests/support/engines.h"
#include "tests/support/scripted_dialog_host.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace tessalune;
using namespace testsupport;

namespace {

QStringList pathsOf(const BrowseState &browse)
{
    QStringList paths;
    for (const ArchiveEntry &entry : browse.scan()->entries)
        paths << entry.path;
    paths.sort();
    return paths;
}

QByteArray hashOf(const QString &path)
{
    return QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256);
}

} // namespace

class TestEditFlows : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString plainZip(const QString &name)
    {
        return makeZip(m_dir.filePath(name),
                       {{QStringLiteral("docs/a.txt"), "a"}, {QStringLiteral("docs/b.txt"), "b"}, {"c.txt", "c"}});
    }

    // Opens `archive` and enters its "docs" folder.
    static void openInDocs(ArchiveAppState &state, const QString &archive)
    {
        QCoro::waitFor(state.browse()->openFlow(archive));
        QVERIFY2(state.browse()->hasArchive(), qPrintable(state.jobs()->bannerText()));
        state.browse()->activateRow(QStringLiteral("docs"));
        QCOMPARE(state.browse()->folder(), QStringLiteral("docs/"));
    }

private slots:
    void deleteNamesWhatGoesAndTheFolderStays()
    {
        const QString zip = plainZip(QStringLiteral("delete.zip"));
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        openInDocs(state, zip);
        QVERIFY(state.browse()->editable());
        state.browse()->selectRow(QStringLiteral("docs/a.txt"));
        QVERIFY(state.browse()->canEditSelected());

        const QByteArray before = hashOf(zip);
        host.consents = {false};
        QCoro::waitFor(state.browse()->deleteFlow());
        const auto asked = host.last(QStringLiteral("consent"));
        QCOMPARE(asked.arguments.at(0), state.t(QStringLiteral("deleteTitle")));
        QCOMPARE(asked.arguments.at(1), state.t(QStringLiteral("deleteFileText")).arg(QStringLiteral("docs/a.txt")));
        QCOMPARE(asked.arguments.at(3), state.t(QStringLiteral("editDelete")));
        QCOMPARE(hashOf(zip), before);

        host.consents = {true};
        QCoro::waitFor(state.browse()->deleteFlow());
        QCOMPARE(state.jobs()->bannerText(), state.t(QStringLiteral("editDone")));
        QCOMPARE(pathsOf(*state.browse()), (QStringList{"c.txt", "docs/b.txt"}));
        QCOMPARE(state.browse()->folder(), QStringLiteral("docs/"));

        // The folder itself: the text says everything in it goes, and the page goes up.
        state.browse()->goBack();
        state.browse()->selectRow(QStringLiteral("docs"));
        host.consents = {true};
        QCoro::waitFor(state.browse()->deleteFlow());
        QCOMPARE(host.last(QStringLiteral("consent")).arguments.at(1),
                 state.t(QStringLiteral("deleteFolderText")).arg(QStringLiteral("docs")));
        QCOMPARE(pathsOf(*state.browse()), QStringList{"c.txt"});
    }

    void renameAndNewFolderAskForANameAndStayInTheFolder()
    {
        const QString zip = plainZip(QStringLiteral("names.zip"));
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        openInDocs(state, zip);
        state.browse()->selectRow(QStringLiteral("docs/b.txt"));
        host.texts = {QStringLiteral("renamed.txt"), QStringLiteral("fresh")};
        QCoro::waitFor(state.browse()->renameFlow());
        QCOMPARE(host.last(QStringLiteral("text")).arguments.at(2), QStringLiteral("b.txt"));
        QCoro::waitFor(state.browse()->newFolderFlow());
        QCOMPARE(host.last(QStringLiteral("text")).arguments.at(1), state.t(QStringLiteral("folderName")));
        QCOMPARE(pathsOf(*state.browse()),
                 (QStringList{"c.txt", "docs", "docs/a.txt", "docs/fresh", "docs/renamed.txt"}));
        QCOMPARE(state.browse()->folder(), QStringLiteral("docs/"));

        // A name that would leave the archive is refused by the engine; the archive stays.
        const QByteArray before = hashOf(zip);
        state.browse()->selectRow(QStringLiteral("docs/a.txt"));
        host.texts = {QStringLiteral("../../escape.txt")};
        QCoro::waitFor(state.browse()->renameFlow());
        QCOMPARE(state.jobs()->bannerText(),
                 Words(state.language()).failure(ArchiveFailure(ArchiveFailure::Kind::unsafe, {})));
        QCOMPARE(hashOf(zip), before);
    }

    void aDropOnTheOpenArchiveAsksAddToIt()
    {
        const QString zip = plainZip(QStringLiteral("drop.zip"));
        const QString dropped = m_dir.filePath(QStringLiteral("dropped/new.txt"));
        writeFile(dropped, "new");
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        openInDocs(state, zip);
        state.navigate(ArchiveAppState::Browse);

        host.consents = {false};
        state.dropPaths({dropped});
        QTRY_COMPARE(host.count(QStringLiteral("consent")), 1);
        QCOMPARE(host.last(QStringLiteral("consent")).arguments.at(0),
                 state.t(QStringLiteral("addToTitle")).arg(QStringLiteral("drop.zip")));
        QTRY_VERIFY(!state.jobs()->occupied());
        QCOMPARE(pathsOf(*state.browse()).size(), 3);

        host.consents = {true};
        state.dropPaths({dropped});
        QTRY_COMPARE_WITH_TIMEOUT(state.jobs()->bannerText(), state.t(QStringLiteral("editDone")), 20000);
        QTRY_VERIFY(!state.jobs()->occupied());
        QCOMPARE(pathsOf(*state.browse()), (QStringList{"c.txt", "docs", "docs/a.txt", "docs/b.txt", "docs/new.txt"}));
        QCOMPARE(state.browse()->folder(), QStringLiteral("docs/"));
    }

    void anEncryptedArchiveAsksItsPassword()
    {
        const QString folder = m_dir.filePath(QStringLiteral("secret-src"));
        writeFile(folder + QStringLiteral("/docs/a.txt"), "a");
        const QString archive = make7z(m_dir.filePath(QStringLiteral("secret.7z")), folder, QStringLiteral("pw"), true);
        ScriptedDialogHost host;
        host.passwords = {QStringLiteral("pw")};
        ArchiveAppState state(&host);
        openInDocs(state, archive);
        QCOMPARE(host.count(QStringLiteral("password")), 1);
        host.texts = {QStringLiteral("more")};
        QCoro::waitFor(state.browse()->newFolderFlow());
        // The names were locked with it: the password given at open is not asked again.
        QCOMPARE(host.count(QStringLiteral("password")), 1);
        QCOMPARE(state.jobs()->bannerText(), state.t(QStringLiteral("editDone")));
        QVERIFY(pathsOf(*state.browse()).contains(QStringLiteral("docs/more")));
    }

    void aFormatThatCannotChangeDisablesEditingWithItsReason()
    {
        const QString folder = m_dir.filePath(QStringLiteral("stream"));
        writeFile(folder + QStringLiteral("/notes.txt"), "notes");
        const QString stream = m_dir.filePath(QStringLiteral("notes.txt.gz"));
        runTool(sevenZipProgram(), {"a", "-tgzip", "--", stream, folder + QStringLiteral("/notes.txt")});
        ScriptedDialogHost host;
        ArchiveAppState state(&host);
        QCoro::waitFor(state.browse()->openFlow(stream));
        QVERIFY2(state.browse()->hasArchive(), qPrintable(state.jobs()->bannerText()));
        QVERIFY(!state.browse()->editable());
        QVERIFY(!state.browse()->canEdit());
        QCOMPARE(state.browse()->editBlockedReason(),
                 Words(state.language()).failure(ArchiveFailure(ArchiveFailure::Kind::notEditable, {})));
        state.browse()->newFolder();
        QCOMPARE(host.calls.size(), 0);
    }
};

TESSALUNE_TEST_MAIN(TestEditFlows)
#include "test_edit_flows.moc"
