#!/usr/bin/python3
"""Prints what fontTools reads from a font, one fact a line, for the font reader tests.

usage: font_facts.py FONT [FACE_INDEX] CODE...   (codes in hexadecimal)
"""
import sys
from fontTools.ttLib import TTFont

path, index = sys.argv[1], int(sys.argv[2])
codes = [int(c, 16) for c in sys.argv[3:]]
f = TTFont(path, fontNumber=index, lazy=False)
head, hhea, os2, post = f["head"], f["hhea"], f["OS/2"], f["post"]
print("unitsPerEm", head.unitsPerEm)
print("bbox", head.xMin, head.yMin, head.xMax, head.yMax)
print("numGlyphs", f["maxp"].numGlyphs)
print("winAscent", os2.usWinAscent)
print("winDescent", os2.usWinDescent)
print("typo", os2.sTypoAscender, os2.sTypoDescender)
# Before OS/2 version 2 there is no cap height: the top of the capital H stands in.
glyf = f["glyf"] if "glyf" in f else None
h = (f.getBestCmap() or {}).get(0x48)
if os2.version >= 2 and os2.sCapHeight > 0:
    print("capHeight", os2.sCapHeight)
elif glyf is not None and h is not None and getattr(glyf[h], "yMax", 0) > 0:
    print("capHeight", glyf[h].yMax)
else:
    print("capHeight", os2.sTypoAscender)
print("italicAngle", post.italicAngle)
print("fixedPitch", 1 if post.isFixedPitch else 0)
print("weight", os2.usWeightClass)
name = f["name"]
fam = name.getName(16, 3, 1, 0x409) or name.getName(1, 3, 1, 0x409)
print("family", str(fam))
cmap = f.getBestCmap()
order = f.getGlyphOrder()
hmtx = f["hmtx"]
for c in codes:
    g = cmap.get(c)
    gid = f.getGlyphID(g) if g else 0
    print("code %04X %d %d" % (c, gid, hmtx[order[gid]][0]))
print("mapped", len([c for c, g in cmap.items() if f.getGlyphID(g) != 0]))
