#pragma once
// Multi-volume sets on disk: the part to start from, found among the files beside the chosen
// one, and the parts of a RAR set in order. The naming schemes are rules/volume_names.h.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace tessalune::volumes {

// The absolute path of the part the engine must start from. Throws "Archive file does not
// exist." for a missing file or a folder, "Missing volume: NAME" for a set with a gap.
QCoro::Task<QString> _resolveFirstVolume(QString path);

// Every volume of the RAR set that `firstVolume` starts (rarVolumeSetAmong), read from its
// folder. Reads the folder: run it on the thread pool.
QStringList rarVolumeSet(const QString &firstVolume);

} // namespace tessalune::volumes
