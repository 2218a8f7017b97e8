#!/usr/bin/env python3
"""Draws the images of the language libraries and writes them as Windows files.

    make_images.py OUTDIR

writes main_toolbar.bmp (bitmap 147), playback_toolbar.bmp (bitmap 132),
kestrel.ico (icon 128) and aspect_br.cur, aspect_tl.cur, aspect_tr.cur,
aspect_bl.cur (cursors 138 to 141). Toolbar strips are 4-bit bitmaps in the
16-colour palette on light grey (192,192,192), so the toolbar can map the
button face to the system colour; the icon is 32-bit with alpha; the cursors
are monochrome with the hot spot in the middle.
"""
import math
import os
import struct
import sys

CX, CY = 16, 15  # toolbar image size

# The 16-colour palette, by name.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER, GRAY, RED, LIME, YELLOW, BLUE, \
    FUCHSIA, AQUA, WHITE = range(16)


class Canvas:
    """A small indexed (or RGBA) pixel grid with the few primitives the images need."""

    def __init__(self, w, h, fill):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.set(x, y0, c)
            self.set(x, y1, c)
        for y in range(y0, y1 + 1):
            self.set(x0, y, c)
            self.set(x1, y, c)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.set(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def polygon(self, pts, c):
        """Fills the pixels whose centres lie inside the polygon."""
        for y in range(self.h):
            for x in range(self.w):
                if inside(pts, x + 0.5, y + 0.5):
                    self.set(x, y, c)

    def disc(self, cx, cy, r, c):
        for y in range(self.h):
            for x in range(self.w):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.set(x, y, c)


def inside(pts, x, y):
    hit = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


# ---- toolbar images (16 x 15, indexed) -------------------------------------------

def img_fullscreen(c):
    c.rect(3, 4, 12, 10, BLUE)             # the picture
    c.frame(3, 4, 12, 10, NAVY)
    for (x, y, dx, dy) in ((0, 1, 1, 1), (15, 1, -1, 1), (0, 13, 1, -1), (15, 13, -1, -1)):
        c.line(x, y, x + 3 * dx, y, BLACK)  # corner brackets pointing outwards
        c.line(x, y, x, y + 3 * dy, BLACK)


def img_play(c):
    c.polygon([(3, 1), (14, 7.5), (3, 14)], BLACK)
    c.polygon([(4, 3), (12, 7.5), (4, 12)], LIME)
    c.polygon([(4, 7.5), (12, 7.5), (4, 12)], GREEN)


def img_pause(c):
    c.rect(4, 3, 6, 12, NAVY)
    c.rect(9, 3, 11, 12, NAVY)


def img_stop(c):
    c.rect(3, 3, 12, 12, NAVY)
    c.frame(3, 3, 12, 12, BLACK)


def img_record(c):
    c.disc(8, 7.5, 5.5, BLACK)
    c.disc(8, 7.5, 4.6, RED)
    c.set(6, 5, WHITE)


def img_settings(c):
    cx, cy = 7.5, 7.5
    for y in range(CY):
        for x in range(CX):
            dx, dy = x + 0.5 - cx, y + 0.5 - cy
            tooth = (math.atan2(dy, dx) / (math.pi / 4) + 0.25) % 1.0 < 0.5
            if math.hypot(dx, dy) <= (7.2 if tooth else 5.2):
                c.set(x, y, GRAY)
    edge = [(x, y) for y in range(CY) for x in range(CX) if c.px[y][x] == GRAY and any(
        not (0 <= x + dx < CX and 0 <= y + dy < CY) or c.px[y + dy][x + dx] == SILVER
        for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))]
    for x, y in edge:
        c.set(x, y, BLACK)
    c.disc(cx, cy, 2.6, BLACK)
    c.disc(cx, cy, 1.6, SILVER)


def img_snapshot(c):
    c.rect(5, 2, 9, 3, BLACK)               # the flash housing
    c.rect(1, 4, 14, 12, BLACK)             # the body
    c.rect(2, 5, 13, 11, GRAY)
    c.disc(8, 8.5, 3.6, BLACK)              # the lens
    c.disc(8, 8.5, 2.6, AQUA)
    c.set(7, 7, WHITE)
    c.set(12, 6, YELLOW)


