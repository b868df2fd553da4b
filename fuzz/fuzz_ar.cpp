// The ar reader, on any bytes: the archive's author writes every header, length and name.
// A walk ends in a scan, "not an ar archive", or an ArchiveFailure; anything else is a fault.
// A scan's members must lie inside the bytes it was read from.

#include "engine/rules/risks.h"
#include "engine/ar_reader.h"
#include "engine/archive_core.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

using namespace tessalune;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const std::optional<ArchiveScan> scan = ar_reader::walkBytes(bytes);
        if (!scan)
            return 0;
        if (scan->entries.isEmpty() || scan->packedBytes != bytes.size())
            std::abort();
        for (const ArchiveEntry &entry : scan->entries) {
            if (!entry.hasMemberOffset() || entry.size < 0 || entry.memberOffset + entry.size > bytes.size())
                std::abort();
            (void)risks::_entryRisks(entry);
        }
        (void)scan->unpackedBytes();
    } catch (const ArchiveFailure &failure) {
        (void)failure.message();
    }
    return 0;
}
