#!/usr/bin/python3
"""Facts of a font file read with fontTools, for tests that check the PDF writer's text.

  font_facts.py FILE width TEXT   advance width of TEXT in 1/1000 em (unrounded)
  font_facts.py FILE glyphs TEXT  glyph ids of TEXT, blank-separated
"""
import sys

from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1], fontNumber=0)
cmap = font.getBestCmap()
text = sys.argv[3]
if sys.argv[2] == "width":
    upm = font["head"].unitsPerEm
    total = sum(font["hmtx"][cmap[ord(c)]][0] for c in text)
    print("%.6f" % (total * 1000.0 / upm))
else:
    print(" ".join(str(font.getGlyphID(cmap[ord(c)])) for c in text))
