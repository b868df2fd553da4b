// The zstd program: its command lines and its frame listing.

#include "engine/programs/zstd.h"

#include <QRegularExpression>

namespace tessalune::zstd {

const QStringList &environmentOverrides()
{
    static const QStringList names{QStringLiteral("ZSTD_CLEVEL"), QStringLiteral("ZSTD_NBTHREADS")};
    return names;
}

QStringList compressArguments(const QString &level, const QString &input, const QString &output)
{
    return {
        QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("-") + level, input, QStringLiteral("-o"), output};
}

QStringList frameListingArguments(const QString &stream)
{
    return {QStringLiteral("-lv"), QStringLiteral("--"), stream};
}

std::optional<qint64> announcedSize(QStringView frameListing)
{
    static const QRegularExpression decompressed(QStringLiteral("^Decompressed Size:.*\\((\\d+) B\\)\\s*$"),
                                                 QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = decompressed.match(frameListing);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 size = match.capturedView(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(size) : std::nullopt;
}

} // namespace tessalune::zstd
