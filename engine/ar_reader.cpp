// Unix ar archives (static libraries and the like) are read here rather than by 7-Zip, so
// that each member's data offset is known and extraction can copy members straight out.
// Only headers and names are read; member data is skipped. Every length that comes from
// the file is checked against the file's size before it is used.

#include "engine/ar_reader.h"
#include "engine/rules/risks.h"
#include "engine/support/async.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace tessalune {

namespace {

constexpr qint64 kHeaderSize = 60;
constexpr qint64 kNameTableLimit = 8388608; // 8 MiB
constexpr qint64 kBsdNameLimit = 65536;
const QByteArray kSignature("!<arch>\n");

const QString kDamagedHeader = QStringLiteral("Archive operation failed: damaged ar header.");
const QString kDamagedMember = QStringLiteral("Archive operation failed: damaged ar member.");
const QString kNameTableTooLarge = QStringLiteral("Archive name table is too large.");
const QString kInvalidMemberName = QStringLiteral("Archive member name is invalid.");
const QString kInvalidNameTable = QStringLiteral("Archive name table is invalid.");
const QString kUnsupportedEncoding = QStringLiteral("This ar filename encoding is not supported.");
const QString kEmptyArchive = QStringLiteral("The archive is empty or could not be listed.");

// Raised inside the walk for every decoding error, whichever field it came from.
struct EncodingError {};

QString strictAscii(QByteArrayView bytes)
{
    for (const char byte : bytes) {
        if (static_cast<unsigned char>(byte) > 0x7F)
            throw EncodingError{};
    }
    return QString::fromLatin1(bytes);
}

QString strictUtf8(QByteArrayView bytes)
{
    // Keep a leading byte-order mark as a character: the name is whatever the bytes say.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw EncodingError{};
    return text;
}

// A header field without the spaces that pad it. Only spaces: a tab or a line break inside
// the field is part of the name and must be seen by the name check, not trimmed away.
QString withoutPadding(const QString &field)
{
    qsizetype start = 0;
    qsizetype end = field.size();
    while (start < end && field.at(start) == QLatin1Char(' '))
        ++start;
    while (end > start && field.at(end - 1) == QLatin1Char(' '))
        --end;
    return field.sliced(start, end - start);
}

// NUL and the other control characters (C0, DEL, C1) have no place in a member name: other
// tools end the name at a NUL, and a line break or an escape sequence would reach the file
// system, the list view and the terminal as something the archive's author chose.
bool hasControlCharacter(QStringView name)
{
    for (const QChar character : name) {
        const char16_t unit = character.unicode();
        if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F))
            return true;
    }
    return false;
}

