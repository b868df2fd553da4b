#include "engine/archive_types.h"

namespace tessalune {

QString failureKindName(ArchiveFailure::Kind kind)
{
    using Kind = ArchiveFailure::Kind;
    switch (kind) {
    case Kind::unknown: return QStringLiteral("unknown");
    case Kind::cancelled: return QStringLiteral("cancelled");
    case Kind::password: return QStringLiteral("password");
    case Kind::busy: return QStringLiteral("busy");
    case Kind::unsafe: return QStringLiteral("unsafe");
    case Kind::absent: return QStringLiteral("absent");
    case Kind::exists: return QStringLiteral("exists");
    case Kind::unsupported: return QStringLiteral("unsupported");
    case Kind::encryptedRar: return QStringLiteral("encryptedRar");
    case Kind::expansion: return QStringLiteral("expansion");
    case Kind::engine: return QStringLiteral("engine");
    case Kind::damaged: return QStringLiteral("damaged");
    case Kind::failed: return QStringLiteral("failed");
    case Kind::missingVolume: return QStringLiteral("missingVolume");
    }
    return {};
}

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
    case ArchiveRisk::traversal: return QStringLiteral("traversal");
    case ArchiveRisk::link: return QStringLiteral("link");
    case ArchiveRisk::bomb: return QStringLiteral("bomb");
    case ArchiveRisk::manyEntries: return QStringLiteral("manyEntries");
    case ArchiveRisk::executable: return QStringLiteral("executable");
    case ArchiveRisk::disguisedName: return QStringLiteral("disguisedName");
    }
    return {};
}

QString policyValueName(ConflictPolicy policy)
{
    switch (policy) {
    case ConflictPolicy::skip: return QStringLiteral("skip");
    case ConflictPolicy::replace: return QStringLiteral("replace");
    case ConflictPolicy::keepBoth: return QStringLiteral("keepBoth");
    case ConflictPolicy::newer: return QStringLiteral("newer");
    }
    return {};
}

std::optional<ConflictPolicy> policyFromName(const QString &name)
{
    for (ConflictPolicy policy : {ConflictPolicy::skip, ConflictPolicy::replace, ConflictPolicy::keepBoth, ConflictPolicy::newer}) {
        if (policyValueName(policy) == name)
            return policy;
    }
    return std::nullopt;
}

} // namespace tessalune
