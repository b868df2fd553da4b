#pragma once
// What a listing is checked for before anything of it is written to disk. These rules only
// record; the front ends decide what to refuse or ask (extraction_plan.h), and extraction
// applies the path and link rules once more to what the engines actually wrote.

#include "engine/archive_types.h"

#include <QList>
#include <QString>

namespace tessalune::risks {

// More entries than this is a risk of its own (the user is asked).
inline constexpr qsizetype kManyEntriesLimit = 100000;

// A relative path with "/" or "\\" between non-empty parts, none of them "..", without a drive.
bool _safePath(const QString &path);
// Whether the attributes the engine (or libarchive) printed describe a link.
bool _isLink(const QString &attributes);
// The rules that look at one entry alone (traversal, link, executable, disguised name), in
// that order: what the browse page marks on the entry's row.
RiskSet _entryRisks(const ArchiveEntry &entry);
// Per-entry rules in entry order, then the totals, against the listed file's size. A file of
// unknown size counts as a bomb.
RiskSet _scanRisks(const QList<ArchiveEntry> &entries, qint64 archiveFileSize);
// The bomb rule alone (used again for compressed tar streams with the compressed size).
bool _isBomb(qint64 unpackedBytes, qint64 archiveFileSize);

} // namespace tessalune::risks
