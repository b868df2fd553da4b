#pragma once
// Archives for the extraction tests, written at test time: tar, zip and cpio by python3 with
// names given as raw bytes (so hostile and legacy-encoded names can be written exactly), ar by
// hand, 7z by 7-Zip's console. Plus small helpers to look at what an extraction left behind.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace testsupport {

struct ArchiveMember {
    enum Kind { File, Folder, Symlink, Hardlink };
    QByteArray name;              // raw bytes as stored in the archive
    QByteArray data;              // file content
    Kind kind = File;
    QByteArray link;              // link target for Symlink and Hardlink
    qint64 mtime = 1700000000;    // seconds since the epoch
};

inline ArchiveMember file(const QByteArray &name, const QByteArray &data = "x", qint64 mtime = 1700000000)
{
    return ArchiveMember{name, data, ArchiveMember::File, {}, mtime};
}
inline ArchiveMember folder(const QByteArray &name)
{
    return ArchiveMember{name, {}, ArchiveMember::Folder, {}, 1700000000};
}
inline ArchiveMember symlinkTo(const QByteArray &name, const QByteArray &target)
{
    return ArchiveMember{name, {}, ArchiveMember::Symlink, target, 1700000000};
}
inline ArchiveMember hardlinkTo(const QByteArray &name, const QByteArray &target)
{
    return ArchiveMember{name, {}, ArchiveMember::Hardlink, target, 1700000000};
}

// format: "tar", "zip" or "cpio" (newc). For zip, `utf8Flag` false stores every name as raw
// bytes with the UTF-8 flag clear, the way legacy tools wrote them. Fails the test on error.
QString buildArchive(const QString &format, const QString &path, const QList<ArchiveMember> &members, bool utf8Flag = true);

// A GNU ar archive; every name goes through the long-name table so it may hold any bytes.
QString buildAr(const QString &path, const QList<ArchiveMember> &members);

// Runs a program to completion (test code only). Returns the exit code, -1 when it could not
// run; standard output and error go to the optional out-parameters.
int runProgram(const QString &program, const QStringList &arguments, const QString &workingDirectory = QString(),
               const QByteArray &input = QByteArray(), QByteArray *output = nullptr, QByteArray *errors = nullptr);

// The 7-Zip console beside the test executables.
QString sevenZipProgram();

// Paths below `folder` (relative, "/"-separated, sorted), links not followed.
QStringList treeOf(const QString &folder);

// Names directly in `folder` that begin with `prefix` (".tessalune-archive-", "tessalune-tar-").
QStringList leftovers(const QString &folder, const QString &prefix);

QByteArray readAll(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);

} // namespace testsupport
