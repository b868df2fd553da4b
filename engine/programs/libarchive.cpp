// libarchive's C library: listing, the integrity test and the unpacking into staging, and the
// first bytes of a compression stream. Blocking work, run on the thread pool by library_reader.cpp
// and routes.cpp.

#include "engine/programs/libarchive.h"

#include "engine/programs/libarchive_functions.h"

#include "engine/rules/risks.h"
#include "engine/support/logging.h"
#include "engine/placement/placement.h"
#include "engine/placement/proven_folders.h"
#include "engine/support/system_failures.h"

#include <QFile>
#include <QStringList>
#include <QScopeGuard>

#include <algorithm>
#include <clocale>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessalune::libarchive {

namespace {

using Kind = ArchiveFailure::Kind;
namespace fs = std::filesystem;

constexpr size_t kBlockSize = 64 * 1024;

const QString kUnreadable = QStringLiteral("The archive is empty or could not be listed.");
const QString kEncrypted = QStringLiteral("Encrypted RAR archives cannot be opened by this build.");
const QString kEncryptedEntries = QStringLiteral("Encrypted entries of this archive cannot be read by this build.");

// The library converts names to the character set of the calling thread's locale. Under
// C.UTF-8, for the length of one call and on this thread only, every name arrives as UTF-8
// whatever locale the application runs under (setlocale would change it for every thread).
class Utf8Names {
public:
    Utf8Names()
    {
#ifdef Q_OS_UNIX
        m_locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
        if (m_locale)
            m_previous = ::uselocale(m_locale);
#endif
    }
    ~Utf8Names()
    {
#ifdef Q_OS_UNIX
        if (m_locale) {
            ::uselocale(m_previous);
            ::freelocale(m_locale);
        }
#endif
    }
    Utf8Names(const Utf8Names &) = delete;
    Utf8Names &operator=(const Utf8Names &) = delete;

private:
#ifdef Q_OS_UNIX
    locale_t m_locale = locale_t(nullptr);
    locale_t m_previous = locale_t(nullptr);
#endif
};

void logLibrary(struct archive *reader, const char *what, const QString &entry = QString())
{
    const char *message = functions().archive_error_string(reader);
    qCDebug(engineLog).noquote() << "libarchive" << what
                                 << (entry.isEmpty() ? QString() : withoutControlCharacters(entry)) << "errno"
                                 << functions().archive_errno(reader) << ":"
                                 << (message ? withoutControlCharacters(QString::fromUtf8(message)) : QString());
}

// The library's refusal to decrypt, by its own words; never shown, only recognised.
bool speaksOfEncryption(struct archive *reader)
{
    const char *message = functions().archive_error_string(reader);
    return message && QByteArray(message).toLower().contains("encrypt");
}

[[noreturn]] void failEncrypted(Formats formats)
{
    if (formats == Formats::rar)
        throw ArchiveFailure(Kind::encryptedRar, kEncrypted);
    throw ArchiveFailure(Kind::unsupported, kEncryptedEntries);
}

[[noreturn]] void failUnreadable(struct archive *reader, Formats formats, const char *what)
{
    logLibrary(reader, what);
    if (speaksOfEncryption(reader))
        failEncrypted(formats);
    throw ArchiveFailure(Kind::damaged, kUnreadable);
}

[[noreturn]] void failEntry(struct archive *reader, Formats formats, const QString &name)
{
    logLibrary(reader, "data of", name);
    if (speaksOfEncryption(reader))
        failEncrypted(formats);
    throw ArchiveFailure(Kind::damaged, QStringLiteral("ERROR: Data Error : ") + withoutControlCharacters(name));
}

void throwIfCancelled(const Source &source)
{
    if (source.cancelled && source.cancelled->load(std::memory_order_relaxed))
        throw ArchiveFailure(Kind::cancelled, QStringLiteral("Archive operation cancelled."));
}

// One open reader over every volume of the set, freed on every way out.
class Reader {
public:
    explicit Reader(const Source &source)
        : m_owned(functions().archive_read_new(), functions().archive_read_free)
        , m_archive(m_owned.get())
        , m_formats(source.formats)
    {
        if (!m_archive)
            throw std::bad_alloc();
        if (source.formats == Formats::rar) {
            functions().archive_read_support_format_rar(m_archive);
            functions().archive_read_support_format_rar5(m_archive);
        } else {
            // The archive formats 7-Zip reads as well; not "all", whose text formats (mtree)
            // would take a plain text file for an archive.
            functions().archive_read_support_format_7zip(m_archive);
            functions().archive_read_support_format_ar(m_archive);
            functions().archive_read_support_format_cab(m_archive);
            functions().archive_read_support_format_cpio(m_archive);
            functions().archive_read_support_format_iso9660(m_archive);
            functions().archive_read_support_format_lha(m_archive);
            functions().archive_read_support_format_tar(m_archive);
            functions().archive_read_support_format_xar(m_archive);
            functions().archive_read_support_format_zip(m_archive);
        }
        if (!source.headerCharset.isEmpty()
            && functions().archive_read_set_format_option(m_archive, "rar", "hdrcharset",
                                                          source.headerCharset.constData())
                   != ARCHIVE_OK) {
            // A character set the system cannot convert from converts no name.
            logLibrary(m_archive, "hdrcharset");
            m_namesConverted = false;
        }
        for (const QString &volume : source.volumes)
            m_names.push_back(QFile::encodeName(volume));
        for (const QByteArray &name : m_names)
            m_pointers.push_back(name.constData());
        m_pointers.push_back(nullptr);
        if (functions().archive_read_open_filenames(m_archive, m_pointers.data(), kBlockSize) != ARCHIVE_OK) {
            // A file the system will not let us read is no damaged archive.
            const std::error_code code(functions().archive_errno(m_archive), std::generic_category());
            if (system_failures::kindOf(code, system_failures::Side::archive) == Kind::unreadable) {
                logLibrary(m_archive, "open");
                throw system_failures::failureOf(code, system_failures::Side::archive, u"Cannot open the archive");
            }
            failUnreadable(m_archive, m_formats, "open");
        }
    }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    struct archive *get() const { return m_archive; }
    Formats formats() const { return m_formats; }
    bool namesConverted() const { return m_namesConverted; }