// Numbers in ar headers are plain decimal text; anything else does not parse.
std::optional<qint64> decimal(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// A damaged header or name is an ar walk's own finding, reported as a plain failure; only an
// archive without members reads as damaged.
struct Failure {
    QString message;
    ArchiveFailure::Kind kind = ArchiveFailure::Kind::failed;
};

// Reads at arbitrary positions through a window of the file. Headers of small members lie
// close together, so one read of the window serves many of them; a library with a hundred
// thousand members then costs a few hundred reads instead of two system calls per member.
class WindowedReader {
public:
    explicit WindowedReader(QIODevice &file) : m_file(file) {}

    // Exactly `length` bytes at `position`; a short read means the file is damaged.
    QByteArray read(qint64 position, qint64 length, const QString &shortReadMessage)
    {
        if (length > kWindowSize) {
            if (!m_file.seek(position))
                throw Failure{shortReadMessage};
            QByteArray bytes = m_file.read(length);
            if (bytes.size() != length)
                throw Failure{shortReadMessage};
            return bytes;
        }
        if (m_windowStart < 0 || position < m_windowStart || position + length > m_windowStart + m_window.size()) {
            if (!m_file.seek(position))
                throw Failure{shortReadMessage};
            m_window = m_file.read(kWindowSize);
            m_windowStart = position;
        }
        const qint64 offset = position - m_windowStart;
        if (offset + length > m_window.size())
            throw Failure{shortReadMessage};
        return m_window.mid(offset, length);
    }

private:
    static constexpr qint64 kWindowSize = 64 * 1024;
    QIODevice &m_file;
    QByteArray m_window;
    qint64 m_windowStart = -1;
};

// The time and mode fields are informative only: a writer that leaves them blank or
// zeroes them (deterministic builds do) gives a member without them, not a damaged one.
std::optional<QDateTime> modifiedOf(const QByteArray &header)
{
    const std::optional<qint64> seconds = decimal(QString::fromLatin1(QByteArrayView(header).sliced(16, 12)).trimmed());
    if (!seconds || *seconds <= 0)
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(*seconds, Qt::UTC);
}

QString attributesOf(const QByteArray &header)
{
    bool ok = false;
    const uint mode = QString::fromLatin1(QByteArrayView(header).sliced(40, 8)).trimmed().toUInt(&ok, 8);
    if (!ok || mode == 0)
        return {};
    QString text = QStringLiteral("-");
    if ((mode & 0170000) == 0040000)
        text[0] = QLatin1Char('d');
    else if ((mode & 0170000) == 0120000)
        text[0] = QLatin1Char('l');
    const char *const letters = "rwxrwxrwx";
    for (int bit = 0; bit < 9; ++bit)
        text += (mode & (0400 >> bit)) ? QLatin1Char(letters[bit]) : QLatin1Char('-');
    return text;
}

// One member header, read and checked against the file's length.
struct Header {
    QString name;                      // the name field without its padding
    qint64 dataStart;                  // where the member's data begins
    qint64 size;                       // the member's data length, name included for BSD long names
    std::optional<QDateTime> modified; // none when the writer left it out or zeroed it
    QString attributes;                // the mode as `ls` writes it, empty when absent
};

Header readHeader(WindowedReader &reader, qint64 position, qint64 length)
{
    const QByteArray header = reader.read(position, kHeaderSize, kDamagedHeader);
    if (header.at(58) != '`' || header.at(59) != '\n')
        throw Failure{kDamagedHeader};
    const QString name = withoutPadding(strictAscii(QByteArrayView(header).sliced(0, 16)));
    const QString sizeText = strictAscii(QByteArrayView(header).sliced(48, 10)).trimmed();
    const qint64 dataStart = position + kHeaderSize;
    const std::optional<qint64> size = decimal(sizeText);
    if (!size || *size < 0 || *size > length - dataStart)
        throw Failure{kDamagedMember};
    return Header{name, dataStart, *size, modifiedOf(header), attributesOf(header)};
}

// What a header stands for: a member with its name and content range, or nothing (symbol
// tables, and the GNU name table, which is kept in `nameTable` for the members after it).
std::optional<ArchiveEntry> memberOf(const Header &header, WindowedReader &reader, QByteArray &nameTable)
{
    const QString &name = header.name;
    std::optional<QString> entryName;
    qint64 contentOffset = header.dataStart;
    qint64 contentLength = header.size;
    if (name == QLatin1String("//")) {
        if (header.size > kNameTableLimit)
            throw Failure{kNameTableTooLarge};
        // A later table replaces an earlier one.
        nameTable = reader.read(header.dataStart, header.size, kDamagedMember);
        return std::nullopt;
    }
    if (name == QLatin1String("/") || name == QLatin1String("/SYM64/") || name.startsWith(QLatin1String("__.SYMDEF")))
        return std::nullopt; // symbol tables: not members
    if (name.startsWith(QLatin1String("#1/"))) {
        // BSD: the name stands at the start of the data.
        const std::optional<qint64> nameLength = decimal(name.mid(3));
        if (!nameLength || *nameLength < 0 || *nameLength > header.size || *nameLength > kBsdNameLimit)
            throw Failure{kInvalidMemberName};
        QString longName = strictUtf8(reader.read(header.dataStart, *nameLength, kDamagedMember));
        // The name is padded with NULs to keep the data aligned; a NUL before the
        // last other character is inside the name and is caught below.
        while (longName.endsWith(QChar(u'\0')))
            longName.chop(1);
        entryName = longName;
        contentOffset = header.dataStart + *nameLength;
        contentLength = header.size - *nameLength;
    } else if (name.startsWith(QLatin1Char('/'))) {
        // GNU: an offset into the name table.
        const std::optional<qint64> offset = decimal(name.mid(1));
        if (!offset || *offset < 0 || *offset >= nameTable.size())
            throw Failure{kInvalidNameTable};
        qsizetype end = nameTable.indexOf('\n', *offset);
        if (end < 0)
            end = nameTable.size();
        entryName = strictUtf8(QByteArrayView(nameTable).sliced(*offset, end - *offset));
    } else {
        entryName = name;
    }

    if (hasControlCharacter(*entryName))
        throw Failure{kInvalidMemberName};
    // GNU ends short names and table names with a slash.
    if (entryName->endsWith(QLatin1Char('/')))
        entryName->chop(1);
    ArchiveEntry entry;
    entry.path = *entryName;
    entry.size = contentLength;
    entry.packedSize = contentLength;
    entry.memberOffset = contentOffset;
    entry.setModified(header.modified);
    entry.setAttributes(header.attributes);
    return entry;
}

// The scan of the members found: only the path and count rules apply, since ar stores neither
// links nor compression.
ArchiveScan scanOf(QList<ArchiveEntry> entries, qint64 length)
{
    if (entries.isEmpty())
        throw Failure{kEmptyArchive, ArchiveFailure::Kind::damaged};
    ArchiveScan scan;
    for (const ArchiveEntry &entry : entries) {
        if (!risks::_safePath(entry.path)) {
            scan.risks.add(ArchiveRisk::traversal);
            break;
        }
    }
    if (entries.size() > risks::kManyEntriesLimit)
        scan.risks.add(ArchiveRisk::manyEntries);
    scan.entries = std::move(entries);
    scan.packedBytes = length;
    scan.encoding = QStringLiteral("auto");
    return scan;
}

// Runs on the thread pool. Nothing when the file is no ar archive; the walk's own findings
// leave as ArchiveFailure, and so does a file that cannot be opened.
std::optional<ArchiveScan> walkArchive(const QString &path)
{
    QFile file(path); // closed by its destructor on every way out
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw ArchiveFailure(ArchiveFailure::Kind::unreadable,
                             QStringLiteral("Cannot read the archive: ") + file.errorString());
    return ar_reader::walk(file, file.size());
}

} // namespace

