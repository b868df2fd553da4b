// Names the desktop would run, install or follow when asked to open them.

#include "engine/formats.h"
#include "tests/support/test_environment.h"

#include <QtTest>

class FormatsTest : public QObject {
    Q_OBJECT

private slots:
    void runnableNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("runnable");
        QTest::newRow("script behind a document name") << "invoice.pdf.js" << true;
        QTest::newRow("upper case") << "SETUP.EXE" << true;
        QTest::newRow("mixed case shortcut") << "Report.Lnk" << true;
        QTest::newRow("desktop entry") << "viewer.desktop" << true;
        QTest::newRow("internet shortcut") << "site.url" << true;
        QTest::newRow("appimage") << "Tool-x86_64.AppImage" << true;
        QTest::newRow("package") << "update.deb" << true;
        QTest::newRow("windows script file") << "job.wsf" << true;
        QTest::newRow("in a folder") << "docs/setup/run.cmd" << true;
        QTest::newRow("in a backslash folder") << "docs\\tools\\run.bat" << true;
        QTest::newRow("trailing dot, as Windows opens it") << "run.bat." << true;
        QTest::newRow("trailing space, as Windows opens it") << "run.vbs  " << true;
        QTest::newRow("document") << "report.pdf" << false;
        QTest::newRow("only the last extension counts") << "setup.exe.txt" << false;
        QTest::newRow("no extension") << "launcher" << false;
        QTest::newRow("extension on the folder only") << "setup.exe/readme" << false;
        QTest::newRow("dot at the end only") << "notes." << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("extension must match whole") << "archive.shx" << false;
    }
    void runnableNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, runnable);
        QCOMPARE(formats::isRunnableName(name), runnable);
    }

    void extensionsAreLowerCaseWithoutDot()
    {
        const QStringList &extensions = formats::runnableExtensions();
        QVERIFY(extensions.contains(QStringLiteral("exe")));
        for (const QString &extension : extensions) {
            QCOMPARE(extension, extension.toLower());
            QVERIFY2(!extension.isEmpty() && !extension.startsWith(QLatin1Char('.')), qPrintable(extension));
        }
    }
};

TESSALUNE_TEST_MAIN(FormatsTest)
#include "test_formats.moc"
