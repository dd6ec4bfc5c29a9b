#!/usr/bin/python3
"""Writes enhanced metafiles for the converter's tests, record by record with struct, from the
published record layouts; and checks pictures that pdfimages wrote.

  emf_gen.py SCENE OUT.emf        writes the metafile of a scene
  emf_gen.py png-rgb FILE.png     prints the PNG's pixels as rows of RRGGBB words
  emf_gen.py expected NAME        the pixels picture NAME of the dib scene must have
  emf_gen.py cases DIR            writes the small metafiles of the content cases into DIR
  emf_gen.py cap-top FONT CHAR    distance from the cell top to the glyph's ink, in em
"""
import struct
import sys
import zlib


def rec(kind, payload=b""):
    payload += b"\0" * (-len(payload) % 4)
    return struct.pack("<II", kind, 8 + len(payload)) + payload


def rect(l, t, r, b):
    return struct.pack("<iiii", l, t, r, b)


class Emf:
    def __init__(self, width=800, height=600, handles=16):
        self.width, self.height, self.handles = width, height, handles
        self.records = []

    def add(self, kind, payload=b""):
        self.records.append(rec(kind, payload))

    def bytes(self):
        body = b"".join(self.records) + rec(14, struct.pack("<III", 0, 16, 20))
        # 96 pixels per inch: a pixel is 26.458 hundredths of a millimetre.
        frame = rect(0, 0, round(self.width * 2540 / 96) - 1, round(self.height * 2540 / 96) - 1)
        fields = (rect(0, 0, self.width - 1, self.height - 1) + frame +
                  struct.pack("<IIIIHHIIIiiii", 0x464D4520, 0x10000, 0, 0, self.handles, 0,
                              0, 0, 0, 1920, 1080, 508, 286))
        header = rec(1, fields)
        total = len(header) + len(body)
        count = 2 + len(self.records)
        header = header[:48] + struct.pack("<II", total, count) + header[56:]
        return header + body

    # ---- state ----
    def select(self, index):
        self.add(37, struct.pack("<I", index))

    def stock(self, number):
        self.select(0x80000000 | number)

    def pen(self, index, style, width, color):
        self.add(38, struct.pack("<IIiiI", index, style, width, 0, color))

    def brush(self, index, style, color):
        self.add(39, struct.pack("<IIII", index, style, color, 0))

    def font(self, index, height, face, weight=400, italic=0, underline=0, charset=0,
             escapement=0, width=0):
        name = face.encode("utf-16-le")[:62].ljust(64, b"\0")
        self.add(82, struct.pack("<Iiiiii8B", index, height, width, escapement, escapement,
                                 weight, italic, underline, 0, charset, 0, 0, 0, 0) + name)

    def u32(self, kind, value):
        self.add(kind, struct.pack("<I", value))

    def text_align(self, value):
        self.u32(22, value)

    def text_color(self, color):
        self.u32(24, color)

    def bk_mode(self, mode):
        self.u32(18, mode)

    # ---- drawing ----
    def rectangle(self, l, t, r, b):
        self.add(43, rect(l, t, r, b))

    def ellipse(self, l, t, r, b):
        self.add(42, rect(l, t, r, b))

    def move_to(self, x, y):
        self.add(27, struct.pack("<ii", x, y))

    def line_to(self, x, y):
        self.add(54, struct.pack("<ii", x, y))

    def poly(self, kind, points, small=False):
        fmt = "<hh" if small else "<ii"
        data = b"".join(struct.pack(fmt, x, y) for x, y in points)
        self.add(kind, rect(0, 0, 0, 0) + struct.pack("<I", len(points)) + data)

    def text_w(self, x, y, text, dx=None, options=0, box=(0, 0, -1, -1)):
        units = text.encode("utf-16-le")
        n = len(units) // 2
        off_string = 76
        off_dx = 0
        data = units + b"\0" * (-len(units) % 4)
        if dx is not None:
            off_dx = off_string + len(data)
            data += struct.pack("<%di" % len(dx), *dx)
        self.add(84, rect(0, 0, -1, -1) + struct.pack("<Iff", 1, 0, 0) +
                 struct.pack("<iiIII", x, y, n, off_string, options) + rect(*box) +
                 struct.pack("<I", off_dx) + data)

    def text_a(self, x, y, data, dx=None, options=0, box=(0, 0, -1, -1)):
        off_string = 76
        off_dx = 0
        body = data + b"\0" * (-len(data) % 4)
        if dx is not None:
            off_dx = off_string + len(body)
            body += struct.pack("<%di" % len(dx), *dx)
        self.add(83, rect(0, 0, -1, -1) + struct.pack("<Iff", 1, 0, 0) +
                 struct.pack("<iiIII", x, y, len(data), off_string, options) + rect(*box) +
                 struct.pack("<I", off_dx) + body)

    def stretch_dibits(self, x, y, cx, cy, bmi, bits, rop=0xCC0020, src=None):
        w, h = src if src else (abs(cx), abs(cy))
        off_bmi = 80
        off_bits = off_bmi + len(bmi)
        self.add(81, rect(x, y, x + abs(cx) - 1, y + abs(cy) - 1) +
                 struct.pack("<iiiiiiIIIIIIii", x, y, 0, 0, w, h, off_bmi, len(bmi), off_bits,
                             len(bits), 0, rop, cx, cy) + bmi + bits)


