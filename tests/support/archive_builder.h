#pragma once
// The one archive builder of the tests. Archives are made at test time: zip, tar and cpio by
// archive_builder.py beside this file (names given as raw bytes, so hostile and legacy-encoded
// names are written exactly), RAR 5 by rar_builder.py (stored data, links as redirection
// records), ar by hand here, 7z by 7-Zip's console.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace testsupport {

struct ArchiveMember {
    enum Kind { File, Folder, Symlink, Hardlink };
    QByteArray name; // raw bytes as stored in the archive
    QByteArray data; // file content
    Kind kind = File;
    QByteArray link;           // link target for Symlink and Hardlink
    qint64 mtime = 1700000000; // seconds since the epoch
    int mode = 0;              // Unix permission bits of a file; 0: 0644
    qint64 zeros = 0;          // zero bytes after `data`, written in pieces (large files); a hole in ar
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

// format: "tar", "zip", "cpio" (newc), "rar" (RAR 5, stored) or "rar4" (the old format,
// stored, names as bytes without the Unicode flag, no links). For zip, `utf8Flag` false stores every name as raw
// bytes with the UTF-8 flag clear, the way legacy tools wrote them. Returns `path`; a failure
// is reported, and the test then fails on the missing archive.
QString buildArchive(const QString &format, const QString &path, const QList<ArchiveMember> &members,
                     bool utf8Flag = true);

// A GNU ar archive; every name goes through the long-name table so it may hold any bytes. A
// member's zeros are a hole in the file, so a member of many gigabytes is made at once.
QString buildAr(const QString &path, const QList<ArchiveMember> &members);

// A ZIP of (name, content) pairs, names as UTF-8, a name ending in "/" a folder entry, every
// entry dated 2024-05-17 13:45:10 local time. `unixModes` optionally gives a mode (e.g. 0755)
// per member, 0 for the default.
QString makeZip(const QString &path, const QList<QPair<QString, QByteArray>> &members,
                const QList<int> &unixModes = {});

// A 7z archive of the files under `folder` made with 7zz; with a password, names are
// encrypted too when `encryptNames` is set.
QString make7z(const QString &path, const QString &folder, const QString &password = QString(),
               bool encryptNames = false);

} // namespace testsupport
