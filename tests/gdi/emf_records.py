#!/usr/bin/python3
"""An independent reader of enhanced metafiles for the recorder tests: prints the header and one
line per record with its fields, and fails on any record whose layout is off.

usage: emf_records.py FILE
"""
import struct
import sys

NAMES = {35: "SETWORLDTRANSFORM", 36: "MODIFYWORLDTRANSFORM", 71: "FILLRGN",
         75: "EXTSELECTCLIPRGN", 114: "ALPHABLEND", 116: "TRANSPARENTBLT", 1: "HEADER", 3: "POLYGON", 4: "POLYLINE", 9: "SETWINDOWEXTEX", 10: "SETWINDOWORGEX",
         11: "SETVIEWPORTEXTEX", 12: "SETVIEWPORTORGEX", 14: "EOF", 17: "SETMAPMODE",
         18: "SETBKMODE", 22: "SETTEXTALIGN", 24: "SETTEXTCOLOR", 25: "SETBKCOLOR",
         27: "MOVETOEX", 30: "INTERSECTCLIPRECT", 33: "SAVEDC", 34: "RESTOREDC",
         37: "SELECTOBJECT", 38: "CREATEPEN", 39: "CREATEBRUSHINDIRECT", 40: "DELETEOBJECT",
         42: "ELLIPSE", 43: "RECTANGLE", 44: "ROUNDRECT", 45: "ARC", 54: "LINETO",
         81: "STRETCHDIBITS", 82: "EXTCREATEFONTINDIRECTW", 84: "EXTTEXTOUTW",
         86: "POLYGON16", 87: "POLYLINE16", 95: "EXTCREATEPEN"}

# Fixed record sizes from the format's layouts.
FIXED = {9: 16, 10: 16, 11: 16, 12: 16, 14: 20, 17: 12, 18: 12, 22: 12, 24: 12, 25: 12,
         27: 16, 30: 24, 33: 8, 34: 12, 37: 12, 38: 28, 39: 24, 40: 12, 42: 24, 43: 24,
         44: 32, 45: 40, 54: 16, 35: 32, 36: 36}


def fail(msg):
    print("BAD", msg)
    sys.exit(1)


