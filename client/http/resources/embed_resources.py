#!/usr/bin/env python3
"""Builds the embedded files of the HTTP server at build time.

Reads members.txt (see its head), writes each member's bytes to OUTDIR/files/
and writes OUTDIR/StaticDataTable.cpp, which includes those files with the
assembler's .incbin and lists them in table order. Every member is followed by
one zero byte that its length does not count.
"""
import gzip
import os
import struct
import sys
import zlib

MIME = [
    ('.svg.gz', 'image/svg+xml'), ('.ttf.gz', 'application/x-font-ttf'), ('.woff2.gz', 'font/font-woff'),
    ('.woff.gz', 'application/font-woff'), ('.eot.gz', 'application/vnd.ms-fontobject'),
    ('.js', 'application/javascript'), ('.css', 'text/css'), ('.xslt', 'application/xslt+xml'),
    ('.json', 'application/json'), ('.gif', 'image/gif'), ('.png', 'image/png'), ('.jpg', 'image/jpg'),
]


def mime(name):
    if name == 'edit_area_full.gz':
        return 'application/javascript'
    for ending, kind in MIME:
        if name.endswith(ending):
            return kind
    sys.exit('no MIME type for ' + name)


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def png(rgb):
    """An 8x8 image of one colour."""
    r, g, b = bytes.fromhex(rgb)
    rows = b''.join(b'\0' + bytes([r, g, b]) * 8 for _ in range(8))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 8, 8, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))


def jpeg():
    """An 8x8 mid-grey baseline JPEG: one block whose only coefficient is a
    zero DC difference, coded with one-symbol Huffman tables."""
    def segment(marker, data):
        return b'\xff' + bytes([marker]) + struct.pack('>H', len(data) + 2) + data

    return (b'\xff\xd8' + segment(0xDB, b'\x00' + b'\x01' * 64) +
            segment(0xC0, b'\x08\x00\x08\x00\x08\x01\x01\x11\x00') +
            segment(0xC4, b'\x00' + b'\x01' + b'\x00' * 15 + b'\x00') +
            segment(0xC4, b'\x10' + b'\x01' + b'\x00' * 15 + b'\x00') +
            segment(0xDA, b'\x01\x01\x00\x00\x3f\x00') + b'\x3f' + b'\xff\xd9')


def woff(ttf):
    """The TrueType font in the WOFF 1.0 wrapper, each table compressed."""
    flavor, count = struct.unpack('>IH', ttf[:6])
    tables = []
    for i in range(count):
        tag, checksum, offset, length = struct.unpack('>4sIII', ttf[12 + 16 * i:28 + 16 * i])
        data = ttf[offset:offset + length]
        packed = zlib.compress(data, 9)
        tables.append((tag, checksum, data if len(packed) >= len(data) else packed, length))
    offset = 44 + 20 * count
    directory = b''
    body = b''
    for tag, checksum, data, length in tables:
        directory += struct.pack('>4sIIII', tag, offset + len(body), len(data), length, checksum)
        body += data + b'\0' * (-len(data) % 4)
    sfnt_size = 12 + 16 * count + sum((length + 3) & ~3 for _, _, _, length in tables)
    total = offset + len(body)
    header = struct.pack('>4sIIHHIHHIIIII', b'wOFF', flavor, total, count, 0, sfnt_size, 1, 0, 0, 0, 0, 0, 0)
    return header + directory + body


def eot(ttf):
    """The TrueType font behind an uncompressed embedded-OpenType header."""
    def names(text):
        encoded = text.encode('utf-16-le')
        return struct.pack('<HH', 0, len(encoded)) + encoded

    family = names('Font')
    rest = (family + names('Regular') + names('1.0') + names('Font') + struct.pack('<H', 0) +
            struct.pack('<H', 0))
    fixed = struct.pack('<IIII', 0, len(ttf), 0x00020001, 0) + b'\0' * 10 + struct.pack('<BBIH', 1, 0, 400, 0)
    fixed += struct.pack('<H', 0x504C) + b'\0' * 16 + b'\0' * 8 + struct.pack('<I', 0) + b'\0' * 16
    size = 4 + len(fixed) + len(rest) + len(ttf)
    return struct.pack('<I', size) + fixed + rest + ttf


def svgfont(family):
    return ('<?xml version="1.0" standalone="no"?>\n<svg xmlns="http://www.w3.org/2000/svg"><defs>'
            '<font id="%s" horiz-adv-x="512"><font-face font-family="%s" units-per-em="512"/>'
            '<missing-glyph horiz-adv-x="512"/></font></defs></svg>\n' % (family, family)).encode()


def produce(words, here):
    kind, args = words[0], words[1:]
    if kind == 'own':
        return read(os.path.join(here, args[0]))
    if kind == 'pkg':
        return read(args[0])
    if kind == 'gzip':
        return gzip.compress(produce(args, here), 9, mtime=0)
    if kind == 'woff':
        return woff(read(args[0]))
    if kind == 'eot':
        return eot(read(args[0]))
    if kind == 'svgfont':
        return svgfont(args[0])
    if kind == 'png':
        return png(args[0])
    if kind == 'jpeg':
        return jpeg()
    sys.exit('unknown source kind ' + kind)


def c_text(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def main():
    manifest, outdir = sys.argv[1], sys.argv[2]
    here = os.path.dirname(os.path.abspath(manifest))
    files = os.path.join(outdir, 'files')
    os.makedirs(files, exist_ok=True)
    members = []
    for line in open(manifest):
        line = line.strip()
        if not line or line.startswith('#'):
            continue
        words = line.split()
        name, data = words[0], produce(words[1:], here)
        path = os.path.join(files, 'member%03d' % len(members))
        if not os.path.exists(path) or read(path) != data:
            with open(path, 'wb') as f:
                f.write(data)
        members.append((name, path, len(data)))
    names = [m[0] for m in members]
    if len(set(names)) != len(names):
        sys.exit('a member name occurs twice')
    out = ['// Generated by embed_resources.py from members.txt: do not edit.',
           '#include "http/StaticData.h"', '', 'asm(".section .rodata\\n"']
    for i, (_, path, _) in enumerate(members):
        out.append('    ".globl vq_static_member%d\\n.hidden vq_static_member%d\\n.balign 8\\n"' % (i, i))
        out.append('    "vq_static_member%d:\\n.incbin %s\\n.byte 0\\n"' % (i, c_text(c_text(path))[1:-1]))
    out.append('    ".previous\\n");')
    out.append('')
    for i in range(len(members)):
        out.append('extern "C" const unsigned char vq_static_member%d[];' % i)
    out.append('')
    out.append('const com::veloq::HTTPFileObject staticData[%d] = {' % len(members))
    for i, (name, _, length) in enumerate(members):
        out.append('    {vq_static_member%d, %du, %s, %s},' % (i, length, c_text(name), c_text(mime(name))))
    out.append('};')
    out.append('const int staticDataSize = %d;' % len(members))
    text = '\n'.join(out) + '\n'
    target = os.path.join(outdir, 'StaticDataTable.cpp')
    if not os.path.exists(target) or open(target).read() != text:
        with open(target, 'w') as f:
            f.write(text)


main()
