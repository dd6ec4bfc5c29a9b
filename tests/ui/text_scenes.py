#!/usr/bin/python3
"""Writes the metafiles of the text parity tests (record layouts as emf_gen.py writes them), and
checks the fonts a PDF embeds.

  text_scenes.py SCENE OUT.emf            writes the metafile of a scene
  text_scenes.py glyphs TEXT FONT...      for each character of TEXT, the first font file whose
                                          cmap maps it, and whether that glyph has an outline
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pdf"))
from emf_gen import Emf, rect  # noqa: E402

TA_RIGHT = 2
# Faces that a school's documents name and that a Linux desktop does not have, and the common
# ones that it has under a substitute.
RIGHT_ALIGNED = ["Calibri", "Cambria", "Tahoma", "Arial CYR", "Arial", "Times New Roman"]
FALLBACK = "\u2200\u2203\u2208\u211d \u2713\u2717\u2605\u25b6\u2610 \u01c5 \u1e9e \u20b9 \u20ba"


def text_a(emf, x, y, data, options=0):
    off_string = 76
    emf.add(83, rect(0, 0, -1, -1) + struct.pack("<Iff", 1, 0, 0) +
            struct.pack("<iiIII", x, y, len(data), off_string, options) + rect(0, 0, -1, -1) +
            struct.pack("<I", 0) + data)


def scene_fonts():
    """One line per face, right-aligned on x = 700 without advances, 24 pixels to the em."""
    e = Emf()
    e.bk_mode(1)
    e.text_align(TA_RIGHT)
    for i, face in enumerate(RIGHT_ALIGNED):
        e.font(1 + i, -24, face)
        e.select(1 + i)
        e.text_w(700, 20 + 45 * i, "Sphinx of black quartz")
    return e


def scene_fallback():
    """Characters Liberation Sans lacks, in Arial, left-aligned on x = 40."""
    e = Emf()
    e.bk_mode(1)
    e.font(1, -32, "Arial")
    e.select(1)
    e.text_w(40, 40, FALLBACK)
    return e


def scene_symbol():
    """The Symbol font as equation editors use it: bytes, and wide text in its private range."""
    e = Emf()
    e.bk_mode(1)
    e.font(1, -32, "Symbol", charset=2)
    e.select(1)
    text_a(e, 40, 40, b"abgdp Sp")
    e.text_w(40, 120, "".join(chr(0xF000 + ord(c)) for c in "abgdp Sp"))
    return e


SCRIPTS = "\u05e9\u05dc\u05d5\u05dd \u0639\u0631\u0628\u064a"


def scene_scripts():
    """Hebrew and Arabic in Arial and in a face without either (DejaVu Sans Mono)."""
    e = Emf()
    e.bk_mode(1)
    for i, face in enumerate(["Arial", "DejaVu Sans Mono"]):
        e.font(1 + i, -32, face)
        e.select(1 + i)
        e.text_w(40, 40 + 80 * i, SCRIPTS)
    return e


# Stock fonts selected by number (none: the device context's own before any is selected).
STOCK = [None, 16, 17, 11, 13]  # SYSTEM_FIXED, DEFAULT_GUI, ANSI_FIXED, SYSTEM


def scene_stock():
    """One line per stock font, right-aligned on x = 700 without advances, at its own size."""
    e = Emf()
    e.bk_mode(1)
    e.text_align(TA_RIGHT)
    for i, number in enumerate(STOCK):
        if number is not None:
            e.stock(number)
        e.text_w(700, 20 + 30 * i, "Sphinx of black quartz, judge my vow")
    return e


CJK = "\u65e5\u672c\u8a9e \u4e2d\u6587 \u3072\u3089\u304c\u306a \ud55c\uad6d\uc5b4"
# A face with the script's character set, as Chinese, Japanese and Korean documents name them,
# and one without it.
CJK_FACES = [("Arial", 0), ("SimSun", 134), ("MS Mincho", 128), ("Batang", 129)]


def scene_cjk():
    """Chinese, Japanese and Korean text, one line per face, left-aligned on x = 40."""
    e = Emf()
    e.bk_mode(1)
    for i, (face, charset) in enumerate(CJK_FACES):
        e.font(1 + i, -32, face, charset=charset)
        e.select(1 + i)
        e.text_w(40, 40 + 60 * i, CJK)
    return e


SCENES = {"fonts": scene_fonts, "fallback": scene_fallback, "symbol": scene_symbol,
          "scripts": scene_scripts, "stock": scene_stock, "cjk": scene_cjk}


def glyphs(text, files):
    from fontTools.ttLib import TTFont
    fonts = [TTFont(f) for f in files]
    for ch in text:
        if ch == " ":
            continue
        found = None
        for path, font in zip(files, fonts):
            cmap = font.getBestCmap() or {}
            if ord(ch) in cmap:
                name = cmap[ord(ch)]
                glyph = font["glyf"][name]
                found = "%s %s %d" % (os.path.basename(path), name, glyph.numberOfContours)
                break
        print("U+%04X %s" % (ord(ch), found or "missing"))


if __name__ == "__main__":
    if sys.argv[1] == "glyphs":
        glyphs(sys.argv[2], sys.argv[3:])
    else:
        with open(sys.argv[2], "wb") as f:
            f.write(SCENES[sys.argv[1]]().bytes())
