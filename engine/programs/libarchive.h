#pragma once
// libarchive's C library, in our own process: for RAR where the bundled 7-Zip console has no
// RAR codec (Debian's 7zip package is built without it), and for archives 7-Zip cannot read but
// the library can (a ZIP behind a self-extractor's bytes, tar members in the GNU sparse formats
// of the pax headers). Listing, the integrity test and the unpacking into a staging folder are
// done on the thread pool: every function here blocks and must not run on the event loop. Each
// checks the cancel flag between entries and between data blocks.
//
// What the library says goes to the engine's log at debug level only; the failures raised here
// are the engine's own sentences with their kinds:
//   damaged      "The archive is empty or could not be listed." (headers), or
//                "ERROR: Data Error : <entry>" (the first entry whose data cannot be read)
//   encryptedRar "Encrypted RAR archives cannot be opened by this build." (libarchive cannot
//                decrypt RAR)
//   unsupported  "Encrypted entries of this archive cannot be read by this build." (any other
//                format: no password is given to the library)
//   cancelled    "Archive operation cancelled."
//   unsafe       the staging sentences of placement/placement.h, for links and unsafe names
//
// Names: RAR 5 and the Unicode names of the old format come out as UTF-8 (the reading thread
// runs under the C.UTF-8 character type for the call). Old-format names stored in a code page
// come out as their bytes, or converted from `headerCharset` when one is given.

#include "engine/archive_types.h"

#include <QByteArray>
#include <QStringList>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace tessalune::libarchive {

// Which formats a read accepts: RAR alone, or any archive format the library knows (no
// compression filters: a compressed stream is unpacked by the engines first).
enum class Formats { rar, any };

// What one read works from.
struct Source {
    Formats formats = Formats::rar;
    QStringList volumes;      // every volume of the set in order; one file for a single archive
    QByteArray headerCharset; // "GB18030", ...: old-format names read in it; empty: as stored
    // Set from the event loop by Runner::cancel().
    std::shared_ptr<const std::atomic<bool>> cancelled;
};

struct Listing {
    QList<ArchiveEntry> entries;
    // False when a name could not be converted from the header charset: that charset is not
    // the one the names were written in.
    bool namesConverted = true;
};

// Every entry: name, size, folder, encrypted flag, time, and the mode string as attributes
// ("lrwxrwxrwx", "drwxr-xr-x", ...) with " Link" appended for symbolic and hard links.
// Packed sizes are not reported by the library and stay 0.
Listing list(const Source &source);

// Reads every entry's data to its end; throws at the first entry that is encrypted or damaged.
void test(const Source &source);

// Called with the bytes written so far.
using Progress = std::function<void(qint64 written)>;

// Writes the entries (all when `selection` is empty, else those whose listed name is one of
// `selection` or lies below one of them) into
// `staging`, a folder made for this call, one component at a time below it and never through
// a link: a name that is unsafe (_safePath) or a link entry stops the call before it writes
// that entry. Regular files get their data, mode and modification time; folders are made.
void unpack(const Source &source, const std::filesystem::path &staging, const QStringList &selection,
            const Progress &progress);

// The first `length` bytes (or fewer, when it holds fewer) of what the compression stream at
// `path` holds: gzip, bzip2, xz, the old LZMA format or Zstandard. Nothing when the stream
// cannot be read.
std::optional<QByteArray> streamHead(const QString &path, qsizetype length);

// The listed name for a name as the library gives it: UTF-8, bytes that are not as the raw
// bytes of nameFromBytes() (so a legacy name looks damaged and goes to the name repair, and an
// unrepaired one still names its file), without a trailing "/".
QString listedName(const QByteArray &raw);

} // namespace tessalune::libarchive
