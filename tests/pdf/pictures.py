#!/usr/bin/python3
"""Test pictures for the PDF image tests, made independently of the code under test.

  pictures.py make DIR      writes mono.pbm, wide.pbm, photo.ppm into DIR
  pictures.py png2pnm IN OUT  decodes a PNG (gray 1/8 bit or RGB 8 bit) into P5/P6
"""
import random
import struct
import sys
import zlib


def write_pbm(path, w, h, black):
    # P4: 1 bit per pixel, 1 = black, rows padded to bytes.
    out = bytearray()
    for y in range(h):
        row = 0
        bits = 0
        for x in range(w):
            row = (row << 1) | (1 if black(x, y) else 0)
            bits += 1
            if bits == 8:
                out.append(row)
                row = bits = 0
        if bits:
            out.append(row << (8 - bits))
    with open(path, "wb") as f:
        f.write(b"P4\n%d %d\n" % (w, h) + bytes(out))


def make(folder):
    rnd = random.Random(7)
    # A page-like picture: a frame, text-like strokes, a disc, a checkerboard patch, a diagonal
    # and noise, so that every run length and every 2-D mode shows up. The width is no
    # multiple of 8.
    w, h = 517, 203
    noise = {(rnd.randrange(w), rnd.randrange(h)) for _ in range(900)}
    bars = [(rnd.randrange(20, w - 60), rnd.randrange(20, h - 20), rnd.randrange(3, 50))
            for _ in range(60)]

    def mono(x, y):
        if x < 2 or y < 2 or x >= w - 2 or y >= h - 2:
            return True
        if (x - 400) ** 2 + (y - 100) ** 2 < 45 ** 2:
            return (x // 3 + y // 5) % 4 != 0
        if 20 <= x < 84 and 140 <= y < 190:
            return ((x // 4) + (y // 4)) % 2 == 0
        if abs(x - 2 * y) < 2:
            return True
        for bx, by, bl in bars:
            if by <= y < by + 3 and bx <= x < bx + bl:
                return True
        return (x, y) in noise

    write_pbm(folder + "/mono.pbm", w, h, mono)

    # Long runs: 2560 and more pixels of one colour in lines 3000 wide.
    W = 3000

    def wide(x, y):
        if y % 4 == 0:
            return False  # all white
        if y % 4 == 1:
            return True  # all black
        if y % 4 == 2:
            return x >= 2600  # 2600 white, then black
        return 10 <= x < 2580  # black run of 2570

    write_pbm(folder + "/wide.pbm", W, 12, wide)

    # A colour picture: gradients and a few filled shapes.
    pw, ph = 160, 120
    pix = bytearray()
    for y in range(ph):
        for x in range(pw):
            r, g, b = (x * 255) // (pw - 1), (y * 255) // (ph - 1), ((x + y) * 3) % 256
            if (x - 50) ** 2 + (y - 60) ** 2 < 30 ** 2:
                r, g, b = 200, 30, 40
            if 100 <= x < 140 and 20 <= y < 50:
                r, g, b = 20, 40, 220
            pix += bytes((r, g, b))
    with open(folder + "/photo.ppm", "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (pw, ph) + bytes(pix))


def png2pnm(src, dst):
    data = open(src, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos = 8
    idat = b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            w, h, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    assert interlace == 0 and ctype in (0, 2) and depth in (1, 8), (ctype, depth)
    channels = 3 if ctype == 2 else 1
    bpp = max(1, channels * depth // 8)
    stride = (w * channels * depth + 7) // 8
    raw = zlib.decompress(idat)
    prev = bytearray(stride)
    rows = []
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pr = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pr) & 255
        rows.append(line)
        prev = line
    out = bytearray()
    for line in rows:
        if depth == 1:
            out += bytes(255 if (line[x >> 3] >> (7 - (x & 7))) & 1 else 0 for x in range(w))
        else:
            out += line[:w * channels]
    magic = b"P6" if channels == 3 else b"P5"
    with open(dst, "wb") as f:
        f.write(magic + b"\n%d %d\n255\n" % (w, h) + bytes(out))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        png2pnm(sys.argv[2], sys.argv[3])
