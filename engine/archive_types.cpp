/*
 * Converts entry names between archive bytes, QString and the form shown to users, names the enum
 * values, and keeps the attribute texts that entries refer to by number. The name functions share
 * one mapping of undecodable bytes to lone low surrogates, so a change to it must reach both
 * directions. Attribute texts go into one process-wide table that only grows: setting an attribute
 * stores or finds its text under a lock, and reading it back needs just the number.
 */
#include "engine/archive_types.h"

#include <QHash>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>

namespace tessalune {

namespace {

// The 128 units from here to kLastRawByte stand for the bytes 0x80 to 0xFF in order: byte 0xE9
// becomes 0xDC80 + 0x69 = 0xDCE9.
constexpr char16_t kFirstRawByte = 0xDC80;
constexpr char16_t kLastRawByte = 0xDCFF;

// The length of the valid UTF-8 sequence at `at`, or 0 when the byte there starts none (a stray
// continuation byte, an overlong form, a surrogate, a code point above U+10FFFF, a cut-off end).
qsizetype validSequenceAt(QByteArrayView bytes, qsizetype at)
{
    // The caller must pass an `at` inside `bytes`, since the lead byte is read before any length
    // check.
    const auto byte = [&bytes](qsizetype i) { return quint8(bytes[i]); };
    const quint8 lead = byte(at);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    // These bounds apply to the second byte alone, where a lead byte may narrow them: after E0 and
    // F0 the raised minimum rejects overlong forms, after ED the lowered maximum rejects
    // surrogates, and after F4 it rejects code points above U+10FFFF.
    quint8 low = 0x80;
    quint8 high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // Must come before the continuation bytes are read, or a sequence cut off at the end would be
    // read past the buffer.
    if (at + length > bytes.size())
        return 0;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    }
    return length;
}

bool isRawByte(QStringView text, qsizetype i)
{
    const char16_t unit = text[i].unicode();
    // A low surrogate after a high one is half of a character beyond the first plane.
    return unit >= kFirstRawByte && unit <= kLastRawByte && !(i > 0 && text[i - 1].isHighSurrogate());
}

} // namespace

QString nameFromBytes(QByteArrayView bytes)
{
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    QString name;
    name.reserve(bytes.size());
    qsizetype at = 0;
    // Each round decodes the longest valid run, then maps the single byte that stopped it. For 61
    // E9 62, E9 announces three bytes but only two remain, so the result is "a", U+DCE9, "b".
    while (at < bytes.size()) {
        qsizetype run = at;
        while (run < bytes.size()) {
            const qsizetype length = validSequenceAt(bytes, run);
            if (length == 0)
                break;
            run += length;
        }
        name += QString::fromUtf8(bytes.sliced(at, run - at));
        if (run < bytes.size()) {
            // ASCII bytes count as valid sequences, so the byte here is at least 0x80 and the
            // result stays within the raw range.
            name += QChar(char16_t(kFirstRawByte + (quint8(bytes[run]) - 0x80)));
            ++run;
        }
        at = run;
    }
    return name;
}

QByteArray nameBytes(QStringView name)
{
    if (!hasRawBytes(name))
        return name.toUtf8();
    QByteArray bytes;
    // A UTF-16 unit takes at most three bytes in UTF-8, so this is enough room for the whole name.
    bytes.reserve(name.size() * 3);
    // `start` is the first unit not yet copied; the text between two raw bytes is encoded in one
    // piece, which keeps surrogate pairs together.
    qsizetype start = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (!isRawByte(name, i))
            continue;
        bytes += name.sliced(start, i - start).toUtf8();
        bytes += char(0x80 + (name[i].unicode() - kFirstRawByte));
        start = i + 1;
    }
    bytes += name.sliced(start).toUtf8();
    return bytes;
}

bool hasRawBytes(QStringView name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (isRawByte(name, i))
            return true;
    }
    return false;
}

QString nameFromShown(QStringView shown)
{
    const auto hexDigit = [](QChar c) -> int {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return u - u'0';
        if (u >= u'A' && u <= u'F')
            return u - u'A' + 10;
        if (u >= u'a' && u <= u'f')
            return u - u'a' + 10;
        return -1;
    };
    QString name;
    name.reserve(shown.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown[i] == u'\\' && i + 3 < shown.size() && shown[i + 1] == u'x') {
            const int high = hexDigit(shown[i + 2]);
            const int low = hexDigit(shown[i + 3]);
            // A first digit below 8 would mean an ASCII byte, which is never shown this way, so
            // "\x41" stays as four characters. For "\xE9", 14 * 16 + 9 - 0x80 = 0x69 gives U+DCE9;
            // skipping three more units passes the whole escape.
            if (high >= 8 && low >= 0) {
                name += QChar(char16_t(kFirstRawByte + (high * 16 + low - 0x80)));
                i += 3;
                continue;
            }
        }
        name += shown[i];
    }
    return name;
}

QString shownName(QStringView name)
{
    if (!hasRawBytes(name))
        return name.toString();
    QString shown;
    shown.reserve(name.size() + 16);
    for (qsizetype i = 0; i < name.size(); ++i) {
        // The value is at least 0x80, so it always prints as two digits. Only the digits are put
        // in upper case, because nameFromShown() accepts just a small "x".
        if (isRawByte(name, i))
            shown += QLatin1String("\\x") + QString::number(0x80 + (name[i].unicode() - kFirstRawByte), 16).toUpper();
        else
            shown += name[i];
    }
    return shown;
}

