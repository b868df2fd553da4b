#pragma once
// The one way tests find and run the external programs they use to make data: the engines
// bundled beside the test executables (where the application finds them too), the system's
// tar and python3. Test set-up only: the code under test starts its engines itself.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace testsupport {

QString sevenZipProgram(); // 7zz beside the test executables
QString zstdProgram();     // zstd beside the test executables
QString bsdtarProgram();   // the system's tar, by its bare name
// The system's python3 (Debian's, when present: version-manager shims on a developer
// machine can take seconds to start).
QString python();

// Runs a program to its end with `input` on standard input. Returns the exit code, -1 when it
// could not start or did not end normally; standard output and error go to the optional
// out-parameters.
int runProgram(const QString &program, const QStringList &arguments, const QString &workingDirectory = QString(),
               const QByteArray &input = QByteArray(), QByteArray *output = nullptr, QByteArray *errors = nullptr);

// runProgram for a step that must succeed: a failure is reported with the program's error
// output, and the test then fails on what the step was to make. Returns standard output.
QByteArray runTool(const QString &program, const QStringList &arguments, const QString &workingDirectory = QString(),
                   const QByteArray &input = QByteArray());

} // namespace testsupport
