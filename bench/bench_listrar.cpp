// listrar: listing a RAR 5 archive of a few thousand files, `tessalune-cli inspect` (libarchive
// in our own process, where the bundled 7-Zip has no RAR codec) against the raw `bsdtar -tf`.
// The archive is written by the tests' RAR generator (tests/support/rar_builder.py).

#include "bench/bench_cases.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

namespace {

// Keep this a multiple of 100. writeRar() makes fileCount / 100 folders of exactly 100 files, so
// 5000 gives 50 folders; a remainder would be missing from the archive but still counted in the
// line run() prints.
constexpr int fileCount = 5000;

// Describes the whole archive as one JSON object, pipes it to the Python generator and waits. True
// means only that the script ended normally with exit code 0.
bool writeRar(const QString &archive)
{
    QJsonArray members;
    for (int folder = 0; folder < fileCount / 100; ++folder) {
        const QByteArray folderName = "folder" + QByteArray::number(folder).rightJustified(3, '0');
        // Names and contents travel as hex because JSON strings hold text, not raw bytes:
        // "folder000" becomes 666f6c646572303030.
        members.append(QJsonObject{{"name", QString::fromLatin1(folderName.toHex())},
                                   {"data", ""},
                                   {"kind", "folder"},
                                   {"link", ""},
                                   {"mtime", 1700000000},
                                   {"mode", 0}});
        for (int i = 0; i < 100; ++i) {
            // Numbers run on across folders, so folder 12 with i = 34 gives
            // folder012/document-001234.txt.
            const int index = folder * 100 + i;
            const QByteArray name = folderName + "/document-" + QByteArray::number(index).rightJustified(6, '0')
                                    + ".txt";
            // Sizes vary in a cycle of 40: index 39 repeats "line " 40 times and makes 203 bytes,
            // index 40 starts again with one and makes 8.
            const QByteArray data = QByteArray("line ").repeated(1 + index % 40) + QByteArray::number(index) + '\n';
            members.append(QJsonObject{{"name", QString::fromLatin1(name.toHex())},
                                       {"data", QString::fromLatin1(data.toHex())},
                                       {"kind", "file"},
                                       {"link", ""},
                                       {"mtime", 1700000000 + index},
                                       {"mode", 0}});
        }
    }
    const QJsonObject description{{"format", "rar"}, {"path", archive}, {"utf8", true}, {"members", members}};
    QProcess python;
    python.start(QStandardPaths::findExecutable(QStringLiteral("python3")),
                 {QStringLiteral(TESSALUNE_SOURCE_DIR "/tests/support/rar_builder.py")});
    python.write(QJsonDocument(description).toJson(QJsonDocument::Compact));
    // Gives the script end of file on its input once the JSON is written. A script reading to the
    // end would otherwise wait forever, and so would the wait below, which has no time limit.
    python.closeWriteChannel();
    // If python3 is not found the start fails and waitForFinished() returns false. The exit status
    // is tested before the code because the code means nothing after a crash.
    return python.waitForFinished(-1) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

int run(const bench::BenchContext &context)
{
    const QString archive = QDir(context.workDirectory).filePath(QStringLiteral("documents.rar"));
    if (!writeRar(archive)) {
        std::printf("listrar: cannot write %s\n", qPrintable(archive));
        return 1;
    }
    std::printf("listrar: %d files in %d folders, %.1f MiB\n", fileCount, fileCount / 100,
                QFile(archive).size() / 1048576.0);
    const QString cli = context.binDirectory + QStringLiteral("/tessalune-cli");
    // bsdtar is looked up on the PATH, while the CLI is taken from the benchmark's own folder.
    return bench::compare(QStringLiteral("listrar"), context,
                          {{QStandardPaths::findExecutable(QStringLiteral("bsdtar")), "-tf", archive}, {}},
                          {{cli, "inspect", archive}, {}});
}

const bench::Registration registration{"listrar", "inspect of a RAR 5 of 5 000 files vs bsdtar -tf", &run};

} // namespace
