// The recognition of compressed tar streams and what is read about a stream before it is
// unpacked: the name rules (a tar inside a compression stream, the member name of a single
// stream, the archive ending and stem), the markers at the start of a file, the first header
// of a tar, names as bytes, and the sizes 7-Zip and zstd say the stream announces. The first byte splits the input into a file name
// and the file's head or the engines' output.

#include "engine/rules/volume_names.h"
#include "engine/archive_core.h"
#include "engine/rules/formats.h"
#include "engine/programs/seven_zip.h"
#include "engine/programs/zstd.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace tessalune;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const qsizetype cut = std::min<qsizetype>(data[0], rest.size());
    const QString name = QString::fromUtf8(rest.first(cut));
    const QByteArray head = rest.sliced(cut);

    const bool tarStream = formats::isTarStream(name);
    const QString member = formats::singleStreamMemberName(name);
    const QStringView ending = formats::archiveEnding(name);
    if (ending.size() > name.size())
        std::abort();
    // A tar stream is unpacked into a tar: the member a stream names must not escape its folder.
    if (tarStream && (member.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('/'))))
        std::abort();
    (void)volumes::_archiveStem(name);
    (void)formats::isZstdStream(name);
    (void)formats::isZipFamily(name);
    (void)formats::codePageRule(name);
    (void)formats::tarNameFor(name);
    (void)formats::isRunnableName(name);
    (void)formats::hasRarMarker(head);
    (void)formats::hasOldRarMarker(head);
    (void)formats::unpacksStream(formats::streamMarker(head, name));
    (void)formats::isTarHeader(head);
    // A name's bytes travel through a QString unchanged, whatever they are.
    if (nameBytes(nameFromBytes(head)) != head)
        std::abort();

    const QString output = QString::fromUtf8(head);
    const std::optional<qint64> listed = seven_zip::announcedSize(output);
    const std::optional<qint64> framed = zstd::announcedSize(output);
    if ((listed && *listed < 0) || (framed && *framed < 0))
        std::abort();
    return 0;
}