def dib(width, height, bits, rows, palette=()):
    """BITMAPINFO and bottom-up bits: rows are lists of pixel values, top row first;
    24-bit values are (r, g, b), smaller ones palette indexes."""
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, 0, 2835, 2835,
                         len(palette), 0)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    stride = (width * bits + 31) // 32 * 4
    data = b""
    for row in reversed(rows):
        if bits == 24:
            line = b"".join(struct.pack("<BBB", b, g, r) for r, g, b in row)
        elif bits == 8:
            line = bytes(row)
        else:  # 1 bit
            line = bytearray((width + 7) // 8)
            for i, v in enumerate(row):
                if v:
                    line[i // 8] |= 0x80 >> (i % 8)
            line = bytes(line)
        data += line.ljust(stride, b"\0")
    return header + table, data


def rgb(r, g, b):
    return r | g << 8 | b << 16


# Pictures shared by the scenes and the checks.
PALETTE8 = [(255, 0, 0), (0, 128, 0), (0, 0, 255), (250, 200, 10)]
ROWS8 = [[0, 1, 2, 3], [3, 2, 1, 0], [1, 1, 3, 3]]
ROWS24 = [[((x * 50) % 256, (y * 80) % 256, (x * y * 30) % 256) for x in range(5)]
          for y in range(4)]
ROWS1 = [[(x + y) % 2 for x in range(16)] for y in range(8)]


def scene_text():
    e = Emf()
    e.bk_mode(1)
    e.text_align(0)  # top left
    e.font(1, -16, "Arial")
    e.font(2, -24, "Times New Roman", weight=700)
    e.font(3, -20, "Courier New", italic=1)
    e.font(4, -16, "DejaVu Sans")
    e.select(1)
    e.text_color(rgb(0, 0, 0))
    e.text_w(100, 100, "Hello metafile")
    e.text_w(100, 160, "WIDE", dx=[40, 40, 40, 40])
    e.select(2)
    e.text_color(rgb(200, 0, 0))
    e.text_w(100, 220, "Bold Serif")
    e.select(3)
    e.text_w(100, 280, "Italic Mono")
    e.select(4)
    e.text_align(24)  # baseline
    e.text_w(100, 360, "\u03a9\u03bc\u03ad\u03b3\u03b1 \u0416\u0438\u0437\u043d\u044c")
    e.select(1)
    e.text_align(6)  # centre, top
    e.text_w(400, 420, "Centred", dx=[10] * 7)
    return e


def scene_shapes():
    e = Emf()
    e.pen(1, 0, 1, rgb(0, 0, 0))
    e.brush(2, 0, rgb(255, 0, 0))
    e.brush(3, 0, rgb(0, 0, 255))
    e.brush(4, 0, rgb(0, 160, 0))
    e.pen(5, 0, 6, rgb(255, 0, 255))
    e.select(1)
    e.select(2)
    e.rectangle(100, 100, 300, 200)  # red box
    e.select(3)
    e.ellipse(400, 100, 600, 300)  # blue disc
    e.select(4)
    e.poly(3, [(100, 300), (300, 300), (200, 450)])  # green triangle
    e.select(5)
    e.stock(5)  # hollow brush
    e.poly(87, [(650, 100), (750, 100), (750, 500)], small=True)  # magenta polyline
    e.move_to(400, 500)
    e.line_to(600, 500)  # magenta line
    return e


def scene_clip():
    e = Emf()
    e.brush(1, 0, rgb(0, 0, 255))
    e.stock(8)  # null pen
    e.select(1)
    e.add(33)  # SAVEDC
    # A path clip: the disc (100, 100)-(300, 300); the square fill shows only inside it.
    e.add(59)  # BEGINPATH
    e.ellipse(100, 100, 300, 300)
    e.add(60)  # ENDPATH
    e.add(67, struct.pack("<I", 5))  # SELECTCLIPPATH, RGN_COPY
    e.rectangle(50, 50, 350, 350)
    e.add(34, struct.pack("<i", -1))  # RESTOREDC drops the clip
    e.add(33)
    # A rectangle clip: only (450, 100)-(550, 200) of the big green rectangle shows.
    e.brush(2, 0, rgb(0, 160, 0))
    e.select(2)
    e.add(30, rect(450, 100, 550, 200))  # INTERSECTCLIPRECT
    e.rectangle(400, 50, 700, 400)
    e.add(34, struct.pack("<i", -1))  # RESTOREDC: no clip, the blue brush again
    e.rectangle(400, 450, 500, 550)
    return e


def scene_dib():
    e = Emf()
    bmi, bits = dib(4, 3, 8, ROWS8, PALETTE8)
    e.stretch_dibits(100, 100, 40, 30, bmi, bits, src=(4, 3))
    bmi, bits = dib(5, 4, 24, ROWS24)
    e.stretch_dibits(300, 100, 50, 40, bmi, bits, src=(5, 4))
    # Mirrored left to right: a negative destination width.
    e.stretch_dibits(550, 100, -50, 40, bmi, bits, src=(5, 4))
    bmi, bits = dib(16, 8, 1, ROWS1, [(0, 0, 0), (255, 255, 255)])
    e.stretch_dibits(100, 300, 160, 80, bmi, bits, src=(16, 8))
    return e


def scene_broken():
    """Records cut short, counts past the end, indexes past the table, a bitmap whose bits lie
    outside its record, and a text whose string does: each must be skipped alone."""
    e = Emf(handles=4)
    e.brush(1, 0, rgb(0, 0, 255))
    e.select(1)
    e.add(3, rect(0, 0, 0, 0) + struct.pack("<I", 1000000) + struct.pack("<ii", 1, 1))
    e.add(7, rect(0, 0, 0, 0) + struct.pack("<II", 0xFFFFFFFF, 4) + struct.pack("<I", 4))
    e.select(99)
    e.add(43, struct.pack("<ii", 1, 2))  # rectangle cut short
    e.add(81, rect(0, 0, 10, 10) + struct.pack("<iiiiiiIIIIIIii", 0, 0, 0, 0, 4, 4, 80, 40,
                                               5000, 64, 0, 0xCC0020, 4, 4))
    e.add(84, rect(0, 0, -1, -1) + struct.pack("<Iff", 1, 0, 0) +
          struct.pack("<iiIII", 10, 10, 50000, 76, 0) + rect(0, 0, -1, -1) +
          struct.pack("<I", 0))
    e.add(36, struct.pack("<6fI", float("nan"), 0, 0, 1, 0, 0, 2))  # transform of NaN
    e.rectangle(100, 100, 200, 200)  # still drawn afterwards
    return e


def region(rects):
    data = b"".join(rect(*r) for r in rects)
    return struct.pack("<IIII", 32, 1, len(rects), len(data)) + rect(0, 0, 0, 0) + data


def cases():
    """Small metafiles for the content each record sequence must give (one case each)."""
    out = {}

    def case(name):
        e = Emf()
        out[name] = e
        return e

    e = case("text-in-path")
    e.font(1, -16, "Courier New")
    e.select(1)
    e.add(59)
    e.text_w(10, 10, "A")
    e.add(60)
    e.text_w(10, 40, "B")

    e = case("text-colour")
    e.font(1, -16, "Courier New")
    e.select(1)
    e.brush(2, 0, rgb(255, 255, 255))
    e.select(2)
    e.text_color(rgb(255, 0, 0))
    e.text_w(10, 10, "X")
    e.text_color(rgb(0, 0, 255))
    e.text_w(10, 40, "Y")
    e.rectangle(10, 100, 50, 150)

    e = case("world-transform")
    e.font(1, -16, "Courier New")
    e.select(1)
    e.add(35, struct.pack("<6f", 1, 0, 0, 2, 0, 0))
    e.text_w(10, 10, "T")

    e = case("anisotropic")
    e.u32(17, 8)
    e.add(9, struct.pack("<ii", 1000, 1000))
    e.add(11, struct.pack("<ii", 500, -500))
    e.move_to(0, 0)
    e.line_to(1000, 1000)

    e = case("flat-rectangle")
    e.rectangle(10, 10, 10, 50)

    e = case("null-pen-null-brush")
    e.stock(5)
    e.stock(8)
    e.poly(3, [(10, 10), (50, 10), (30, 40)])

    e = case("two-clips")
    e.add(30, rect(10, 10, 110, 110))
    e.add(30, rect(20, 20, 60, 60))

    e = case("empty-region")
    e.add(30, rect(10, 10, 110, 110))
    e.add(75, struct.pack("<II", 0, 5))

    e = case("patcopy")
    e.brush(1, 0, rgb(0, 255, 0))
    e.select(1)
    e.add(76, rect(10, 10, 49, 29) + struct.pack("<iiiiIii6fIIIIII", 10, 10, 40, 20, 0xF00021,
                                                   0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0))

    e = case("bitblt-empty-bounds")
    e.brush(1, 0, rgb(0, 255, 0))
    e.select(1)
    e.add(76, rect(0, 0, -1, -1) + struct.pack("<iiiiIii6fIIIIII", 10, 10, 40, 20, 0xF00021,
                                                 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0))

    e = case("null-pen-line")
    e.stock(8)
    e.u32(20, 13)
    e.move_to(10, 10)
    e.line_to(100, 10)

    e = case("wide-dashed-pen")
    e.pen(1, 1, 3, rgb(0, 0, 0))
    e.select(1)
    e.move_to(10, 10)
    e.line_to(100, 10)

    e = case("opaque-no-text")
    e.add(25, struct.pack("<I", rgb(0, 255, 0)))
    e.text_w(0, 0, "", options=2, box=(10, 10, 60, 30))

    e = case("restore-transform")
    e.add(33)
    e.add(35, struct.pack("<6f", 2, 0, 0, 2, 0, 0))
    e.add(34, struct.pack("<i", -1))
    e.move_to(10, 10)
    e.line_to(20, 20)

    e = case("polypolygon-hole")
    e.brush(1, 0, rgb(0, 0, 255))
    e.select(1)
    e.stock(8)
    pts = [(0, 0), (100, 0), (100, 100), (0, 100), (25, 25), (75, 25), (75, 75), (25, 75)]
    e.add(91, rect(0, 0, 100, 100) + struct.pack("<III", 2, 8, 4) + struct.pack("<I", 4) +
          b"".join(struct.pack("<hh", x, y) for x, y in pts))

    e = case("centred-dx")
    e.font(1, -16, "Courier New")
    e.select(1)
    e.text_align(6)
    e.text_w(100, 10, "abc", dx=[10, 10, 10])

    e = case("nested-clips")
    e.add(30, rect(10, 10, 110, 110))
    e.add(33)
    e.add(30, rect(20, 20, 60, 60))
    e.add(34, struct.pack("<i", -1))
    e.add(34, struct.pack("<i", -1))  # nothing saved any more: changes nothing

    e = case("clipped-text-in-clip")
    e.font(1, -16, "Courier New")
    e.select(1)
    e.add(30, rect(10, 10, 300, 300))
    e.brush(2, 0, rgb(255, 0, 0))
    e.select(2)
    e.text_w(20, 20, "C", options=4, box=(20, 20, 100, 60))
    e.rectangle(50, 100, 80, 150)

    e = case("small-chars")
    e.font(1, -16, "Courier New")
    e.select(1)
    e.add(108, struct.pack("<iiIIIff", 10, 10, 2, 0x300, 1, 0, 0) + b"Hi")

    e = case("ansi-text")
    e.font(1, -16, "Courier New")
    e.select(1)
    e.add(83, rect(0, 0, -1, -1) + struct.pack("<Iff", 1, 0, 0) +
          struct.pack("<iiIII", 10, 10, 3, 76, 0) + rect(0, 0, -1, -1) + struct.pack("<I", 0) +
          b"A(b")

    e = case("escapement")
    e.font(1, -16, "Courier New", escapement=900)
    e.select(1)
    e.text_w(100, 100, "Up")

    e = case("font-height")
    e.font(1, -16, "Courier New")
    e.select(1)
    e.text_w(10, 10, "H")
    return out


FALLBACK8 = "café Straße €"


def scene_fallback8():
    """Windows-1252 text in a face with little beyond ASCII (made by the test), as bytes and as
    UTF-16."""
    e = Emf()
    e.bk_mode(1)
    e.font(1, -32, "Zephlin Ascii")
    e.select(1)
    e.text_a(20, 40, FALLBACK8.encode("cp1252"))
    e.text_w(20, 120, FALLBACK8)
    return e


def scene_joined():
    """Arcs joined to the current position and point-by-point drawing, in and out of a path."""
    e = Emf()
    e.pen(1, 0, 3, rgb(0, 0, 0))
    e.brush(2, 0, rgb(255, 0, 0))
    e.select(1)
    e.move_to(100, 300)
    e.add(41, struct.pack("<iiIff", 300, 300, 150, 0.0, 180.0))  # ANGLEARC
    e.u32(57, 2)  # clockwise arcs
    e.move_to(100, 100)
    e.add(55, rect(50, 50, 250, 250) + struct.pack("<iiii", 250, 150, 150, 50))  # ARCTO
    e.select(2)
    e.add(59)  # BEGINPATH
    points = [(500, 100), (700, 100), (750, 200), (750, 300), (700, 400)]
    e.add(56, rect(0, 0, 0, 0) + struct.pack("<I", len(points)) +
          b"".join(struct.pack("<ii", x, y) for x, y in points) + bytes([6, 2, 4, 4, 5]))
    e.add(60)  # ENDPATH
    e.add(62, rect(0, 0, 0, 0))  # FILLPATH
    e.add(92, rect(0, 0, 0, 0) + struct.pack("<I", 3) +
          b"".join(struct.pack("<hh", x, y) for x, y in [(100, 500), (300, 500), (200, 580)]) +
          bytes([6, 2, 3]))  # POLYDRAW16, closed outside a path
    return e


def scene_mixes():
    """Mix modes, the XOR clip idiom, gradients, a moved clip, a masked parallelogram transfer
    and painted and inverted regions: one record of each kind the players and converter share."""
    e = Emf()
    e.brush(1, 0, rgb(0, 0, 255))
    e.select(1)
    e.stock(8)  # NULL_PEN
    for mode in (6, 9, 15, 11):  # NOT, MASKPEN, MERGEPEN, NOP
        e.u32(20, mode)
        e.rectangle(10 + mode * 20, 10, 50 + mode * 20, 60)
    e.u32(20, 7)  # XOR, black shape, XOR
    e.rectangle(400, 10, 500, 110)
    e.u32(20, 13)
    e.stock(4)
    e.ellipse(400, 10, 500, 110)
    e.u32(20, 7)
    e.select(1)
    e.rectangle(400, 10, 500, 110)
    e.u32(20, 13)
    vertices = [(10, 200, 0xFF00, 0, 0), (200, 300, 0, 0, 0xFF00), (100, 400, 0, 0xFF00, 0)]
    e.add(118, rect(10, 200, 200, 400) + struct.pack("<III", 3, 1, 2) +
          b"".join(struct.pack("<iiHHHH", x, y, r, g, b, 0) for x, y, r, g, b in vertices) +
          struct.pack("<III", 0, 1, 2))  # GRADIENTFILL, a triangle
    e.add(30, rect(300, 200, 400, 300))  # INTERSECTCLIPRECT
    e.add(26, struct.pack("<ii", 50, 20))  # OFFSETCLIPRGN
    e.rectangle(300, 200, 500, 400)
    dib = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, 16, 0, 0, 0, 0) + bytes(
        [0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0])
    mask = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 1, 0, 8, 0, 0, 2, 0) + struct.pack(
        "<II", 0, 0xFFFFFF) + struct.pack("<II", 0x80, 0x40)
    fixed = 140
    e.add(79, rect(0, 0, 0, 0) + struct.pack("<iiiiii", 600, 400, 700, 420, 580, 500) +
          struct.pack("<iiii", 0, 0, 2, 2) + struct.pack("<ffffff", 1, 0, 0, 1, 0, 0) +
          struct.pack("<II", 0, 0) + struct.pack("<IIII", fixed, 40, fixed + 40, 16) +
          struct.pack("<iiI", 0, 0, 0) + struct.pack("<IIII", fixed + 56, 48, fixed + 104, 8) +
          dib + mask)  # PLGBLT with a mask
    region = struct.pack("<IIII", 32, 1, 1, 16) + rect(600, 10, 700, 110) + rect(600, 10, 700, 110)
    e.add(74, rect(600, 10, 699, 109) + struct.pack("<I", len(region)) + region)  # PAINTRGN
    e.add(73, rect(600, 10, 699, 109) + struct.pack("<I", len(region)) + region)  # INVERTRGN
    return e


