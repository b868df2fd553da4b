/*
 * Builds the archive in one pass over the members: each local header, name and data go to the
 * archive while the matching central entry gathers in a second buffer, which is appended at the
 * end before the closing record. There is no Zip64, so sizes and offsets must fit 32 bits, and
 * name lengths, comment length and member count 16.
 */
#include "tests/support/stored_zip.h"

#include <QtEndian>

namespace testsupport {

namespace {

quint32 crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // The cast keeps bytes from 0x80 up from being sign-extended into the upper bits of the
        // checksum.
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace

QByteArray storedZip(const QList<StoredMember> &members, const QByteArray &comment, bool wrongChecksums)
{
    constexpr quint16 utf8Names = 0x0800;
    constexpr quint16 dosTime = 0x6000; // 12:00:00
    constexpr quint16 dosDate = 0x5821; // 2024-01-01
    QByteArray archive;
    QByteArray directory;
    for (const StoredMember &member : members) {
        // XOR with a non-zero constant can't give the true checksum back. Both headers get the
        // same wrong value, so they agree with each other and only the data contradicts them.
        const quint32 crc = crc32Of(member.data) ^ (wrongChecksums ? 0x5A5A5A5Au : 0u);
        // Taken before the local header is appended. A first member with a 5-byte name and 3 data
        // bytes puts the second at 30 + 5 + 3 = 38.
        const quint32 offset = quint32(archive.size());
        const auto common = [&](QByteArray &out) {
            put16(out, 20);        // version needed
            put16(out, utf8Names); // flags
            put16(out, 0);         // stored
            put16(out, dosTime);
            put16(out, dosDate);
            put32(out, crc);
            put32(out, quint32(member.data.size()));
            put32(out, quint32(member.data.size()));
            put16(out, quint16(member.name.size()));
            put16(out, 0); // extra length
        };
        put32(archive, 0x04034b50);
        common(archive);
        archive += member.name;
        archive += member.data;

        put32(directory, 0x02014b50);
        put16(directory, 0x031E); // made by: Unix, 3.0
        common(directory);
        put16(directory, 0);           // comment length
        put16(directory, 0);           // disk number
        put16(directory, 0);           // internal attributes
        // The Unix mode sits in the upper 16 bits, which readers interpret by the Unix "made by"
        // value above.
        put32(directory, 0x81A40000u); // regular file, rw-r--r--
        put32(directory, offset);
        directory += member.name;
    }
    // Must be read before the directory is appended, as it marks where the directory starts.
    const quint32 directoryOffset = quint32(archive.size());
    archive += directory;
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, quint16(members.size()));
    put16(archive, quint16(members.size()));
    put32(archive, quint32(directory.size()));
    put32(archive, directoryOffset);
    put16(archive, quint16(comment.size()));
    archive += comment;
    return archive;
}

} // namespace testsupport
