#pragma once
// Which reader an archive goes to, decided in one place. Listing, extraction and the integrity
// test each ask here once and follow the answer; none of them keeps an order of its own.
//
//   arCopy       a Unix ar archive: read by our own walk, its members copied straight out
//   rarLibrary   RAR where the bundled 7-Zip has no RAR codec: libarchive in our own process
//   legacyZip    a ZIP whose names were repaired with a legacy code page: the system's tar
//                writes them under the same header charset (extraction only; listing and test
//                read such an archive with 7-Zip)
//   sevenZip     everything else
//
// A compressed tar stream is first unpacked; its tar is then read by 7-Zip.

#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QString>

namespace tessalune {

class Runner;

namespace routes {

enum class Reader { sevenZip, legacyZip, rarLibrary, arCopy };

struct Route {
    QString firstVolume;              // the file the reader starts from
    Reader reader = Reader::sevenZip; // for a tar stream: the reader of the unpacked tar
    bool tarStream = false;           // a compression stream stands in front of a tar
};

// The first bytes of an archive, enough for every marker the route looks at.
inline constexpr qsizetype kHeadLength = 32;

// A Unix ar archive, as the engine reads them itself: an ".ar" name and the ar marker.
bool isArArchive(const QString &path, QByteArrayView head);

// "sevenZip", "legacyZip", ... for logs and tests.
QString readerName(Reader reader);

// The route of the archive at `path` (any volume of a set). `scanEncoding` is the encoding the
// listing read the names in ("auto" while listing): a repaired ZIP goes to the system's tar.
QCoro::Task<Route> decide(Runner &runner, QString path, QString scanEncoding);

// The reader of one file as it is (no volume set, no tar stream in front).
QCoro::Task<Reader> readerFor(Runner &runner, QString file, QString scanEncoding);

// Whether the bundled 7-Zip lacks the RAR codec: asked of the console once per run and console.
QCoro::Task<bool> sevenZipLacksRar(Runner &runner);

} // namespace routes

} // namespace tessalune
