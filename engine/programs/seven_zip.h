#pragma once
// 7-Zip's console (7zz here, 7z.exe on Windows): every command line the engine gives it and
// every rule for reading what it prints, including its quirks: the password prompt and how it
// gives up without an answer, its error lines and where entry names appear in them, the
// "Folder" line it leaves out for 7z archives, its switches for exact names and wildcards. A
// new console version, or the Windows build, changes this unit and nothing else.
//
// Every command line ends the switches with "--", so an archive or an item whose name begins
// with "-" is never read as a switch.

#include "engine/archive_types.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>

namespace tessalune::seven_zip {

// --- command lines ----------------------------------------------------------------------------

// The code-page switch for a Windows code page ("936" gives "-mcp=936"); none for an empty one.
QStringList codePageSwitches(QLatin1StringView codePage);

// The technical listing of `archive` (one block of "Key = value" lines per entry, names in UTF-8).
QStringList listArguments(const QString &archive, const QStringList &codePage);

// The technical listing of a compression stream, read only for the size it announces.
QStringList streamListingArguments(const QString &stream);

// Extraction of `archive` (or of the entries the `patterns` match) into `outputFolder`, with
// progress and names in UTF-8. Existing files are overwritten without asking: the folder is a
// fresh staging folder, and a prompt would stop the run. Where names ignore case (Windows), an
// entry there can still meet an earlier one whose name differs only in case; `caseTwins` is
// then the conflict policy that decides, as it does against the user's files (stagingSwitch).
QStringList extractArguments(const QString &archive, const QString &outputFolder, const QStringList &codePage,
                             const QStringList &patterns, std::optional<ConflictPolicy> caseTwins = std::nullopt);

// The switch that tells the console what to do with a file already in the staging folder:
// replace it ("-aoa") without a policy. Under one: skip keeps the earlier ("-aos"), replace takes
// the later, keepBoth renames the later ("-aou"), and so does newer, since the console cannot
// compare two entries' times and neither may be lost.
QString stagingSwitch(std::optional<ConflictPolicy> caseTwins);

// Unpacking a compression stream into `outputFolder` (the tar inside it).
QStringList unpackStreamArguments(const QString &stream, const QString &outputFolder);

// The integrity test of `archive`.
QStringList testArguments(const QString &archive);

// The console's own description: its formats and codecs.
QStringList informationArguments();

// What to add to a new archive, and how.
struct AddCommand {
    QString type;                                // the archive type written: "zip", "7z", "tar", "gzip", "xz"
    std::optional<QString> level = std::nullopt; // compression level 0..9; none: the console's default
    bool progress = false;                       // report progress on standard output
    bool encrypt = false;                        // the password follows on standard input
    QString archive;                             // the archive to make, an absolute path
    QString item;                                // the file or folder to add, relative to the working folder
    QStringList moreItems = {};                  // more of them, after `item`
    std::optional<qint64> volumeBytes = {};      // split into volumes of this size ("name.001", ...)
};
QStringList addArguments(const AddCommand &command);

// A change of an existing archive written to a new file: the archive itself is left as it is
// ("-u-") and the changed copy goes to `output`. `command` is "a" (add `items`), "d" (delete
// the entries `items` name, folders with everything in them) or "rn" (`items` in pairs: old
// name, new name, a folder's contents following it).
struct UpdateCommand {
    QString command = {};
    QString archive = {};        // the archive as it is, an absolute path
    QString output = {};         // the changed copy, an absolute path that does not exist yet
    QStringList items = {};      // names in the archive, or files relative to the working folder
    bool replaceExisting = true; // "a": an item already in the archive is replaced, else kept
    bool storeLinks = false;     // "a": symbolic links are stored as links, never followed
    bool encrypt = false;        // the password follows on standard input
    bool encryptNames = false;   // 7z: the names stay encrypted too
    bool zip = false;            // new entries of an encrypted ZIP get AES
};
QStringList updateArguments(const UpdateCommand &command);

// --- reading what it prints ----------------------------------------------------------------------

// The last "NN%" of one arriving piece of output as a fraction; nothing when the piece has
// no percentage or its last one is above 100 (the console's own counters can exceed it).
// Progress comes as pieces such as "  37%" separated by backspaces.
std::optional<double> lastProgressFraction(QStringView piece);

// Turns a non-zero exit into the failure the user will see: its kind comes from the console's
// own words at the start of its lines, its sentence joins its error lines (without control
// characters). `output` and `errors` are the whole decoded standard output and standard error
// of the run. The other engines' failures are read by the same rules: their error lines start
// with the same words, and otherwise the exit code is named.
ArchiveFailure failureOf(int exitCode, const QString &output, const QString &errors);

// Whether the console's description (informationArguments) lists a RAR format: a build
// without the RAR codec (Debian's) lists neither "Rar" nor "Rar5" among its formats.
bool readsRar(QStringView information);

// The payload size a compression stream announces in its technical listing: the sum of its
// "Size = " figures; nothing when no figure is given (the console gives none for Zstandard).
std::optional<qint64> announcedSize(QStringView listing);

// Reads the technical listing as it arrives. The largest archives accepted list 100 000
// entries and more, so the output is walked once, as bytes, and only what an entry keeps is
// decoded (bytes that are not UTF-8 are kept as raw bytes, nameFromBytes(), so damaged names reach
// the name repair and an unrepaired name still names the file the engine writes).
class ListingReader {
public:
    // `archivePath` names the entry of a single compressed stream, which is listed without one.
    explicit ListingReader(const QString &archivePath);
    ~ListingReader();
    ListingReader(const ListingReader &) = delete;
    ListingReader &operator=(const ListingReader &) = delete;

    // `output` is everything received so far; the complete lines not read yet are read.
    void consume(QByteArrayView output);
    // For RunOptions::takeOutput: `pending` is what was received and not taken yet; its
    // complete lines are read, and the number of bytes at its start no longer needed is
    // returned. Lines that are no entry's data (reports, prompts, comments) go to `remarks`.
    qsizetype take(QByteArrayView pending, QByteArray &remarks);
    // `output` is the whole output, or what was never taken of it: the rest is read and the
    // entries handed over.
    QList<ArchiveEntry> finish(QByteArrayView output);
    // Whether the console said that it misread members: tar members in the GNU sparse formats of
    // pax headers come out under a made-up name with the wrong size and data.
    bool misreadMembers() const;

private:
    class Parser;
    std::unique_ptr<Parser> m_parser;
};

} // namespace tessalune::seven_zip
