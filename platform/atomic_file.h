#pragma once
// Replacing a small file so that a crash or a full disk never leaves half of it: the bytes go
// to a temporary file beside it, are flushed to disk, and the temporary file is then renamed
// over the old one. Blocking: call it from a worker thread.

#include <QByteArray>
#include <QString>

namespace platform {

// Creates the file's folder (with parents) first. Returns an empty string on success, else
// what went wrong, naming the path.
QString writeFileAtomically(const QString &path, const QByteArray &bytes);

} // namespace platform
