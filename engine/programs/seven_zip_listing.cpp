// 7-Zip's technical listing ("7zz l -slt -ba"), read into entries.
//
// The largest archives we accept list 100 000 entries and more, so the parser walks the
// whole output once through views, allocates only what an entry keeps, and avoids regular
// expressions and date-format parsing per line.

#include "engine/programs/seven_zip.h"

#include "engine/rules/formats.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cstring>

namespace tessalune::seven_zip {

namespace {

// The value slots of one block. Only the keys the scan reads are kept; a later line with the
// same key overwrites the earlier value, and a block that yields no entry leaves them as
// they are for the next one. Values are kept as positions in the output, which may still
// grow (and move) while the engine writes.
struct BlockTable {
    enum Key {
        Path,
        Size,
        PackedSize,
        Folder,
        Encrypted,
        Modified,
        Attributes,
        Mode,
        SymbolicLink,
        HardLink,
        CopyLink,
        Comment,
        Crc,
        KeyCount
    };
    qsizetype begins[KeyCount] = {};
    qsizetype lengths[KeyCount] = {};
    bool present[KeyCount] = {};

    void set(Key key, qsizetype begin, qsizetype length)
    {
        begins[key] = begin;
        lengths[key] = length;
        present[key] = true;
    }
    bool has(Key key) const { return present[key]; }
    QByteArrayView value(QByteArrayView output, Key key) const
    {
        return present[key] ? output.sliced(begins[key], lengths[key]) : QByteArrayView();
    }
    void clear()
    {
        for (bool &flag : present)
            flag = false;
    }
};

std::optional<BlockTable::Key> keyOf(QByteArrayView key)
{
    using K = BlockTable::Key;
    switch (key.size()) {
    case 3:
        if (key == "CRC")
            return K::Crc;
        break;
    case 4:
        if (key == "Path")
            return K::Path;
        if (key == "Size")
            return K::Size;
        if (key == "Mode")
            return K::Mode;
        break;
    case 6:
        if (key == "Folder")
            return K::Folder;
        break;
    case 7:
        if (key == "Comment")
            return K::Comment;
        break;
    case 8:
        if (key == "Modified")
            return K::Modified;
        break;
    case 9:
        if (key == "Encrypted")
            return K::Encrypted;
        if (key == "Hard Link")
            return K::HardLink;
        if (key == "Copy Link")
            return K::CopyLink;
        break;
    case 10:
        if (key == "Attributes")
            return K::Attributes;
        break;
    case 11:
        if (key == "Packed Size")
            return K::PackedSize;
        break;
    case 13:
        if (key == "Symbolic Link")
            return K::SymbolicLink;
        break;
    default:
        break;
    }
    return std::nullopt;
}

// How many times "\n\n" occurs: a memchr walk, several times faster here than a general
// substring count over tens of megabytes.
qsizetype emptyLineCount(QByteArrayView output)
{
    const char *const data = output.data();
    const qsizetype size = output.size();
    qsizetype count = 0;
    qsizetype at = 0;
    while (at + 1 < size) {
        const void *feed = std::memchr(data + at, '\n', size_t(size - at - 1));
        if (!feed)
            break;
        at = static_cast<const char *>(feed) - data + 1;
        if (data[at] == '\n')
            ++count;
    }
    return count;
}

// Position of the first " = " in a line, or -1. Lines are short and most hold the separator
// within a few characters, where a plain scan beats a general substring search.
qsizetype separatorIn(QByteArrayView line)
{
    const char *const data = line.data();
    const qsizetype size = line.size();
    for (qsizetype i = 0; i + 2 < size; ++i) {
        if (data[i] == ' ' && data[i + 1] == '=' && data[i + 2] == ' ')
            return i;
    }
    return -1;
}

// The Windows attribute letters stand first ("D", "RD", "D drwxr-xr-x"), before any Unix mode.
bool hasFolderAttributeLetter(QByteArrayView attributes)
{
    const qsizetype space = attributes.indexOf(' ');
    const QByteArrayView letters = space < 0 ? attributes : attributes.first(space);
    bool folder = false;
    for (const char c : letters) {
        if (c < 'A' || c > 'Z')
            return false;
        folder = folder || c == 'D';
    }
    return folder;
}

// A decimal integer, as the whole value; nothing for anything else (empty, signs aside).
std::optional<qint64> decimal(QByteArrayView text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Reads a run of exactly `count` ASCII digits at `at`; -1 when any is not a digit.
int digitsAt(QByteArrayView text, qsizetype at, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The engine's "YYYY-MM-DD HH:MM:SS" with an optional ".fraction", read as local time.
std::optional<QDateTime> parseEngineTime(QByteArrayView text)
{
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    int millisecond = 0;
    if (text.size() > 19) {
        if (text[19] != '.' || text.size() == 20)
            return std::nullopt;
        int scale = 100;
        for (qsizetype i = 20; i < text.size(); ++i) {
            const char c = text[i];
            if (c < '0' || c > '9')
                return std::nullopt;
            millisecond += (c - '0') * scale;
            scale /= 10;
        }
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millisecond);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime stamp(date, time, Qt::LocalTime);
    if (!stamp.isValid())
        return std::nullopt;
    return stamp;
}

// Entries of one archive mostly repeat a handful of attribute texts and time stamps; the
// last one of each is kept so repeats skip the lookup of the text and the local-time conversion.
struct RepeatCache {
    QByteArray attributesBytes;
    quint32 attributesValue = 0;
    bool attributesLink = false;
    bool haveAttributes = false;
    QByteArray modifiedBytes;
    qint64 modifiedValue = ArchiveEntry::kNoTime;
    bool haveModified = false;

    // The number of the attribute text, " Link" added for a link.
    quint32 attributes(QByteArrayView text, bool link)
    {
        if (!haveAttributes || link != attributesLink || text != attributesBytes) {
            attributesBytes = text.toByteArray();
            QString value = QString::fromUtf8(text);
            if (link)
                value += QStringLiteral(" Link");
            attributesValue = attribute_texts::idOf(value);
            attributesLink = link;
            haveAttributes = true;
        }
        return attributesValue;
    }
    qint64 modified(QByteArrayView text)
    {
        if (!haveModified || text != modifiedBytes) {
            modifiedBytes = text.toByteArray();
            const std::optional<QDateTime> stamp = parseEngineTime(text);
            modifiedValue = stamp ? stamp->toMSecsSinceEpoch() : ArchiveEntry::kNoTime;
            haveModified = true;
        }
        return modifiedValue;
    }
};

} // namespace

// Reads the technical listing line by line as it arrives. The output is walked as bytes: line
// ends and " = " are ASCII, which UTF-8 never uses inside a multi-byte sequence and which a
// malformed byte never swallows, so splitting before decoding gives the same lines as decoding
// first. Only the values an entry keeps are decoded.
class ListingReader::Parser {
public:
    // A single compressed stream lists one block without a name; it is named after the file.
    explicit Parser(const QString &archivePath) : m_streamName(formats::singleStreamMemberName(archivePath)) {}

    // `output` is everything received so far; the complete lines not read yet are read.
    void consume(QByteArrayView output) { readLines(output, false); }

    qsizetype take(QByteArrayView pending, QByteArray &remarks)
    {
        m_taking = true;
        m_remarks = &remarks;
        readLines(pending, false);
        m_remarks = nullptr;
        // Done with everything before the line not complete yet and the values of the block
        // being read; positions are kept relative to what stays.
        qsizetype done = m_position;
        for (int key = 0; key < K::KeyCount; ++key) {
            if (m_table.present[key])
                done = qMin(done, m_table.begins[key]);
        }
        m_position -= done;
        for (int key = 0; key < K::KeyCount; ++key)
            m_table.begins[key] -= done;
        return done;
    }

    // `output` is the whole output (or its part never taken): the rest is read and the last
    // block recorded.
    QList<ArchiveEntry> finish(QByteArrayView output)
    {
        if (m_position == 0 && !m_taking) {
            // Everything at once: blocks are separated by an empty line, and reserving for them
            // spares the list from moving every entry each time it grows.
            m_entries.reserve(emptyLineCount(output) + 1);
        }
        readLines(output, true);
        record(output);
        return std::move(m_entries);
    }

    bool misread() const { return m_misread; }

private:
    using K = BlockTable::Key;

    void readLines(QByteArrayView output, bool final)
    {
        const char *const data = output.data();
        const qsizetype length = output.size();
        qsizetype start = m_position;
        while (start < length) {
            // Lines end at "\n", "\r\n" or a lone "\r".
            const void *feed = std::memchr(data + start, '\n', size_t(length - start));
            qsizetype end = feed ? static_cast<const char *>(feed) - data : length;
            if (const void *ret = std::memchr(data + start, '\r', size_t(end - start)))
                end = static_cast<const char *>(ret) - data;
            if (end == length && !final)
                break; // the line is not complete yet
            qsizetype next = end + 1;
            if (end + 1 < length && data[end] == '\r' && data[end + 1] == '\n')
                next = end + 2;
            else if (end + 1 == length && data[end] == '\r' && !final)
                break; // a "\r" whose "\n" may still come
            readLine(output, start, end - start);
            start = next;
        }
        m_position = qMin(start, length);
    }

    void readLine(QByteArrayView output, qsizetype begin, qsizetype size)
    {
        if (size == 0) {
            record(output);
            return;
        }
        const QByteArrayView line = output.sliced(begin, size);
        const qsizetype separator = separatorIn(line);
        const std::optional<K> key = separator > 0 ? keyOf(line.first(separator)) : std::nullopt;
        if (key)
            m_table.set(*key, begin + separator + 3, size - separator - 3);
        // A field of an entry ("Name = value") is data; anything else may be a report or a
        // prompt that words a failure. A comment is kept with its lines, which the wording
        // must be able to tell from the engine's own.
        if (m_remarks && (key == K::Comment || separator <= 0 || !isFieldName(line.first(separator))))
            m_remarks->append(line).append('\n');
    }

    // The names 7-Zip gives the fields of an entry: words of letters and spaces.
    static bool isFieldName(QByteArrayView name)
    {
        for (const char c : name) {
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' '))
                return false;
        }
        return true;
    }

