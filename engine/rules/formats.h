#pragma once
// What the engine knows about archive formats: their file-name endings, the markers at the
// start of their files, which of them the engine can make, and which file-name encodings apply
// to them. Every other unit asks here rather than keeping a list of its own, so a new format
// or ending is added in one place.
//
// Names are compared without regard to case. `path` may be a file name or a whole path.

#include <QByteArrayView>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace tessalune::formats {

// --- reading ---------------------------------------------------------------------------------

// The file-type group of the file-open dialog: the archive extensions (lower case, without the
// dot, from "zip" on), then the names of split volumes: "002" to "099", "r00" to "r99",
// "z01" to "z99". 313 in all.
const QStringList &openDialogExtensions();

// ZIP and the formats built on it (.zip, .zipx, .jar, .apk): names in a legacy code page are
// possible, and repaired.
bool isZipFamily(QStringView path);

// A tar inside a compression stream by its name (.tar.gz, .tgz, .tar.bz2, .tbz, .tbz2, .tb2,
// .tar.xz, .txz, .tar.zst, .tzst, .tar.lzma, .tlz): the engine sees only the stream, so the tar
// is unpacked before it is listed, tested or extracted. The route asks the stream's payload
// first (isTarHeader); the name decides only when the payload cannot be read.
bool isTarStream(QStringView path);

// The compression stream a file starts with, by the marker at its start. The old LZMA format
// has no marker: it is taken by its name (.lzma, .tlz) and a plausible first byte.
enum class Stream { none, gzip, bzip2, xz, zstd, lzma, compress, lzip };
Stream streamMarker(QByteArrayView head, QStringView path);
// Whether the engines here unpack the stream: not compress (.Z) nor lzip (.lz).
bool unpacksStream(Stream stream);

// Whether `block` is the first header of a tar archive: the "ustar" magic, or for the old
// format a header checksum that adds up. 512 bytes (kTarBlockLength) are read; fewer never are.
inline constexpr qsizetype kTarBlockLength = 512;
bool isTarHeader(QByteArrayView block);

// A Zstandard stream (.zst): 7-Zip announces no unpacked size for it; zstd is asked instead.
bool isZstdStream(QStringView path);

// For a single compressed stream that 7-Zip lists as one block without a name (.bz2, .xz,
// .zst), the name of what is inside: the file name without that ending ("notes.txt.xz" gives
// "notes.txt"). Null for anything else. Gzip is not among them: its header carries a name.
QString singleStreamMemberName(QStringView path);

// The marker at the start of every Unix ar archive ("!<arch>" and a line feed), whatever its
// name (.ar, .a, .deb, .udeb, .ipk); the engine reads those itself.
bool hasArMarker(QByteArrayView head);

// RAR by its name (.rar) or by the marker at the start of its file ("Rar!" 1A 07, both
// versions). `head` is the file's first bytes; kMarkerLength of them are enough.
bool isRarName(QStringView path);
bool hasRarMarker(QByteArrayView head);
// The marker of the old RAR format (before RAR 5), whose names may be in a code page.
bool hasOldRarMarker(QByteArrayView head);
inline constexpr qsizetype kMarkerLength = 8;
// Whether a RAR archive hides its names as well as its data behind a password: the old format
// says so in a flag of its main header, RAR 5 starts with an encryption header instead of its
// main header. `head` is the file's first bytes; kRarHeadLength of them are enough.
bool hasEncryptedRarHeaders(QByteArrayView head);
inline constexpr qsizetype kRarHeadLength = 32;

// The archive ending of a file name ("data.tar.gz" -> ".tar.gz", "set.7z.001" -> ".7z.001"),
// longest known ending first; empty when none is known.
QStringView archiveEnding(QStringView fileName);

// --- file-name encodings ----------------------------------------------------------------------

// The encoding choices the window offers, "auto" first: the identifiers as they are shown.
const QStringList &nameEncodings();

// What one encoding identifier means to the engines; nothing for an identifier not offered.
struct NameEncoding {
    QLatin1StringView codePage;      // Windows code page ("936"); empty: none of its own
    QLatin1StringView headerCharset; // character set name ("GB18030"); empty: none of its own
};
std::optional<NameEncoding> nameEncoding(QStringView identifier);

// The identifiers tried, in order, when legacy ZIP names are repaired automatically.
const QStringList &repairCandidates();

// Whether a chosen code page applies to an archive: always to the ZIP family, to old RAR
// archives by their marker, never to formats whose names are Unicode.
enum class CodePageRule { applies, ifOldRar, never };
CodePageRule codePageRule(QStringView path);

// --- creating ----------------------------------------------------------------------------------

// The compression stream around a created tar.
enum class Compression { none, gzip, xz, zstd };

struct CreatableFormat {
    QLatin1StringView name;         // as the window and the command line name it: "tar.gz"
    QLatin1StringView sevenZipType; // the archive type 7-Zip writes: "zip", "7z", "tar"
    Compression compression;        // the stream around it; none for zip, 7z and tar
    bool encrypts;                  // may carry a password
};

// In the order the create page offers them: zip, 7z, tar, tar.gz, tar.xz, tar.zst.
const QStringList &creatableFormats();
// Nothing for a format the engine does not make.
std::optional<CreatableFormat> creatableFormat(QStringView name);
// Whether a created archive of this format can be protected by a password.
bool takesPassword(QStringView format);

// 7-Zip's type name for a compression stream it writes itself ("gzip", "xz"); empty for none
// and for zstd, which the zstd program writes.
QLatin1StringView sevenZipStreamType(Compression compression);

// The name of the tar inside a compressed tar being made: the output's file name without its
// compression ending (.gz, .xz, .zst).
QString tarNameFor(QStringView outputFileName);

// --- previews ----------------------------------------------------------------------------------

// Extensions (lower case, without the dot) of files that the desktop runs, installs or
// follows when it is asked to open them: programs, scripts, installers, packages and
// shortcuts. On Windows the system's own program extensions (PATHEXT) are added.
const QStringList &runnableExtensions();

// True when the last extension of `name` (a file name or a path with "/" or "\\"), compared
// without regard to case, is a runnable one. Trailing dots and spaces are ignored, as Windows
// ignores them when it opens "setup.exe." or "run.bat ".
bool isRunnableName(QStringView name);

} // namespace tessalune::formats
