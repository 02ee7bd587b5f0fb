#!/usr/bin/env python3
"""Draws Harnel.ico: a radio mast sending out waves on a teal tile, as a 32 x 32
and a 16 x 16 image of 256 colours. Run it from this folder to redraw the icon."""
import math
import struct
import sys

TILE = (0x1F, 0x5F, 0x7A)
MAST = (0xF4, 0xF4, 0xF0)
WAVE = (0xF2, 0x9A, 0x2E)
EDGE = (0x10, 0x30, 0x40)
BASE = [TILE, MAST, WAVE, EDGE]


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def inside_tile(x, y):
    r = 0.18
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return math.hypot(x - cx, y - cy) <= r


def colour_at(x, y, size):
    """The colour of the drawing at (x, y) in the unit square, or None outside it."""
    if not inside_tile(x, y):
        return None
    thin = 0.045 if size >= 32 else 0.07
    # Tile border
    r = 0.18
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    if math.hypot(x - cx, y - cy) > r - thin * 0.8 and (x < r or x > 1 - r or y < r or y > 1 - r):
        return EDGE
    if min(x, 1 - x, y, 1 - y) < thin * 0.8:
        return EDGE
    top = (0.5, 0.34)
    # Waves: two arcs on each side of the mast head
    d = math.hypot(x - top[0], y - top[1])
    angle = abs(math.degrees(math.atan2(y - top[1], abs(x - top[0]))))
    for radius in ((0.17, 0.29) if size >= 32 else (0.2,)):
        if abs(d - radius) < thin * 0.75 and angle < 40:
            return WAVE
    # Mast: two legs, a cross brace and the head
    legs = [((0.5, 0.36), (0.33, 0.88)), ((0.5, 0.36), (0.67, 0.88)),
            ((0.41, 0.62), (0.59, 0.62))]
    if size >= 32:
        legs.append(((0.37, 0.76), (0.63, 0.76)))
    for (ax, ay), (bx, by) in legs:
        if segment_distance(x, y, ax, ay, bx, by) < thin:
            return MAST
    if d < (0.075 if size >= 32 else 0.1):
        return WAVE
    return TILE


def palette():
    colours = list(BASE)
    for i in range(len(BASE)):
        for j in range(i + 1, len(BASE)):
            for k in range(1, 8):
                t = k / 8
                colours.append(tuple(round(a * (1 - t) + b * t) for a, b in zip(BASE[i], BASE[j])))
    return colours + [(0, 0, 0)] * (256 - len(colours))


def render(size, colours):
    """Rows top first of (palette index, opaque)."""
    n = 6
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            got = []
            for sy in range(n):
                for sx in range(n):
                    c = colour_at((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size, size)
                    if c is not None:
                        got.append(c)
            if len(got) * 2 < n * n:
                row.append((0, False))
                continue
            mean = [sum(c[i] for c in got) / len(got) for i in range(3)]
            best = min(range(len(colours)),
                       key=lambda i: sum((colours[i][k] - mean[k]) ** 2 for k in range(3)))
            row.append((best, True))
        rows.append(row)
    return rows


def image_bytes(size, colours):
    rows = render(size, colours)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 8, 0, 0, 0, 0, 256, 0)
    pal = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in colours)
    xor = b""
    mask = b""
    mask_stride = ((size + 31) // 32) * 4
    for row in reversed(rows):  # bottom-up
        xor += bytes(i for i, _ in row)
        bits = bytearray(mask_stride)
        for x, (_, opaque) in enumerate(row):
            if not opaque:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + pal + xor + mask


def main(path):
    colours = palette()
    images = [(32, image_bytes(32, colours)), (16, image_bytes(16, colours))]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 8, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "Harnel.ico")
