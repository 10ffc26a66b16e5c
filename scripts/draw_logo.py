#!/usr/bin/env python3
"""Draws the Tarvelo logo with the standard library only.

A rounded blue tile, a golden hexagon for the block a solo miner hopes to find, and a white "T".
Edges are smoothed by 4 x 4 supersampling. The shapes are laid out on a 224-pixel grid; other
sizes scale them, and the SVG draws the same shapes as vectors.

Usage: draw_logo.py [output.png]            the 224 x 224 RGBA PNG
       draw_logo.py --size N output.png     an N x N PNG (the launcher icons)
       draw_logo.py --svg output.svg        the scalable icon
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


def render(size):
    rows = []
    step = 1.0 / SAMPLES
    scale = SIZE / size
    for py in range(size):
        row = bytearray([0])  # filter type "none"
        for px in range(size):
            r = g = b = covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((px + (sx + 0.5) * step) * scale,
                                  (py + (sy + 0.5) * step) * scale)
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


def png(size):
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(render(size), 9)) + chunk(b"IEND", b""))


def hexagon_path(r):
    cx, cy = SIZE / 2, SIZE / 2 - 4
    points = [(0, -r), (r * SQRT3_2, -r / 2), (r * SQRT3_2, r / 2),
              (0, r), (-r * SQRT3_2, r / 2), (-r * SQRT3_2, -r / 2)]
    return "M" + " L".join(f"{cx + x:.3f},{cy + y:.3f}" for x, y in points) + " Z"


def svg():
    def rgb(c):
        return "#%02x%02x%02x" % c
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" viewBox="0 0 {SIZE} {SIZE}">
  <defs>
    <linearGradient id="tile" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="0" y2="{SIZE}">
      <stop offset="0" stop-color="{rgb(TOP)}"/>
      <stop offset="1" stop-color="{rgb(BOTTOM)}"/>
    </linearGradient>
  </defs>
  <rect width="{SIZE}" height="{SIZE}" rx="{RADIUS}" ry="{RADIUS}" fill="url(#tile)"/>
  <path fill="{rgb(GOLD)}" fill-rule="evenodd" d="{hexagon_path(84)} {hexagon_path(72)}"/>
  <path fill="{rgb(WHITE)}" d="M68,70 H156 V94 H124 V158 H100 V94 H68 Z"/>
</svg>
"""


def main():
    args = sys.argv[1:]
    if args[:1] == ["--svg"] and len(args) == 2:
        with open(args[1], "w", encoding="utf-8") as f:
            f.write(svg())
        return
    size = SIZE
    if args[:1] == ["--size"] and len(args) == 3:
        size, args = int(args[1]), args[2:]
    out = args[0] if args else "resources/assets/tarvelo-logo.png"
    with open(out, "wb") as f:
        f.write(png(size))


if __name__ == "__main__":
    main()
