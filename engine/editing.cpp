// Changing an archive: one protocol for every change. The archive is listed first (with its
// password where its names are encrypted), the change is planned against that listing, the
// engine writes the changed copy into a hidden folder beside the archive, the copy is listed
// and must hold exactly the planned entries, and only then it is renamed over the original.

#include "engine/editing.h"

#include "engine/listing.h"
#include "engine/placement/temp_folders.h"
#include "engine/placement/temp_journal.h"
#include "engine/programs/runner.h"
#include "engine/programs/seven_zip.h"
#include "engine/programs/zstd.h"
#include "engine/rules/formats.h"
#include "engine/rules/risks.h"
#include "engine/rules/volume_names.h"
#include "engine/support/async.h"
#include "engine/support/system_failures.h"
#include "engine/support/test_hooks.h"
#include "engine/tar_streams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <limits>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tessalune {

namespace {

namespace fs = std::filesystem;
using Kind = ArchiveFailure::Kind;
using test_hooks::EditStep;

// Adds, deletes and renames entries and makes folders in ZIP, 7z, tar and compressed tar archives.
// Each public operation fills a Session through prepare and writes its intent into a Plan;
// runInFolder, stageAndApply and applyPlan then pass both along by pointer. Those pointers refer
// to locals of the public coroutine, which has to stay suspended in its co_await until the work
// has ended. The moving part is Session::base: it starts as the original or as the unpacked tar,
// and after each engine run it names that run's output. The listing taken before planning supplies
// the names that decide conflicts and the expected set that verify compares at the end.
enum class Family { zip, sevenZip, tar, tarStream };

fs::path pathOf(const QString &path)
{
    // encodeName gives the bytes the file system uses, and stringOf reverses it with decodeName,
    // so a path that goes through both keeps its spelling. Both rely on native paths being
    // std::string, as they are on POSIX systems.
    return fs::path(QFile::encodeName(path).toStdString());
}

QString stringOf(const fs::path &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// Goes by the name's ending alone and opens nothing. An empty result means the format cannot be
// edited, which refusalFor turns into a failure. For a compressed tar the name settles just the
// family; prepare reads the compression itself from the file's first bytes.
std::optional<Family> familyOf(const QString &fileName)
{
    if (formats::isTarStream(fileName))
        return Family::tarStream;
    if (formats::isZipFamily(fileName))
        return Family::zip;
    if (fileName.endsWith(QLatin1String(".7z"), Qt::CaseInsensitive))
        return Family::sevenZip;
    if (fileName.endsWith(QLatin1String(".tar"), Qt::CaseInsensitive))
        return Family::tar;
    return std::nullopt;
}

// A ZIP split the old way keeps its other parts beside it as ".z01", ".z02", ...
bool hasSplitParts(const QFileInfo &archive)
{
    const QDir folder = archive.absoluteDir();
    // completeBaseName drops just the last ending, so for "a.b.zip" the part looked for is
    // "a.b.z01", not "a.z01".
    const QString stem = archive.completeBaseName();
    return folder.exists(stem + QLatin1String(".z01")) || folder.exists(stem + QLatin1String(".Z01"));
}

// An entry path as the comparisons use it: without a trailing separator.
QString normalized(QString path)
{
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// `path` and every folder above it: archives may or may not list their folders, so entries
// are compared with the folders they imply.
void insertWithFolders(QSet<QString> &names, const QString &path)
{
    QString name = normalized(path);
    // Stopping at the first name already present is right because a name enters the set together
    // with its parents. Adding "a/b/c" to a set that holds "a" inserts "a/b/c" and "a/b", then
    // stops at "a". Code that removes names has to keep this true: a folder may go only along with
    // everything below it.
    while (!name.isEmpty() && !names.contains(name)) {
        names.insert(name);
        const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            break;
        name.truncate(slash);
    }
}

QSet<QString> namesOf(const QList<ArchiveEntry> &entries)
{
    QSet<QString> names;
    for (const ArchiveEntry &entry : entries)
        insertWithFolders(names, entry.path);
    return names;
}

bool isInside(const QString &name, const QString &folder)
{
    // The separator after the folder's name is checked as well, so "docs/a.txt" is inside "docs"
    // but "docs2/a.txt" is not. A folder counts as inside itself, which lets removeSubtree and
    // rename treat the root and its contents alike.
    return name == folder || (name.size() > folder.size() && name.startsWith(folder) && name.at(folder.size()) == u'/');
}

void removeSubtree(QSet<QString> &names, const QString &root)
{
    // The iterator that erase returns is used to go on, since the erased one is no longer valid.
    // The root goes together with its descendants while the folders above it stay, so the set
    // still holds every parent that insertWithFolders counts on.
    for (auto it = names.begin(); it != names.end();) {
        if (isInside(*it, root))
            it = names.erase(it);
        else
            ++it;
    }
}

QString joined(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

// "name (2).ext", "name (3).ext", ... the first that is free; a folder has no extension.
QString keptBothName(const QString &path, bool isFolder, const QSet<QString> &taken)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : path.left(slash);
    const QString name = path.mid(slash + 1);
    // Only the last dot of the last path part starts the extension: "docs/report.pdf" becomes
    // "docs/report (2).pdf" and "a.tar.gz" becomes "a.tar (2).gz". A dot in first place is no
    // extension, so ".profile" becomes ".profile (2)"; a name without a dot gets the number at its
    // end too.
    qsizetype dot = isFolder ? -1 : name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        dot = name.size();
    // The loop ends because `taken` is finite. The caller has to put the chosen name into `taken`,
    // or a later item of the same add could be given it again.
    for (int number = 2;; ++number) {
        const QString candidate = joined(folder, name.left(dot) + QStringLiteral(" (%1)").arg(number) + name.mid(dot));
        if (!taken.contains(candidate))
            return candidate;
    }
}

void failUnsafeName(const QString &name)
{
    throw ArchiveFailure(Kind::unsafe,
                         QStringLiteral("Unsafe name for an archive entry: %1").arg(withoutControlCharacters(name)));
}

// --- the sources of an add, walked on the pool ---------------------------------------------------

struct Source {
    QString absolute; // the file or folder on disk
    QString name;     // its name, the top-level item it becomes
    bool isFolder = false;
    QStringList below;   // paths below it, relative to it, "/" between parts
    QStringList links;   // those of them that are symbolic links
    QStringList unusual; // sockets, pipes, devices: never read
    // Sum of the regular files' sizes, for the free space check; links and unusual files add
    // nothing.
    qint64 bytes = 0;
};

// Runs on the thread pool, as a big folder can take long to walk. It only collects facts; whether
// a link or a pipe is kept, left out or reported is decided in editing::add, which knows the
// archive's family.
Source walkSource(QString path)
{
    Source source;
    // cleanPath also drops a trailing separator; without that, fileName() of "photos/" would be
    // empty and the item would have no name in the archive.
    source.absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    source.name = QFileInfo(source.absolute).fileName();
    const fs::path root = pathOf(source.absolute);
    std::error_code error;
    // symlink_status looks at the link itself, so a dangling link counts as an existing source and
    // is not reported as absent.
    const fs::file_status status = fs::symlink_status(root, error);
    if (error || status.type() == fs::file_type::not_found)
        throw ArchiveFailure(Kind::absent, QStringLiteral("Source file or folder does not exist."));
    // An empty relative path stands for the source itself; editing::add looks for it to recognise
    // a source that is a link as a whole.
    if (status.type() == fs::file_type::symlink)
        source.links << QString();
    else if (status.type() == fs::file_type::regular)
        source.bytes = qint64(fs::file_size(root));
    else if (status.type() != fs::file_type::directory)
        source.unusual << QString();
    if (status.type() != fs::file_type::directory)
        return source;
    source.isFolder = true;
    // Links are never followed: a link to a folder is one entry, not its contents.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // Kept relative to the source and with "/" between parts, so that joining it to the item's
        // archive name gives an entry path directly, even after keepBoth has changed that name.
        const QString relative = stringOf(it->path().lexically_relative(root)).replace(QDir::separator(), u'/');
        source.below << relative;
        const fs::file_status entryStatus = it->symlink_status();
        if (entryStatus.type() == fs::file_type::symlink)
            source.links << relative;
        else if (entryStatus.type() == fs::file_type::regular)
            source.bytes += qint64(it->file_size());
        else if (entryStatus.type() != fs::file_type::directory)
            source.unusual << relative;
    }
    return source;
}

std::vector<Source> walkSources(QStringList paths)
{
    // The walk uses the throwing forms of the file system calls, so one unreadable folder ends the
    // whole add. It happens before the hidden folder is made, and so leaves nothing behind to
    // remove.
    return system_failures::translated(system_failures::Side::archive, u"Cannot read a file to add", [&] {
        std::vector<Source> sources;
        for (const QString &path : paths)
            sources.push_back(walkSource(path));
        return sources;
    });
}

// Copies `from` to `to` for the engine to read under its new name: files as hard links where
// the file system allows, else copies; links as links, or left out when `keepLinks` is false;
// anything but files, folders and links left out. Nothing is ever followed.
void stageTree(const fs::path &from, const fs::path &to, bool keepLinks)
{
    const fs::file_status status = fs::symlink_status(from);
    switch (status.type()) {
    case fs::file_type::symlink:
        if (keepLinks)
            fs::copy_symlink(from, to);
        return;
    case fs::file_type::regular: {
        std::error_code linkError;
        // A hard link costs no space for the data and shares the source's time and permissions. It
        // is also the very same file, so nothing may write to a staged file: the change would land
        // in the user's source.
        fs::create_hard_link(from, to, linkError);
        if (linkError) {
            fs::copy_file(from, to);
            // A copied file gets the current time, so the source's time is put back for the engine
            // to store.
            fs::last_write_time(to, fs::last_write_time(from));
        }
        return;
    }
    case fs::file_type::directory: {
        fs::create_directory(to);
        for (const fs::directory_entry &entry : fs::directory_iterator(from))
            stageTree(entry.path(), to / entry.path().filename(), keepLinks);
        // Permissions and time come after the contents. A read-only source folder would otherwise
        // refuse its own children, and each child created would move the folder's time. The
        // owner's rights are added so that the staged folder can still be read by the engine and
        // emptied at clean-up.
        fs::permissions(to, status.permissions() | fs::perms::owner_all);
        fs::last_write_time(to, fs::last_write_time(from));
        return;
    }
    default:
        return;
    }
}

void stageSource(QString from, QString to, bool keepLinks)
{
    system_failures::translated(system_failures::Side::destination, u"Cannot gather the files to add", [&] {
        const fs::path target = pathOf(to);
        // The target may lie deeper than the stage folder, as "stage/docs/2024/a.txt" does, and
        // stageTree creates only the last part itself.
        fs::create_directories(target.parent_path());
        stageTree(pathOf(from), target, keepLinks);
    });
}

void makeFolders(QString path)
{
    system_failures::translated(system_failures::Side::destination, u"Cannot make a folder",
                                [&] { fs::create_directories(pathOf(path)); });
}

// --- the session ---------------------------------------------------------------------------------

// What one change works with, from the first listing to the replacement.
struct Session {
    Runner &runner;
    EditTarget target = {};
    Family family = Family::zip;
    QString original = {}; // the archive itself, links resolved
    // Taken from the resolved path, so an archive opened through a link is handled under the real
    // file's name.
    QString fileName = {};
    QString folder = {}; // the hidden folder beside it
    QString base = {};   // what the next engine run reads
    QString tarStreamFolder = {};
    formats::Stream stream = formats::Stream::none; // a tar stream's compression, by its marker
    // The listing made before the change. Planning reads it, and it is not updated as the runs go
    // on.
    QList<ArchiveEntry> entries = {};
    // The paths of `entries` and every folder they imply, without trailing separators. Conflict
    // checks and the expected set both start from here, so a folder the archive does not list
    // itself still counts as existing.
    QSet<QString> names = {};
    // True when at least one entry or the name list is encrypted; the password is then required,
    // and added files are checked for encryption in verify.
    bool encrypted = false;
    bool namesEncrypted = false;
    // Size and time of the original as prepare saw them, before the first listing; replaceOriginal
    // compares them again just before the rename.
    qint64 size = 0;
    fs::file_time_type modified = {};
    // Counts the intermediate copies, to give each its own number in runOutput; the last run's
    // output has none.
    int runs = 0;
};

// What a change does to the archive, in the order the engine runs it.
struct Plan {
    QStringList deleted;  // "d": entries that go first (replaced by added items of the same name)
    QStringList renamed;  // "rn": old and new names in pairs
    QStringList added;    // "a": items, relative to addDirectory or absolute
    QString addDirectory; // where the engine runs for "a"
    // False for skip and keepBoth, where no existing entry is meant to give way.
    bool replaceExisting = true;
    QSet<QString> expected;   // every entry the changed archive must list, folders implied
    QSet<QString> newEntries; // entries written from disk (checked for encryption)
};

// Marks the border between two stages. The hook runs before the cancel check, so a cancel raised
// inside the hook stops the change at this very step.
void step(Session &session, EditStep which)
{
    if (test_hooks::beforeEditStep)
        test_hooks::beforeEditStep(which);
    session.runner.throwIfCancelled();
}

tar_streams::FreeSpace freeSpaceOf(QString folder)
{
    if (test_hooks::freeSpace)
        return test_hooks::freeSpace(folder);
    std::error_code error;
    const fs::space_info space = fs::space(pathOf(folder), error);
    // When the file system cannot tell its free space, the largest value is returned, so the check
    // in checkFreeSpace passes and a full disk shows up later as a failed write.
    if (error)
        return {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()};
    return {qint64(space.available), qint64(space.capacity)};
}

struct FileState {
    qint64 size = 0;
    fs::file_time_type modified;
};

FileState stateOf(QString path)
{
    return system_failures::translated(system_failures::Side::archive, u"Cannot read the archive", [&] {
        const fs::path file = pathOf(path);
        return FileState{qint64(fs::file_size(file)), fs::last_write_time(file)};
    });
}

// The changed copy takes the original's place in one rename, with the original's permissions,
// unless something else changed the original meanwhile.
void replaceOriginal(QString changed, QString original, qint64 size, fs::file_time_type modified)
{
    system_failures::translated(system_failures::Side::destination, u"Cannot replace the archive", [&] {
        const fs::path target = pathOf(original);
        // This stands directly before the replacement because the engine's runs may take minutes.
        // A different length or a different time is enough to refuse, and the other program's
        // version then stays in place.
        if (qint64(fs::file_size(target)) != size || fs::last_write_time(target) != modified)
            throw ArchiveFailure(Kind::failed,
                                 QStringLiteral("The archive was changed by another program while it was edited."));
        const fs::path copy = pathOf(changed);
        // Set on the copy before the rename, so the archive does not appear under its own name
        // with other permissions even for a moment. The rename needs both files on one file
        // system, which is why the hidden folder is made beside the archive.
        fs::permissions(copy, fs::status(target).permissions());
        fs::rename(copy, target);
    });
}

// The compression streams around a tar that the engines here write again.
bool rewritesStream(formats::Stream stream)
{
    switch (stream) {
    case formats::Stream::gzip:
    case formats::Stream::bzip2:
    case formats::Stream::xz:
    case formats::Stream::zstd:
        return true;
    default:
        return false;
    }
}

// Fills the session and finds every reason to refuse that can be known before planning: a missing
// file, a format that cannot be edited, a missing or wrong password. It writes nothing to disk, so
// a failure here needs no clean-up.
QCoro::Task<void> prepare(Session *session)
{
    const QFileInfo info(session->target.archive);
    if (!info.isFile())
        throw ArchiveFailure(Kind::absent, QStringLiteral("Archive file does not exist."));
    if (std::optional<ArchiveFailure> refusal = editing::refusalFor(info.absoluteFilePath()))
        throw *refusal;
    // Links are resolved so that the final rename replaces the real file. Renaming over the path
    // as given would replace a link with a regular file and leave the archive it points to
    // unchanged.
    session->original = info.canonicalFilePath();
    session->fileName = QFileInfo(session->original).fileName();
    session->family = *familyOf(session->fileName);
    if (session->family == Family::tarStream) {
        // The changed tar is compressed again the way the original is, whatever its name says.
        QFile file(session->original);
        // Sixteen bytes are asked for; a file that cannot be opened gives an empty head instead of
        // an error at this point.
        const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(16) : QByteArray();
        session->stream = formats::streamMarker(head, session->original);
        if (!rewritesStream(session->stream))
            throw ArchiveFailure(Kind::notEditable, QStringLiteral("Archives of this format cannot be changed."));
    }
    // Taken before the archive is listed, so a change another program makes during the listing is
    // noticed too. Taken afterwards, it would hide that the plan rests on an older state.
    const FileState state = (co_await async::onPool(&stateOf, session->original)).take();
    session->size = state.size;
    session->modified = state.modified;

    // Listed without the password first: an archive whose names are encrypted says so here.
    bool needsPassword = false;
    try {
        const ArchiveScan scan = co_await listing::inspect(session->runner, session->original, QStringLiteral("auto"),
                                                           std::nullopt);
        session->entries = scan.entries;
    } catch (const ArchiveFailure &failure) {
        // Only a password failure leads to the second try. The flag carries it out of the handler
        // because C++ does not allow co_await inside a catch block.
        if (failure.kind() != Kind::password)
            throw;
        needsPassword = true;
    }
    if (needsPassword) {
        if (!session->target.password)
            throw ArchiveFailure(Kind::password,
                                 QStringLiteral("The archive's names are encrypted: its password is needed."));
        session->namesEncrypted = true;
        const ArchiveScan scan = co_await listing::inspect(session->runner, session->original, QStringLiteral("auto"),
                                                           session->target.password);
        session->entries = scan.entries;
    }
    session->names = namesOf(session->entries);
    session->encrypted = session->namesEncrypted
                         || std::any_of(session->entries.cbegin(), session->entries.cend(),
                                        [](const ArchiveEntry &e) { return e.encrypted; });
    // Also refuses an archive in which just some entries are encrypted: without the password,
    // added files would lie unencrypted beside them.
    if (session->encrypted && !session->target.password)
        throw ArchiveFailure(Kind::password, QStringLiteral("The archive is encrypted: its password is needed."));
    // runUpdate turns on encryption whenever a password is present. A password given for a plain
    // archive is dropped here, or an add would put encrypted entries into an archive that had
    // none.
    if (!session->encrypted)
        session->target.password.reset();

    // A wrong password must change nothing: where the names opened without it, one encrypted
    // file (the smallest) is tested with it before anything is written.
    if (session->encrypted && !session->namesEncrypted) {
        const ArchiveEntry *smallest = nullptr;
        // Folders are passed over because they hold no data a password could be tested on. Of
        // several files of the same size the first is kept; if no encrypted file is found, no test
        // is run.
        for (const ArchiveEntry &entry : session->entries) {
            if (entry.encrypted && !entry.isFolder && (!smallest || entry.size < smallest->size))
                smallest = &entry;
        }
        if (smallest) {
            QStringList arguments = seven_zip::testArguments(session->original);
            // The switch has to come before "--", since 7-Zip takes what follows as names. It
            // turns off wildcard matching, so an entry that is really called "a*.txt" stands for
            // itself and not for others that fit the pattern.
            arguments.insert(arguments.indexOf(QStringLiteral("--")), QStringLiteral("-spd"));
            arguments << smallest->path;
            RunOptions options;
            options.password = session->target.password;
            // A wrong password makes this run fail, and the exception ends the whole change while
            // the hidden folder does not exist yet.
            co_await session->runner._run(arguments, std::move(options));
        }
    }
}

QCoro::Task<void> checkFreeSpace(const Session *session, qint64 addedBytes)
{
    // The copy is estimated as the old archive plus the added data uncompressed, since how well it
    // will compress is not known. A compressed tar also needs room for its unpacked tar: 40 MB of
    // archive, 10 MB to add and 200 MB of entries ask for 250 MB.
    qint64 needed = totalWithSize(session->size, addedBytes);
    if (session->family == Family::tarStream) {
        qint64 unpacked = 0;
        for (const ArchiveEntry &entry : session->entries)
            unpacked = totalWithSize(unpacked, entry.size);
        needed = totalWithSize(needed, unpacked);
    }
    const QString folder = QFileInfo(session->original).absolutePath();
    const tar_streams::FreeSpace space = (co_await async::onPool(&freeSpaceOf, folder)).take();
    if (space.available < needed)
        throw ArchiveFailure(Kind::noSpace, QStringLiteral("Not enough free space to change the archive."));
}

// Names the file the next run writes. With a delete and an add on "photos.zip", the first run
// writes "1-photos.zip" and the second "photos.zip"; for "a.tar.gz" they are "1-a.tar" and
// "a.tar". The number keeps a run's output apart from the file it reads. It has a side effect:
// each call that is not the last raises the counter.
QString runOutput(Session *session, bool last)
{
    if (session->family == Family::tarStream) {
        // The tar keeps the archive's stem, so that a gzip header names it as before; the
        // stream's own ending never stays on it (a.tgz holds a.tar), so it cannot meet the
        // compressed file written beside it.
        const QString tarName = volumes::_archiveStem(session->fileName) + QStringLiteral(".tar");
        return QDir(session->folder)
            .filePath(last ? tarName : QStringLiteral("%1-%2").arg(++session->runs).arg(tarName));
    }
    return QDir(session->folder)
        .filePath(last ? session->fileName : QStringLiteral("%1-%2").arg(++session->runs).arg(session->fileName));
}

// Takes the command by value and fills in what is the same for every run: the archive to read,
// encryption and family. The caller sets the output, the items and the command letter. The runs
// have to follow one another, as each reads the file the one before it wrote.
QCoro::Task<void> runUpdate(Session *session, seven_zip::UpdateCommand command, QString workingDirectory)
{
    command.archive = session->base;
    command.encrypt = session->target.password.has_value();
    // Only 7z gets encrypted names, and only when they were encrypted before; an archive with
    // readable names keeps them readable.
    command.encryptNames = session->namesEncrypted && session->family == Family::sevenZip;
    command.zip = session->family == Family::zip;
    const QStringList arguments = seven_zip::updateArguments(command);
    RunOptions options;
    options.password = session->target.password;
    options.passwordLines = 2;
    options.onProgress = session->target.onProgress;
    options.workingDirectory = workingDirectory;
    co_await session->runner._run(arguments, std::move(options));
    session->runner.throwIfCancelled();
    // An earlier copy of ours is not needed any more; the original and the unpacked tar stay.
    if (session->base.startsWith(session->folder + QLatin1Char('/')))
        QFile::remove(session->base);
    // Moved on only after the run has succeeded and no cancel is pending. From here the next run,
    // verify or the compression reads this file.
    session->base = command.output;
}

// The archive's own compression level where its stream records one (gzip's header does), else
// the level this product makes such archives with.
QString levelOf(const Session *session)
{
    if (session->stream == formats::Stream::gzip) {
        QFile file(session->original);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray head = file.read(10);
            // Byte 8 of a gzip header holds the extra flags: 2 marks the strongest compression and
            // 4 the fastest. With any other value, or a file shorter than the ten-byte header, the
            // middle level below is used.
            if (head.size() == 10 && head.at(8) == 2)
                return QStringLiteral("9");
            if (head.size() == 10 && head.at(8) == 4)
                return QStringLiteral("1");
        }
    }
    return QStringLiteral("5");
}

QCoro::Task<void> compressTar(Session *session, QString output)
{
    const QString level = levelOf(session);
    // zstd is a program of its own with its own arguments; the other three streams are written by
    // 7-Zip.
    if (session->stream == formats::Stream::zstd) {
        RunOptions options;
        options.executable = session->runner.zstdPath();
        const QStringList arguments = zstd::compressArguments(level, session->base, output);
        co_await session->runner._run(arguments, std::move(options));
        co_return;
    }
    // gzip is the remaining case and not a guess: prepare has already refused every stream that
    // rewritesStream does not know.
    const QString type = session->stream == formats::Stream::xz      ? QStringLiteral("xz")
                         : session->stream == formats::Stream::bzip2 ? QStringLiteral("bzip2")
                                                                     : QStringLiteral("gzip");
    // The tar is given by its bare name and the engine runs in the hidden folder, so `base` has to
    // lie there. It does once a run has been made, because runOutput places its files in that
    // folder.
    const QStringList arguments = seven_zip::addArguments(
        {.type = type, .level = level, .archive = output, .item = QFileInfo(session->base).fileName()});
    RunOptions options;
    options.workingDirectory = session->folder;
    co_await session->runner._run(arguments, std::move(options));
}

// Has to run before the replacement, as it is what stops an engine run that ended well but did
// something else than planned. For a compressed tar, `base` is still the plain tar at this point;
// the compression follows.
QCoro::Task<void> verify(Session *session, const Plan *plan)
{
    const ArchiveScan scan = co_await listing::_inspectSingle(session->runner, session->base, QStringLiteral("auto"),
                                                              session->target.password);
    const QSet<QString> listed = namesOf(scan.entries);
    // Both sets contain the implied folders, so an archive that lists "docs/" and one that lists
    // just "docs/a.txt" compare equal. An entry too many fails as much as one too few.
    if (listed != plan->expected) {
        QStringList missing = (plan->expected - listed).values();
        QStringList extra = (listed - plan->expected).values();
        // A QSet has no fixed order, so the names are sorted before the first five of each are
        // shown; the same failure then gives the same message.
        missing.sort();
        extra.sort();
        throw ArchiveFailure(Kind::failed, QStringLiteral("The changed archive does not hold the expected entries "
                                                          "(missing: %1; unexpected: %2).")
                                               .arg(withoutControlCharacters(missing.mid(0, 5).join(u", ")),
                                                    withoutControlCharacters(extra.mid(0, 5).join(u", "))));
    }
    if (session->encrypted) {
        for (const ArchiveEntry &entry : scan.entries) {
            // Only entries written by this change are checked. An archive may have held
            // unencrypted files before, and those must not make the change fail. The path is
            // normalized because newEntries holds names without a trailing separator.
            if (!entry.isFolder && !entry.encrypted && plan->newEntries.contains(normalized(entry.path)))
                throw ArchiveFailure(Kind::failed, QStringLiteral("An added entry was not encrypted."));
        }
    }
}

// Everything after the hidden folder exists: the engine's runs, the check, the replacement.
QCoro::Task<void> applyPlan(Session *session, const Plan *plan)
{
    // The number of runs is needed in advance so that the last one, whichever it is, can write the
    // final name. A plan with deletions and additions counts 2: the delete sees 1 == 2 and gets a
    // numbered name, the add sees 2 == 2 and gets the plain one.
    const int runCount = int(!plan->deleted.isEmpty()) + int(!plan->renamed.isEmpty()) + int(!plan->added.isEmpty());
    int runsDone = 0;
    step(*session, EditStep::engineRun);
    // Deletions go first, so the items that replace them are added to an archive that no longer
    // holds the old ones. In the other order the delete would take out what was just added.
    if (!plan->deleted.isEmpty()) {
        const seven_zip::UpdateCommand command{.command = QStringLiteral("d"),
                                               .output = runOutput(session, ++runsDone == runCount),
                                               .items = plan->deleted};
        co_await runUpdate(session, command, QString());
    }
    if (!plan->renamed.isEmpty()) {
        const seven_zip::UpdateCommand command{.command = QStringLiteral("rn"),
                                               .output = runOutput(session, ++runsDone == runCount),
                                               .items = plan->renamed};
        co_await runUpdate(session, command, QString());
    }
    if (!plan->added.isEmpty()) {
        const seven_zip::UpdateCommand command{.command = QStringLiteral("a"),
                                               .output = runOutput(session, ++runsDone == runCount),
                                               .items = plan->added,
                                               .replaceExisting = plan->replaceExisting,
                                               .storeLinks = session->family != Family::zip};
        co_await runUpdate(session, command, plan->addDirectory);
    }

    step(*session, EditStep::test);
    co_await verify(session, plan);

    // `base` is now the output of the last run. A compressed tar needs one more file, the
    // compressed one, which lies under the archive's own name beside the tar.
    QString changed = session->base;
    if (session->family == Family::tarStream) {
        changed = QDir(session->folder).filePath(session->fileName);
        co_await compressTar(session, changed);
        session->runner.throwIfCancelled();
    }

    // The last point at which a cancel is honoured; after it the rename decides, and the archive
    // is either the old one or the complete new one.
    step(*session, EditStep::replace);
    (co_await async::onPool(&replaceOriginal, changed, session->original, session->size, session->modified)).take();
}

QCoro::Task<void> applyWithTar(Session *session, const Plan *plan)
{
    // The engine cannot change a tar inside its compression, so it is unpacked first and applyPlan
    // works on the plain tar. That tar lies in a folder of its own, which is removed here on top
    // of the clean-up in runInFolder.
    const tar_streams::MaterializedTar tar = co_await tar_streams::_materializeTar(session->runner, session->original);
    session->tarStreamFolder = tar.directory;
    session->base = tar.tarFile;
    QCoro::Task<void> work = applyPlan(session, plan);
    const std::function<QCoro::Task<void>()> cleanUp = temp_folders::removal(tar.directory);
    co_await async::withCleanUp(std::move(work), cleanUp);
}

// Gathers what an add or a new folder needs under its name in the archive ("stage" inside the
// hidden folder), then the engine's runs, the check and the replacement.
QCoro::Task<void> stageAndApply(Session *session, Plan *plan, const std::vector<Source> *sources,
                                const QStringList *targets, QString into, QStringList folders)
{
    // With no targets and no folders the staging is skipped: the plan then either only deletes or
    // renames, or already holds the absolute paths of items to be read where they are.
    step(*session, EditStep::copy);
    if (!targets->isEmpty() || !folders.isEmpty()) {
        const QString stage = QDir(session->folder).filePath(QStringLiteral("stage"));
        for (const QString &folder : folders)
            (co_await async::onPool(&makeFolders, QDir(stage).filePath(folder))).take();
        // Sources and targets are matched by index, so once this block is entered there must be a
        // target for each source. editing::add keeps to this: a destination folder turns staging
        // on, and both lists grow together.
        for (std::size_t i = 0; i < sources->size(); ++i) {
            const QString target = QDir(stage).filePath(targets->at(qsizetype(i)));
            (co_await async::onPool(&stageSource, sources->at(i).absolute, target, session->family != Family::zip))
                .take();
            session->runner.throwIfCancelled();
        }
        // The engine runs inside the stage, so a staged item's path relative to it is exactly its
        // path in the archive.
        plan->addDirectory = stage;
        // The engine gets just the first part of each path and descends from there:
        // "docs/2024/a.txt" and "docs/b.txt" both give "docs". The set keeps that from being
        // passed twice, and the sorting below gives the arguments a fixed order.
        QSet<QString> tops;
        for (const QString &target : *targets)
            tops.insert(target.section(QLatin1Char('/'), 0, 0));
        for (const QString &folder : folders)
            tops.insert(folder.section(QLatin1Char('/'), 0, 0));
        if (!into.isEmpty())
            tops.insert(into.section(QLatin1Char('/'), 0, 0));
        plan->added = tops.values();
        plan->added.sort();
    }
    if (session->family == Family::tarStream)
        co_await applyWithTar(session, plan);
    else
        co_await applyPlan(session, plan);
}

// The hidden folder beside the archive, journaled while it exists and removed however the
// change ends; everything of the change happens inside it.
QCoro::Task<void> runInFolder(Session *session, Plan *plan, const std::vector<Source> *sources,
                              const QStringList *targets, QString into, QStringList folders)
{
    session->folder = system_failures::makePrivateFolder(QFileInfo(session->original).absolutePath(),
                                                         QStringLiteral(".tessalune-edit-"),
                                                         system_failures::Side::destination);
    // Recorded before anything is put into the folder, so that the journal already knows of it if
    // the program ends in the middle of a change.
    temp_journal::record(session->folder);
    // The first run reads the original itself; for a compressed tar, applyWithTar replaces this
    // with the unpacked tar.
    session->base = session->original;
    // The coroutine is created here but handed to withCleanUp to be awaited, so the folder's
    // removal is tied to how the work ends, by success, failure or cancel.
    QCoro::Task<void> work = stageAndApply(session, plan, sources, targets, std::move(into), std::move(folders));
    const std::function<QCoro::Task<void>()> cleanUp = temp_folders::removal(session->folder);
    co_await async::withCleanUp(std::move(work), cleanUp);
}

} // namespace

