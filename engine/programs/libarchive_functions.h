#pragma once
// libarchive's functions. Here they come from the library loaded at the first call of
// functions() rather than linked: the library and the eight compression and crypto libraries
// it links cost every run of every program a few milliseconds of loading, and most runs never
// read an archive through it. The Windows build links it, so that its packaging finds it.

#include <archive.h>
#include <archive_entry.h>

namespace tessalune::libarchive {

// The functions this engine calls, named once: X(name) for each.
// clang-format off
#define TESSALUNE_LIBARCHIVE_FUNCTIONS(X) \
    X(archive_read_new) \
    X(archive_read_free) \
    X(archive_read_support_format_rar) \
    X(archive_read_support_format_rar5) \
    X(archive_read_support_format_7zip) \
    X(archive_read_support_format_ar) \
    X(archive_read_support_format_cab) \
    X(archive_read_support_format_cpio) \
    X(archive_read_support_format_iso9660) \
    X(archive_read_support_format_lha) \
    X(archive_read_support_format_tar) \
    X(archive_read_support_format_xar) \
    X(archive_read_support_format_zip) \
    X(archive_read_support_format_raw) \
    X(archive_read_support_filter_gzip) \
    X(archive_read_support_filter_bzip2) \
    X(archive_read_support_filter_xz) \
    X(archive_read_support_filter_lzma) \
    X(archive_read_support_filter_zstd) \
    X(archive_read_set_format_option) \
    X(archive_read_open_filename) \
    X(archive_read_open_filenames) \
    X(archive_read_next_header) \
    X(archive_read_data) \
    X(archive_read_data_block) \
    X(archive_filter_count) \
    X(archive_error_string) \
    X(archive_errno) \
    X(archive_entry_pathname) \
    X(archive_entry_pathname_utf8) \
    X(archive_entry_filetype) \
    X(archive_entry_hardlink) \
    X(archive_entry_is_data_encrypted) \
    X(archive_entry_is_metadata_encrypted) \
    X(archive_entry_size) \
    X(archive_entry_size_is_set) \
    X(archive_entry_mtime) \
    X(archive_entry_mtime_nsec) \
    X(archive_entry_mtime_is_set) \
    X(archive_entry_strmode) \
    X(archive_entry_perm)
// clang-format on

// The functions this engine calls, under their own names.
struct Functions {
#define TESSALUNE_LIBARCHIVE_MEMBER(name) decltype(&::name) name = nullptr;
    TESSALUNE_LIBARCHIVE_FUNCTIONS(TESSALUNE_LIBARCHIVE_MEMBER)
#undef TESSALUNE_LIBARCHIVE_MEMBER
};

// The functions. Throws the engine failure ("A local archive component is missing.") when
// the library cannot be loaded or lacks one of them; tried again at the next call then.
const Functions &functions();

} // namespace tessalune::libarchive
