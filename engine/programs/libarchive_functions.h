#pragma once
// libarchive's functions, from the library loaded at the first call of libarchive() rather than
// linked: the library and the eight compression and crypto libraries it links cost every run of
// every program a few milliseconds of loading, and most runs never read an archive through it.

#include <archive.h>
#include <archive_entry.h>

namespace tessalune::libarchive {

// The functions this engine calls, under their own names.
struct Functions {
    decltype(&::archive_read_new) archive_read_new = nullptr;
    decltype(&::archive_read_free) archive_read_free = nullptr;
    decltype(&::archive_read_support_format_rar) archive_read_support_format_rar = nullptr;
    decltype(&::archive_read_support_format_rar5) archive_read_support_format_rar5 = nullptr;
    decltype(&::archive_read_support_format_7zip) archive_read_support_format_7zip = nullptr;
    decltype(&::archive_read_support_format_ar) archive_read_support_format_ar = nullptr;
    decltype(&::archive_read_support_format_cab) archive_read_support_format_cab = nullptr;
    decltype(&::archive_read_support_format_cpio) archive_read_support_format_cpio = nullptr;
    decltype(&::archive_read_support_format_iso9660) archive_read_support_format_iso9660 = nullptr;
    decltype(&::archive_read_support_format_lha) archive_read_support_format_lha = nullptr;
    decltype(&::archive_read_support_format_tar) archive_read_support_format_tar = nullptr;
    decltype(&::archive_read_support_format_xar) archive_read_support_format_xar = nullptr;
    decltype(&::archive_read_support_format_zip) archive_read_support_format_zip = nullptr;
    decltype(&::archive_read_support_format_raw) archive_read_support_format_raw = nullptr;
    decltype(&::archive_read_support_filter_gzip) archive_read_support_filter_gzip = nullptr;
    decltype(&::archive_read_support_filter_bzip2) archive_read_support_filter_bzip2 = nullptr;
    decltype(&::archive_read_support_filter_xz) archive_read_support_filter_xz = nullptr;
    decltype(&::archive_read_support_filter_lzma) archive_read_support_filter_lzma = nullptr;
    decltype(&::archive_read_support_filter_zstd) archive_read_support_filter_zstd = nullptr;
    decltype(&::archive_read_set_format_option) archive_read_set_format_option = nullptr;
    decltype(&::archive_read_open_filename) archive_read_open_filename = nullptr;
    decltype(&::archive_read_open_filenames) archive_read_open_filenames = nullptr;
    decltype(&::archive_read_next_header) archive_read_next_header = nullptr;
    decltype(&::archive_read_data) archive_read_data = nullptr;
    decltype(&::archive_read_data_block) archive_read_data_block = nullptr;
    decltype(&::archive_filter_count) archive_filter_count = nullptr;
    decltype(&::archive_error_string) archive_error_string = nullptr;
    decltype(&::archive_errno) archive_errno = nullptr;
    decltype(&::archive_entry_pathname) archive_entry_pathname = nullptr;
    decltype(&::archive_entry_pathname_utf8) archive_entry_pathname_utf8 = nullptr;
    decltype(&::archive_entry_filetype) archive_entry_filetype = nullptr;
    decltype(&::archive_entry_hardlink) archive_entry_hardlink = nullptr;
    decltype(&::archive_entry_is_data_encrypted) archive_entry_is_data_encrypted = nullptr;
    decltype(&::archive_entry_is_metadata_encrypted) archive_entry_is_metadata_encrypted = nullptr;
    decltype(&::archive_entry_size) archive_entry_size = nullptr;
    decltype(&::archive_entry_size_is_set) archive_entry_size_is_set = nullptr;
    decltype(&::archive_entry_mtime) archive_entry_mtime = nullptr;
    decltype(&::archive_entry_mtime_nsec) archive_entry_mtime_nsec = nullptr;
    decltype(&::archive_entry_mtime_is_set) archive_entry_mtime_is_set = nullptr;
    decltype(&::archive_entry_strmode) archive_entry_strmode = nullptr;
    decltype(&::archive_entry_perm) archive_entry_perm = nullptr;
};

// The loaded functions. Throws the engine failure ("A local archive component is missing.")
// when the library cannot be loaded or lacks one of them; asked again at the next call then.
const Functions &functions();

} // namespace tessalune::libarchive
