#!/usr/bin/python3
"""Writes seeds/wmf_player/records.wmf: a Windows metafile without a placeable header holding one
of each record kind the player reads (mapping, objects, regions, shapes, text, bitmaps and a
mask idiom), for the fuzzer to start from beside LibreOffice's pictures."""
import os
import struct


def rec(function, words, extra=b""):
    if len(extra) % 2:
        extra += b"\0"
    body = struct.pack("<%dH" % len(words), *(w & 0xFFFF for w in words)) + extra
    return struct.pack("<IH", 3 + len(body) // 2, function) + body


def dib(w, h, colours, bpp=24):
    head = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bpp, 0, 0, 0, 0, 0, 0)
    rows = b""
    for y in range(h):
        row = b"".join(struct.pack("<BBB", c & 255, (c >> 8) & 255, c >> 16) for c in colours[y * w:(y + 1) * w])
        rows += row + b"\0" * (-len(row) % 4)
    return head + rows


def u32(v):
    return [v & 0xFFFF, v >> 16]


image = dib(2, 2, [0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF])
mask = dib(2, 2, [0, 0xFFFFFF, 0xFFFFFF, 0])
records = b"".join([
    rec(0x0103, [8]), rec(0x020B, [0, 0]), rec(0x020C, [1000, 2000]),
    rec(0x06FF, [0, 6, 0, 0, 0, 1, 0, 0, 0, 0, 0, 4, 0, 500, 100, 900, 1100, 1900, 4]),
    rec(0x012C, [0]), rec(0x01F0, [0]),
    rec(0x02FA, [1, 20, 0] + u32(0x0000FF)), rec(0x02FC, [0] + u32(0x00FF00) + [0]),
    rec(0x012D, [0]), rec(0x012D, [1]),
    rec(0x041B, [400, 800, 100, 100]), rec(0x0418, [900, 1900, 500, 1000]),
    rec(0x061C, [50, 50, 950, 1500, 600, 1100]),
    rec(0x0817, [0, 0, 1000, 2000, 900, 900, 100, 100]),
    rec(0x0324, [3, 10, 10, 500, 10, 250, 400]), rec(0x0538, [2, 3, 3, 0, 0, 9, 0, 9, 9, 1, 1, 5, 1, 5, 5]),
    rec(0x02FB, [-80, 0, 0, 0, 700, 0, 0, 0, 0], b"Arial\0"), rec(0x012D, [2]),
    rec(0x0521, [5], b"Hello\0" + struct.pack("<hh", 300, 200)),
    rec(0x0A32, [400, 200, 3, 4, 0, 0, 900, 900], b"abc\0" + struct.pack("<hhh", 40, 40, 40)),
    rec(0x0F43, u32(0x00CC0020) + [0, 2, 2, 0, 0, 300, 300, 600, 1500], image),
    rec(0x0B41, u32(0x008800C6) + [2, 2, 0, 0, 300, 300, 100, 1500], mask),
    rec(0x0B41, u32(0x00EE0086) + [2, 2, 0, 0, 300, 300, 100, 1500], image),
    rec(0x061D, u32(0x005A0049) + [100, 100, 0, 0]),
    rec(0x0000, []),
])
header = struct.pack("<HHHIHIH", 1, 9, 0x0300, (18 + len(records)) // 2, 4, 64, 0)
out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds", "wmf_player", "records.wmf")
open(out, "wb").write(header + records)
