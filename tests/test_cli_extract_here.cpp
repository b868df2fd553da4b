// tessalune-cli extract-here end to end, as the desktop's "Extract here" and "Extract to
// folder" run it: where the files land, the window's default policy, and the hand-over to the
// window (a stand-in program here) for every archive the window would ask about first.

#include "tests/support/archive_builder.h"
#include "tests/support/engines.h"
#include "tests/support/test_files.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/test_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace testsupport;

class CliExtractHereTest : public QObject {
    Q_OBJECT

private:
    QString m_cli;

    // Writes the archive called `kind` into `dir`; returns its path.
    static QString makeArchive(const QString &kind, const QString &dir)
    {
        if (kind == QLatin1String("two names"))
            return buildArchive(QStringLiteral("zip"), dir + QStringLiteral("/plain.zip"),
                                {file("a.txt", "A"), file("b.txt", "B")});
        if (kind == QLatin1String("one name"))
            return buildArchive(QStringLiteral("zip"), dir + QStringLiteral("/one.zip"), {file("only.txt", "O")});
        if (kind == QLatin1String("one folder"))
            return buildArchive(QStringLiteral("tar"), dir + QStringLiteral("/docs.tar"),
                                {folder("docs/"), file("docs/n.txt", "N")});
        if (kind == QLatin1String("script"))
            return buildArchive(QStringLiteral("zip"), dir + QStringLiteral("/risky.zip"),
                                {folder("tool/"), file("tool/run.sh", "echo")});
        // The harmless good.txt is there on purpose: the "unsafe path" row expects an empty
        // result, which shows that the whole archive was held back and not just the member that
        // climbs out.
        if (kind == QLatin1String("traversal"))
            return buildArchive(QStringLiteral("tar"), dir + QStringLiteral("/unsafe.tar"),
                                {file("good.txt", "good"), file("../evil.txt")});
        if (kind == QLatin1String("not an archive")) {
            writeFile(dir + QStringLiteral("/junk.zip"), "this is no archive at all");
            return dir + QStringLiteral("/junk.zip");
        }
        // Encrypted entries, or encrypted headers too: 7-Zip's console writes both.
        const bool headers = kind == QLatin1String("encrypted headers");
        // The plain file stays outside `dir` because extractHere compares everything in that
        // folder: with `dir` at sandbox/in it goes to sandbox/src. A caller asking for an
        // encrypted kind must therefore pass a folder whose parent may be written to.
        const QString source = dir + QStringLiteral("/../src");
        writeFile(source + QStringLiteral("/secret.txt"), "classified");
        const QString archive = dir + QStringLiteral("/locked.7z");
        QStringList arguments{QStringLiteral("a"), QStringLiteral("-ppw")};
        if (headers)
            arguments << QStringLiteral("-mhe=on");
        // 7-Zip runs inside `source`, so the entry is stored as plain secret.txt without a folder.
        // The "--" ends the switches, so whatever follows is taken as a file name.
        arguments << QStringLiteral("--") << archive << QStringLiteral("secret.txt");
        // An empty path is the sign of failure; extractHere checks for it before going on.
        if (runProgram(sevenZipProgram(), arguments, source) != 0)
            return QString();
        return archive;
    }

private slots:
    void initTestCase()
    {
        m_cli = QCoreApplication::applicationDirPath() + QStringLiteral("/tessalune-cli");
        QVERIFY2(QFileInfo(m_cli).isExecutable(), "build the tessalune-cli target first");
    }

    void extractHere_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("toFolder");
        QTest::addColumn<QStringList>("before"); // files already beside the archive
        QTest::addColumn<QStringList>("tree");   // beside the archive afterwards, itself left out
        QTest::addColumn<QString>("window");     // the reason printed when the window takes over

        const QStringList none;
        QTest::newRow("here: several names get a folder")
            << "two names" << false << none << QStringList{"plain", "plain/a.txt", "plain/b.txt"} << QString();
        QTest::newRow("here: one name lands beside the archive")
            << "one name" << false << none << QStringList{"only.txt"} << QString();
        QTest::newRow("here: one folder lands beside the archive")
            << "one folder" << false << none << QStringList{"docs", "docs/n.txt"} << QString();
        QTest::newRow("here: an existing file is kept, the new one renamed")
            << "one name" << false << QStringList{"only.txt"} << QStringList{"only (2).txt", "only.txt"} << QString();
        QTest::newRow("to folder: one name still gets a folder")
            << "one name" << true << none << QStringList{"one", "one/only.txt"} << QString();
        QTest::newRow("to folder: several names, one folder, not two")
            << "two names" << true << none << QStringList{"plain", "plain/a.txt", "plain/b.txt"} << QString();
        QTest::newRow("to folder: a file holding the name")
            << "one name" << true << QStringList{"one"} << QStringList{"one", "one (2)", "one (2)/only.txt"}
            << QString();
        QTest::newRow("to folder: one folder goes inside the archive's folder")
            << "one folder" << true << none << QStringList{"docs", "docs/docs", "docs/docs/n.txt"} << QString();
        // Run a second time, the folder of the first run is never merged into.
        QTest::newRow("to folder: a second run makes a new folder")
            << "two names" << true << QStringList{"plain/a.txt"}
            << QStringList{"plain", "plain (2)", "plain (2)/a.txt", "plain (2)/b.txt"} << QString();
        QTest::newRow("here: a second run makes a new folder")
            << "two names" << false << QStringList{"plain/a.txt"}
            << QStringList{"plain", "plain (2)", "plain (2)/a.txt", "plain (2)/b.txt"} << QString();

