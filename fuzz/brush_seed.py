#!/usr/bin/python3
"""Writes seeds of hatched and pattern brushes: seeds/emf_player/brushes.emf and
seeds/emf_to_pdf/brushes.emf (CREATEBRUSHINDIRECT hatches, CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT
of a top-down DIB, filled shapes, a region and a pattern copy) and seeds/wmf_player/brushes.wmf
(hatches, DIB and bitmap pattern brushes)."""
import os
import struct


def emf_rec(kind, words, extra=b""):
    body = struct.pack("<%dI" % len(words), *(w & 0xFFFFFFFF for w in words)) + extra
    return struct.pack("<II", kind, 8 + len(body)) + body


def dib(mono, top_down=False):
    if mono:
        head = struct.pack("<IiiHHIIiiII", 40, 8, 8, 1, 1, 0, 0, 0, 0, 2, 0)
        return head + struct.pack("<II", 0, 0xFFFFFF), struct.pack("<8I", *[0x0F] * 8)
    head = struct.pack("<IiiHHIIiiII", 40, 8, -8 if top_down else 8, 1, 24, 0, 0, 0, 0, 0, 0)
    rows = b"".join(bytes([x * 30, y * 30, 120]) for y in range(8) for x in range(8))
    return head, rows


def pattern_brush(kind, mono, top_down=False):
    info, bits = dib(mono, top_down)
    return emf_rec(kind, [1, 0, 32, len(info), 32 + len(info), len(bits)], info + bits)


def emf(records):
    eof = emf_rec(14, [0, 16, 20])
    size = 108 + len(records) + len(eof)
    count, at = 2, 0
    while at < len(records):
        at += struct.unpack_from("<I", records, at + 4)[0]
        count += 1
    head = struct.pack("<II4i4iIIIIHHIII4i", 1, 108, 0, 0, 99, 99, 0, 0, 2645, 2645, 0x464D4520,
                       0x10000, size, count, 4, 0, 0, 0, 0, 960, 960, 254, 254)
    head += struct.pack("<3I2I", 0, 0, 0, 254000, 254000)
    return head + records + eof


region = [32, 1, 1, 16, 0, 0, 100, 100, 0, 0, 100, 100]
emf_records = b"".join([
    emf_rec(25, [0xFF0000]),                           # SETBKCOLOR
    emf_rec(39, [1, 2, 0x0000FF, 4]),                  # CREATEBRUSHINDIRECT hatched, cross
    emf_rec(37, [1]), emf_rec(43, [0, 0, 50, 50]),     # SELECTOBJECT, RECTANGLE
    emf_rec(18, [1]),                                  # SETBKMODE transparent
    emf_rec(42, [40, 40, 90, 90]),                     # ELLIPSE
    emf_rec(71, [0, 0, 99, 99, 48, 1] + region),       # FILLRGN with the hatch
    pattern_brush(93, True), emf_rec(37, [1]),         # CREATEMONOBRUSH
    emf_rec(43, [10, 60, 40, 90]),
    pattern_brush(94, False, True), emf_rec(37, [1]),  # CREATEDIBPATTERNBRUSHPT, top-down
    emf_rec(76, [0, 0, 99, 99, 60, 0, 40, 40, 0xF00021, 0, 0, 0x3F800000, 0, 0, 0x3F800000, 0, 0,
                 0, 0, 0, 0, 0, 0]),                   # BITBLT PATCOPY
])


def wmf_rec(function, words, extra=b""):
    if len(extra) % 2:
        extra += b"\0"
    body = struct.pack("<%dH" % len(words), *(w & 0xFFFF for w in words)) + extra
    return struct.pack("<IH", 3 + len(body) // 2, function) + body


info, bits = dib(False)
mono_info, mono_bits = dib(True)
wmf_records = b"".join([
    wmf_rec(0x020B, [0, 0]), wmf_rec(0x020C, [100, 100]),
    wmf_rec(0x0201, [0, 0xFF]),                                   # SETBKCOLOR
    wmf_rec(0x02FC, [2, 0x00FF, 0, 5]), wmf_rec(0x012D, [0]),     # hatched brush, diagonal cross
    wmf_rec(0x041B, [50, 50, 0, 0]),
    wmf_rec(0x0142, [5, 0], info + bits), wmf_rec(0x012D, [1]),   # DIBCREATEPATTERNBRUSH
    wmf_rec(0x041B, [100, 50, 50, 0]),
    wmf_rec(0x0142, [3, 0], mono_info + mono_bits), wmf_rec(0x012D, [2]),
    wmf_rec(0x041B, [50, 100, 0, 50]),
    # CREATEPATTERNBRUSH: an 8 x 8 monochrome bitmap, 2 bytes a row
    wmf_rec(0x01F9, [1, 8, 8, 2, 0x0101, 0, 0] + [0] * 9, bytes([0xF0, 0] * 8)),
    wmf_rec(0x012D, [3]), wmf_rec(0x041B, [100, 100, 50, 50]),
])
wmf_head = struct.pack("<HHHIHIH", 1, 9, 0x0300, (18 + len(wmf_records) + 6) // 2, 4, 0, 0)
wmf = wmf_head + wmf_records + wmf_rec(0, [])

if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for folder in ("emf_player", "emf_to_pdf"):
        open(os.path.join(here, "seeds", folder, "brushes.emf"), "wb").write(emf(emf_records))
    open(os.path.join(here, "seeds", "wmf_player", "brushes.wmf"), "wb").write(wmf)