def img_framestep(c):
    c.polygon([(3, 2), (10, 7.5), (3, 13)], NAVY)
    c.rect(11, 3, 12, 12, NAVY)


def img_halfsize(c):
    c.frame(1, 1, 14, 13, GRAY)             # the full-size outline, dotted
    for x in range(1, 15, 2):
        c.set(x, 1, SILVER)
        c.set(x, 13, SILVER)
    c.rect(1, 7, 7, 13, BLUE)               # the half-size window
    c.frame(1, 7, 7, 13, NAVY)
    c.rect(2, 7, 6, 7, NAVY)


def img_fullsize(c):
    c.rect(1, 1, 14, 13, BLUE)
    c.frame(1, 1, 14, 13, NAVY)
    c.rect(1, 1, 14, 2, NAVY)               # title bar


def img_jump_back(c):
    c.polygon([(8, 2), (1, 7.5), (8, 13)], NAVY)
    c.polygon([(14, 2), (7, 7.5), (14, 13)], NAVY)


def img_jump_forward(c):
    c.polygon([(2, 2), (9, 7.5), (2, 13)], NAVY)
    c.polygon([(8, 2), (15, 7.5), (8, 13)], NAVY)


MAIN_STRIP = [img_fullscreen, img_play, img_pause, img_stop, img_record, img_settings,
              img_snapshot, img_framestep, img_halfsize, img_fullsize]
PLAYBACK_STRIP = [img_play, img_framestep, img_pause, img_stop, img_jump_back,
                  img_jump_forward]


def strip(painters):
    canvas = Canvas(CX * len(painters), CY, SILVER)
    for i, paint in enumerate(painters):
        cell = Canvas(CX, CY, SILVER)
        paint(cell)
        for y in range(CY):
            for x in range(CX):
                canvas.px[y][i * CX + x] = cell.px[y][x]
    return canvas


