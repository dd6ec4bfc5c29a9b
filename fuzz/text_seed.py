#!/usr/bin/python3
"""Writes seeds of right-to-left and joined text, so the fuzzers reach the shaper:
seeds/{emf_player,emf_reader,emf_to_pdf}/shaped.emf (EXTTEXTOUTW of Hebrew, Arabic, mixed lines,
marks, bidi controls and a surrogate pair, with and without advances, ETO_RTLREADING, ETO_PDY,
TA_RTLREADING and TA_UPDATECP; EXTTEXTOUTA of Hebrew and Arabic code pages),
seeds/{wmf_player,report_picture}/shaped.wmf (EXTTEXTOUT and TEXTOUT in the Hebrew and Arabic
character sets) and seeds/rtf_reader/shaped.rtf (right-to-left runs and paragraphs in a table,
with character and cell shading patterns)."""
import os
import struct

from brush_seed import emf, emf_rec, wmf_rec


def logfont_w(height, charset, face):
    name = face.encode("utf-16-le").ljust(64, b"\0")
    return struct.pack("<5i8B", height, 0, 0, 0, 400, 0, 0, 0, charset, 0, 0, 0, 0) + name


def font(index, height, charset, face="DejaVu Sans"):
    body = struct.pack("<I", index) + logfont_w(height, charset, face)
    return struct.pack("<II", 82, 8 + len(body)) + body


def text_out(x, y, text, options=0, advances=False, wide=True):
    data = text.encode("utf-16-le") if wide else text
    count = len(data) // 2 if wide else len(data)
    data += b"\0" * (-len(data) % 4)
    off_string = 76
    dx = b""
    if advances:
        per = 2 if options & 0x2000 else 1
        dx = b"".join(struct.pack("<i", 11 + (i % 3)) * per for i in range(count))
    off_dx = off_string + len(data) if dx else 0
    head = struct.pack("<4iIff", 0, 0, -1, -1, 1, 1.0, 1.0)
    emrtext = struct.pack("<iiIII4iI", x, y, count, off_string, options, 0, 0, 300, 40, off_dx)
    body = head + emrtext + data + dx
    return struct.pack("<II", 84 if wide else 83, 8 + len(body)) + body


hebrew = "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd"
arabic = "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 \u0644\u0627"
pointed = "\u05e9\u05b8\u05c1\u05dc\u05d5\u05b9\u05dd e\u0301"
controls = "ab \u202b\u05d0\u05d1 12\u202c \u2067\u0627\u2069 \u200f\u200d\u200c cd"
emf_records = b"".join([
    font(1, -20, 177), emf_rec(37, [1]),
    emf_rec(22, [24 | 256]),                                   # SETTEXTALIGN baseline, RTL
    text_out(10, 30, hebrew),
    font(2, -18, 178), emf_rec(37, [2]),
    text_out(10, 60, arabic, 0x80, True),                      # ETO_RTLREADING, advances
    emf_rec(22, [24]),
    text_out(10, 90, "abc " + hebrew + " 123 " + arabic, 0x2000, True),  # ETO_PDY
    text_out(10, 120, pointed, 0x4, True),                     # ETO_CLIPPED
    text_out(10, 150, controls + "\U00010900\U00010901"),  # Phoenician, right to left
    text_out(10, 180, "\u0003\u0024\u0041", 0x10, True),      # ETO_GLYPH_INDEX
    emf_rec(27, [10, 210]), emf_rec(22, [1 | 256]),            # MOVETOEX, TA_UPDATECP
    text_out(0, 0, arabic), text_out(0, 0, hebrew, 0, True),
    emf_rec(22, [24]),
    font(3, -16, 177, "Courier New"), emf_rec(37, [3]),
    text_out(10, 240, b"\xf9\xec\xe5\xed abc", 0, True, False),  # EXTTEXTOUTA, Hebrew code page
    font(4, -16, 178, "Arial"), emf_rec(37, [4]),
    text_out(10, 270, b"\xe3\xd1\xcd\xc8\xc7", 0x80, False, False),
])


def logfont16(height, charset, face):
    return struct.pack("<5h8B", height, 0, 0, 0, 400, 0, 0, 0, charset, 0, 0, 0, 0) + \
        face.encode("latin-1").ljust(32, b"\0")


def wmf_text(x, y, data, options=0, advances=False):
    words = [y, x, len(data), options]
    extra = data + (b"\0" if len(data) % 2 else b"")
    if advances:
        extra += struct.pack("<%dh" % len(data), *[9 + i % 3 for i in range(len(data))])
    return wmf_rec(0x0A32, words, extra)


wmf_records = b"".join([
    wmf_rec(0x020B, [0, 0]), wmf_rec(0x020C, [300, 200]),
    wmf_rec(0x02FB, [], logfont16(-20, 177, "DejaVu Sans")), wmf_rec(0x012D, [0]),
    wmf_rec(0x012E, [24 | 256]),                                  # SETTEXTALIGN, RTL reading
    wmf_text(10, 30, b"\xf9\xec\xe5\xed \xf2\xe5\xec\xed", 0, True),
    wmf_rec(0x02FB, [], logfont16(-18, 178, "DejaVu Sans")), wmf_rec(0x012D, [1]),
    wmf_text(10, 60, b"\xe3\xd1\xcd\xc8\xc7 \xe1\xc7", 0, False),
    wmf_rec(0x012E, [24]),
    wmf_rec(0x0521, [4], b"\xe3\xd1\xcd\xc8" + struct.pack("<hh", 90, 10)),  # TEXTOUT
])
wmf_head = struct.pack("<HHHIHIH", 1, 9, 0x0300, (18 + len(wmf_records) + 6) // 2, 2, 0, 0)
wmf = wmf_head + wmf_records + wmf_rec(0, [])

rtf = (r"{\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fswiss Arial;}{\f1\fcharset177 Arial;}"
       r"{\f2\fcharset178 Arial;}}{\colortbl;\red255\green0\blue0;\red0\green0\blue255;}"
       "\n"
       r"\pard\rtlpar\qr{\rtlch\f1\fs24 \'f9\'ec\'e5\'ed \u1506?\u1493?\u1500?\u1501?}"
       r"{\ltrch\f0 abc 123 }{\rtlch\f2\chcbpat1\chshdng2500\chbgdkcross "
       r"\u1605?\u1585?\u1581?\u1576?\u1575? \'e3\'d1\'cd}\par"
       "\n"
       r"\pard\ltrpar{\f0 Latin }{\rtlch\f1 \u1513?\u1464?\u1473?\u1500?\u1493?\u1465?\u1501?}"
       r"{\f0 e\u769? \u8235?\u1488?\u1489?\u8236?}\par"
       "\n"
       r"\trowd\rtlrow\clcbpat2\clshdng1000\clbghoriz\cellx2000\clcbpat1\clbgdcross\cellx4000"
       r"\pard\intbl\rtlpar{\rtlch\f2 \u1604?\u1575?}\cell\pard\intbl{\rtlch\f1 \u1488?}\cell"
       r"\row\pard\par}")

here = os.path.dirname(os.path.abspath(__file__))
for folder in ("emf_player", "emf_reader", "emf_to_pdf"):
    open(os.path.join(here, "seeds", folder, "shaped.emf"), "wb").write(emf(emf_records))
for folder in ("wmf_player", "report_picture"):
    open(os.path.join(here, "seeds", folder, "shaped.wmf"), "wb").write(wmf)
open(os.path.join(here, "seeds", "rtf_reader", "shaped.rtf"), "w").write(rtf)
