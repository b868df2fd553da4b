#include "engine/programs/libarchive_functions.h"

#include "engine/support/logging.h"
#include "failures/archive_failure.h"
#include "platform/loaded_library.h"

#include <atomic>
#include <mutex>

namespace tessalune::libarchive {

namespace {

// The library's file name as the system's loader finds it (the build names it from the
// library it found; its major version is part of the name).
QStringList libraryNames()
{
#ifdef Q_OS_WIN
    return {QStringLiteral("archive.dll")};
#else
    return {QStringLiteral(TESSALUNE_LIBARCHIVE_NAME), QStringLiteral("libarchive.so")};
#endif
}

template<typename Function>
bool resolve(const platform::LoadedLibrary &library, Function &function, const char *name)
{
    function = reinterpret_cast<Function>(library.symbol(name));
    return function != nullptr;
}

// Every function found, or none: nothing is called from a library that lacks one of them.
bool resolveAll(const platform::LoadedLibrary &library, Functions &f)
{
    // clang-format off
    return resolve(library, f.archive_read_new, "archive_read_new")
        && resolve(library, f.archive_read_free, "archive_read_free")
        && resolve(library, f.archive_read_support_format_rar, "archive_read_support_format_rar")
        && resolve(library, f.archive_read_support_format_rar5, "archive_read_support_format_rar5")
        && resolve(library, f.archive_read_support_format_7zip, "archive_read_support_format_7zip")
        && resolve(library, f.archive_read_support_format_ar, "archive_read_support_format_ar")
        && resolve(library, f.archive_read_support_format_cab, "archive_read_support_format_cab")
        && resolve(library, f.archive_read_support_format_cpio, "archive_read_support_format_cpio")
        && resolve(library, f.archive_read_support_format_iso9660, "archive_read_support_format_iso9660")
        && resolve(library, f.archive_read_support_format_lha, "archive_read_support_format_lha")
        && resolve(library, f.archive_read_support_format_tar, "archive_read_support_format_tar")
        && resolve(library, f.archive_read_support_format_xar, "archive_read_support_format_xar")
        && resolve(library, f.archive_read_support_format_zip, "archive_read_support_format_zip")
        && resolve(library, f.archive_read_support_format_raw, "archive_read_support_format_raw")
        && resolve(library, f.archive_read_support_filter_gzip, "archive_read_support_filter_gzip")
        && resolve(library, f.archive_read_support_filter_bzip2, "archive_read_support_filter_bzip2")
        && resolve(library, f.archive_read_support_filter_xz, "archive_read_support_filter_xz")
        && resolve(library, f.archive_read_support_filter_lzma, "archive_read_support_filter_lzma")
        && resolve(library, f.archive_read_support_filter_zstd, "archive_read_support_filter_zstd")
        && resolve(library, f.archive_read_set_format_option, "archive_read_set_format_option")
        && resolve(library, f.archive_read_open_filename, "archive_read_open_filename")
        && resolve(library, f.archive_read_open_filenames, "archive_read_open_filenames")
        && resolve(library, f.archive_read_next_header, "archive_read_next_header")
        && resolve(library, f.archive_read_data, "archive_read_data")
        && resolve(library, f.archive_read_data_block, "archive_read_data_block")
        && resolve(library, f.archive_filter_count, "archive_filter_count")
        && resolve(library, f.archive_error_string, "archive_error_string")
        && resolve(library, f.archive_errno, "archive_errno")
        && resolve(library, f.archive_entry_pathname, "archive_entry_pathname")
        && resolve(library, f.archive_entry_pathname_utf8, "archive_entry_pathname_utf8")
        && resolve(library, f.archive_entry_filetype, "archive_entry_filetype")
        && resolve(library, f.archive_entry_hardlink, "archive_entry_hardlink")
        && resolve(library, f.archive_entry_is_data_encrypted, "archive_entry_is_data_encrypted")
        && resolve(library, f.archive_entry_is_metadata_encrypted, "archive_entry_is_metadata_encrypted")
        && resolve(library, f.archive_entry_size, "archive_entry_size")
        && resolve(library, f.archive_entry_size_is_set, "archive_entry_size_is_set")
        && resolve(library, f.archive_entry_mtime, "archive_entry_mtime")
        && resolve(library, f.archive_entry_mtime_nsec, "archive_entry_mtime_nsec")
        && resolve(library, f.archive_entry_mtime_is_set, "archive_entry_mtime_is_set")
        && resolve(library, f.archive_entry_strmode, "archive_entry_strmode")
        && resolve(library, f.archive_entry_perm, "archive_entry_perm");
    // clang-format on
}

} // namespace

const Functions &functions()
{
    // Loaded from the event loop or the thread pool, whichever reads first; after that, one
    // flag to look at per call.
    static std::atomic<bool> complete{false};
    static Functions loaded;
    if (complete.load(std::memory_order_acquire))
        return loaded;
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    if (!complete.load(std::memory_order_relaxed)) {
        const platform::LoadedLibrary library = platform::LoadedLibrary::open(libraryNames());
        Functions found;
        if (!library.isLoaded() || !resolveAll(library, found)) {
            qCWarning(engineLog).noquote()
                << "libarchive cannot be loaded:"
                << (library.isLoaded() ? QStringLiteral("a function is missing") : library.problem());
            throw ArchiveFailure(ArchiveFailure::Kind::engine, QStringLiteral("The archive library cannot be loaded."));
        }
        loaded = found;
        complete.store(true, std::memory_order_release);
    }
    return loaded;
}

} // namespace tessalune::libarchive
