#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into OUTPUT/<target>/, one small file a seed.

Seeds come from the test suite's own recorded engine output (tests/data/engine-output/) and
from small cases written here the way the tests build them: ar archives in both long-name
styles, multi-volume names of every scheme, preferences files and account answers.

Usage: fuzz/make_corpus.py OUTPUT
"""

import hashlib
import json
import pathlib
import struct
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
ENGINE_OUTPUT = ROOT / 'tests' / 'data' / 'engine-output'


def engine_output(name):
    return (ENGINE_OUTPUT / name).read_bytes()


# --- the technical listing ------------------------------------------------------------------
# First byte: piece size (low bits) and, with 0x80, a single compressed stream's file name.

def listing_seeds():
    seeds = []
    for path in sorted(ENGINE_OUTPUT.glob('7zz-*.slt.txt')):
        stream = 'stream' in path.name
        seeds.append(bytes([0x87 if stream else 0x07]) + path.read_bytes())
    for path in sorted(ENGINE_OUTPUT.glob('7zz-*.std*.txt')):
        seeds.append(b'\x05' + path.read_bytes())
    seeds.append(b'\x01Path = ../evil\r\nSize = 9223372036854775807\r\nAttributes = A lrwxrwxrwx\r\n'
                 b'Symbolic Link = /etc\r\n\r\nPath = b\r\nSize = 9223372036854775807\r\n')
    seeds.append(b'\x03Path = dir\nFolder = +\nModified = 2024-02-29 23:59:59.1234567\n\n'
                 b'Path = setup.pdf.exe\nSize = 10\nPacked Size = 3\nEncrypted = +\nMode = -rwxr-xr-x\n')
    return seeds


# --- ar --------------------------------------------------------------------------------------

def ar_header(name, size, terminator=b'`\n'):
    return (name.ljust(16, b' ')[:16] + b'0'.ljust(12) + b'0'.ljust(6) + b'0'.ljust(6)
            + b'100644'.ljust(8) + str(size).encode().ljust(10)[:10] + terminator)


def ar_member(name, data):
    return ar_header(name, len(data)) + data + (b'\n' if len(data) % 2 else b'')


def ar_seeds():
    sig = b'!<arch>\n'
    table = b'a-rather-long-member-name.o/\nsecond-long-name.o/\n'
    gnu = (sig + ar_member(b'/', b'\x00\x00\x00\x01\x00\x00\x00\x08sym\x00')
           + ar_member(b'//', table) + ar_member(b'/0', b'hello') + ar_member(b'/29', b'world!')
           + ar_member(b'short.o/', b'x'))
    bsd_name = b'a-bsd-long-name.txt\x00'
    bsd = (sig + ar_member(b'__.SYMDEF SORTED', b'\x00' * 8)
           + ar_member(b'#1/' + str(len(bsd_name)).encode(), bsd_name + b'content'))
    sym64 = sig + ar_member(b'/SYM64/', b'\x00' * 16) + ar_member(b'plain.txt', b'')
    traversal = sig + ar_member(b'//', b'../../etc/passwd/\n') + ar_member(b'/0', b'owned')
    utf8 = sig + ar_member(b'//', 'número.txt/\n'.encode()) + ar_member(b'/0', b'1')
    damaged = sig + ar_header(b'broken', 999) + b'short'
    return [gnu, bsd, sym64, traversal, utf8, damaged, sig, b'!<arch>\n' + ar_header(b'x', 0, b'!!')]


# --- volumes ---------------------------------------------------------------------------------
# Lines: the chosen name, then the other files of its folder.

def volume_seeds():
    sets = [
        ['set.7z.002', 'set.7z.001', 'set.7z.003', 'other.txt'],
        ['set.zip.001', 'set.zip.002'],
        ['Data.part2.rar', 'data.part1.rar', 'Data.Part3.RAR'],
        ['old.r00', 'old.rar', 'old.r01', 'old.s00'],
        ['old.rar', 'old.r00', 'old.r02'],
        ['split.z01', 'split.zip', 'split.z02'],
        ['split.zip', 'split.z01', 'split.z03'],
        ['plain.zip'],
        ['single.rar'],
        ['gap.7z.003', 'gap.7z.001'],
        ['huge.7z.99999999999999999999', 'huge.7z.001'],
        ['data.tar.gz'],
    ]
    return ['\n'.join(names).encode() for names in sets]


# --- tar streams ------------------------------------------------------------------------------
# First byte: length of the file name; then the name, then the head of the file or the engine's
# output about it.

def tar_stream_seeds():
    cases = [
        ('backup.tar.gz', engine_output('7zz-26.02-gzip-stream.slt.txt')),
        ('backup.tgz', b'\x1f\x8b\x08\x00'),
        ('backup.tar.xz', engine_output('7zz-26.02-xz-stream.slt.txt')),
        ('notes.txt.zst', engine_output('zstd-1.5.4-frames.txt')),
        ('backup.tar.zst', b'Decompressed Size: 99.00 GiB (106300440576 B)\n'),
        ('old.rar', b'Rar!\x1a\x07\x00'),
        ('new.rar', b'Rar!\x1a\x07\x01\x00'),
        ('set.7z.001', b"7z\xbc\xaf'\x1c"),
        ('Archive.TAR.BZ2', b'BZh9'),
        ('/some/dir.zst/.tar.gz', b'Size = 1\nSize = 9223372036854775807\nSize = 2\n'),
    ]
    return [bytes([len(name.encode())]) + name.encode() + head for name, head in cases]


# --- name repair -------------------------------------------------------------------------------
# Listings separated by NUL bytes, one per candidate code page.

def name_repair_seeds():
    gb = engine_output('bsdtar-3.6.2-gb18030.names.txt')
    return [
        gb,
        b'\xef\xbf\xbd\xef\xbf\xbd.txt\nfolder/\n' + b'\x00' + gb,
        'テスト/\r\n資料.txt\r\n'.encode() + b'\x00' + '测试\r压缩文件'.encode(),
        b'\x00\x00',
        '\ue000\uf8ff\ufffd'.encode(),
    ]


# --- preferences -------------------------------------------------------------------------------

def preference_seeds():
    documents = [
        {'preferences': {'language': 'fr', 'format': '7z', 'preset': 'balanced'}, 'syncEnabled': False},
        {'preferences': {'preset': 'longterm', 'format': 'tar.zst'}, 'syncEnabled': True},
        {'preferences': {'language': 'zh_Hant'}},
        {'preferences': {'language': 'xx'}},
        {'preferences': {'theme': 'dark'}},
        {'preferences': ['zip'], 'syncEnabled': 1},
        {'preferences': {'format': 'ZIP'}},
        {'preferences': {}},
    ]
    seeds = [json.dumps(d, separators=(',', ':')).encode() for d in documents]
    seeds += [b'{"preferences":{"language":"ja","language":"en"}}', b'{"preferences":{"format":"7z\\u0000"}}',
              b'\xff{"preferences":{}}', b'[[[[[[[[[[]]]]]]]]]]', b'{"preferences":{"format":"tar.gz"}',
              b'{"preferences":{"preset":"fastest"},"syncEnabled":true,"extra":null}']
    return seeds


# --- account answers --------------------------------------------------------------------------
# Two bytes of status, one byte choosing the request path and piece size, then the body.

def account_seeds():
    token = 'A' * 24 + '_-' + 'z9' * 12
    answers = [
        (200, 0, {'ok': True, 'session_token': token}),
        (200, 0, {'ok': True, 'status': 'mfa_required', 'challenge_id': 'c' * 32}),
        (200, 0, {'status': 'mfa_required', 'challenge_id': 'short'}),
        (200, 2, {'username': 'alice', 'email': 'alice@example.com'}),
        (200, 2, {'username': '\U0001F600' * 80, 'email': '\U0001F600@x'}),
        (200, 5, {'exchange_url': 'https://account.example/api/account/web-sso/exchange?ticket=abc'}),
        (200, 5, {'exchange_url': 'https://evil.example/api/account/web-sso/exchange'}),
        (200, 5, {'exchange_url': 'https://account.example@evil.example/api/account/web-sso/exchange'}),
        (200, 4, {'preferences': {'language': 'en', 'format': 'zip', 'preset': 'balanced'}}),
        (401, 2, {'ok': False, 'error': 'authentication_required'}),
        (400, 1, {'ok': False, 'error': 'otp_invalid'}),
        (429, 0, {'ok': False, 'error': 'rate_limited'}),
        (200, 0, {'ok': False, 'error': 'invalid_credentials'}),
        (503, 4, {'error': 'maintenance'}),
    ]
    seeds = [struct.pack('>H', status) + bytes([path]) + json.dumps(body).encode() for status, path, body in answers]
    seeds.append(struct.pack('>H', 200) + b'\x00' + b'{"session_token":"' + token.encode() + b'\\n"}')
    seeds.append(struct.pack('>H', 200) + b'\x02' + b'\xc3\x28 not utf-8')
    seeds.append(struct.pack('>H', 302) + b'\x05' + b'<html>moved</html>')
    return seeds


TARGETS = {
    'fuzz_listing': listing_seeds,
    'fuzz_ar': ar_seeds,
    'fuzz_volumes': volume_seeds,
    'fuzz_tar_streams': tar_stream_seeds,
    'fuzz_name_repair': name_repair_seeds,
    'fuzz_preferences': preference_seeds,
    'fuzz_account': account_seeds,
}


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: make_corpus.py OUTPUT')
    output = pathlib.Path(sys.argv[1])
    for target, seeds in TARGETS.items():
        folder = output / target
        folder.mkdir(parents=True, exist_ok=True)
        for seed in seeds():
            # Named by content, as libFuzzer names what it adds.
            (folder / hashlib.sha1(seed).hexdigest()).write_bytes(seed)


if __name__ == '__main__':
    main()