def main():
    data = open(sys.argv[1], "rb").read()
    (typ, size, bl, bt, br, bb, fl, ft, fr, fb, sig, ver, nbytes, nrec, nhandles, _res,
     ndesc, offdesc, npal, devx, devy, mmx, mmy) = struct.unpack_from("<2I4i4i4I2H3I4i", data, 0)
    if typ != 1 or sig != 0x464D4520 or ver != 0x10000:
        fail("header")
    if nbytes != len(data):
        fail("nBytes %d, file %d" % (nbytes, len(data)))
    print("HEADER size=%d bounds=%d,%d,%d,%d frame=%d,%d,%d,%d records=%d handles=%d "
          "device=%dx%d mm=%dx%d" % (size, bl, bt, br, bb, fl, ft, fr, fb, nrec, nhandles,
                                    devx, devy, mmx, mmy))
    if size >= 108:
        umx, umy = struct.unpack_from("<2i", data, 100)
        print("MICROMETERS %dx%d" % (umx, umy))
    pos, count = 0, 0
    while pos < len(data):
        typ, size = struct.unpack_from("<2I", data, pos)
        if size < 8 or size % 4 or pos + size > len(data):
            fail("record at %d size %d" % (pos, size))
        rec = data[pos:pos + size]
        count += 1
        name = NAMES.get(typ, str(typ))
        if typ in FIXED and FIXED[typ] != size:
            fail("%s size %d, expected %d" % (name, size, FIXED[typ]))
        body = rec[8:]
        if typ == 1:
            pass
        elif typ in (17, 18, 22, 37, 40):
            print(name, struct.unpack("<I", body)[0])
        elif typ in (24, 25):
            print(name, "%06X" % struct.unpack("<I", body)[0])
        elif typ == 34:
            print(name, struct.unpack("<i", body)[0])
        elif typ in (9, 10, 11, 12, 27, 54):
            print(name, *struct.unpack("<2i", body))
        elif typ in (30, 42, 43):
            print(name, *struct.unpack("<4i", body))
        elif typ == 44:
            print(name, *struct.unpack("<6i", body))
        elif typ == 45:
            print(name, *struct.unpack("<8i", body))
        elif typ == 33:
            print(name)
        elif typ == 38:
            ih, style, wx, _wy, color = struct.unpack("<IIiiI", body)
            print(name, ih, style, wx, "%06X" % color)
        elif typ == 95:
            ih, offbmi, cbbmi, offbits, cbbits, style, width, bstyle, color, hatch, n = \
                struct.unpack_from("<11I", body)
            if size != 52 + 4 * n:
                fail("%s size %d for %d style entries" % (name, size, n))
            dashes = struct.unpack_from("<%dI" % n, body, 44)
            print(name, ih, "%X" % style, width, bstyle, "%06X" % color, n,
                  *(["dashes=" + ",".join(map(str, dashes))] if n else []))
        elif typ in (35, 36):
            x = struct.unpack_from("<6f", body)
            mode = struct.unpack_from("<I", body, 24)[0] if typ == 36 else None
            print(name, " ".join("%g" % v for v in x), *([] if mode is None else [mode]))
        elif typ in (75, 71):
            if typ == 75:
                cb, mode = struct.unpack_from("<2I", body)
                at = 8
            else:
                cb, mode = struct.unpack_from("<4i2I", body)[4:]  # mode: the brush here
                at = 24
            hsize, htype, n, nrgn = struct.unpack_from("<4I", body, at)
            if hsize != 32 or htype != 1 or nrgn != 16 * n or cb != 32 + nrgn or size != 8 + at + cb:
                fail("%s region data" % name)
            rects = [struct.unpack_from("<4i", body, at + 32 + 16 * i) for i in range(n)]
            print(name, mode, " ".join("%d,%d,%d,%d" % r for r in rects))
        elif typ in (114, 116):
            f = struct.unpack_from("<4i4iI2i6f2I4I2i", body)
            offbmi, cbbmi, offbits, cbbits = f[19:23]
            if offbmi != 108 or offbits != offbmi + cbbmi or size != offbits + cbbits:
                fail("%s bitmap offsets" % name)
            print(name, "dest=%d,%d,%d,%d" % f[4:8], "op=%X" % f[8], "src=%dx%d" % f[23:25])
        elif typ == 39:
            ih, style, color, hatch = struct.unpack("<4I", body)
            print(name, ih, style, "%06X" % color, hatch)
        elif typ == 82:
            if size not in (104, 332, 368):
                fail("font record size %d" % size)
            f = struct.unpack_from("<I5i8B", body)
            face = body[4 + 28:4 + 28 + 64].decode("utf-16-le").split("\0")[0]
            print(name, f[0], "h=%d w=%d esc=%d or=%d wt=%d i=%d u=%d s=%d cs=%d" % f[1:10], face)
        elif typ in (86, 87, 3, 4):
            b = struct.unpack_from("<4i", body)
            n = struct.unpack_from("<I", body, 16)[0]
            small = typ in (86, 87)
            if size != 28 + n * (4 if small else 8):
                fail("%s size %d for %d points" % (name, size, n))
            pts = struct.unpack_from("<%d%s" % (2 * n, "h" if small else "i"), body, 20)
            print(name, "bounds=%d,%d,%d,%d" % b,
                  " ".join("%d,%d" % (pts[i], pts[i + 1]) for i in range(0, 2 * n, 2)))
        elif typ == 84:
            b = struct.unpack_from("<4i", body)
            gm, exs, eys = struct.unpack_from("<Iff", body, 16)
            x, y, n, offs, opts, rl, rt, rr, rb, offdx = struct.unpack_from("<2i3I4iI", body, 28)
            if offs != 76 or offdx != 76 + (2 * n + 3) // 4 * 4 or size != offdx + 4 * n:
                fail("text offsets %d %d size %d for %d characters" % (offs, offdx, size, n))
            text = rec[offs:offs + 2 * n].decode("utf-16-le")
            dx = struct.unpack_from("<%di" % n, rec, offdx)
            print(name, "bounds=%d,%d,%d,%d" % b, "gm=%d" % gm, x, y, "opt=%d" % opts,
                  "rect=%d,%d,%d,%d" % (rl, rt, rr, rb), repr(text),
                  "dx=" + ",".join(map(str, dx)))
        elif typ == 81:
            f = struct.unpack_from("<4i6i4I2I2i", body)
            offbmi, cbbmi, offbits, cbbits = f[10:14]
            if offbmi != 80 or offbits != offbmi + cbbmi or size != offbits + cbbits:
                fail("bitmap offsets")
            bi = struct.unpack_from("<I2i2H6I", rec, offbmi)
            w, h, bpp, used = bi[1], bi[2], bi[4], bi[9]
            stride = (w * bpp + 31) // 32 * 4
            if bi[0] != 40 or cbbmi != 40 + 4 * used or cbbits != stride * abs(h):
                fail("bitmap info")
            # The colour of the top-left pixel, for 24-bit DIBs (rows bottom-up).
            corner = ""
            if bpp == 24:
                top = offbits + stride * (h - 1)
                corner = " topleft=%02X%02X%02X" % (rec[top + 2], rec[top + 1], rec[top])
            print(name, "dest=%d,%d,%d,%d" % (f[4], f[5], f[16], f[17]),
                  "src=%d,%d,%d,%d" % f[6:10], "usage=%d rop=%X" % (f[14], f[15]),
                  "dib=%dx%dx%d colours=%d%s" % (w, h, bpp, used, corner))
        elif typ == 14:
            npal, offpal, last = struct.unpack("<3I", body)
            if offpal != 16 or last != size:
                fail("EOF fields")
            print(name)
            if pos + size != len(data):
                fail("bytes after EOF")
        else:
            print(name, size)
        pos += size
    if count != nrec:
        fail("nRecords %d, counted %d" % (nrec, count))


main()