    // The next entry, or null at the end. A warning while a header charset is in use is the
    // library saying that a name did not convert.
    struct archive_entry *next()
    {
        struct archive_entry *entry = nullptr;
        const int result = functions().archive_read_next_header(m_archive, &entry);
        if (result == ARCHIVE_EOF)
            return nullptr;
        if (result == ARCHIVE_WARN) {
            logLibrary(m_archive, "header warning");
            m_namesConverted = false;
            return entry;
        }
        if (result != ARCHIVE_OK)
            failUnreadable(m_archive, m_formats, "header");
        return entry;
    }

private:
    // Freed on every way out, also when the constructor throws.
    std::unique_ptr<struct archive, int (*)(struct archive *)> m_owned;
    struct archive *m_archive;
    Formats m_formats;
    std::vector<QByteArray> m_names;
    std::vector<const char *> m_pointers;
    bool m_namesConverted = true;
};

QByteArray rawName(struct archive_entry *entry)
{
    if (const char *name = functions().archive_entry_pathname(entry))
        return QByteArray(name);
    if (const char *name = functions().archive_entry_pathname_utf8(entry))
        return QByteArray(name);
    return QByteArray();
}

bool isLinkEntry(struct archive_entry *entry)
{
    return functions().archive_entry_filetype(entry) == AE_IFLNK
           || functions().archive_entry_hardlink(entry) != nullptr;
}

bool isEncrypted(struct archive_entry *entry)
{
    return functions().archive_entry_is_data_encrypted(entry) > 0
           || functions().archive_entry_is_metadata_encrypted(entry) > 0;
}

// The name as libarchive holds it, without a copy (valid until the next header).
QByteArrayView rawNameView(struct archive_entry *entry)
{
    if (const char *name = functions().archive_entry_pathname(entry))
        return QByteArrayView(name);
    if (const char *name = functions().archive_entry_pathname_utf8(entry))
        return QByteArrayView(name);
    return QByteArrayView();
}

// Entries mostly repeat a handful of modes: the last mode is kept with the number of its text,
// so repeats skip the lookup.
struct ModeTexts {
    QByteArray lastMode;
    bool lastLink = false;
    quint32 lastId = 0;
    bool any = false;

