#pragma once
// Archives made at test time for the window's tests, with python3's zipfile and 7-Zip's console.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace testsupport {

// Runs a program to completion (test code only); fails the test on a non-zero exit.
// Returns its standard output.
QByteArray runTool(const QString &program, const QStringList &arguments, const QString &workingDirectory = QString());

// A ZIP written by python3's zipfile: each member is (name, content); a name ending in "/"
// is a folder entry. `unixModes` optionally gives a mode (e.g. 0755) per member, 0 for default.
QString makeZip(const QString &path, const QList<QPair<QString, QByteArray>> &members,
                const QList<int> &unixModes = {});

// A 7z archive of the files under `folder` made with 7zz; with a password, names are
// encrypted too when `encryptNames` is set.
QString make7z(const QString &path, const QString &folder, const QString &password = QString(),
               bool encryptNames = false);

// Writes files under `folder` (creating parent folders); returns `folder`.
QString writeTree(const QString &folder, const QList<QPair<QString, QByteArray>> &files);

// The system's python3 (Debian's, when present: version-manager shims on a developer machine
// can take seconds to start).
QString python();

// Path of the 7-Zip console beside the test executables.
QString sevenZip();

} // namespace testsupport
