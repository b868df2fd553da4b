/*
 * Builds ZIP and 7z archives for tests by running python3 and the 7-Zip console, and writes the
 * file trees such archives can be packed from. makeZip and make7z assemble a command line, hand it
 * to runTool and return the path they were given, whether or not the tool succeeded. A failed tool
 * leaves a logged warning and an empty output, so the caller learns of it from the archive on
 * disk.
 */
#include "app_test_archives.h"

#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

namespace testsupport {

QByteArray runTool(const QString &program, const QStringList &arguments, const QString &workingDirectory)
{
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    // The wait has no time limit. A program that cannot start makes it return false and ends up
    // here too, beside crashes and non-zero exits.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << program << arguments.join(QLatin1Char(' ')) << "failed:"
                             << process.readAllStandardError();
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

QString makeZip(const QString &path, const QList<QPair<QString, QByteArray>> &members, const QList<int> &unixModes)
{
    // Names and contents travel as hex so any bytes survive the command line.
    QStringList memberArguments;
    for (qsizetype i = 0; i < members.size(); ++i) {
        const int mode = i < unixModes.size() ? unixModes.at(i) : 0;
        // Hex digits never contain a colon, so the script's split always yields three fields:
        // "a.txt" holding "hi" with no mode becomes 612e747874:6869:0. Mode 0755 travels as
        // decimal 493, which int() reads back.
        memberArguments << QString::fromLatin1(members.at(i).first.toUtf8().toHex()) + QLatin1Char(':')
                    + QString::fromLatin1(members.at(i).second.toHex()) + QLatin1Char(':') + QString::number(mode);
    }
    const QString script = QStringLiteral(
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for item in sys.argv[2:]:\n"
        "        name, data, mode = item.split(':')\n"
        "        name = bytes.fromhex(name).decode('utf-8')\n"
        "        info = zipfile.ZipInfo(name, (2024, 5, 17, 13, 45, 10))\n"
        "        info.compress_type = zipfile.ZIP_DEFLATED\n"
        "        if name.endswith('/'):\n"
        "            info.external_attr = (0o40755 << 16) | 0x10\n"
        "        elif int(mode):\n"
        "            info.external_attr = (0o100000 | int(mode)) << 16\n"
        "        else:\n"
        "            info.external_attr = 0o100644 << 16\n"
        "        info.create_system = 3\n"
        "        z.writestr(info, bytes.fromhex(data))\n");
    // Under -c, sys.argv[0] is "-c" itself, so the path is argv[1] and the members start at
    // argv[2].
    runTool(python(), QStringList{QStringLiteral("-c"), script, path} + memberArguments);
    return path;
}

QString make7z(const QString &path, const QString &folder, const QString &password, bool encryptNames)
{
    QStringList arguments{QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-bd")};
    if (!password.isEmpty()) {
        arguments << QStringLiteral("-p") + password;
        if (encryptNames)
            arguments << QStringLiteral("-mhe=on");
    }
    // The tool runs inside `folder`, so a relative archive path must be made absolute first or it
    // would resolve there.
    arguments << QStringLiteral("--") << QFileInfo(path).absoluteFilePath() << QStringLiteral(".");
    runTool(sevenZip(), arguments, folder);
    return path;
}

QString writeTree(const QString &folder, const QList<QPair<QString, QByteArray>> &files)
{
    for (const auto &file : files) {
        const QString target = folder + QLatin1Char('/') + file.first;
        // Opening a file does not create its parent folders.
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile out(target);
        if (out.open(QIODevice::WriteOnly))
            out.write(file.second);
    }
    return folder;
}

QString python()
{
    const QString system = QStringLiteral("/usr/bin/python3");
    return QFileInfo(system).isExecutable() ? system : QStringLiteral("python3");
}

QString sevenZip()
{
    return platform::joinPath(platform::applicationDirectory(), platform::sevenZipFileName());
}

} // namespace testsupport
