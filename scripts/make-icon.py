#!/usr/bin/env python3
"""Draws the program's icon, a white reconnect arrow on a blue disc, and
writes it as a 16x16 and 32x32 32-bit .ico (app/dial_server.ico by default).

The picture is defined by shapes in unit coordinates and sampled 8x8 times
per pixel, so both sizes are anti-aliased from the same drawing.
"""
import math
import struct
import sys
from pathlib import Path

DISC = (0x1E, 0x6F, 0xD9)        # blue
DISC_EDGE = (0x12, 0x4A, 0x9A)   # darker rim
MARK = (0xFF, 0xFF, 0xFF)        # white arrow
SAMPLES = 8


def layer_at(x, y):
    """Colour of the topmost shape at (x, y) in [-1, 1]^2, or None."""
    r = math.hypot(x, y)
    angle = math.degrees(math.atan2(-y, x)) % 360  # counter-clockwise from east, y down
    # Arrow: a ring open at the top right, with a head at its upper end.
    ring = 0.40 <= r <= 0.62 and not (20 <= angle <= 80)
    hx, hy = 0.51 * math.cos(math.radians(80)), -0.51 * math.sin(math.radians(80))
    # Head: a triangle pointing clockwise (towards the gap), base across the ring.
    tip = (hx + 0.34, hy + 0.02)
    base_a = (hx - 0.02, hy - 0.26)
    base_b = (hx - 0.02, hy + 0.26)
    if ring or in_triangle((x, y), tip, base_a, base_b):
        return MARK
    if r <= 0.86:
        return DISC
    if r <= 0.96:
        return DISC_EDGE
    return None


def in_triangle(p, a, b, c):
    def side(p1, p2, p3):
        return (p1[0] - p3[0]) * (p2[1] - p3[1]) - (p2[0] - p3[0]) * (p1[1] - p3[1])
    d1, d2, d3 = side(p, a, b), side(p, b, c), side(p, c, a)
    negative = d1 < 0 or d2 < 0 or d3 < 0
    positive = d1 > 0 or d2 > 0 or d3 > 0
    return not (negative and positive)


def render(size):
    """Rows top to bottom of (b, g, r, a) pixels."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0]
            covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = ((px + (sx + 0.5) / SAMPLES) / size) * 2 - 1
                    y = ((py + (sy + 0.5) / SAMPLES) / size) * 2 - 1
                    colour = layer_at(x, y)
                    if colour:
                        covered += 1
                        for i in range(3):
                            total[i] += colour[i]
            if covered:
                r, g, b = (round(c / covered) for c in total)
                row.append((b, g, r, round(255 * covered / SAMPLES ** 2)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def icon_image(size):
    rows = render(size)
    pixels = b"".join(bytes(p) for row in reversed(rows) for p in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, p in enumerate(row):
            if p[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + bytes(mask)


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "app" / "dial_server.ico"
    sizes = (16, 32)
    images = [icon_image(s) for s in sizes]
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        data += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    data += b"".join(images)
    out.write_bytes(data)
    print(f"wrote {out} ({len(data)} bytes)")


if __name__ == "__main__":
    main()
