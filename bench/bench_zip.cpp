/*
 * Writes ZIP archives byte by byte, without compression, to give the benchmarks large listings
 * with known contents. Each entry adds a header and its data to one buffer and a directory record
 * to a second; the end records follow in a third, and the three are written in that order. The
 * whole archive is held in memory until then. On top of this sits a million-entry archive cached
 * in the temporary folder, where a marker file tells a finished archive from an interrupted one.
 */
#include "bench/bench_zip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <array>

namespace bench {

namespace {

// Works out the CRC of each byte value ahead of time, bit by bit with the reflected polynomial.
// Entry 128 shifts down to 1 in seven steps, and the eighth leaves 0xEDB88320.
std::array<quint32, 256> crcTable()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

// The CRC-32 that ZIP uses, one table step per byte. Empty data gives 0, as the two inversions
// cancel.
quint32 crc32(const QByteArray &data)
{
    static const std::array<quint32, 256> table = crcTable();
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : data)
        c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// ZIP numbers are little-endian: 0x0102 is stored as 02 01. The wider writers build on this by
// putting the low half first, so 0x04034b50 comes out as "PK" 03 04.
void put16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xFF)).append(char(v >> 8));
}

void put32(QByteArray &out, quint32 v)
{
    put16(out, quint16(v & 0xFFFF));
    put16(out, quint16(v >> 16));
}

void put64(QByteArray &out, quint64 v)
{
    put32(out, quint32(v & 0xFFFFFFFFu));
    put32(out, quint32(v >> 32));
}

} // namespace

// Calls content once per entry, in index order. Returns false if the file cannot be opened or a
// write falls short.
bool writeStoredZip(const QString &path, const QList<QByteArray> &names, const std::function<QByteArray(int)> &content)
{
    const int entryCount = int(names.size());
    // A fixed time stamp, so the same names and contents give the same bytes on every run.
    const quint16 dosTime = (12 << 11) | (30 << 5);               // 12:30:00
    const quint16 dosDate = ((2024 - 1980) << 9) | (5 << 5) | 17; // 2024-05-17
    QByteArray body;
    QByteArray central;
    // Estimates to avoid regrowing: the fixed parts take 30 and 46 bytes, so a 29-character name
    // with 6 bytes of data needs 65 and 75.
    body.reserve(entryCount * 70);
    central.reserve(entryCount * 80);
    for (int i = 0; i < entryCount; ++i) {
        const QByteArray &name = names.at(i);
        const QByteArray data = content(i);
        const quint32 crc = crc32(data);
        // Must be taken before the header is appended: the directory record has to point at the
        // start of this entry.
        const quint32 offset = quint32(body.size());
        // Bit 11 says the name is UTF-8; plain ASCII names go without it, as most tools write them.
        const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return quint8(c) < 0x80; });
        const quint16 flags = ascii ? 0 : 0x0800;

        put32(body, 0x04034b50);
        put16(body, 10);
        put16(body, flags);
        put16(body, 0);
        put16(body, dosTime);
        put16(body, dosDate);
        put32(body, crc);
        // Compressed and full size are the same number because the entry is stored as it is.
        put32(body, quint32(data.size()));
        put32(body, quint32(data.size()));
        put16(body, quint16(name.size()));
        put16(body, 0);
        body.append(name).append(data);

        // The directory repeats the flags, time, CRC, sizes and name of the local header; change
        // both together.
        put32(central, 0x02014b50);
        put16(central, 0x031E); // made on Unix
        put16(central, 10);
        put16(central, flags);
        put16(central, 0);
        put16(central, dosTime);
        put16(central, dosDate);
        put32(central, crc);
        put32(central, quint32(data.size()));
        put32(central, quint32(data.size()));
        put16(central, quint16(name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        // The upper half carries the Unix mode, here a regular file with rw-r--r--, to match the
        // Unix mark above.
        put32(central, 0100644u << 16);
        put32(central, offset);
        central.append(name);
    }
    const quint64 centralOffset = quint64(body.size());
    const quint64 zip64Offset = centralOffset + quint64(central.size());
    QByteArray tail;
    put32(tail, 0x06064b50);
    // The record's size after this field: 2 + 2 + 4 + 4 bytes and four 8-byte numbers make 44.
    put64(tail, 44);
    put16(tail, 45);
    put16(tail, 45);
    put32(tail, 0);
    put32(tail, 0);
    put64(tail, entryCount);
    put64(tail, entryCount);
    put64(tail, quint64(central.size()));
    put64(tail, centralOffset);
    // The locator, which leads a reader from the end of the file back to the ZIP64 record.
    put32(tail, 0x07064b50);
    put32(tail, 0);
    put64(tail, zip64Offset);
    put32(tail, 1);
    put32(tail, 0x06054b50);
    put16(tail, 0);
    put16(tail, 0);
    // The classic entry count has 16 bits and cannot hold 100 000. 0xFFFF sends the reader to the
    // ZIP64 record, which is written for small archives as well.
    put16(tail, 0xFFFF);
    put16(tail, 0xFFFF);
    put32(tail, quint32(central.size()));
    put32(tail, quint32(centralOffset));
    put16(tail, 0);

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(body) == body.size() && file.write(central) == central.size() && file.write(tail) == tail.size();
}

QString millionEntryZip()
{
    // Bump the version when the archive's shape changes, so an old cached one is not reused.
    const QString root = QDir::tempPath() + QStringLiteral("/tessalune-bench-list1m-v1");
    const QString archive = root + QStringLiteral("/million.zip");
    const QString marker = archive + QStringLiteral(".complete");
    // Both files must exist. The marker is created last, so a run stopped while writing leaves
    // none and the next run writes the archive again.
    if (QFileInfo::exists(marker) && QFileInfo::exists(archive))
        return archive;
    QDir().mkpath(root);
    QTextStream(stderr) << "bench: writing " << archive << " (once) ...\n";
    // A thousand folders of a thousand small files, as a large photo or log collection.
    constexpr int entries = 1000000;
    QList<QByteArray> names;
    names.reserve(entries);
    // Entry 123456 becomes set0123/item-0123456.txt.
    for (int i = 0; i < entries; ++i)
        names.append("set" + QByteArray::number(i / 1000).rightJustified(4, '0') + "/item-"
                     + QByteArray::number(i).rightJustified(7, '0') + ".txt");
    if (!writeStoredZip(archive, names, [](int i) { return QByteArray::number(i) + '\n'; }))
        return QString();
    // Opening the file creates it empty, which is enough, as only its existence is tested.
    QFile done(marker);
    if (!done.open(QIODevice::WriteOnly))
        return QString();
    return archive;
}

} // namespace bench