QString withoutControlCharacters(QStringView text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // Tested first, because a tab lies below 0x20 and would otherwise be dropped. Other
        // control characters vanish without a replacement: a line break between "a" and "b" leaves
        // "ab".
        if (unit == u'\t')
            kept.append(QLatin1Char(' '));
        else if (unit >= 0x20 && !(unit >= 0x7F && unit <= 0x9F))
            kept.append(c);
    }
    return kept;
}

QString riskValueName(ArchiveRisk risk)
{
    switch (risk) {
    case ArchiveRisk::traversal:
        return QStringLiteral("traversal");
    case ArchiveRisk::link:
        return QStringLiteral("link");
    case ArchiveRisk::bomb:
        return QStringLiteral("bomb");
    case ArchiveRisk::manyEntries:
        return QStringLiteral("manyEntries");
    case ArchiveRisk::executable:
        return QStringLiteral("executable");
    case ArchiveRisk::disguisedName:
        return QStringLiteral("disguisedName");
    case ArchiveRisk::windowsName:
        return QStringLiteral("windowsName");
    }
    return {};
}

QString policyValueName(ConflictPolicy policy)
{
    switch (policy) {
    case ConflictPolicy::skip:
        return QStringLiteral("skip");
    case ConflictPolicy::replace:
        return QStringLiteral("replace");
    case ConflictPolicy::keepBoth:
        return QStringLiteral("keepBoth");
    case ConflictPolicy::newer:
        return QStringLiteral("newer");
    case ConflictPolicy::ask:
        return QStringLiteral("ask");
    }
    return {};
}

std::optional<ConflictPolicy> policyFromName(const QString &name)
{
    // Comparing with policyValueName() keeps the spellings in one place, but a new policy must
    // also be added to this list to be parsed.
    for (ConflictPolicy policy : {ConflictPolicy::skip, ConflictPolicy::replace, ConflictPolicy::keepBoth,
                                  ConflictPolicy::newer, ConflictPolicy::ask}) {
        if (policyValueName(policy) == name)
            return policy;
    }
    return std::nullopt;
}

namespace {

// The texts live in blocks that never move once made, so a text is read without a lock: the
// number that names it was handed out after it was written, and whoever holds the number got
// it through something that orders the two (the thread that listed the archive, a queue).
class AttributeTable {
public:
    // The low ten bits of a number pick the slot and the rest pick the block: number 2500 is slot
    // 452 of block 2.
    static constexpr quint32 kBlockBits = 10;
    static constexpr quint32 kBlockSize = 1u << kBlockBits;
    // 16 million texts: far beyond what a listing can bring before memory runs out.
    static constexpr quint32 kBlockCount = 1u << 14;

    // Takes number 0 for the empty text before any other can, which is what idOf() returns for it
    // and what a new entry's attributesId holds.
    AttributeTable() { m_ids.insert(QString(), idFor(QString())); }

    quint32 idOf(QStringView text)
    {
        if (text.isEmpty())
            return 0;
        // Held across both lookup and insertion, so two threads bringing the same new text get the
        // same number.
        const std::lock_guard lock(m_mutex);
        QString key = text.toString();
        const auto found = m_ids.constFind(key);
        if (found != m_ids.constEnd())
            return *found;
        const quint32 id = idFor(key);
        m_ids.insert(std::move(key), id);
        return id;
    }

    // `id` must come from idOf(): neither the range nor the block's existence is checked. The
    // reference stays good because blocks are neither moved nor freed.
    const QString &text(quint32 id) const
    {
        return m_blocks[id >> kBlockBits].load(std::memory_order_acquire)[id & (kBlockSize - 1)];
    }

private:
    // Stores the text under the next number; the caller holds the lock (or is the constructor).
    quint32 idFor(const QString &text)
    {
        const quint32 id = m_count;
        // Checked before anything is written, so a full table throws and stays as it was.
        if ((id >> kBlockBits) >= kBlockCount)
            throw std::bad_alloc();
        // Relaxed is enough here, since writers already exclude each other through the lock.
        QString *block = m_blocks[id >> kBlockBits].load(std::memory_order_relaxed);
        if (!block) {
            block = new QString[kBlockSize];
            // Published only once its strings are constructed; the release pairs with the acquire
            // in text().
            m_blocks[id >> kBlockBits].store(block, std::memory_order_release);
        }
        block[id & (kBlockSize - 1)] = text;
        ++m_count;
        return id;
    }

    std::mutex m_mutex;
    QHash<QString, quint32> m_ids;
    quint32 m_count = 0;
    // A null pointer marks a block not made yet; blocks are allocated when their first number is
    // handed out.
    std::atomic<QString *> m_blocks[kBlockCount] = {};
};

AttributeTable &attributeTable()
{
    // Never destroyed: entries may still be read while the process ends.
    static AttributeTable *const table = new AttributeTable;
    return *table;
}

} // namespace

quint32 attribute_texts::idOf(QStringView text)
{
    return attributeTable().idOf(text);
}

const QString &attribute_texts::text(quint32 id)
{
    return attributeTable().text(id);
}

std::optional<QDateTime> ArchiveEntry::modified() const
{
    // kNoTime is the smallest qint64, a marker that must not reach the date conversion.
    if (!hasModified())
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(modifiedTime, Qt::LocalTime);
}

void ArchiveEntry::setModified(const QDateTime &time)
{
    modifiedTime = time.isValid() ? time.toMSecsSinceEpoch() : kNoTime;
}

void ArchiveEntry::setModified(const std::optional<QDateTime> &time)
{
    // An empty optional and one holding an invalid time both end as kNoTime.
    modifiedTime = time && time->isValid() ? time->toMSecsSinceEpoch() : kNoTime;
}

} // namespace tessalune
