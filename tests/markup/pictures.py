#!/usr/bin/env python3
"""Checks the pictures of pages against a decoding of their own.

For each help file, every picture escape found in its bytes (FF 07 0E, and
FF 08 0F 00 for a picture whose areas link) is decoded here, from the
picture's bytes, by this script's own reader of the format; the page that
ipftext writes (--format html, pictures inline) must hold, as PNG, exactly
these pictures: every PNG of the page inflated (Python's zlib), its filters
undone, equal in size, palette and pixels to one of them, and every picture
that decodes here shown on the page. Two-colour pictures must be white and
black whatever their palette.

usage: pictures.py IPFTEXT [--every N] FILE|FOLDER...
(exit status 1 on any difference; 77, a skipped test, for a folder that
is not there, unless CI is set). --every N takes every Nth file of a
folder, and the files that hold the most pictures.
"""
import base64
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib


def decode_rle(block):
    out = bytearray()
    i = 0
    while i < len(block):
        c = block[i]
        i += 1
        if c < 0x80:
            if i + 1 > len(block):
                return None
            out += bytes([block[i]]) * (c + 1)
            i += 1
        elif c == 0x80:
            if i + 3 > len(block):
                return None
            v, k = block[i], struct.unpack_from("<H", block, i + 1)[0]
            out += bytes([v]) * (k + 1)
            i += 3
        else:
            n = c - 0x7F
            if i + n > len(block):
                return None
            out += block[i:i + n]
            i += n
    return bytes(out)


def decode_lzw(block):
    out = bytearray()
    bits = int.from_bytes(block, "big")
    total = len(block) * 8
    at, width = 0, 9
    table = {}
    nxt = 258
    prev = None
    while True:
        if at + width > total:
            return None
        code = (bits >> (total - at - width)) & ((1 << width) - 1)
        at += width
        if code == 257:
            return bytes(out)
        if code == 256:
            table, nxt, width, prev = {}, 258, 9, None
            continue
        if code < 256:
            entry = bytes([code])
        elif prev is None:
            return None
        elif code in table:
            entry = table[code]
        elif code == nxt:
            entry = prev + prev[:1]
        else:
            return None
        if prev is not None:
            if nxt < 4096:
                table[nxt] = prev + entry[:1]
                nxt += 1
            if nxt + 1 >= (1 << width) and width < 12:
                width += 1
        out += entry
        prev = entry


def decode_picture(f, at):
    """(width, height, bits, palette, rows from the top) or None."""
    if f[at:at + 2] == b"BA":
        at += 14
    if f[at:at + 2] != b"bM" or at + 26 > len(f):
        return None
    if struct.unpack_from("<I", f, at + 14)[0] != 12:
        return None
    w, h, _, bits = struct.unpack_from("<HHHH", f, at + 18)
    if bits not in (1, 4, 8, 24) or w == 0 or h == 0:
        return None
    row = (w * bits + 7) // 8
    padded = (row + 3) // 4 * 4
    if padded * h > 64 << 20:
        return None
    i = at + 26
    palette = b""
    if bits <= 8:
        n = 1 << bits
        if i + 3 * n > len(f):
            return None
        palette = b"".join(bytes([f[i + 3 * k + 2], f[i + 3 * k + 1], f[i + 3 * k]]) for k in range(n))
        i += 3 * n
        if bits == 1:
            palette = b"\xff\xff\xff\x00\x00\x00"
    if i + 6 > len(f):
        return None
    total = struct.unpack_from("<I", f, i)[0]
    end = i + 4 + total
    i += 6
    if total < 2 or end > len(f):
        return None
    data = bytearray()
    while i < end and len(data) < padded * h:
        n, kind = struct.unpack_from("<H", f, i)[0], f[i + 2]
        if n == 0 or i + 2 + n > end:
            return None
        block = bytes(f[i + 3:i + 2 + n])
        i += 2 + n
        got = block if kind == 0 else decode_rle(block) if kind == 1 else decode_lzw(block) if kind == 2 else None
        if got is None:
            return None
        data += got
        if len(data) > padded * h:
            return None
    if len(data) < padded * h:
        return None
    rows = bytearray()
    for y in range(h):
        line = data[padded * (h - 1 - y):padded * (h - 1 - y) + row]
        if bits == 24:
            line = bytearray(line)
            line[0::3], line[2::3] = line[2::3], line[0::3]
        rows += line
    return (w, h, bits, palette, bytes(rows))


