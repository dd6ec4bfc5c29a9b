#!/usr/bin/python3
"""Prints what fontTools reads about one character of a font, for the canvas pixel tests:
unitsPerEm, usWinAscent, usWinDescent, advance width and the glyph's outline box.

usage: glyph_box.py FONT FACE_INDEX CODE   (code in hexadecimal)
"""
import sys
from fontTools.ttLib import TTFont

f = TTFont(sys.argv[1], fontNumber=int(sys.argv[2]))
name = f.getBestCmap()[int(sys.argv[3], 16)]
g = f["glyf"][name]
print(f["head"].unitsPerEm, f["OS/2"].usWinAscent, f["OS/2"].usWinDescent,
      f["hmtx"][name][0], g.xMin, g.yMin, g.xMax, g.yMax)
