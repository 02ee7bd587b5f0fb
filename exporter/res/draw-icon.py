#!/usr/bin/env python3
"""Draws skarn.ico: a sheet of table rows with an arrow taking them out, as 48 x 48,
32 x 32 and 16 x 16 images of 256 colours. Run it from this folder to redraw it."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from icon import write_icon  # noqa: E402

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


# Pixels outside the drawing are index 255 under a set mask bit, so the screen shows.
TRANSPARENT = 255


if __name__ == "__main__":
    write_icon(sys.argv[1] if len(sys.argv) > 1 else "skarn.ico", BASE, colour_at, (48, 32, 16), TRANSPARENT)