// Adds to the general path rule what matters for names this program writes: no backslash, no
// control characters such as a line break, and no part that is just ".". So "a/./b" is refused,
// while the dot in "a/b.txt" is no obstacle. Every name a change creates has to pass, including
// those found below an added folder.
bool editing::isSafeNewName(const QString &name)
{
    if (!risks::_safePath(name) || name.contains(QLatin1Char('\\')))
        return false;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    const QStringList parts = name.split(QLatin1Char('/'));
    return std::none_of(parts.cbegin(), parts.cend(), [](const QString &part) { return part == QLatin1String("."); });
}

// Judges by the file's name and the files beside it, without opening the archive. The reason is
// returned and not thrown, so a caller can ask in advance; prepare throws it.
std::optional<ArchiveFailure> editing::refusalFor(const QString &archive)
{
    const QFileInfo info(archive);
    const std::optional<Family> family = familyOf(info.fileName());
    if (!family)
        return ArchiveFailure(Kind::notEditable, QStringLiteral("Archives of this format cannot be changed."));
    if (*family == Family::zip && hasSplitParts(info))
        return ArchiveFailure(Kind::notEditable, QStringLiteral("An archive split into volumes cannot be changed."));
    return std::nullopt;
}

QCoro::Task<EditOutcome> editing::add(Runner &runner, EditTarget target, QStringList sources, QString into,
                                      ConflictPolicy policy)
{
    const Runner::OperationScope scope(runner);
    // "docs/" and "docs" mean the same folder, and an empty result means the archive's root.
    into = normalized(into);
    if (!into.isEmpty() && !isSafeNewName(into))
        failUnsafeName(into);
    if (sources.isEmpty())
        throw ArchiveFailure(Kind::absent, QStringLiteral("Nothing to add."));
    if (policy == ConflictPolicy::newer)
        throw ArchiveFailure(Kind::unsupported, QStringLiteral("Adding knows replace, skip and keepBoth."));
    Session session{.runner = runner, .target = std::move(target)};
    co_await prepare(&session);

    const std::vector<Source> walked = (co_await async::onPool(&walkSources, sources)).take();
    runner.throwIfCancelled();

    EditOutcome outcome;
    Plan plan;
    // Starts as everything the archive holds now; the loop takes out what is replaced and puts in
    // what is added.
    plan.expected = session.names;
    plan.replaceExisting = policy == ConflictPolicy::replace;
    std::vector<Source> kept;
    QStringList targets;
    // Grows with each accepted item, so that names chosen by keepBoth stay clear of the archive
    // and of this add's earlier items alike.
    QSet<QString> taken = session.names;
    bool needsStage = !into.isEmpty();
    qint64 addedBytes = 0;
    QSet<QString> topNames;
    for (const Source &source : walked) {
        QString name = joined(into, source.name);
        // Each path below a folder is checked as well as the folder's own name, for a file deep
        // inside could carry a name that is refused. One such name fails the whole add before
        // anything is written.
        for (const QString &below : source.below) {
            if (!isSafeNewName(joined(name, below)))
                failUnsafeName(joined(name, below));
        }
        if (!isSafeNewName(name))
            failUnsafeName(name);
        // Compares the names as first asked for, before keepBoth could change them: "/x/a.txt" and
        // "/y/a.txt" in one add fail under every policy, since a policy settles conflicts with the
        // archive, not among the sources.
        if (topNames.contains(name))
            throw ArchiveFailure(
                Kind::exists,
                QStringLiteral("Two items to add have the same name: %1").arg(withoutControlCharacters(name)));
        topNames.insert(name);
        if (taken.contains(name)) {
            if (policy == ConflictPolicy::skip) {
                outcome.skipped << name;
                continue;
            }
            if (policy == ConflictPolicy::keepBoth) {
                // The engine stores an item under its name on disk, so a new name needs a staged
                // copy that bears it.
                name = keptBothName(name, source.isFolder, taken);
                needsStage = true;
            } else {
                // A replaced folder is deleted as a whole and not merged. If the archive holds
                // "docs/old.txt" and the new "docs" holds "new.txt", the result is "docs/new.txt"
                // alone. The plan and the expected set have to change together, or verify would
                // miss "docs/old.txt".
                plan.deleted << name;
                outcome.removed << name;
                removeSubtree(plan.expected, name);
            }
        }
        // Staging is what leaves such files out. Read in place, the folder would reach the engine
        // with everything in it.
        if (!source.unusual.isEmpty() || (session.family == Family::zip && !source.links.isEmpty()))
            needsStage = true;
        // A ZIP keeps no links: they are left out (and said so), never followed.
        const bool dropsLinks = session.family == Family::zip;
        if (dropsLinks && source.links.contains(QString())) {
            outcome.skipped << name;
            continue;
        }
        QStringList leftOut = source.unusual;
        if (dropsLinks)
            leftOut += source.links;
        for (const QString &left : std::as_const(leftOut))
            outcome.skipped << joined(name, left);
        insertWithFolders(plan.expected, name);
        plan.newEntries.insert(name);
        for (const QString &below : source.below) {
            // Must leave out the same paths as stageTree does. A path counted here but not staged
            // would be reported as missing by verify, and the change would fail.
            const bool left = std::any_of(leftOut.cbegin(), leftOut.cend(),
                                          [&](const QString &out) { return isInside(below, out); });
            if (left)
                continue;
            insertWithFolders(plan.expected, joined(name, below));
            plan.newEntries.insert(joined(name, below));
        }
        taken.insert(name);
        outcome.added << name;
        addedBytes = totalWithSize(addedBytes, source.bytes);
        // Added in step with `targets`, because stageAndApply matches the two by index.
        kept.push_back(source);
        targets << name;
    }
    // Everything was skipped: the call returns before the hidden folder is made, and the archive
    // is not touched.
    if (kept.empty())
        co_return outcome;

    co_await checkFreeSpace(&session, addedBytes);
    // Items that keep their names and go to the root are read where they are; anything else
    // is gathered under its name in the archive first.
    QStringList stagedTargets;
    // One item that needs staging sends all of them through the stage, since the single "a" run
    // has one working folder and one list of items.
    if (needsStage) {
        stagedTargets = targets;
    } else {
        for (const Source &source : kept)
            plan.added << source.absolute;
    }
    const QStringList folders = into.isEmpty() ? QStringList() : QStringList{into};
    co_await runInFolder(&session, &plan, &kept, &stagedTargets, into, folders);
    outcome.changed = true;
    co_return outcome;
}

