/*
 * Writes archives for extraction tests and inspects what an extraction leaves on disk.
 * buildArchive sends a JSON description to the Python script embedded here, through runProgram,
 * while buildAr composes the ar bytes in memory and stores them with writeFile. treeOf, leftovers
 * and readAll then serve to compare a result folder with what was expected. Failures to build or
 * write are logged and not returned, so a test notices them by the missing or wrong file.
 */
#include "tests/support/extraction_archives.h"

#include "platform/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

namespace testsupport {

namespace {

// Reads a JSON description on standard input; names, data and link targets travel as hex.
const char *const kBuilder = R"PY(
import io, json, struct, sys, tarfile, time, zipfile
description = json.load(sys.stdin)
members = description['members']
raw = lambda h: bytes.fromhex(h)

class RawInfo(zipfile.ZipInfo):
    # zipfile would store non-ASCII names as UTF-8 with the flag set; legacy tools did not.
    def _encodeFilenameFlags(self):
        return self.raw_name, self.flag_bits

def zip_archive(path):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for m in members:
            name = raw(m['name'])
            when = time.localtime(max(m['mtime'], 315532800))[:6]
            if description['utf8']:
                info = zipfile.ZipInfo(name.decode('utf-8', 'surrogateescape'), when)
            else:
                info = RawInfo(name.decode('latin-1'), when)
                info.raw_name = name
            info.create_system = 3
            info.compress_type = zipfile.ZIP_DEFLATED
            data = raw(m['data'])
            if m['kind'] == 'folder':
                info.external_attr = (0o40755 << 16) | 0x10
            elif m['kind'] == 'symlink':
                info.external_attr = 0o120777 << 16
                data = raw(m['link'])
            else:
                info.external_attr = 0o100644 << 16
            z.writestr(info, data)

def tar_archive(path):
    with tarfile.open(path, 'w', format=tarfile.GNU_FORMAT, encoding='utf-8', errors='surrogateescape') as t:
        for m in members:
            info = tarfile.TarInfo(raw(m['name']).decode('utf-8', 'surrogateescape'))
            info.mtime = m['mtime']
            data = raw(m['data'])
            if m['kind'] == 'folder':
                info.type = tarfile.DIRTYPE; info.mode = 0o755; data = b''
            elif m['kind'] in ('symlink', 'hardlink'):
                info.type = tarfile.SYMTYPE if m['kind'] == 'symlink' else tarfile.LNKTYPE
                info.linkname = raw(m['link']).decode('utf-8', 'surrogateescape'); data = b''
            else:
                info.mode = 0o644
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))

def cpio_archive(path):
    out = bytearray()
    def entry(ino, name, mode, data, mtime):
        name = name + b'\0'
        fields = [ino, mode, 0, 0, 1, mtime, len(data), 0, 0, 0, 0, len(name), 0]
        head = b'070701' + b''.join(b'%08X' % f for f in fields)
        out.extend(head + name)
        out.extend(b'\0' * (-len(head + name) % 4))
        out.extend(data)
        out.extend(b'\0' * (-len(data) % 4))
    for i, m in enumerate(members):
        kind = m['kind']
        if kind == 'folder':
            entry(i + 1, raw(m['name']), 0o40755, b'', m['mtime'])
        elif kind == 'symlink':
            entry(i + 1, raw(m['name']), 0o120777, raw(m['link']), m['mtime'])
        else:
            entry(i + 1, raw(m['name']), 0o100644, raw(m['data']), m['mtime'])
    entry(0, b'TRAILER!!!', 0, b'', 0)
    with open(path, 'wb') as f:
        f.write(out)

{'zip': zip_archive, 'tar': tar_archive, 'cpio': cpio_archive}[description['format']](description['path'])
)PY";

// The script above branches on these words. One it does not know would be stored as a regular
// file, since that is its last branch.
QString kindName(ArchiveMember::Kind kind)
{
    switch (kind) {
    case ArchiveMember::File: return QStringLiteral("file");
    case ArchiveMember::Folder: return QStringLiteral("folder");
    case ArchiveMember::Symlink: return QStringLiteral("symlink");
    case ArchiveMember::Hardlink: return QStringLiteral("hardlink");
    }
    return {};
}

// Produces one 60-byte ar header, 16 + 12 + 6 + 6 + 8 + 10 + 2. Time, owner and group are "0",
// which keeps the bytes identical from run to run. The content must follow directly, and the size
// given must be its length without the padding byte.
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

// The system's interpreter when there is one: version-manager shims on a developer's PATH
// can cost seconds per start.
QString python()
{
    // Any executable at this path wins; otherwise the bare name leaves the search to PATH.
    const QString system = QStringLiteral("/usr/bin/python3");
    return QFileInfo(system).isExecutable() ? system : QStringLiteral("python3");
}

} // namespace

