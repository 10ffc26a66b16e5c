#!/usr/bin/env python3
"""Draws the Tarvelo logo (224 x 224 RGBA PNG) with the standard library only.

A rounded blue tile, a golden hexagon for the block a solo miner hopes to find, and a white "T".
Edges are smoothed by 4 x 4 supersampling. Usage: draw_logo.py [output.png]
"""
import math
import struct
import sys
import zlib

SIZE = 224
SAMPLES = 4
RADIUS = 40  # corner radius of the tile
TOP = (0x12, 0x35, 0x5B)
BOTTOM = (0x1D, 0x6F, 0x8C)
GOLD = (0xF2, 0xB6, 0x32)
WHITE = (0xFF, 0xFF, 0xFF)
SQRT3_2 = math.sqrt(3) / 2


def in_tile(x, y):
    lo, hi = RADIUS, SIZE - RADIUS
    cx = min(max(x, lo), hi)
    cy = min(max(y, lo), hi)
    return (x - cx) ** 2 + (y - cy) ** 2 <= RADIUS ** 2


def in_hexagon(x, y, r):
    # Pointy-top hexagon around the centre with circumradius r.
    dx, dy = abs(x - SIZE / 2), abs(y - SIZE / 2 + 4)
    return dx <= r * SQRT3_2 and dx * 0.5 + dy * SQRT3_2 <= r * SQRT3_2


def in_letter(x, y):
    bar = 68 <= x <= 156 and 70 <= y <= 94
    stem = 100 <= x <= 124 and 94 <= y <= 158
    return bar or stem


def colour_at(x, y):
    """Colour of one sample, or None outside the tile."""
    if not in_tile(x, y):
        return None
    if in_letter(x, y):
        return WHITE
    if in_hexagon(x, y, 84) and not in_hexagon(x, y, 72):
        return GOLD
    t = y / SIZE
    return tuple(round(a + (b - a) * t) for a, b in zip(TOP, BOTTOM))


def render():
    rows = []
    step = 1.0 / SAMPLES
    for py in range(SIZE):
        row = bytearray([0])  # filter type "none"
        for px in range(SIZE):
            r = g = b = covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at(px + (sx + 0.5) * step, py + (sy + 0.5) * step)
                    if c is not None:
                        r, g, b, covered = r + c[0], g + c[1], b + c[2], covered + 1
            if covered:
                row += bytes((r // covered, g // covered, b // covered,
                              round(255 * covered / SAMPLES ** 2)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "resources/assets/tarvelo-logo.png"
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
           chunk(b"IDAT", zlib.compress(render(), 9)) + chunk(b"IEND", b""))
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
