#pragma once
// Values shared by every part of the engine and by its callers.

#include "failures/archive_failure.h"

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

// windowsName: a name that Windows cannot hold as it is (risks.h); it asks nothing of the user.
enum class ArchiveRisk { traversal, link, bomb, manyEntries, executable, disguisedName, windowsName };
enum class ConflictPolicy { skip, replace, keepBoth, newer };

// "traversal", "link", ... (the value's own name).
QString riskValueName(ArchiveRisk risk);
// "skip", "replace", "keepBoth", "newer".
QString policyValueName(ConflictPolicy policy);
// Parses a value name ("keepBoth"); nullopt for anything else.
std::optional<ConflictPolicy> policyFromName(const QString &name);

// One listed entry; immutable once built.
struct ArchiveEntry {
    QString path = {};
    qint64 size = 0;
    qint64 packedSize = 0;
    bool isFolder = false;
    bool encrypted = false;
    std::optional<QDateTime> modified = {};
    QString attributes = {};
    std::optional<qint64> memberOffset = {};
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

    qint64 unpackedBytes() const
    {
        qint64 total = 0;
        for (const ArchiveEntry &entry : entries)
            total = totalWithSize(total, entry.size);
        return total;
    }
    bool unsafe() const { return risks.contains(ArchiveRisk::traversal) || risks.contains(ArchiveRisk::link); }
    bool requiresConsent() const
    {
        return risks.contains(ArchiveRisk::bomb) || risks.contains(ArchiveRisk::manyEntries);
    }
};

using ProgressCallback = std::function<void(double)>;

} // namespace tessalune