SCENES = {"text": scene_text, "shapes": scene_shapes, "clip": scene_clip, "dib": scene_dib,
          "broken": scene_broken, "joined": scene_joined, "fallback8": scene_fallback8,
          "mixes": scene_mixes}


def png_rgb(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, ihdr = 8, b"", None
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    width, height, depth, color = ihdr[:4]
    channels = {0: 1, 2: 3}[color]
    raw = zlib.decompress(idat)
    bpp = max(1, channels * depth // 8)
    stride = (width * channels * depth + 7) // 8
    rows, prev = [], bytearray(stride)
    for y in range(height):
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
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append(line)
        prev = line
    out = []
    for line in rows:
        words = []
        for x in range(width):
            if depth == 1:
                v = 255 if (line[x // 8] >> (7 - x % 8)) & 1 else 0
                words.append("%02x%02x%02x" % (v, v, v))
            elif channels == 1:
                words.append("%02x%02x%02x" % (line[x], line[x], line[x]))
            else:
                words.append("%02x%02x%02x" % tuple(line[3 * x:3 * x + 3]))
        out.append(" ".join(words))
    return "\n".join(out)


def expected_rows(name):
    """The pixels a picture of the dib scene must have, as png-rgb prints them."""
    if name == "dib8":
        rows = [[PALETTE8[v] for v in row] for row in ROWS8]
    elif name == "dib24":
        rows = ROWS24
    else:  # dib1
        rows = [[(255, 255, 255) if v else (0, 0, 0) for v in row] for row in ROWS1]
    return "\n".join(" ".join("%02x%02x%02x" % p for p in row) for row in rows)


def cap_top(path, char):
    """How far below the top of the cell a glyph's ink starts, in em."""
    from fontTools.ttLib import TTFont
    font = TTFont(path, fontNumber=0)
    glyph = font["glyf"][font.getBestCmap()[ord(char)]]
    return (font["OS/2"].usWinAscent - glyph.yMax) / font["head"].unitsPerEm


if __name__ == "__main__":
    if sys.argv[1] == "cases":
        for name, e in cases().items():
            with open("%s/%s.emf" % (sys.argv[2], name), "wb") as f:
                f.write(e.bytes())
    elif sys.argv[1] == "cap-top":
        print("%.6f" % cap_top(sys.argv[2], sys.argv[3]))
    elif sys.argv[1] == "png-rgb":
        print(png_rgb(sys.argv[2]))
    elif sys.argv[1] == "expected":
        print(expected_rows(sys.argv[2]))
    else:
        with open(sys.argv[2], "wb") as f:
            f.write(SCENES[sys.argv[1]]().bytes())
