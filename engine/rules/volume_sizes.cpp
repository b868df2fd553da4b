/*
 * Turns a typed size into bytes: the preset ids are tried first, then digits with an optional
 * binary unit, and whatever is not a positive count that fits gives nothing.
 */
#include "engine/rules/volume_sizes.h"

#include <limits>

namespace tessalune::volume_sizes {

const QList<Preset> &presets()
{
    constexpr qint64 MiB = qint64(1) << 20;
    static const QList<Preset> list{
        {QStringLiteral("100m"), 100 * MiB}, {QStringLiteral("700m"), 700 * MiB}, {QStringLiteral("4g"), 4092 * MiB}};
    return list;
}

std::optional<qint64> parse(QStringView text)
{
    QString lowered = text.trimmed().toString().toLower();
    // Comes before the units are read: "4g" means 4092 MiB here, while the shift alone would give
    // 4096 MiB.
    for (const Preset &preset : presets()) {
        if (lowered == preset.id)
            return preset.bytes;
    }
    // Drops the "b" of "700mb" but keeps that of "700b", which the digit check then refuses.
    if (lowered.endsWith(QLatin1Char('b')) && lowered.size() > 1 && !lowered.at(lowered.size() - 2).isDigit())
        lowered.chop(1);
    int shift = 0;
    if (lowered.endsWith(QLatin1Char('k')))
        shift = 10;
    else if (lowered.endsWith(QLatin1Char('m')))
        shift = 20;
    else if (lowered.endsWith(QLatin1Char('g')))
        shift = 30;
    if (shift != 0)
        lowered.chop(1);
    if (lowered.isEmpty())
        return std::nullopt;
    for (const QChar c : lowered) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 number = lowered.toLongLong(&ok);
    // The limit is shifted down instead of the number up, so the test itself cannot overflow.
    if (!ok || number <= 0 || number > (std::numeric_limits<qint64>::max() >> shift))
        return std::nullopt;
    return number << shift;
}

} // namespace tessalune::volume_sizes