QCoro::Task<EditOutcome> editing::remove(Runner &runner, EditTarget target, QStringList entries)
{
    const Runner::OperationScope scope(runner);
    if (entries.isEmpty())
        throw ArchiveFailure(Kind::absent, QStringLiteral("Nothing to delete."));
    Session session{.runner = runner, .target = std::move(target)};
    co_await prepare(&session);
    Plan plan;
    plan.expected = session.names;
    EditOutcome outcome;
    for (const QString &entry : entries) {
        const QString name = normalized(entry);
        // Checked against the names from before the change and not against the shrinking expected
        // set, so asking for "docs" and "docs/a.txt" together is accepted in either order. Implied
        // folders are in this set too.
        if (!session.names.contains(name))
            throw ArchiveFailure(
                Kind::absent, QStringLiteral("No such entry in the archive: %1").arg(withoutControlCharacters(name)));
        removeSubtree(plan.expected, name);
        plan.deleted << name;
        outcome.removed << name;
    }
    // Nothing is added, but the changed copy still has to fit beside the original until it takes
    // its place.
    co_await checkFreeSpace(&session, 0);
    const std::vector<Source> none;
    const QStringList noTargets;
    co_await runInFolder(&session, &plan, &none, &noTargets, QString(), QStringList());
    outcome.changed = true;
    co_return outcome;
}

