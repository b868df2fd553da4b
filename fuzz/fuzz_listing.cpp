// The reader of 7-Zip's technical listing, fed whatever an archive's names and the engine may
// print. Entry names come from the archive's author, so every line of this output is theirs.
//
// The input is read twice: all at once, and in pieces as the engine's output arrives (the first
// byte chooses the piece size), and both readings must list the same entries. The entries then
// go through the risk rules and the scan's totals, as inspect does.

#include "engine/rules/risks.h"
#include "engine/archive_core.h"
#include "engine/programs/seven_zip.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace tessalune;

namespace {

bool sameEntry(const ArchiveEntry &a, const ArchiveEntry &b)
{
    return a.path == b.path && a.size == b.size && a.packedSize == b.packedSize && a.isFolder == b.isFolder
           && a.encrypted == b.encrypted && a.modifiedTime == b.modifiedTime && a.attributesId == b.attributesId
           && a.memberOffset == b.memberOffset;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype piece = 1 + data[0] % 64;
    const QByteArray output(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    // A single compressed stream is listed without a name and named after the file.
    const QString archivePath = (data[0] & 0x80) ? QStringLiteral("/in/notes.txt.xz") : QStringLiteral("/in/a.zip");

    const QList<ArchiveEntry> whole = seven_zip::ListingReader(archivePath).finish(output);

    seven_zip::ListingReader reader(archivePath);
    for (qsizetype received = piece; received < output.size(); received += piece)
        reader.consume(QByteArrayView(output).first(received));
    const QList<ArchiveEntry> pieces = reader.finish(output);

    if (whole.size() != pieces.size())
        std::abort();
    for (qsizetype i = 0; i < whole.size(); ++i) {
        if (!sameEntry(whole.at(i), pieces.at(i)))
            std::abort();
    }

    ArchiveScan scan;
    scan.risks = risks::_scanRisks(whole, qint64(size));
    for (const ArchiveEntry &entry : whole)
        (void)risks::_entryRisks(entry);
    scan.entries = whole;
    (void)risks::_isBomb(scan.unpackedBytes(), qint64(size));
    (void)scan.unsafe();
    (void)scan.requiresConsent();

    // The same output as a stream's listing, read only for the size it announces, and as the
    // text of a failed run.
    const QString text = QString::fromUtf8(output);
    (void)seven_zip::announcedSize(text);
    (void)seven_zip::lastProgressFraction(text);
    const qsizetype split = text.size() / 2;
    const ArchiveFailure failure = seven_zip::failureOf(2, text.left(split), text.mid(split));
    (void)failure.message();
    return 0;
}
