/*
 * Locates the external programs the tests rely on and runs them synchronously. runProgram does the
 * work and reports the exit code with both output streams; runTool builds on it and turns a result
 * other than 0 into a logged warning and an empty return value.
 */
#include "tests/support/engines.h"

#include "platform/platform.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>

namespace testsupport {

QString sevenZipProgram()
{
    return platform::joinPath(platform::applicationDirectory(), platform::sevenZipFileName());
}

QString zstdProgram()
{
    return platform::joinPath(platform::applicationDirectory(), platform::zstdFileName());
}

QString bsdtarProgram()
{
    return platform::systemTarProgram();
}

QString python()
{
    const QString system = QStringLiteral("/usr/bin/python3");
    return QFileInfo(system).isExecutable() ? system : QStringLiteral("python3");
}

int runProgram(const QString &program, const QStringList &arguments, const QString &workingDirectory,
               const QByteArray &input, QByteArray *output, QByteArray *errors)
{
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    if (!process.waitForStarted(-1))
        return -1;
    if (!input.isEmpty())
        process.write(input);
    // Tells the program that its input has ended, once the pending bytes are written. It is needed
    // even without input, since a program reading to the end would otherwise wait forever.
    process.closeWriteChannel();
    process.waitForFinished(-1);
    // QProcess gathers both streams during the wait, so they can be read afterwards. They are
    // handed over before the exit status is checked, which lets a caller see the error text of a
    // crashed program.
    if (output)
        *output = process.readAllStandardOutput();
    if (errors)
        *errors = process.readAllStandardError();
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

QByteArray runTool(const QString &program, const QStringList &arguments, const QString &workingDirectory,
                   const QByteArray &input)
{
    QByteArray output;
    QByteArray errors;
    // Covers -1 as well, so a program that could not start is reported the same way, with empty
    // error text.
    if (runProgram(program, arguments, workingDirectory, input, &output, &errors) != 0) {
        qWarning().noquote() << program << arguments.join(QLatin1Char(' ')) << "failed:" << errors;
        return QByteArray();
    }
    return output;
}

} // namespace testsupport
