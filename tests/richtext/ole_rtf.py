"""Writes rich text with a picture and an embedded object, made by hand from the RTF and DIB
layouts, into the folder given, with the pieces the reader must find:
  doc.rtf      the document
  dib.bin      the picture's bytes (a packed 3 x 2 DIB, 24 bits, bottom-up)
  result.bin   the object's result picture (a PNG)
  object.rtf   the object's group exactly as it stands in the document
  pixels.txt   the DIB's pixels, top row first, as 0xBBGGRR per pixel
"""
import os
import struct
import sys
import zlib

out = sys.argv[1]

# Top row first, as (r, g, b).
rows = [[(255, 0, 0), (0, 255, 0), (0, 0, 255)],
        [(10, 20, 30), (200, 100, 50), (255, 255, 255)]]
width, height = 3, 2
stride = (width * 3 + 3) // 4 * 4
bits = b""
for row in reversed(rows):  # bottom-up
    line = b"".join(bytes((b, g, r)) for r, g, b in row)
    bits += line + b"\0" * (stride - len(line))
header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(bits), 2835, 2835, 0, 0)
dib = header + bits


def png(w, h):
    raw = b"".join(b"\0" + b"\x80\x80\x80" * w for _ in range(h))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


result = png(4, 2)


def hexlines(data):
    h = data.hex()
    return "\n".join(h[i:i + 64] for i in range(0, len(h), 64))


# The object's native data: an OLE 1 style header and some payload, never interpreted.
objdata = struct.pack("<II", 0x00000501, 2) + b"Equation.3\0" + bytes(range(40))
obj = ("{\\object\\objemb{\\*\\objclass Equation.3}\\objw1200\\objh1440"
       "{\\*\\objdata\n" + hexlines(objdata) + "\n}"
       "{\\result{\\pict\\pngblip\\picw4\\pich2\\picwgoal900\\pichgoal600\n"
       + hexlines(result) + "\n}}}")
pict = ("{\\pict\\dibitmap0\\picw3\\pich2\\picwgoal720\\pichgoal1440\n" + hexlines(dib) + "\n}")
doc = ("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\n"
       "\\pard\\f0\\fs20 " + pict + obj + " after\\par\n"
       "Second line\\par\n}")

with open(os.path.join(out, "doc.rtf"), "w", newline="") as f:
    f.write(doc)
with open(os.path.join(out, "dib.bin"), "wb") as f:
    f.write(dib)
with open(os.path.join(out, "result.bin"), "wb") as f:
    f.write(result)
with open(os.path.join(out, "object.rtf"), "w", newline="") as f:
    f.write(obj)
with open(os.path.join(out, "pixels.txt"), "w") as f:
    for row in rows:
        f.write(" ".join("0x%06X" % (b << 16 | g << 8 | r) for r, g, b in row) + "\n")
