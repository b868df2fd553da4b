#!/usr/bin/env python3
"""Writes a small RAR archive (RAR 5, or RAR 4 for "format": "rar4") from the JSON
description archive_builder.py reads.

No free tool writes RAR, so test archives are put together here by hand, following the
published RAR 5 layout:

  signature      52 61 72 21 1A 07 01 00
  main header    type 1
  file headers   type 2, data stored (method 0), each followed by its data
  end header     type 5

Every header is: CRC32 (4 bytes, little endian) of what follows it, the header size (vint,
counted from the type on), the type, the header flags, then the optional extra area size and
data size, the type's own fields and the extra area. Numbers are "vint": 7 bits a byte, low
bits first, the top bit set on every byte but the last.

Links use the file-system redirection extra record (type 5): redirection 1 is a Unix symbolic
link, 4 a hard link. Names are UTF-8 (here: the member's raw bytes), host system Unix, so the
attributes are the Unix mode with its type bits.

The old format (RAR 4, "rar4") has fixed-size little-endian fields instead: the marker
52 61 72 21 1A 07 00, the main header (type 0x73), a file header (type 0x74) per member
with packed and unpacked size, host system, CRC32 of the data, DOS time, version, method
0x30 (stored), name size and attributes, then the name and the data, and the end header
(type 0x7B). Each header starts with the low 16 bits of the CRC32 of the header from its type
on. Names are stored as their bytes without the Unicode flag, the way legacy tools wrote
names in a code page; folders carry the "directory" window size bits. Links are not written.

Usage: the description on standard input, as archive_builder.py takes it ("format" "rar",
"utf8" ignored). A member with "zeros" gets that many zero bytes after its data. Sets of
volumes are not written.
"""

import json
import struct
import sys
import time
import zlib

SIGNATURE = b'Rar!\x1a\x07\x01\x00'

HEAD_MAIN = 1
HEAD_FILE = 2
HEAD_END = 5

HFL_EXTRA = 0x0001
HFL_DATA = 0x0002

FHFL_DIRECTORY = 0x0001
FHFL_UTIME = 0x0002
FHFL_CRC32 = 0x0004

HOST_UNIX = 1

EXTRA_REDIRECTION = 5
REDIR_UNIX_SYMLINK = 1
REDIR_HARD_LINK = 4


def vint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def header(kind, flags, body, extra=b'', data_size=None):
    """One block header: CRC32, size, type, flags, optional sizes, body, extra area."""
    fields = vint(kind)
    if extra:
        flags |= HFL_EXTRA
    if data_size is not None:
        flags |= HFL_DATA
    fields += vint(flags)
    if extra:
        fields += vint(len(extra))
    if data_size is not None:
        fields += vint(data_size)
    fields += body + extra
    sized = vint(len(fields)) + fields
    return struct.pack('<I', zlib.crc32(sized) & 0xFFFFFFFF) + sized


def extra_record(kind, data):
    payload = vint(kind) + data
    return vint(len(payload)) + payload


def file_block(member):
    name = bytes.fromhex(member['name'])
    kind = member['kind']
    data = bytes.fromhex(member['data']) + bytes(member.get('zeros', 0))
    mode = member.get('mode') or 0o644
    file_flags = FHFL_UTIME
    extra = b''
    if kind == 'folder':
        file_flags |= FHFL_DIRECTORY
        attributes = 0o040755
        data = b''
    elif kind in ('symlink', 'hardlink'):
        target = bytes.fromhex(member['link'])
        redirection = REDIR_UNIX_SYMLINK if kind == 'symlink' else REDIR_HARD_LINK
        record = vint(redirection) + vint(0) + vint(len(target)) + target
        extra = extra_record(EXTRA_REDIRECTION, record)
        attributes = 0o120777 if kind == 'symlink' else (0o100000 | mode)
        data = b''
    else:
        attributes = 0o100000 | mode
    if kind != 'folder':
        file_flags |= FHFL_CRC32
    body = vint(file_flags) + vint(len(data)) + vint(attributes)
    body += struct.pack('<I', int(member['mtime']) & 0xFFFFFFFF)
    if file_flags & FHFL_CRC32:
        body += struct.pack('<I', zlib.crc32(data) & 0xFFFFFFFF)
    compression = 0  # version 0, not solid, method 0 (stored), smallest dictionary
    body += vint(compression) + vint(HOST_UNIX) + vint(len(name)) + name
    return header(HEAD_FILE, 0, body, extra, len(data)) + data


def rar5_archive(description):
    out = bytearray(SIGNATURE)
    out += header(HEAD_MAIN, 0, vint(0))
    for member in description['members']:
        out += file_block(member)
    out += header(HEAD_END, 0, vint(0))
    with open(description['path'], 'wb') as archive:
        archive.write(out)


RAR4_MARKER = b'Rar!\x1a\x07\x00'
RAR4_MAIN = 0x73
RAR4_FILE = 0x74
RAR4_END = 0x7B
RAR4_LONG_BLOCK = 0x8000
RAR4_DIRECTORY = 0x00E0
RAR4_HOST_UNIX = 3
RAR4_STORED = 0x30


def rar4_header(kind, flags, fields):
    size = 2 + 1 + 2 + 2 + len(fields)
    body = struct.pack('<BHH', kind, flags, size) + fields
    return struct.pack('<H', zlib.crc32(body) & 0xFFFF) + body


def dos_time(seconds):
    when = time.localtime(max(seconds, 315532800))
    date = ((when.tm_year - 1980) << 9) | (when.tm_mon << 5) | when.tm_mday
    clock = (when.tm_hour << 11) | (when.tm_min << 5) | (when.tm_sec // 2)
    return (date << 16) | clock


def rar4_archive(description):
    out = bytearray(RAR4_MARKER)
    out += rar4_header(RAR4_MAIN, 0, bytes(6))
    for member in description['members']:
        name = bytes.fromhex(member['name'])
        flags = RAR4_LONG_BLOCK
        if member['kind'] == 'folder':
            flags |= RAR4_DIRECTORY
            data = b''
            attributes = 0o040755
        elif member['kind'] == 'file':
            data = bytes.fromhex(member['data']) + bytes(member.get('zeros', 0))
            attributes = 0o100000 | (member.get('mode') or 0o644)
        else:
            raise ValueError('links are not written in the old format')
        fields = struct.pack('<IIBIIBBHI', len(data), len(data), RAR4_HOST_UNIX, zlib.crc32(data) & 0xFFFFFFFF,
                             dos_time(int(member['mtime'])), 20, RAR4_STORED, len(name), attributes) + name
        out += rar4_header(RAR4_FILE, flags, fields) + data
    out += rar4_header(RAR4_END, 0x4000, b'')
    with open(description['path'], 'wb') as archive:
        archive.write(out)


def main():
    description = json.load(sys.stdin)
    writers = {'rar': rar5_archive, 'rar4': rar4_archive}
    writers[description['format']](description)


if __name__ == '__main__':
    main()
