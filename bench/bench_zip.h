#pragma once
// Stored (uncompressed) ZIP files written byte by byte, fast enough for 100 000 entries where
// the engine would take minutes to pack them one by one. ZIP64 end records are always written,
// so any number of entries is valid.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace bench {

// Writes `names` (UTF-8, "/"-separated) as files whose content is content(i), dated
// 2024-05-17 12:30:00. False when the file cannot be written.
bool writeStoredZip(const QString &path, const QList<QByteArray> &names, const std::function<QByteArray(int)> &content);

// A stored ZIP of 1 000 000 small files in a thousand folders (about 100 MiB), written once in
// the temporary folder and kept for later runs; empty when it cannot be written.
QString millionEntryZip();

} // namespace bench
