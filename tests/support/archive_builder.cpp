/*
 * Turns lists of ArchiveMember, or files on disk, into archives for tests. buildArchive describes
 * the members as JSON and pipes that to a Python script chosen by format; makeZip converts its
 * pairs to members and takes the same route. buildAr lays out the bytes itself, and make7z runs
 * the 7-Zip console on a folder. They all return the path they were given, even when a tool fails
 * or the file cannot be opened, which is only logged.
 */
#include "tests/support/archive_builder.h"

#include "tests/support/engines.h"
#include "tests/support/test_files.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace testsupport {

namespace {

// These words are the "kind" values in the JSON description, so they must stay in step with what
// the Python scripts expect.
QString kindName(ArchiveMember::Kind kind)
{
    switch (kind) {
    case ArchiveMember::File:
        return QStringLiteral("file");
    case ArchiveMember::Folder:
        return QStringLiteral("folder");
    case ArchiveMember::Symlink:
        return QStringLiteral("symlink");
    case ArchiveMember::Hardlink:
        return QStringLiteral("hardlink");
    }
    return {};
}

// Builds the fixed 60-byte header that precedes each ar entry: 16 for the name, 12 + 6 + 6 for
// time, owner and group, 8 for the mode, 10 for the decimal size and 2 for the end mark. Readers
// find fields by position, so each is padded with spaces to its exact width.
QByteArray arHeader(const QByteArray &name, qint64 size)
{
    QByteArray bytes = name.leftJustified(16, ' ', true);
    bytes += QByteArray("0").leftJustified(12, ' ');
    bytes += QByteArray("0").leftJustified(6, ' ');
    bytes += QByteArray("0").leftJustified(6, ' ');
    bytes += QByteArray("100644").leftJustified(8, ' ');
    bytes += QByteArray::number(size).leftJustified(10, ' ', true);
    bytes += "`\n";
    return bytes;
}

} // namespace

QString buildArchive(const QString &format, const QString &path, const QList<ArchiveMember> &members, bool utf8Flag)
{
    QJsonArray list;
    for (const ArchiveMember &member : members) {
        // Names, data and link targets are arbitrary bytes, which JSON strings cannot carry, hence
        // the hex. The times and zero counts become doubles, exact for whole numbers up to 2^53.
        list.append(QJsonObject{{QStringLiteral("name"), QString::fromLatin1(member.name.toHex())},
                                {QStringLiteral("data"), QString::fromLatin1(member.data.toHex())},
                                {QStringLiteral("kind"), kindName(member.kind)},
                                {QStringLiteral("link"), QString::fromLatin1(member.link.toHex())},
                                {QStringLiteral("mtime"), double(member.mtime)},
                                {QStringLiteral("mode"), member.mode},
                                {QStringLiteral("zeros"), double(member.zeros)}});
    }
    const QJsonObject description{{QStringLiteral("format"), format},
                                  {QStringLiteral("path"), path},
                                  {QStringLiteral("utf8"), utf8Flag},
                                  {QStringLiteral("members"), list}};
    // No free tool writes RAR: rar_builder.py lays RAR 5 out by hand from the same description.
    const QString script = format.startsWith(QLatin1String("rar"))
                               ? QStringLiteral(TESSALUNE_SOURCE_DIR "/tests/support/rar_builder.py")
                               : QStringLiteral(TESSALUNE_SOURCE_DIR "/tests/support/archive_builder.py");
    QByteArray errors;
    // The description goes through standard input, so member data is not bound by the length limit
    // of a command line.
    const int code = runProgram(python(), {script}, QString(),
                                QJsonDocument(description).toJson(QJsonDocument::Compact), nullptr, &errors);
    if (code != 0)
        qWarning().noquote() << "building" << path << "failed:" << errors;
    return path;
}

QString buildAr(const QString &path, const QList<ArchiveMember> &members)
{
    QByteArray table;
    QList<qsizetype> offsets;
    for (const ArchiveMember &member : members) {
        // An offset is the table's size before the name is added. For "a.txt" and "bb" the table
        // is "a.txt/\nbb/\n", the offsets are 0 and 7, and the headers below refer to them as "/0"
        // and "/7".
        offsets.append(table.size());
        table += member.name + "/\n";
    }
    QByteArray bytes("!<arch>\n");
    bytes += arHeader("//", table.size()) + table;
    // Entries start at even offsets; the 11-byte table of that example gets one newline, which its
    // header does not count.
    if (table.size() % 2)
        bytes += '\n';
    // A member's zeros are left as a hole in the file: a member of gigabytes costs no disk.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile archive(path);
    if (!archive.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning() << "cannot write" << path;
        return path;
    }
    for (qsizetype i = 0; i < members.size(); ++i) {
        const ArchiveMember &member = members.at(i);
        // The header comes before the content, so the hole has to be counted in the size now.
        const qint64 size = member.data.size() + member.zeros;
        bytes += arHeader("/" + QByteArray::number(offsets.at(i)), size) + member.data;
        if (member.zeros > 0) {
            // Everything gathered so far must reach the file before it is lengthened, or the hole
            // would land ahead of this member's header and data.
            archive.write(bytes);
            bytes.clear();
            archive.resize(archive.size() + member.zeros);
            // Resizing does not move the write position; without this seek the next header would
            // be written into the hole.
            archive.seek(archive.size());
        }
        // Parity is taken from data and zeros together: 3 bytes of data and 4 zeros make 7, so one
        // newline follows the hole.
        if (size % 2)
            bytes += '\n';
    }
    archive.write(bytes);
    return path;
}

QString makeZip(const QString &path, const QList<QPair<QString, QByteArray>> &members, const QList<int> &unixModes)
{
    // Taken as local time, so the epoch value differs between time zones while the wall-clock time
    // stays the same.
    const qint64 when = QDateTime(QDate(2024, 5, 17), QTime(13, 45, 10), Qt::LocalTime).toSecsSinceEpoch();
    QList<ArchiveMember> list;
    for (qsizetype i = 0; i < members.size(); ++i) {
        const QByteArray name = members.at(i).first.toUtf8();
        ArchiveMember member = name.endsWith('/') ? folder(name) : file(name, members.at(i).second, when);
        // folder() sets a fixed time of its own, so the common one is assigned here for both
        // kinds. Content paired with a folder name is dropped.
        member.mtime = when;
        member.mode = i < unixModes.size() ? unixModes.at(i) : 0;
        list.append(member);
    }
    return buildArchive(QStringLiteral("zip"), path, list);
}

QString make7z(const QString &path, const QString &folder, const QString &password, bool encryptNames)
{
    QStringList arguments{QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-bd")};
    if (!password.isEmpty()) {
        arguments << QStringLiteral("-p") + password;
        if (encryptNames)
            arguments << QStringLiteral("-mhe=on");
    }
    arguments << QStringLiteral("--") << QFileInfo(path).absoluteFilePath() << QStringLiteral(".");
    // Running inside `folder` with "." as the input keeps the stored names relative to it.
    runTool(sevenZipProgram(), arguments, folder);
    return path;
}

} // namespace testsupport
