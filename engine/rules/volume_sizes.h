#pragma once
// The sizes a new archive can be split at: the choices the create page offers and the sizes a
// user types ("700m", "4g", "1500000"), in bytes.

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace tessalune::volume_sizes {

struct Preset {
    QString id;   // "100m", "700m", "4g": as the command line takes it too
    qint64 bytes; // what the engine is given
};

// 100 MB for mail and uploads, 700 MB for a CD, and 4 GB for FAT32 drives (whose files must stay
// below 4 GiB, so that one is 4092 MiB).
const QList<Preset> &presets();

// A size in bytes: a number with an optional unit k, m or g (binary: KiB, MiB, GiB), case
// ignored, "b" after the unit allowed ("700mb"); a preset's id gives the preset's size. Nothing
// for anything else, zero or a size beyond the largest qint64.
std::optional<qint64> parse(QStringView text);

} // namespace tessalune::volume_sizes
