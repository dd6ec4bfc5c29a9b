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
    cv.rect(0, 150, 300, 201, (255, 255, 255, 40))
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
    cursor("draggable.png", False)
    cursor("dragging.png", True)
