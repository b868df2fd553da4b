#pragma once
// Shared set-up for test programs: every test runs with its own HOME, XDG_CONFIG_HOME and
// TMPDIR below a temporary folder, so nothing touches the real home folder.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// Points HOME, XDG_CONFIG_HOME, APPDATA and TMPDIR at fresh folders. Call before
// QCoreApplication is built (the macro below does). Returns the sandbox root.
QString isolateEnvironment();

// Folder of the third-party fixture archives, or empty when it is absent.
QString fixturesDirectory();

// A file of tests/data/engine-output: what an engine printed, recorded byte for byte (its
// README says which version printed it). Empty, with a warning, when the file is missing.
QByteArray recordedEngineOutput(const QString &fileName);
QString recordedEngineText(const QString &fileName);

} // namespace testsupport

// Like QTEST_GUILESS_MAIN / QTEST_MAIN but isolates the environment first.
#define TESSALUNE_TEST_MAIN_IMPL(TestObject, AppClass)                                                                 \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        testsupport::isolateEnvironment();                                                                             \
        AppClass app(argc, argv);                                                                                      \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
#define TESSALUNE_TEST_MAIN(TestObject) TESSALUNE_TEST_MAIN_IMPL(TestObject, QCoreApplication)