        // From here on nothing may be written: `tree` is empty, so the folder must still hold the
        // archive alone, and `window` names the reason the program has to print.
        QTest::newRow("risk needing consent") << "script" << false << none << none << "consent";
        QTest::newRow("risk needing consent, to folder") << "script" << true << none << none << "consent";
        QTest::newRow("unsafe path") << "traversal" << false << none << none << "unsafe";
        QTest::newRow("encrypted entries") << "encrypted entries" << false << none << none << "password";
        QTest::newRow("encrypted headers") << "encrypted headers" << true << none << none << "password";
        QTest::newRow("not an archive") << "not an archive" << false << none << none << "unreadable";
    }
    void extractHere()
    {
        QFETCH(QString, kind);
        QFETCH(bool, toFolder);
        QFETCH(QStringList, before);
        QFETCH(QStringList, tree);
        QFETCH(QString, window);

        QTemporaryDir sandbox;
        QVERIFY(sandbox.isValid());
        const QString inFolder = sandbox.filePath(QStringLiteral("in"));
        QVERIFY(QDir().mkpath(inFolder));
        const QString archive = makeArchive(kind, inFolder);
        QVERIFY(!archive.isEmpty());
        for (const QString &name : before)
            writeFile(inFolder + QLatin1Char('/') + name, "mine");

        // The stand-in window writes down what it was started with.
        const QString record = sandbox.filePath(QStringLiteral("window.txt"));
        const QString standIn = sandbox.filePath(QStringLiteral("window.sh"));
        // Each argument goes on a line of its own. The script writes to a ".part" file and renames
        // it when done, so once the record exists it is complete and the wait further down cannot
        // read half of it. arg() fills in all the %1 markers at once and leaves printf's %s alone.
        writeFile(
            standIn,
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.part' && mv '%1.part' '%1'\n").arg(record).toUtf8());
        // The execute bit is added to the permissions the file already has, since the shell must
        // also be able to read the script.
        QVERIFY(QFile::setPermissions(standIn, QFile::permissions(standIn) | QFileDevice::ExeOwner));
        const ScopedVariable hook("TESSALUNE_TEST_WINDOW_PROGRAM", standIn.toUtf8());

        QStringList arguments{QStringLiteral("extract-here"), archive};
        if (toFolder)
            arguments << QStringLiteral("--to-folder");
        QByteArray output;
        QByteArray errors;
        // Started from elsewhere: the archive's folder decides, not the working folder.
        const int code = runProgram(m_cli, arguments, sandbox.path(), {}, &output, &errors);
        // Handing over to the window counts as success too, so this holds for every row, those
        // with a reason included.
        QVERIFY2(code == 0, errors.constData());
        const QJsonObject result = QJsonDocument::fromJson(output).object();

        QStringList expected = tree;
        // `tree` may leave out files from `before` that stay where they are. In the second-run
        // rows "plain/a.txt" is added here beside "plain" and "plain (2)", so the comparison also
        // fails if the earlier file has vanished. A name listed in both, such as "only.txt", is
        // not added twice.
        for (const QString &name : before) {
            if (!expected.contains(name))
                expected.append(name);
        }
        expected.append(QFileInfo(archive).fileName());
        // The list is pieced together from three sources but compared position by position, so it
        // has to be put in order first.
        expected.sort();
        QCOMPARE(treeOf(inFolder), expected);

        if (window.isEmpty()) {
            // Comparing the whole key list also rules out a "window" key beside "written".
            QCOMPARE(result.keys(), QStringList{QStringLiteral("written")});
            QVERIFY(!QFileInfo::exists(record));
            return;
        }
        QCOMPARE(result.value(QStringLiteral("window")).toString(), window);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 10000);
        // The window learns which action to finish, "to folder" included.
        const QByteArray action = toFolder ? "--extract-to-folder" : "--extract-here";
        QCOMPARE(readAll(record), action + '\n' + archive.toUtf8() + '\n');
    }

    // A stand-in that cannot start is a failure, not a silent success.
    void windowThatCannotStartFails()
    {
        QTemporaryDir sandbox;
        const QString archive = makeArchive(QStringLiteral("script"), sandbox.path());
        const ScopedVariable hook("TESSALUNE_TEST_WINDOW_PROGRAM",
                                  sandbox.filePath(QStringLiteral("missing")).toUtf8());
        QByteArray errors;
        // Exit code 3 is expected here, and standard error has to say what went wrong.
        QCOMPARE(runProgram(m_cli, {QStringLiteral("extract-here"), archive}, QString(), {}, nullptr, &errors), 3);
        QVERIFY2(errors.contains("cannot start"), errors.constData());
    }
};

TESSALUNE_TEST_MAIN(CliExtractHereTest)
#include "test_cli_extract_here.moc"
