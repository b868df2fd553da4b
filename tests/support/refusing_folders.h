#pragma once
// Folders on file systems that refuse writes for real, for tests of what a user meets with a
// read-only or full destination. The suite runs as root, so permission bits refuse nothing:
// the refusal has to come from the file system itself.

#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// A folder of the kernel's own file system (sysfs), where no one may create a name, root
// included (EPERM or EACCES); empty when the system has none that refuses.
QString sysfsFolder();

// A file of sysfs that can be written but never read, root included (opening it for reading
// fails with EACCES); empty when the system has none.
QString unreadableSystemFile();

// A small tmpfs mounted over a fresh temporary folder while this object lives: read-only, or
// with `bytes` of room. Mounting needs the right to (root outside a locked-down container):
// when it is not granted, path() is empty and why() says what the system answered, for QSKIP.
class MountedFolder {
public:
    struct ReadOnly {};
    explicit MountedFolder(ReadOnly);
    explicit MountedFolder(qint64 bytes);
    ~MountedFolder();
    MountedFolder(const MountedFolder &) = delete;
    MountedFolder &operator=(const MountedFolder &) = delete;

    // The mounted folder; empty when nothing could be mounted.
    const QString &path() const { return m_path; }
    const QString &why() const { return m_why; }

private:
    void mount(const QString &options);

    QTemporaryDir m_mountPoint;
    QString m_path;
    QString m_why;
};

} // namespace testsupport