def bmp4(canvas):
    """A 4-bit bottom-up BMP file with the 16-colour palette."""
    stride = ((canvas.w * 4 + 31) // 32) * 4
    rows = []
    for y in reversed(range(canvas.h)):
        row = bytearray(stride)
        for x in range(canvas.w):
            v = canvas.px[y][x]
            row[x // 2] |= v << 4 if x % 2 == 0 else v
        rows.append(bytes(row))
    pixels = b"".join(rows)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.w, canvas.h, 1, 4, 0, len(pixels),
                       3780, 3780, 16, 16)
    offset = 14 + len(info) + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + palette + pixels


# ---- icon 128 (32-bit with alpha, 32 x 32 and 16 x 16) ------------------------------

def icon_rgba(size):
    """The program's icon: a monitor with a live picture and a red record light."""
    ss = 4
    n = size * ss
    hi = [[(0, 0, 0, 0)] * n for _ in range(n)]

    def fill(test, rgba):
        for y in range(n):
            for x in range(n):
                if test((x + 0.5) / n, (y + 0.5) / n):
                    hi[y][x] = rgba

    def rounded(x0, y0, x1, y1, r):
        def test(u, v):
            if not (x0 <= u <= x1 and y0 <= v <= y1):
                return False
            cx = min(max(u, x0 + r), x1 - r)
            cy = min(max(v, y0 + r), y1 - r)
            return (u - cx) ** 2 + (v - cy) ** 2 <= r * r
        return test

    fill(rounded(0.40, 0.78, 0.60, 0.90, 0.01), (70, 70, 80, 255))        # stand
    fill(rounded(0.22, 0.86, 0.78, 0.96, 0.04), (70, 70, 80, 255))
    fill(rounded(0.02, 0.08, 0.98, 0.82, 0.10), (40, 44, 60, 255))        # case
    fill(lambda u, v: 0.09 <= u <= 0.91 and 0.15 <= v <= 0.74,
         (30, 110, 190, 255))                                               # screen
    fill(lambda u, v: 0.09 <= u <= 0.91 and 0.52 <= v <= 0.74 and v > 0.70 - 0.25 * abs(u - 0.45),
         (40, 150, 80, 255))                                                # hills
    fill(lambda u, v: (u - 0.32) ** 2 + (v - 0.32) ** 2 <= 0.08 ** 2, (250, 220, 80, 255))
    fill(lambda u, v: (u - 0.80) ** 2 + (v - 0.26) ** 2 <= 0.085 ** 2, (255, 255, 255, 255))
    fill(lambda u, v: (u - 0.80) ** 2 + (v - 0.26) ** 2 <= 0.065 ** 2, (230, 30, 30, 255))

    out = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0, 0, 0, 0]
            for dy in range(ss):
                for dx in range(ss):
                    r, g, b, a = hi[y * ss + dy][x * ss + dx]
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            a = acc[3]
            if a:
                row.append((acc[0] // a, acc[1] // a, acc[2] // a, a // (ss * ss)))
            else:
                row.append((0, 0, 0, 0))
        out.append(row)
    return out


def icon_image(size):
    px = icon_rgba(size)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(struct.pack("<BBBB", b, g, r, a)
                      for row in reversed(px) for (r, g, b, a) in row)
    return info + colour + mask_bits([[p[3] < 128 for p in row] for row in px])


def mask_bits(rows):
    """1-bit rows, bottom-up, each padded to 32 bits; True sets the bit."""
    w = len(rows[0])
    stride = ((w + 31) // 32) * 4
    data = b""
    for row in reversed(rows):
        b = bytearray(stride)
        for x, on in enumerate(row):
            if on:
                b[x // 8] |= 0x80 >> (x % 8)
        data += bytes(b)
    return data


def ico(sizes):
    images = [icon_image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, img in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    return out + b"".join(images)


# ---- cursors 138 to 141 (monochrome 32 x 32, hot spot 16,16) ------------------------

def cursor_shape(mirror):
    """Black-on-white diagonal sizing arrow with a small 16:9 frame beside it: the
    frame is the mark that the picture keeps its aspect ratio while sizing."""
    n = 32
    shape = Canvas(n, n, 0)   # 0 transparent, 1 black, 2 white
    black = Canvas(n, n, 0)
    # the diagonal shaft from top-left to bottom-right, two pixels thick
    black.line(8, 8, 23, 23, 1)
    black.line(9, 8, 23, 22, 1)
    black.line(8, 9, 22, 23, 1)
    # arrow heads
    black.polygon([(4, 4), (13, 4), (4, 13)], 1)
    black.polygon([(28, 28), (19, 28), (28, 19)], 1)
    # the aspect frame (16:9 outline with its inner picture) off the diagonal
    black.frame(17, 4, 29, 11, 1)
    # white outline one pixel around every black pixel
    for y in range(n):
        for x in range(n):
            if black.px[y][x]:
                for dy in (-1, 0, 1):
                    for dx in (-1, 0, 1):
                        shape.set(x + dx, y + dy, 2)
    shape.rect(18, 5, 28, 10, 2)    # the frame's inside stays white
    for y in range(n):
        for x in range(n):
            if black.px[y][x]:
                shape.px[y][x] = 1
    if mirror:
        shape.px = [list(reversed(row)) for row in shape.px]
    return shape


def cur(shape, hot=(16, 16)):
    n = shape.w
    info = struct.pack("<IiiHHIIiiII", 40, n, n * 2, 1, 1, 0, 0, 0, 0, 2, 2)
    palette = struct.pack("<BBBBBBBB", 0, 0, 0, 0, 255, 255, 255, 0)
    xor = mask_bits([[v == 2 for v in row] for row in shape.px])
    and_ = mask_bits([[v == 0 for v in row] for row in shape.px])
    img = info + palette + xor + and_
    out = struct.pack("<HHH", 0, 2, 1)
    out += struct.pack("<BBBBHHII", n, n, 2, 0, hot[0], hot[1], len(img), 6 + 16)
    return out + img


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    files = {
        "main_toolbar.bmp": bmp4(strip(MAIN_STRIP)),
        "playback_toolbar.bmp": bmp4(strip(PLAYBACK_STRIP)),
        "kestrel.ico": ico([32, 16]),
        # bottom-right and top-left drag along the NW-SE diagonal, the others along NE-SW
        "aspect_br.cur": cur(cursor_shape(False)),
        "aspect_tl.cur": cur(cursor_shape(False)),
        "aspect_tr.cur": cur(cursor_shape(True)),
        "aspect_bl.cur": cur(cursor_shape(True)),
    }
    for name, data in files.items():
        path = os.path.join(outdir, name)
        try:
            with open(path, "rb") as f:
                if f.read() == data:
                    continue  # unchanged: keep the timestamp
        except OSError:
            pass
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