namespace ar_reader {

std::optional<ArchiveScan> walk(QIODevice &device, qint64 length)
{
    try {
        if (device.read(kSignature.size()) != kSignature)
            return std::nullopt; // not an ar archive: the caller lists it with the engine

        WindowedReader reader(device);
        QList<ArchiveEntry> entries;
        QByteArray nameTable;
        qint64 position = kSignature.size();
        while (position < length) {
            const Header header = readHeader(reader, position, length);
            if (std::optional<ArchiveEntry> member = memberOf(header, reader, nameTable))
                entries.append(std::move(*member));
            // Odd-sized data is followed by one padding byte; a file that ends without it
            // simply ends the walk here.
            position = header.dataStart + header.size + (header.size % 2);
        }
        return scanOf(std::move(entries), length);
    } catch (const Failure &failure) {
        throw ArchiveFailure(failure.kind, failure.message);
    } catch (const EncodingError &) {
        throw ArchiveFailure(ArchiveFailure::Kind::unsupported, kUnsupportedEncoding);
    }
}

std::optional<ArchiveScan> walkBytes(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return walk(buffer, bytes.size());
}

} // namespace ar_reader

QCoro::Task<std::optional<ArchiveScan>> ar_reader::_inspectAr(QString path)
{
    // The walk does its reads on the thread pool, so a library with a hundred thousand
    // members never stalls the window.
    co_return (co_await async::onPool(&walkArchive, path)).take();
}

} // namespace tessalune