    void record(QByteArrayView output)
    {
        QString path;
        if (m_table.has(K::Path)) {
            path = nameFromBytes(m_table.value(output, K::Path));
        } else if (m_table.has(K::Size) && !m_streamName.isNull()) {
            path = m_streamName;
        } else {
            return;
        }
        ArchiveEntry entry;
        entry.path = std::move(path);
        // A stream that records no size (bzip2, Zstandard without its content size) lists an
        // empty "Size = ": unknown, which is not 0.
        const std::optional<qint64> size = decimal(m_table.value(output, K::Size));
        entry.size = size.value_or(0);
        entry.sizeKnown = size.has_value();
        entry.packedSize = decimal(m_table.value(output, K::PackedSize)).value_or(0);
        // 7-Zip prints no "Folder" line for 7z archives; there a folder shows only as the
        // Windows attribute letter "D". Without this, every folder of a 7z would list as an
        // empty file.
        entry.isFolder = m_table.has(K::Folder) ? m_table.value(output, K::Folder) == "+"
                                                : hasFolderAttributeLetter(m_table.value(output, K::Attributes));
        entry.sizeKnown = entry.sizeKnown || entry.isFolder;
        entry.encrypted = m_table.value(output, K::Encrypted) == "+";
        if (const QByteArrayView crc = m_table.value(output, K::Crc); !crc.isEmpty()) {
            bool ok = false;
            entry.crc = crc.toUInt(&ok, 16);
            entry.crcKnown = ok;
        }
        if (m_table.has(K::Modified))
            entry.modifiedTime = m_cache.modified(m_table.value(output, K::Modified));
        const bool link = !m_table.value(output, K::SymbolicLink).isEmpty()
                          || !m_table.value(output, K::HardLink).isEmpty()
                          || !m_table.value(output, K::CopyLink).isEmpty();
        const K attributes = m_table.has(K::Attributes) ? K::Attributes : K::Mode;
        entry.attributesId = m_cache.attributes(m_table.value(output, attributes), link);
        // The console keeps the pax records it does not understand as the entry's comment; the
        // GNU sparse records among them mean that its name, size and data came out wrong.
        if (m_table.has(K::Comment) && m_table.value(output, K::Comment).contains("GNU.sparse."))
            m_misread = true;
        if (m_entries.size() == m_entries.capacity()) {
            // Growing in large steps: capacity that is never used is address space, not memory,
            // while every step moves all entries so far. No huge pages here: the window parses
            // on its own thread, and the first touch of a huge page in a virtual machine held
            // that thread for 40-50 ms each time (every 29 000 entries), while ordinary pages
            // spread the same cost thinly and ended no later.
            m_entries.reserve(qMax<qsizetype>(4096, m_entries.capacity() * 4));
        }
        m_entries.append(std::move(entry));
        m_table.clear();
    }

    QString m_streamName;
    QList<ArchiveEntry> m_entries;
    BlockTable m_table;
    RepeatCache m_cache;
    qsizetype m_position = 0;
    bool m_misread = false;
    bool m_taking = false;
    QByteArray *m_remarks = nullptr; // while take() reads
};

ListingReader::ListingReader(const QString &archivePath) : m_parser(std::make_unique<Parser>(archivePath)) {}

ListingReader::~ListingReader() = default;

void ListingReader::consume(QByteArrayView output)
{
    m_parser->consume(output);
}

qsizetype ListingReader::take(QByteArrayView pending, QByteArray &remarks)
{
    return m_parser->take(pending, remarks);
}

QList<ArchiveEntry> ListingReader::finish(QByteArrayView output)
{
    return m_parser->finish(output);
}

bool ListingReader::misreadMembers() const
{
    return m_parser->misread();
}

} // namespace tessalune::seven_zip