    // The number of the mode's text, " Link" added for a link.
    quint32 of(const char *mode, bool link)
    {
        const QByteArrayView bytes(mode ? mode : "");
        if (!any || link != lastLink || bytes != lastMode) {
            lastMode = bytes.toByteArray();
            QString text = QString::fromLatin1(bytes).trimmed();
            // The marker the risk scan reads for links of every kind, as for 7-Zip's listings.
            if (link)
                text += QStringLiteral(" Link");
            lastId = attribute_texts::idOf(text);
            lastLink = link;
            any = true;
        }
        return lastId;
    }
};

ArchiveEntry entryOf(struct archive_entry *entry, ModeTexts &modes)
{
    ArchiveEntry listed;
    QString name = nameFromBytes(rawNameView(entry));
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    listed.path = std::move(name);
    listed.isFolder = functions().archive_entry_filetype(entry) == AE_IFDIR;
    listed.size = functions().archive_entry_size_is_set(entry) && !listed.isFolder
                      ? std::max<qint64>(0, functions().archive_entry_size(entry))
                      : 0;
    listed.sizeKnown = listed.isFolder || functions().archive_entry_size_is_set(entry);
    listed.encrypted = isEncrypted(entry);
    if (functions().archive_entry_mtime_is_set(entry)) {
        const qint64 milliseconds = qint64(functions().archive_entry_mtime(entry)) * 1000
                                    + functions().archive_entry_mtime_nsec(entry) / 1000000;
        listed.modifiedTime = milliseconds;
    }
    listed.attributesId = modes.of(functions().archive_entry_strmode(entry), isLinkEntry(entry));
    return listed;
}

// Reads the current entry's data to its end, handing each block to `take`.
template<typename Take>
void readData(const Source &source, struct archive *reader, const QString &name, Take take)
{
    for (;;) {
        throwIfCancelled(source);
        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int result = functions().archive_read_data_block(reader, &block, &size, &offset);
        if (result == ARCHIVE_EOF)
            return;
        if (result != ARCHIVE_OK)
            failEntry(reader, source.formats, name);
        take(static_cast<const char *>(block), size, qint64(offset));
    }
}

#ifdef Q_OS_UNIX

using namespace placement;

// The entry's name as a path below the staging folder: its own bytes, "." parts left out.
fs::path relativePath(const QByteArray &raw)
{
    fs::path relative;
    for (const QByteArray &part : raw.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        relative /= fs::path(part.toStdString());
    }
    return relative;
}

// Writes the current entry's data into a new file `relative` below the held staging folder.
void writeFile(const Source &source, struct archive *reader, struct archive_entry *entry, int staging,
               const fs::path &relative, const fs::path &shown, const QString &name, const Progress &progress,
               qint64 &written)
{
    int parent = relative.has_parent_path() ? openOrMakeBelow(staging, relative.parent_path(), shown.parent_path())
                                            : ::fcntl(staging, F_DUPFD_CLOEXEC, 0);
    if (parent < 0)
        throwErrno("cannot open folder", shown.parent_path());
    const auto closeParent = qScopeGuard([parent] { ::close(parent); });
    mode_t mode = functions().archive_entry_perm(entry) & 0777;
    if (mode == 0)
        mode = 0644;
    // Never through a link: a name that is one now (it cannot be: links are never written
    // here) would make the open fail rather than lead elsewhere.
    const int fd = ::openat(parent, relative.filename().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                            mode | S_IRUSR | S_IWUSR);
    if (fd < 0)
        throwErrno("cannot create file", shown);
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    qint64 end = 0;
    readData(source, reader, name, [&](const char *block, size_t size, qint64 offset) {
        size_t done = 0;
        while (done < size) {
            const ssize_t count = ::pwrite(fd, block + done, size - done, off_t(offset + qint64(done)));
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                throwErrno("cannot write file", shown);
            }
            done += size_t(count);
        }
        end = std::max(end, offset + qint64(size));
        written += qint64(size);
        if (progress)
            progress(written);
    });
    // Sparse data ends in a hole the blocks never reach.
    const qint64 size = functions().archive_entry_size_is_set(entry) ? functions().archive_entry_size(entry) : end;
    if (size > end && ::ftruncate(fd, off_t(size)) != 0)
        throwErrno("cannot write file", shown);
    if (functions().archive_entry_mtime_is_set(entry)) {
        const struct timespec times[2] = {
            {0, UTIME_OMIT}, {functions().archive_entry_mtime(entry), functions().archive_entry_mtime_nsec(entry)}};
        ::futimens(fd, times);
    }
}

#endif

} // namespace

