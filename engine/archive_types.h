#pragma once
// Values shared by every part of the engine and by its callers.

#include "failures/archive_failure.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <limits>
#include <optional>

namespace tessalune {

// `text` without control characters (C0, DEL, C1), a tab turned into a space. Engine output
// and entry names pass through this before they reach a message or a terminal: a name may
// hold escape sequences and line breaks.
QString withoutControlCharacters(QStringView text);

// Names as archives and the disk give them are bytes, and need not be valid UTF-8 (an old tar,
// a name written under another code page). Such a name travels in a QString without loss: every
// byte that is not part of valid UTF-8 stands as the lone surrogate U+DC80 + (byte - 0x80), and
// nameBytes() turns it back into that byte, so the file written, the file selected and the file
// named in a result are the same.
QString nameFromBytes(QByteArrayView bytes);
QByteArray nameBytes(QStringView name);
// Whether a name carries such a byte.
bool hasRawBytes(QStringView name);
// The name as it is shown: each such byte as "\xE9"; everything else as it is.
QString shownName(QStringView name);
// A name read back from how shownName() shows it: each "\x" and two hex digits from 80 to FF
// is that byte again.
QString nameFromShown(QStringView shown);

// windowsName: a name that Windows cannot hold as it is (risks.h); it asks nothing of the user.
enum class ArchiveRisk { traversal, link, bomb, manyEntries, executable, disguisedName, windowsName };
// ask: each file that meets one already at its place waits for the user's answer (placement.h).
enum class ConflictPolicy { skip, replace, keepBoth, newer, ask };

// "traversal", "link", ... (the value's own name).
QString riskValueName(ArchiveRisk risk);
// "skip", "replace", "keepBoth", "newer", "ask".
QString policyValueName(ConflictPolicy policy);
// Parses a value name ("keepBoth"); nullopt for anything else.
std::optional<ConflictPolicy> policyFromName(const QString &name);

// The texts of the attributes column, each kept once for the whole process: the entries of an
// archive repeat a handful of them ("-rw-r--r--", "D drwxr-xr-x"), so an entry holds a number
// instead of a string of its own. Number 0 is the empty text. Safe to use from any thread.
namespace attribute_texts {
quint32 idOf(QStringView text);
const QString &text(quint32 id);
} // namespace attribute_texts

// One listed entry; immutable once built. A listing may hold a million of them, so each field
// takes as little room as it can: the rare and repeated ones are numbers, not strings.
struct ArchiveEntry {
    // The time of an entry that records none.
    static constexpr qint64 kNoTime = std::numeric_limits<qint64>::min();
    // The member offset of an entry that is not read from its archive file directly.
    static constexpr qint64 kNoOffset = -1;

    QString path = {};
    qint64 size = 0; // 0 when the size is not known (sizeKnown)
    qint64 packedSize = 0;
    // When the entry was last changed, in milliseconds since 1970-01-01 UTC; kNoTime for none.
    qint64 modifiedTime = kNoTime;
    // Where the member's data starts in its archive file, for the formats read directly
    // (Unix ar); kNoOffset otherwise.
    qint64 memberOffset = kNoOffset;
    // The checksum the archive records for the entry, when the engine reports one (7-Zip's
    // listing does for ZIP, 7z, RAR and more).
    quint32 crc = 0;
    quint32 attributesId = 0; // see attribute_texts
    bool isFolder = false;
    bool encrypted = false;
    // False when the archive records no size for the entry (a bzip2 stream, a Zstandard stream
    // written without its content size): it may unpack to anything, and the bomb rule asks.
    bool sizeKnown = true;
    bool crcKnown = false;

    bool hasModified() const { return modifiedTime != kNoTime; }
    // The time as local time; nothing when the archive records none.
    std::optional<QDateTime> modified() const;
    // An invalid time clears it.
    void setModified(const QDateTime &time);
    void setModified(const std::optional<QDateTime> &time);

    bool hasMemberOffset() const { return memberOffset >= 0; }

    // The attributes as the reader listed them ("D", "-rw-r--r--", " Link" after a link); empty
    // when none are recorded.
    const QString &attributes() const { return attribute_texts::text(attributesId); }
    void setAttributes(QStringView text) { attributesId = attribute_texts::idOf(text); }
};

// A set of risks that remembers the order in which values were first added.
class RiskSet {
public:
    void add(ArchiveRisk risk)
    {
        if (!m_values.contains(risk))
            m_values.append(risk);
    }
    bool contains(ArchiveRisk risk) const { return m_values.contains(risk); }
    bool isEmpty() const { return m_values.isEmpty(); }
    qsizetype size() const { return m_values.size(); }
    const QList<ArchiveRisk> &values() const { return m_values; }
    bool operator==(const RiskSet &other) const = default;

private:
    QList<ArchiveRisk> m_values;
};

// `total` with one more entry's size. Sizes are what the engine lists for someone else's
// archive: the total stops at the largest qint64 instead of wrapping around, and a size below
// zero adds nothing (it must not cancel out another entry's size in the bomb rule).
inline qint64 totalWithSize(qint64 total, qint64 size)
{
    if (size <= 0)
        return total;
    return total > std::numeric_limits<qint64>::max() - size ? std::numeric_limits<qint64>::max() : total + size;
}

// The result of listing an archive; never changed after it is returned.
struct ArchiveScan {
    QList<ArchiveEntry> entries;
    RiskSet risks;
    qint64 packedBytes = 0;
    QString encoding = QStringLiteral("auto");

    // Listed through libarchive because 7-Zip could not read the archive (or read it wrong):
    // the extraction of this listing takes the same reader.
    bool listedByLibrary = false;

    // The sum of the known sizes; see unpackedBytesKnown().
    qint64 unpackedBytes() const
    {
        qint64 total = 0;
        for (const ArchiveEntry &entry : entries)
            total = totalWithSize(total, entry.size);
        return total;
    }
    // False when a file's size is not known: the unpacked total is then at least unpackedBytes().
    bool unpackedBytesKnown() const
    {
        for (const ArchiveEntry &entry : entries) {
            if (!entry.sizeKnown && !entry.isFolder)
                return false;
        }
        return true;
    }
    bool unsafe() const { return risks.contains(ArchiveRisk::traversal) || risks.contains(ArchiveRisk::link); }
    bool requiresConsent() const
    {
        return risks.contains(ArchiveRisk::bomb) || risks.contains(ArchiveRisk::manyEntries);
    }
};

using ProgressCallback = std::function<void(double)>;

} // namespace tessalune
