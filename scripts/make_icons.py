#!/usr/bin/env python3
"""Draws the tool's seven 32x32 RGBA tool bar icons into resources/images/.

The pictures are simple geometric pictograms made here, so the project owns its artwork.
Run it again after changing a drawing; the PNGs are committed.
"""
import math
import os
import struct
import zlib

SIZE = 32


def blank():
    return [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]


def put(img, x, y, c):
    if 0 <= x < SIZE and 0 <= y < SIZE:
        img[y][x] = c


def rect(img, x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            put(img, x, y, c)


def frame(img, x0, y0, x1, y1, c):
    for x in range(x0, x1 + 1):
        put(img, x, y0, c)
        put(img, x, y1, c)
    for y in range(y0, y1 + 1):
        put(img, x0, y, c)
        put(img, x1, y, c)


def disc(img, cx, cy, r, c, inner=-1.0):
    for y in range(SIZE):
        for x in range(SIZE):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            if inner <= d <= r:
                put(img, x, y, c)


def line(img, x0, y0, x1, y1, c, w=2.0):
    for y in range(SIZE):
        for x in range(SIZE):
            px, py = x + 0.5, y + 0.5
            dx, dy = x1 - x0, y1 - y0
            t = max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy)))
            if math.hypot(px - (x0 + t * dx), py - (y0 + t * dy)) <= w / 2:
                put(img, x, y, c)


DARK = (40, 40, 40, 255)


def folder():
    img = blank()
    rect(img, 3, 8, 13, 11, (214, 160, 40, 255))
    rect(img, 3, 11, 28, 26, (240, 190, 60, 255))
    frame(img, 3, 11, 28, 26, (150, 105, 20, 255))
    return img


def disk():
    img = blank()
    rect(img, 4, 4, 27, 27, (50, 90, 170, 255))
    rect(img, 9, 4, 22, 12, (220, 225, 235, 255))
    rect(img, 18, 6, 20, 10, (50, 90, 170, 255))
    rect(img, 8, 17, 23, 27, (245, 245, 245, 255))
    frame(img, 4, 4, 27, 27, (25, 50, 110, 255))
    return img


def cut():
    img = blank()
    line(img, 9, 4, 21, 22, (120, 120, 130, 255), 2.5)
    line(img, 23, 4, 11, 22, (120, 120, 130, 255), 2.5)
    disc(img, 9, 25, 4.5, (200, 40, 40, 255), 2.5)
    disc(img, 23, 25, 4.5, (200, 40, 40, 255), 2.5)
    return img


def plus_button():
    img = blank()
    disc(img, 16, 16, 13, (40, 160, 60, 255))
    rect(img, 14, 8, 17, 23, (255, 255, 255, 255))
    rect(img, 8, 14, 23, 17, (255, 255, 255, 255))
    return img


def door_in():
    img = blank()
    rect(img, 14, 3, 27, 28, (150, 95, 45, 255))
    frame(img, 14, 3, 27, 28, (90, 55, 20, 255))
    disc(img, 17, 16, 1.5, (240, 210, 80, 255))
    line(img, 2, 16, 11, 16, (40, 150, 60, 255), 3)
    line(img, 12, 16, 7, 11, (40, 150, 60, 255), 3)
    line(img, 12, 16, 7, 21, (40, 150, 60, 255), 3)
    return img


def update():
    img = blank()
    green = (30, 140, 70, 255)
    for y in range(SIZE):
        for x in range(SIZE):
            d = math.hypot(x + 0.5 - 16, y + 0.5 - 16)
            a = math.degrees(math.atan2(y + 0.5 - 16, x + 0.5 - 16)) % 360
            if 8 <= d <= 12 and not (300 <= a <= 350):
                put(img, x, y, green)
    line(img, 26, 8, 26, 15, green, 3)
    line(img, 26, 15, 19, 15, green, 3)
    return img


def delete():
    img = blank()
    red = (210, 40, 40, 255)
    line(img, 7, 7, 25, 25, red, 5)
    line(img, 25, 7, 7, 25, red, 5)
    return img


def kestrame():
    """The application icon: a roll-off curve with measured points over a grid."""
    img = blank()
    rect(img, 1, 1, 30, 30, (255, 255, 255, 255))
    frame(img, 1, 1, 30, 30, (60, 60, 60, 255))
    for g in (8, 16, 24):
        for i in range(2, 30, 2):
            put(img, g, i, (200, 200, 200, 255))
            put(img, i, g, (200, 200, 200, 255))
    prev = None
    for x in range(2, 30):
        y = 8 + 18 * math.log10(1 + (x / 16.0) ** 4) / math.log10(1 + (30 / 16.0) ** 4)
        if prev:
            line(img, prev[0], prev[1], x + 0.5, y, (210, 30, 30, 255), 1.6)
        prev = (x + 0.5, y)
    for x, y in ((5, 9), (12, 10), (19, 15), (25, 22)):
        disc(img, x, y, 2.2, (30, 60, 220, 255))
    return img


def write_png(path, img):
    raw = b"".join(b"\x00" + b"".join(struct.pack("BBBB", *px) for px in row) for row in img)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images")
    os.makedirs(out, exist_ok=True)
    for name, draw in [("folder", folder), ("disk", disk), ("cut", cut), ("plus_button", plus_button),
                       ("door_in", door_in), ("update", update), ("delete", delete)]:
        write_png(os.path.join(out, name + ".png"), draw())
    # Not a compiled-in resource: the desktop entry's icon, installed beside the program.
    write_png(os.path.join(out, "..", "..", "packaging", "kestrame.png"), kestrame())
