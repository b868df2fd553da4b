// Multi-volume sets can be opened from any of their parts. Before anything is listed,
// extracted or tested we find the part the engine must start from and check that every
// part lies beside it, so a missing part is named at once instead of failing half way. The
// schemes themselves are rules (rules/volume_names.h); here the folder is read.

#include "engine/volumes.h"

#include "engine/archive_types.h"
#include "engine/rules/volume_names.h"
#include "engine/support/async.h"
#include "engine/support/system_failures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tessalune {

using volumes::ListedFile;

namespace {

// Regular files only; a link is neither followed nor listed. Sorted by name, so that the
// outcome does not depend on the order in which the file system hands out entries. Runs on
// the thread pool. A folder that cannot be read is the archive's side: the volumes in it
// cannot be read either.
std::vector<ListedFile> listRegularFiles(const QString &directory)
{
    std::vector<ListedFile> files;
    const std::filesystem::path root(QFile::encodeName(directory).toStdString());
    std::error_code listError;
    std::filesystem::directory_iterator items(root, listError);
    if (listError)
        throw system_failures::failureOf(listError, system_failures::Side::archive, u"Cannot list the archive's folder",
                                         root);
    for (const std::filesystem::directory_entry &item : items) {
        std::error_code error;
        if (item.symlink_status(error).type() != std::filesystem::file_type::regular || error)
            continue;
        const QString name = QFile::decodeName(QByteArray::fromStdString(item.path().filename().string()));
        files.push_back({name, QFile::decodeName(QByteArray::fromStdString(item.path().string()))});
    }
    std::sort(files.begin(), files.end(), [](const ListedFile &a, const ListedFile &b) { return a.name < b.name; });
    return files;
}

} // namespace

QStringList volumes::rarVolumeSet(const QString &firstVolume)
{
    const QFileInfo info(firstVolume);
    if (!mayHaveRarVolumes(info.fileName()))
        return {firstVolume};
    return rarVolumeSetAmong(firstVolume, listRegularFiles(info.absolutePath()));
}

QCoro::Task<QString> volumes::_resolveFirstVolume(QString path)
{
    const QFileInfo info(QDir::current().absoluteFilePath(path));
    const QString absolutePath = info.absoluteFilePath();
    if (!info.exists() || info.isDir())
        throw ArchiveFailure(ArchiveFailure::Kind::absent, QStringLiteral("Archive file does not exist."));

    const QString name = info.fileName();
    if (!volumes::mayBeVolume(name))
        co_return absolutePath;

    const QString directory = info.absolutePath();
    const std::vector<ListedFile> files = (co_await async::onPool(&listRegularFiles, directory)).take();
    co_return volumes::firstVolumeAmong(name, absolutePath, files);
}

} // namespace tessalune
