#pragma once
// Which reader an archive goes to, decided in one place. Listing, extraction and the integrity
// test each ask here once and follow the answer; none of them keeps an order of its own.
//
//   arCopy       a Unix ar archive (.ar, .a, .deb, ...: its marker decides, not its name): read
//                by our own walk, its members copied straight out
//   rarLibrary   RAR where the bundled 7-Zip has no RAR codec: libarchive in our own process
//   library      an archive whose listing 7-Zip could not read (or read wrong) and libarchive
//                could: libarchive again, for the same reading
//   legacyZip    a ZIP whose names were repaired with a legacy code page: the system's tar
//                writes them under the same header charset (extraction only; listing and test
//                read such an archive with 7-Zip)
//   sevenZip     everything else
//
// A compression stream in front of a tar (the payload's first block is a tar header, whatever
// the file is called) is first unpacked; its tar is then read by 7-Zip, or by libarchive when
// the listing says so. A compression stream that holds anything else is a single stream: one
// file, whose size the stream may not record.

#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QString>

namespace tessalune {

class Runner;

namespace routes {

enum class Reader { sevenZip, legacyZip, rarLibrary, arCopy, library };

struct Route {
    QString firstVolume;              // the file the reader starts from
    Reader reader = Reader::sevenZip; // for a tar stream: the reader of the unpacked tar
    bool tarStream = false;           // a compression stream stands in front of a tar
    bool singleStream = false;        // a compression stream around one file that is no tar
};

// What the listing found out that the route follows: the encoding the names were read in
// ("auto" while listing; a repaired ZIP goes to the system's tar) and whether libarchive read
// the archive where 7-Zip could not.
struct Listed {
    QString encoding = QStringLiteral("auto");
    bool byLibrary = false;
};

// The first bytes of an archive, enough for every marker the route looks at.
inline constexpr qsizetype kHeadLength = 32;

// "sevenZip", "legacyZip", ... for logs and tests.
QString readerName(Reader reader);

// The route of the archive at `path` (any volume of a set). Throws unsupportedCompression ("Files
// compressed with compress (.Z) or lzip (.lz) cannot be opened.") for the streams no engine here
// unpacks.
QCoro::Task<Route> decide(Runner &runner, QString path, Listed listed = {});

// The reader of one file as it is (no volume set, no tar stream in front).
QCoro::Task<Reader> readerFor(Runner &runner, QString file, Listed listed = {});

// Whether the bundled 7-Zip lacks the RAR codec: asked of the console once per run and console.
QCoro::Task<bool> sevenZipLacksRar(Runner &runner);

} // namespace routes

} // namespace tessalune