QCoro::Task<EditOutcome> editing::rename(Runner &runner, EditTarget target, QString from, QString to)
{
    const Runner::OperationScope scope(runner);
    from = normalized(from);
    to = normalized(to);
    if (!isSafeNewName(to))
        failUnsafeName(to);
    Session session{.runner = runner, .target = std::move(target)};
    co_await prepare(&session);
    if (!session.names.contains(from))
        throw ArchiveFailure(Kind::absent,
                             QStringLiteral("No such entry in the archive: %1").arg(withoutControlCharacters(from)));
    if (session.names.contains(to))
        throw ArchiveFailure(Kind::exists, QStringLiteral("An entry with the new name exists already."));
    // A folder cannot move into itself: "docs" to "docs/old" is refused, while "docs" to "docs2"
    // is allowed. An unchanged name has already failed above as existing.
    if (isInside(to, from))
        failUnsafeName(to);
    Plan plan;
    plan.expected = session.names;
    // The loop reads session.names and changes plan.expected, a separate set, so the iteration is
    // not disturbed. With "docs" renamed to "texts/old", "docs/a.txt" keeps its tail "/a.txt" and
    // becomes "texts/old/a.txt"; "docs" itself has an empty tail and becomes "texts/old". The new
    // parent "texts" is put in as well.
    for (const QString &name : session.names) {
        if (isInside(name, from)) {
            plan.expected.remove(name);
            insertWithFolders(plan.expected, to + name.mid(from.size()));
        }
    }
    // Folders only implied by their contents have no entry of their own: their contents are
    // renamed one by one.
    const bool listed = std::any_of(session.entries.cbegin(), session.entries.cend(),
                                    [&](const ArchiveEntry &entry) { return normalized(entry.path) == from; });
    // One pair is passed for an entry that is listed, even for a folder with contents. The
    // expected set holds the contents under their new names, so verify refuses the copy if they
    // did not move along.
    if (listed) {
        plan.renamed << from << to;
    } else {
        for (const ArchiveEntry &entry : session.entries) {
            const QString name = normalized(entry.path);
            if (isInside(name, from))
                plan.renamed << name << to + name.mid(from.size());
        }
    }
    co_await checkFreeSpace(&session, 0);
    const std::vector<Source> none;
    const QStringList noTargets;
    co_await runInFolder(&session, &plan, &none, &noTargets, QString(), QStringList());
    EditOutcome outcome;
    outcome.removed << from;
    outcome.added << to;
    outcome.changed = true;
    co_return outcome;
}

