#pragma once
// A ZIP written byte by byte at test time: members stored without compression, names taken as
// raw bytes (flagged UTF-8), an optional archive comment, and optionally a wrong checksum on
// every member so that the engine reports the member as damaged by name.

#include <QByteArray>
#include <QList>

namespace testsupport {

struct StoredMember {
    QByteArray name;
    QByteArray data;
};

QByteArray storedZip(const QList<StoredMember> &members, const QByteArray &comment = QByteArray(),
                     bool wrongChecksums = false);

} // namespace testsupport
