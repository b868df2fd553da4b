#pragma once
// What a listing is checked for before anything of it is written to disk. These rules only
// record; the front ends decide what to refuse or ask (extraction_plan.h), and extraction
// applies the path and link rules once more to what the engines actually wrote.

#include "engine/archive_types.h"

#include <QFlags>
#include <QList>
#include <QString>

#include <vector>

namespace tessalune::risks {

// More entries than this is a risk of its own (the user is asked).
inline constexpr qsizetype kManyEntriesLimit = 100000;

// A relative path with "/" or "\\" between non-empty parts, none of them "..", without a drive.
bool _safePath(const QString &path);
// Whether the attributes the engine (or libarchive) printed describe a link.
bool _isLink(const QString &attributes);
// The rules that look at one entry alone (traversal, link, executable, disguised name, a name
// Windows cannot hold), in that order: what the browse page marks on the entry's row.
RiskSet _entryRisks(const ArchiveEntry &entry);
// Per-entry rules in entry order (with names that differ from an earlier one only in case),
// then the totals, against the listed file's size. A file of unknown size counts as a bomb.
RiskSet _scanRisks(const QList<ArchiveEntry> &entries, qint64 archiveFileSize);
// The bomb rule alone (used again for compressed tar streams with the compressed size).
bool _isBomb(qint64 unpackedBytes, qint64 archiveFileSize);

// Names that are harmless here but that Windows cannot hold as they are. An archive made on
// Linux may carry them; extracted on Windows, or shared with someone who uses it, they are
// refused, renamed, or written somewhere the user never looks.
enum class WindowsNameHazard : unsigned {
    // CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 (and the superscript COM/LPT 1-3), in any case,
    // alone or before an extension ("nul.tar.gz"): the name opens a device, not a file.
    reservedName = 1U << 0,
    // Windows drops dots and spaces at the end of a name: "a.txt." becomes "a.txt".
    trailingDotOrSpace = 1U << 1,
    // "notes.txt:x" names a hidden stream of the file "notes.txt", not a file of its own.
    colon = 1U << 2,
    // < > " | ? * and the control characters below U+0020.
    forbiddenCharacter = 1U << 3,
};
Q_DECLARE_FLAGS(WindowsNameHazards, WindowsNameHazard)

// The hazards of every part of an entry path ("/" and "\\" both separate parts; a "." part is
// the folder itself and no hazard).
WindowsNameHazards windowsNameHazards(QStringView path);

// The path with each part that has a hazard turned into one Windows holds as it is: each
// forbidden character, colon and trailing dot or space becomes "_", and a reserved name gets
// "_" in front ("CON.txt" -> "_CON.txt"). Parts without hazards stay as they are, so the change
// can be applied again to what it made. Parts are joined with "/".
QString windowsSafePath(QStringView path);

// The entries whose path differs from an earlier entry's only in letter case, as ascending
// indices. Windows and macOS file systems take both for one name, so the later one would take
// the earlier one's place there. Two folders of such names only merge and are no twins; a path
// repeated exactly is none either (it replaces the earlier one on every system alike).
std::vector<qsizetype> caseTwins(const QList<ArchiveEntry> &entries);

} // namespace tessalune::risks

Q_DECLARE_OPERATORS_FOR_FLAGS(tessalune::risks::WindowsNameHazards)
