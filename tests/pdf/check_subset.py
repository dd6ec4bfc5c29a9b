#!/usr/bin/python3
"""Checks an embedded TrueType subset of a PDF file against the installed font it came from.

usage: check_subset.py PDF FONTNAME ORIGINAL MODE TEXT
  FONTNAME  the /FontName after the subset tag (e.g. Liberation#20Sans)
  MODE      'ansi' (glyphs found through the subset's cmap) or 'identity' (same glyph ids)
  TEXT      the characters whose glyphs must be there, as UTF-8

Prints the subset tag and the glyph count; exits 1 with the reason on the first fault.
"""
import io
import re
import struct
import sys
import zlib

from fontTools.ttLib import TTFont

pdf_path, font_name, original_path, mode, text = sys.argv[1:6]
pdf = open(pdf_path, "rb").read()

def fail(msg):
    print("FAULT:", msg)
    sys.exit(1)

def obj(num):
    m = re.search(rb"(?:^|\n)%d 0 obj" % num, pdf)
    if not m:
        fail("object %d missing" % num)
    return m.end()

objects = {int(m.group(1)): pdf[m.end():pdf.index(b"endobj", m.end())]
           for m in re.finditer(rb"(?:^|\n)(\d+) 0 obj", pdf)}
subtype = b"/Subtype /CIDFontType2" if mode == "identity" else b"/Subtype /TrueType"
fonts = [o for o in objects.values()
         if subtype in o and re.search(rb"/BaseFont /[A-Z]{6}\+" + re.escape(font_name.encode()) + rb"\r\n", o)]
if len(fonts) != 1:
    fail("%d fonts of kind %s with a subset tag named %s" % (len(fonts), mode, font_name))
tag = re.search(rb"/BaseFont /([A-Z]{6})\+", fonts[0]).group(1).decode()
desc = objects[int(re.search(rb"/FontDescriptor (\d+) 0 R", fonts[0]).group(1))]
if b"/FontName /" + tag.encode() + b"+" + font_name.encode() + b"\r\n" not in desc:
    fail("descriptor's /FontName is not the font's /BaseFont")
ff = re.search(rb"/FontFile2 (\d+) 0 R", desc)
if not ff:
    fail("descriptor has no /FontFile2")
start = obj(int(ff.group(1)))
head = pdf[start:pdf.index(b"stream\r\n", start)]
length = int(re.search(rb"/Length (\d+)", head).group(1))
length1 = int(re.search(rb"/Length1 (\d+)", head).group(1))
data_at = pdf.index(b"stream\r\n", start) + len(b"stream\r\n")
data = zlib.decompress(pdf[data_at:data_at + length])
if len(data) != length1:
    fail("/Length1 %d but %d bytes" % (length1, len(data)))

# Directory sorted by tag, tables 4-byte aligned, whole-file checksum as head says.
num = struct.unpack(">H", data[4:6])[0]
tags = [data[12 + 16 * i:16 + 16 * i] for i in range(num)]
if tags != sorted(tags):
    fail("directory not sorted: %r" % tags)
for i in range(num):
    off = struct.unpack(">I", data[20 + 16 * i:24 + 16 * i])[0]
    if off % 4:
        fail("table %r at unaligned offset %d" % (tags[i], off))
padded = data + b"\0" * (-len(data) % 4)
total = sum(struct.unpack(">%dI" % (len(padded) // 4), padded)) & 0xFFFFFFFF
if total != 0xB1B0AFBA:
    fail("file checksum 0x%08X, checkSumAdjustment wrong" % total)

sub = TTFont(io.BytesIO(data), checkChecksums=2)  # raises on a wrong table checksum
orig = TTFont(original_path)
ocmap, scmap = orig.getBestCmap(), sub.getBestCmap() or {}
sglyf, oglyf = sub["glyf"], orig["glyf"]
sorder, oorder = sub.getGlyphOrder(), orig.getGlyphOrder()
for ch in text:
    oname = ocmap.get(ord(ch))
    if oname is None:
        continue
    if mode == "identity":
        gid = orig.getGlyphID(oname)
        if gid >= len(sorder):
            fail("glyph %d of %r cut off" % (gid, ch))
        sname = sorder[gid]
    else:
        sname = scmap.get(ord(ch))
        if sname is None:
            fail("subset cmap lacks U+%04X" % ord(ch))
    sc, se, _ = sglyf[sname].getCoordinates(sglyf)
    oc, oe, _ = oglyf[oname].getCoordinates(oglyf)
    if list(sc) != list(oc) or list(se) != list(oe):
        fail("outline of %r differs from the original" % ch)
    if sub["hmtx"][sname][0] != orig["hmtx"][oname][0]:
        fail("advance of %r differs" % ch)
print(tag, len(sorder))