int runProgram(const QString &program, const QStringList &arguments, const QString &workingDirectory, const QByteArray &input,
               QByteArray *output, QByteArray *errors)
{
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    // A program that cannot start returns here, and the two out-parameters keep whatever they held
    // before.
    if (!process.waitForStarted(-1))
        return -1;
    if (!input.isEmpty())
        process.write(input);
    // The script's json.load reads until end of input, so it would never finish if this channel
    // stayed open.
    process.closeWriteChannel();
    process.waitForFinished(-1);
    // Output is collected before the exit status is looked at, so it is available after a crash
    // too.
    if (output)
        *output = process.readAllStandardOutput();
    if (errors)
        *errors = process.readAllStandardError();
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

// The script picks a writer by format, and an unknown format raises an error there, which ends up
// as the warning below. Only tar keeps hard links: zip and cpio store such a member as a regular
// file with its data, which hardlinkTo leaves empty. In cpio, the 110-byte header plus the name
// and its NUL are padded to a multiple of 4, so "ab" gives 113 and 3 zero bytes. With `utf8Flag`
// false, zip names pass through Latin-1, which maps each byte to one character, and the original
// bytes are then stored as they are.
QString buildArchive(const QString &format, const QString &path, const QList<ArchiveMember> &members, bool utf8Flag)
{
    QJsonArray list;
    for (const ArchiveMember &member : members) {
        // Hex keeps names that are not valid UTF-8 intact on their way through JSON; the script
        // turns them back into bytes.
        list.append(QJsonObject{{QStringLiteral("name"), QString::fromLatin1(member.name.toHex())},
                                {QStringLiteral("data"), QString::fromLatin1(member.data.toHex())},
                                {QStringLiteral("kind"), kindName(member.kind)},
                                {QStringLiteral("link"), QString::fromLatin1(member.link.toHex())},
                                {QStringLiteral("mtime"), double(member.mtime)}});
    }
    const QJsonObject description{{QStringLiteral("format"), format},
                           {QStringLiteral("path"), path},
                           {QStringLiteral("utf8"), utf8Flag},
                           {QStringLiteral("members"), list}};
    QByteArray errors;
    // The script is passed as an argument and the description on standard input, so the two do not
    // compete for the same channel and large members do not lengthen the command line.
    const int code = runProgram(python(), {QStringLiteral("-c"), QString::fromUtf8(kBuilder)}, QString(),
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
        // Recorded before the name is appended, so it points at the name's first byte. With "x"
        // and "long.name", "x/\n" takes 3 bytes and the offsets are 0 and 3.
        offsets.append(table.size());
        table += member.name + "/\n";
    }
    QByteArray bytes("!<arch>\n");
    // The name table has to be the first entry, because the later headers hold only offsets into
    // it, such as "/3".
    bytes += arHeader("//", table.size()) + table;
    if (table.size() % 2)
        bytes += '\n';
    for (qsizetype i = 0; i < members.size(); ++i) {
        const QByteArray &data = members.at(i).data;
        bytes += arHeader("/" + QByteArray::number(offsets.at(i)), data.size()) + data;
        // An odd-sized member is followed by one newline so that the next header starts at an even
        // offset. The size in the header leaves it out: 5 bytes of data are announced as 5 and
        // take up 6.
        if (data.size() % 2)
            bytes += '\n';
    }
    writeFile(path, bytes);
    return path;
}

QString sevenZipProgram()
{
    return platform::joinPath(QCoreApplication::applicationDirPath(), platform::sevenZipFileName());
}

QStringList treeOf(const QString &folder)
{
    QStringList paths;
    // Hidden brings in dot files, and System brings in links whose target does not exist, so stray
    // entries of either sort show up in the comparison. Without FollowSymlinks, a link to a folder
    // is listed but not entered.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext())
        paths.append(base.relativeFilePath(it.next()));
    // The file system returns entries in no fixed order; sorting lets a test compare the list with
    // a literal one.
    paths.sort();
    return paths;
}

QStringList leftovers(const QString &folder, const QString &prefix)
{
    // The prefix becomes part of a wildcard pattern, so characters such as * or [ in it would act
    // as wildcards. Matching ignores case, and subfolders are not searched.
    return QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened and an empty file both give an empty array; a test that must
    // tell them apart has to check existence itself.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Parent folders are created first because opening a file does not make them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Opening with WriteOnly empties an existing file, so old content does not remain behind
    // shorter new content. A partial write counts as a failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qWarning() << "cannot write" << path;
}

} // namespace testsupport