std::optional<QByteArray> streamHead(const QString &path, qsizetype length)
{
    const std::unique_ptr<struct archive, int (*)(struct archive *)> owned(functions().archive_read_new(),
                                                                           functions().archive_read_free);
    struct archive *reader = owned.get();
    if (!reader)
        throw std::bad_alloc();
    // The compressions the engines unpack, read here by the library itself: no program is
    // started for a look at a few hundred bytes.
    functions().archive_read_support_filter_gzip(reader);
    functions().archive_read_support_filter_bzip2(reader);
    functions().archive_read_support_filter_xz(reader);
    functions().archive_read_support_filter_lzma(reader);
    functions().archive_read_support_filter_zstd(reader);
    functions().archive_read_support_format_raw(reader);
    const QByteArray name = QFile::encodeName(path);
    struct archive_entry *entry = nullptr;
    if (functions().archive_read_open_filename(reader, name.constData(), kBlockSize) != ARCHIVE_OK
        || functions().archive_read_next_header(reader, &entry) != ARCHIVE_OK) {
        logLibrary(reader, "stream head");
        return std::nullopt;
    }
    // Without a filter of its own the library reads the file as it is: no stream it knows.
    if (functions().archive_filter_count(reader) < 2)
        return std::nullopt;
    QByteArray head(length, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < length) {
        const la_ssize_t count = functions().archive_read_data(reader, head.data() + filled, size_t(length - filled));
        if (count < 0) {
            logLibrary(reader, "stream head");
            return std::nullopt;
        }
        if (count == 0)
            break;
        filled += qsizetype(count);
    }
    head.truncate(filled);
    return head;
}

QString listedName(const QByteArray &raw)
{
    QString name = nameFromBytes(raw);
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    return name;
}

Listing list(const Source &source)
{
    const Utf8Names utf8;
    Reader reader(source);
    Listing listing;
    ModeTexts modes;
    while (struct archive_entry *entry = reader.next()) {
        throwIfCancelled(source);
        // The list grows by itself, moving its entries; reserve() would copy each of them.
        listing.entries.append(entryOf(entry, modes));
    }
    listing.namesConverted = reader.namesConverted();
    return listing;
}

void test(const Source &source)
{
    const Utf8Names utf8;
    Reader reader(source);
    while (struct archive_entry *entry = reader.next()) {
        throwIfCancelled(source);
        if (functions().archive_entry_filetype(entry) == AE_IFDIR || isLinkEntry(entry))
            continue;
        if (isEncrypted(entry))
            failEncrypted(source.formats);
        const QString name = listedName(rawName(entry));
        readData(source, reader.get(), name, [](const char *, size_t, qint64) {});
    }
}

void unpack(const Source &source, const fs::path &staging, const QStringList &selection, const Progress &progress)
{
#ifdef Q_OS_UNIX
    const Utf8Names utf8;
    ProvenFolder folder;
    folder.open(system_failures::translated(system_failures::Side::destination, u"Cannot open the staging folder",
                                            [&staging] { return fs::canonical(staging); }));
    Reader reader(source);
    qint64 written = 0;
    while (struct archive_entry *entry = reader.next()) {
        throwIfCancelled(source);
        const QByteArray raw = rawName(entry);
        const QString name = listedName(raw);
        const auto selects = [&name](const QString &chosen) {
            return name == chosen || (name.startsWith(chosen) && name.at(chosen.size()) == QLatin1Char('/'));
        };
        if (!selection.isEmpty() && std::none_of(selection.cbegin(), selection.cend(), selects))
            continue;
        if (isEncrypted(entry))
            failEncrypted(source.formats);
        // Links are never written: the staged tree must hold none, as for every other route.
        if (isLinkEntry(entry))
            fail(kLinkInStaging);
        // No library sanitises these names for us: "..", absolute and drive names stop here.
        if (!risks::_safePath(name))
            fail(kUnsafeFile);
        const fs::path relative = relativePath(raw);
        if (relative.empty())
            fail(kUnsafeFile);
        const fs::path shown = joinBelow(staging, relative);
        const mode_t type = functions().archive_entry_filetype(entry);
        if (type == AE_IFDIR)
            ::close(openOrMakeBelow(folder.fd(), relative, shown));
        else if (type == AE_IFREG)
            writeFile(source, reader.get(), entry, folder.fd(), relative, shown, name, progress, written);
        // Anything else (devices, fifos) is no file the user asked for and is not made.
    }
#else
    Q_UNUSED(source);
    Q_UNUSED(staging);
    Q_UNUSED(selection);
    Q_UNUSED(progress);
    throw ArchiveFailure(ArchiveFailure::Kind::unsupported,
                         QStringLiteral("RAR archives are read by 7-Zip on this system."));
#endif
}

} // namespace tessalune::libarchive
