#!/usr/bin/python3
"""Draws the program's own pictures and cursors as PNG files (run again after a change).

Plain shapes only, supersampled for smooth edges; needs nothing beyond the standard library.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SS = 4  # supersampling factor


class Canvas:
    def __init__(self, w, h, bg=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [[list(bg) for _ in range(w * SS)] for _ in range(h * SS)]

    def _blend(self, x, y, c):
        p = self.px[y][x]
        a = c[3] / 255.0
        out_a = a + p[3] / 255.0 * (1 - a)
        if out_a <= 0:
            return
        for i in range(3):
            p[i] = (c[i] * a + p[i] * (p[3] / 255.0) * (1 - a)) / out_a
        p[3] = out_a * 255.0

    def rect(self, x0, y0, x1, y1, c):
        for y in range(int(y0 * SS), int(y1 * SS)):
            if 0 <= y < self.h * SS:
                for x in range(int(x0 * SS), int(x1 * SS)):
                    if 0 <= x < self.w * SS:
                        self._blend(x, y, c)

    def vgradient(self, c0, c1):
        n = self.h * SS
        for y in range(n):
            t = y / max(1, n - 1)
            c = [c0[i] + (c1[i] - c0[i]) * t for i in range(4)]
            for x in range(self.w * SS):
                self.px[y][x] = list(c)

    def polygon(self, pts, c):
        pts = [(x * SS, y * SS) for x, y in pts]
        ys = [p[1] for p in pts]
        for y in range(max(0, int(min(ys))), min(self.h * SS, int(max(ys)) + 1)):
            yc = y + 0.5
            xs = []
            for i in range(len(pts)):
                (xa, ya), (xb, yb) = pts[i], pts[(i + 1) % len(pts)]
                if (ya <= yc < yb) or (yb <= yc < ya):
                    xs.append(xa + (yc - ya) * (xb - xa) / (yb - ya))
            xs.sort()
            for i in range(0, len(xs) - 1, 2):
                for x in range(max(0, int(xs[i] + 0.5)), min(self.w * SS, int(xs[i + 1] + 0.5))):
                    self._blend(x, y, c)

    def circle(self, cx, cy, r, c):
        for y in range(max(0, int((cy - r) * SS)), min(self.h * SS, int((cy + r) * SS) + 1)):
            for x in range(max(0, int((cx - r) * SS)), min(self.w * SS, int((cx + r) * SS) + 1)):
                if ((x + 0.5) / SS - cx) ** 2 + ((y + 0.5) / SS - cy) ** 2 <= r * r:
                    self._blend(x, y, c)

    def save(self, path):
        rows = []
        for y in range(self.h):
            row = bytearray([0])
            for x in range(self.w):
                acc = [0.0] * 4
                for sy in range(SS):
                    for sx in range(SS):
                        p = self.px[y * SS + sy][x * SS + sx]
                        a = p[3]
                        acc[0] += p[0] * a
                        acc[1] += p[1] * a
                        acc[2] += p[2] * a
                        acc[3] += a
                if acc[3] > 0:
                    rgb = [int(round(acc[i] / acc[3])) for i in range(3)]
                else:
                    rgb = [0, 0, 0]
                row += bytes(rgb + [int(round(acc[3] / (SS * SS)))])
            rows.append(bytes(row))

        def chunk(kind, data):
            return (struct.pack(">I", len(data)) + kind + data +
                    struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

        png = b"\x89PNG\r\n\x1a\n"
        png += chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
        png += chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)


def sheet(cv, x, y, w, h, lines=True):
    cv.rect(x + 3, y + 3, x + w + 3, y + h + 3, (0, 0, 0, 50))
    cv.rect(x, y, x + w, y + h, (252, 251, 246, 255))
    if lines:
        for ly in range(int(y + 14), int(y + h - 8), 9):
            cv.rect(x + 10, ly, x + w - 10, ly + 2, (170, 185, 200, 255))


def splash():
    cv = Canvas(300, 201)
    cv.vgradient((46, 74, 98, 255), (96, 126, 150, 255))
    cv.circle(250, 40, 70, (255, 255, 255, 18))
    cv.circle(40, 190, 50, (255, 255, 255, 14))
    sheet(cv, 86, 30, 82, 104)
    sheet(cv, 120, 22, 82, 104)
    cv.rect(130, 36, 172, 44, (214, 122, 58, 255))  # the title bar of the top sheet
    # A light band under the grey progress and version texts, so they read.
    cv.rect(0, 150, 300, 201, (255, 255, 255, 205))
    cv.save(os.path.join(HERE, "pictures", "splash.png"))


def paper():
    cv = Canvas(64, 24, (250, 249, 243, 255))
    cv.rect(0, 23, 64, 24, (220, 228, 236, 255))
    cv.save(os.path.join(HERE, "pictures", "paper.png"))


def print_icon():
    cv = Canvas(57, 57)
    sheet(cv, 16, 4, 25, 22, lines=False)
    cv.rect(6, 22, 51, 44, (70, 84, 98, 255))     # the printer body
    cv.rect(6, 22, 51, 26, (96, 112, 128, 255))
    cv.circle(44, 30, 2, (120, 210, 120, 255))
    cv.rect(14, 38, 43, 54, (252, 251, 246, 255))  # the page coming out
    for ly in (42, 46, 50):
        cv.rect(18, ly, 39, ly + 1.5, (170, 185, 200, 255))
    cv.save(os.path.join(HERE, "pictures", "print.png"))


def dark_paper():
    # The dark paper that dialogs with white captions lie on: the hub's grey (5986648) with a
    # faint grain and rule, tiled like the light paper.
    cv = Canvas(64, 24, (88, 89, 91, 255))
    seed = 12345
    for y in range(24):
        for x in range(64):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            d = (seed >> 16) % 7 - 3
            if d:
                cv.rect(x, y, x + 1, y + 1, (255, 255, 255, 3 * d) if d > 0 else (0, 0, 0, -3 * d))
    cv.rect(0, 23, 64, 24, (104, 106, 110, 255))
    cv.save(os.path.join(HERE, "pictures", "darkpaper.png"))


INK = (52, 64, 78, 255)
LEAF = (252, 251, 246, 255)


def leaf(cv, x0, y0, x1, y1, lines=True):
    cv.rect(x0, y0, x1, y1, INK)
    cv.rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, LEAF)
    if lines:
        for ly in range(int(y0 + 4), int(y1 - 2), 3):
            cv.rect(x0 + 3, ly, x1 - 3, ly + 1, (170, 185, 200, 255))


def icon(name, draw, size=20):
    cv = Canvas(size, size)
    draw(cv)
    cv.save(os.path.join(HERE, "pictures", "icons", name + ".png"))


def triangle(cv, x, y, w, h, right, c=INK):
    if right:
        cv.polygon([(x, y), (x + w, y + h / 2), (x, y + h)], c)
    else:
        cv.polygon([(x + w, y), (x, y + h / 2), (x + w, y + h)], c)


def arrow_up(cv, c=INK):
    cv.polygon([(10, 2), (18, 11), (13, 11), (13, 18), (7, 18), (7, 11), (2, 11)], c)


def arrow_down(cv, c=INK):
    cv.polygon([(10, 18), (18, 9), (13, 9), (13, 2), (7, 2), (7, 9), (2, 9)], c)


def shuffle(cv):
    # two crossing paths, each ending in an arrow head on the right
    cv.polygon([(2, 4), (6, 4), (13, 14), (15, 14), (15, 16), (12, 16), (5, 6), (2, 6)], INK)
    cv.polygon([(2, 14), (5, 14), (12, 4), (15, 4), (15, 6), (13, 6), (6, 16), (2, 16)], INK)
    triangle(cv, 15, 1.5, 4, 7, True)
    triangle(cv, 15, 11.5, 4, 7, True)


def magnifier(cv):
    cv.polygon([(11, 12), (13, 10), (19, 16), (17, 18)], INK)
    cv.circle(8, 8, 6.5, INK)
    cv.circle(8, 8, 5, (225, 236, 246, 255))


def zoom_fit(cv):
    for x, y, dx, dy in ((1, 1, 1, 1), (19, 1, -1, 1), (1, 19, 1, -1), (19, 19, -1, -1)):
        cv.rect(min(x, x + 4 * dx), min(y, y + dy), max(x, x + 4 * dx), max(y, y + dy), INK)
        cv.rect(min(x, x + dx), min(y, y + 4 * dy), max(x, x + dx), max(y, y + 4 * dy), INK)
    leaf(cv, 5, 4, 15, 16)


def zoom_100(cv):
    magnifier(cv)
    cv.rect(6, 5, 7.5, 11, INK)   # "1"
    cv.rect(9, 5, 10.5, 11, INK)  # "1", so 1:1
    cv.rect(7.7, 6.5, 8.8, 7.5, INK)
    cv.rect(7.7, 8.8, 8.8, 9.8, INK)


def zoom_width(cv):
    leaf(cv, 4, 2, 16, 18)
    cv.rect(3, 9, 17, 11, (40, 110, 190, 255))
    triangle(cv, 0, 6.5, 4, 7, False, (40, 110, 190, 255))
    triangle(cv, 16, 6.5, 4, 7, True, (40, 110, 190, 255))


def first_page(cv):
    cv.rect(3, 4, 5, 16, INK)
    triangle(cv, 6, 4, 6, 12, False)
    triangle(cv, 11, 4, 6, 12, False)


def prev_page(cv):
    triangle(cv, 6, 4, 7, 12, False)


def next_page(cv):
    triangle(cv, 7, 4, 7, 12, True)


def last_page(cv):
    triangle(cv, 3, 4, 6, 12, True)
    triangle(cv, 8, 4, 6, 12, True)
    cv.rect(15, 4, 17, 16, INK)


def goto_page(cv):
    leaf(cv, 8, 1, 19, 19)
    cv.rect(1, 9, 9, 11, (40, 110, 190, 255))
    triangle(cv, 8, 6, 5, 8, True, (40, 110, 190, 255))


def printer(cv):
    leaf(cv, 5, 1, 15, 8, lines=False)
    cv.rect(1, 7, 19, 15, INK)
    cv.rect(2, 8, 18, 9.5, (96, 112, 128, 255))
    cv.circle(16, 11, 1, (120, 210, 120, 255))
    leaf(cv, 5, 12, 15, 19, lines=False)
    cv.rect(7, 14.5, 13, 15.5, (170, 185, 200, 255))


def print_setup(cv):
    printer(cv)
    # a small gear over the corner
    import math
    teeth = []
    for i in range(16):
        a = i * math.pi / 8
        r = 5 if i % 2 == 0 else 3.6
        teeth.append((14.5 + r * math.cos(a), 14.5 + r * math.sin(a)))
    cv.polygon(teeth, (214, 122, 58, 255))
    cv.circle(14.5, 14.5, 1.6, (252, 251, 246, 255))


def pdf(cv):
    cv.polygon([(4, 1), (13, 1), (17, 5), (17, 19), (4, 19)], INK)
    cv.polygon([(5, 2), (12.5, 2), (16, 5.5), (16, 18), (5, 18)], LEAF)
    cv.polygon([(12.5, 2), (12.5, 5.5), (16, 5.5)], (170, 185, 200, 255))
    for ly in (7, 9.5):
        cv.rect(7, ly, 14, ly + 1, (170, 185, 200, 255))
    cv.rect(2, 12, 15, 17, (196, 32, 36, 255))
    for x in (4, 8, 12):  # three white dots: the band reads as a document tag
        cv.rect(x, 14, x + 1.5, 15.5, (255, 255, 255, 255))


ARROW = [(1, 1), (1, 17), (5, 13), (8, 20), (10, 19), (7, 12), (12, 12)]


def cursor(name, closed):
    cv = Canvas(32, 32)
    cv.polygon([(x + 0.5, y + 0.5) for x, y in ARROW], (0, 0, 0, 255))
    cv.polygon([(x * 0.8 + 1.4, y * 0.8 + 2.6) for x, y in ARROW], (255, 255, 255, 255))
    # a small sheet beside the arrow: outlined when it can be picked up, filled while carried
    cv.rect(15, 15, 28, 30, (0, 0, 0, 255))
    cv.rect(16, 16, 27, 29, (120, 160, 200, 255) if closed else (255, 255, 255, 255))
    for ly in (19, 22, 25):
        cv.rect(18, ly, 25, ly + 1, (40, 40, 40, 255))
    cv.save(os.path.join(HERE, "cursors", name))


if __name__ == "__main__":
    splash()
    paper()
    print_icon()
    dark_paper()
    os.makedirs(os.path.join(HERE, "pictures", "icons"), exist_ok=True)
    for name, draw in (("qup", arrow_up), ("qdown", arrow_down), ("shuffle", shuffle),
                       ("zoomfit", zoom_fit), ("zoom100", zoom_100), ("zoomwidth", zoom_width),
                       ("firstpage", first_page), ("prevpage", prev_page),
                       ("nextpage", next_page), ("lastpage", last_page),
                       ("gotopage", goto_page), ("printsetup", print_setup), ("print", printer),
                       ("pdf", pdf)):
        icon(name, draw)
    cursor("draggable.png", False)
    cursor("dragging.png", True)
