#!/usr/bin/env python3
"""Writes a test archive from a JSON description read on standard input.

The description (made by archive_builder.cpp):
  {"format": "zip" | "tar" | "cpio", "path": "...", "utf8": true | false,
   "members": [{"name": hex, "data": hex, "zeros": n, "kind": "file" | "folder" | "symlink" |
                "hardlink", "link": hex, "mtime": seconds, "mode": n}]}

Names, data and link targets travel as hex so that any bytes (hostile names, legacy code
pages) are written exactly. "zeros" appends that many zero bytes to a file's data, written in
pieces, for large archives. "mode" 0 means the default (0644 for files). For zip, "utf8"
false stores every name as raw bytes with the UTF-8 flag clear, the way legacy tools wrote
them.
"""

import io
import json
import sys
import tarfile
import time
import zipfile

DOS_EPOCH = 315532800  # 1980-01-01, the earliest time a ZIP can store
CHUNK = 1 << 20


def raw(text):
    return bytes.fromhex(text)


class RawInfo(zipfile.ZipInfo):
    # zipfile would store non-ASCII names as UTF-8 with the flag set; legacy tools did not.
    def _encodeFilenameFlags(self):
        return self.raw_name, self.flag_bits & ~0x800


def file_mode(member):
    return member.get('mode') or 0o644


def zip_archive(description):
    with zipfile.ZipFile(description['path'], 'w', zipfile.ZIP_DEFLATED) as archive:
        for member in description['members']:
            name = raw(member['name'])
            when = time.localtime(max(member['mtime'], DOS_EPOCH))[:6]
            if description['utf8']:
                info = zipfile.ZipInfo(name.decode('utf-8', 'surrogateescape'), when)
            else:
                info = RawInfo(name.decode('latin-1'), when)
                info.raw_name = name
            info.create_system = 3
            info.compress_type = zipfile.ZIP_DEFLATED
            data = raw(member['data'])
            if member['kind'] == 'folder':
                info.external_attr = (0o40755 << 16) | 0x10
            elif member['kind'] == 'symlink':
                info.external_attr = 0o120777 << 16
                data = raw(member['link'])
            else:
                info.external_attr = (0o100000 | file_mode(member)) << 16
            if member.get('zeros'):
                # Zeros pack well at any level; the fastest keeps a gigabyte quick to write.
                info._compresslevel = 1
                with archive.open(info, 'w', force_zip64=True) as out:
                    out.write(data)
                    left = member['zeros']
                    while left > 0:
                        out.write(bytes(min(left, CHUNK)))
                        left -= CHUNK
            else:
                archive.writestr(info, data)


def tar_archive(description):
    with tarfile.open(description['path'], 'w', format=tarfile.GNU_FORMAT, encoding='utf-8',
                      errors='surrogateescape') as archive:
        for member in description['members']:
            info = tarfile.TarInfo(raw(member['name']).decode('utf-8', 'surrogateescape'))
            info.mtime = member['mtime']
            data = raw(member['data']) + bytes(member.get('zeros', 0))
            if member['kind'] == 'folder':
                info.type = tarfile.DIRTYPE
                info.mode = 0o755
                data = b''
            elif member['kind'] in ('symlink', 'hardlink'):
                info.type = tarfile.SYMTYPE if member['kind'] == 'symlink' else tarfile.LNKTYPE
                info.linkname = raw(member['link']).decode('utf-8', 'surrogateescape')
                data = b''
            else:
                info.mode = file_mode(member)
            info.size = len(data)
            archive.addfile(info, io.BytesIO(data))


def cpio_archive(description):
    # The "newc" format, written by hand: Python has no module for it.
    out = bytearray()

    def entry(inode, name, mode, data, mtime):
        name = name + b'\0'
        fields = [inode, mode, 0, 0, 1, mtime, len(data), 0, 0, 0, 0, len(name), 0]
        head = b'070701' + b''.join(b'%08X' % field for field in fields)
        out.extend(head + name)
        out.extend(b'\0' * (-len(head + name) % 4))
        out.extend(data)
        out.extend(b'\0' * (-len(data) % 4))

    for index, member in enumerate(description['members']):
        kind = member['kind']
        if kind == 'folder':
            entry(index + 1, raw(member['name']), 0o40755, b'', member['mtime'])
        elif kind == 'symlink':
            entry(index + 1, raw(member['name']), 0o120777, raw(member['link']), member['mtime'])
        else:
            data = raw(member['data']) + bytes(member.get('zeros', 0))
            entry(index + 1, raw(member['name']), 0o100000 | file_mode(member), data, member['mtime'])
    entry(0, b'TRAILER!!!', 0, b'', 0)
    with open(description['path'], 'wb') as archive:
        archive.write(out)


def main():
    description = json.load(sys.stdin)
    writers = {'zip': zip_archive, 'tar': tar_archive, 'cpio': cpio_archive}
    writers[description['format']](description)


if __name__ == '__main__':
    main()
