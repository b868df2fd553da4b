#include "engine/archive_types.h"

namespace tessalune {

QString withoutControlCharacters(QStringView text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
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
    }
    return {};
}

std::optional<ConflictPolicy> policyFromName(const QString &name)
{
    for (ConflictPolicy policy :
         {ConflictPolicy::skip, ConflictPolicy::replace, ConflictPolicy::keepBoth, ConflictPolicy::newer}) {
        if (policyValueName(policy) == name)
            return policy;
    }
    return std::nullopt;
}

} // namespace tessalune