def pictures_of_file(f):
    base = struct.unpack_from("<I", f, 78)[0] if len(f) >= 82 else 0
    found = {}
    for m in re.finditer(rb"\xff\x07\x0e.(....)|\xff\x08\x0f\x00.(....)", f, re.S):
        offset = struct.unpack("<I", m.group(1) or m.group(2))[0]
        if base + offset not in found:
            found[base + offset] = decode_picture(f, base + offset)
    return {p for p in found.values() if p is not None}


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def read_png(png):
    at, idat, palette, header = 8, b"", b"", None
    while at + 12 <= len(png):
        n = struct.unpack_from(">I", png, at)[0]
        kind = png[at + 4:at + 8]
        data = png[at + 8:at + 8 + n]
        if zlib.crc32(kind + data) != struct.unpack_from(">I", png, at + 8 + n)[0]:
            raise ValueError("a chunk's CRC")
        if kind == b"IHDR":
            header = struct.unpack(">IIBB", data[:10])
        elif kind == b"PLTE":
            palette = data
        elif kind == b"IDAT":
            idat += data
        at += 12 + n
    w, h, depth, colour = header
    bits = 24 if colour == 2 else depth
    row, step = (w * bits + 7) // 8, 3 if colour == 2 else 1
    raw = zlib.decompress(idat)
    rows, above = bytearray(), bytearray(row)
    for y in range(h):
        kind, line = raw[(row + 1) * y], bytearray(raw[(row + 1) * y + 1:(row + 1) * (y + 1)])
        for x in range(row):
            a = line[x - step] if x >= step else 0
            c = above[x - step] if x >= step else 0
            line[x] = (line[x] + [0, a, above[x], (a + above[x]) // 2, paeth(a, above[x], c)][kind]) & 255
        rows += line
        above = line
    return (w, h, bits, palette, bytes(rows))


def main():
    ipftext, args = sys.argv[1], sys.argv[2:]
    every = 1
    if args[:1] == ["--every"]:
        every, args = int(args[1]), args[2:]
    files = []
    for a in args:
        if os.path.isdir(a):
            names = sorted(os.listdir(a))
            rich = {"MMToolkit__Ver_1-1_BOOK_MMPROG.INF", "CThrough__system_CTINST1_bin_CT.HLP",
                    "Redbooks__GG24-3774-01_OS2_ver_2_Vol_4_Writing_Applications_INF_GG244201.INF"}
            files += [os.path.join(a, n) for k, n in enumerate(names) if k % every == 0 or n in rich]
        elif os.path.isfile(a):
            files.append(a)
        else:
            print("no such file or folder: " + a)
            return 1 if os.environ.get("CI") else 77
    failures, shown, total = 0, 0, 0
    with tempfile.TemporaryDirectory() as work:
        for path in files:
            f = open(path, "rb").read()
            expected = pictures_of_file(f)
            page = work + "/page.html"
            subprocess.run([ipftext, "--no-marker", "--format", "html", path, page], check=True, capture_output=True)
            text = open(page, encoding="utf-8").read()
            got = {read_png(base64.b64decode(m.group(1)))
                   for m in re.finditer(r"data:image/png;base64,([A-Za-z0-9+/=]+)", text)}
            total += len(expected)
            shown += len(got & expected)
            if got != expected:
                failures += 1
                print("FAIL %s: %d pictures decode here, %d on the page, %d differ" %
                      (path, len(expected), len(got), len(got ^ expected)))
    print("%d files, %d distinct pictures decoded here, %d of them on the pages, alike" % (len(files), total, shown))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