QCoro::Task<EditOutcome> editing::makeFolder(Runner &runner, EditTarget target, QString folder)
{
    const Runner::OperationScope scope(runner);
    folder = normalized(folder);
    if (!isSafeNewName(folder))
        failUnsafeName(folder);
    Session session{.runner = runner, .target = std::move(target)};
    co_await prepare(&session);
    if (session.names.contains(folder))
        throw ArchiveFailure(Kind::exists, QStringLiteral("An entry with that name exists already."));
    Plan plan;
    plan.expected = session.names;
    // Missing parents are expected too: making "a/b" in an empty place puts both "a" and "a/b"
    // into the set.
    insertWithFolders(plan.expected, folder);
    plan.newEntries.insert(folder);
    co_await checkFreeSpace(&session, 0);
    const std::vector<Source> none;
    const QStringList noTargets;
    // Named before the co_await (g++ 12, engine/support/async.h).
    const QStringList folders{folder};
    // There are no sources, so the folder list alone starts the staging: the empty folder is made
    // on disk under "stage" and added from there like any other item.
    co_await runInFolder(&session, &plan, &none, &noTargets, QString(), folders);
    EditOutcome outcome;
    outcome.added << folder;
    outcome.changed = true;
    co_return outcome;
}

} // namespace tessalune
