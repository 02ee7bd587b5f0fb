#!/usr/bin/env python3
"""Draws skarn.ico: a sheet of table rows with an arrow taking them out, as 48 x 48,
32 x 32 and 16 x 16 images of 256 colours. Run it from this folder to redraw it."""
import struct
import sys

PAPER = (0xFA, 0xFA, 0xF4)
EDGE = (0x30, 0x38, 0x48)
ROW = (0x6A, 0x7C, 0x96)
ARROW = (0x2E, 0x9A, 0x4A)
ARROW_EDGE = (0x14, 0x50, 0x24)
BASE = [PAPER, EDGE, ROW, ARROW, ARROW_EDGE]


def inside_arrow(x, y):
    """A right-pointing arrow in the lower right of the unit square."""
    if 0.42 <= x <= 0.72 and 0.62 <= y <= 0.80:
        return True
    if 0.72 <= x <= 0.96:
        half = 0.20 * (0.96 - x) / 0.24
        return abs(y - 0.71) <= half
    return False


def colour_at(x, y, size):
    """The colour of the drawing at (x, y) in the unit square, or None outside it."""
    thin = 0.04 if size >= 32 else 0.07
    if inside_arrow(x, y):
        near = any(not inside_arrow(x + dx, y + dy)
                   for dx, dy in ((thin, 0), (-thin, 0), (0, thin), (0, -thin)))
        return ARROW_EDGE if near else ARROW
    left, right, top, bottom = 0.10, 0.70, 0.04, 0.96
    if not (left <= x <= right and top <= y <= bottom):
        return None
    if x - left < thin or right - x < thin or y - top < thin or bottom - y < thin:
        return EDGE
    rows = (0.18, 0.32, 0.46) if size >= 32 else (0.22, 0.42)
    for r in rows:
        if abs(y - r) < thin * 0.9 and left + 2 * thin < x < right - 2 * thin:
            return ROW
    if size >= 32 and abs(x - 0.34) < thin * 0.5 and top + thin < y < 0.56:
        return ROW
    return PAPER


# Pixels outside the drawing are black under a set mask bit, so the screen shows.
TRANSPARENT = 255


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
                row.append((TRANSPARENT, False))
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
    images = [(s, image_bytes(s, colours)) for s in (48, 32, 16)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 8, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "skarn.ico")
