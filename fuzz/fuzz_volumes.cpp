// The choice of a multi-volume set's first part. The chosen name and the names beside it are
// whatever the archive's sender called the files. The input is lines: the chosen name first,
// then the other files of its folder.

#include "engine/archive_core.h"
#include "engine/rules/volume_names.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace tessalune;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QString folder = QStringLiteral("/in/");
    const QString chosen = lines.first();

    std::vector<volumes::ListedFile> files;
    for (const QString &name : lines)
        files.push_back({name, folder + name});
    // As the folder walk hands them over: sorted by name.
    std::sort(files.begin(), files.end(),
              [](const volumes::ListedFile &a, const volumes::ListedFile &b) { return a.name < b.name; });

    const QString absolutePath = folder + chosen;
    if (!volumes::mayBeVolume(chosen))
        return 0;
    try {
        const QString first = volumes::firstVolumeAmong(chosen, absolutePath, files);
        // The part to start from is the chosen file or one of the files beside it.
        if (first != absolutePath && std::none_of(files.begin(), files.end(), [&](const volumes::ListedFile &file) {
                return file.path == first;
            }))
            std::abort();
    } catch (const ArchiveFailure &failure) {
        (void)failure.message();
    }
    (void)volumes::_archiveStem(absolutePath);
    return 0;
}
