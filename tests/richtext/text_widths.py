#!/usr/bin/python3
"""Widths of text lines in a font, from the font's own tables through fontTools.

usage: text_widths.py FONT EM_TWIPS < lines   (UTF-8, one text a line)
Prints "metrics ASCENT DESCENT" (win metrics in twips), then one width in twips a line.
"""
import sys
from fontTools.ttLib import TTFont

path, em = sys.argv[1], float(sys.argv[2])
f = TTFont(path, lazy=False)
upm = f["head"].unitsPerEm
cmap = f.getBestCmap()
hmtx = f["hmtx"]
os2 = f["OS/2"]
print("metrics %.6f %.6f" % (os2.usWinAscent * em / upm, os2.usWinDescent * em / upm))
for line in sys.stdin.read().split("\n")[:-1]:
    total = 0
    for ch in line:
        glyph = cmap.get(ord(ch), ".notdef")
        total += hmtx[glyph][0]
    print("%.6f" % (total * em / upm))
