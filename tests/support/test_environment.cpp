#include "tests/support/test_environment.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <cstdlib>

namespace testsupport {

QString isolateEnvironment()
{
    // Lives for the whole test program; removed when the process ends normally.
    static QTemporaryDir sandbox(QDir::tempPath() + QStringLiteral("/tessalune-test-XXXXXX"));
    const QString root = sandbox.path();
    for (const char *sub : {"home", "config", "tmp"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    qputenv("HOME", (root + QStringLiteral("/home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
    qputenv("APPDATA", (root + QStringLiteral("/config")).toUtf8());
    qputenv("TMPDIR", (root + QStringLiteral("/tmp")).toUtf8());
    // A session bus nobody listens on: no test reaches the desktop's secret store, and none
    // makes D-Bus launch a bus or a keyring of its own. PrivateSecretService brings a real one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root + QStringLiteral("/no-bus")).toUtf8());
    return root;
}

QByteArray recordedEngineOutput(const QString &fileName)
{
    QFile file(QStringLiteral(TESSALUNE_SOURCE_DIR "/tests/data/engine-output/") + fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "no recorded engine output" << file.fileName();
        return QByteArray();
    }
    return file.readAll();
}

QString recordedEngineText(const QString &fileName)
{
    // Decoded the way the runner decodes engine output.
    return QString::fromUtf8(recordedEngineOutput(fileName));
}

QString fixturesDirectory()
{
    const QString dir = QStringLiteral(TESSALUNE_FIXTURES_DIR) + QStringLiteral("/external");
    return QFileInfo(dir).isDir() ? QDir(dir).absolutePath() : QString();
}

} // namespace testsupport
