#!/usr/bin/env python3
"""Draws Harnel.ico: a radio mast sending out waves on a teal tile, as a 32 x 32
and a 16 x 16 image of 256 colours. Run it from this folder to redraw the icon."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from icon import write_icon  # noqa: E402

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


# Pixels outside the drawing are index 0 under a set mask bit, so the screen shows.
TRANSPARENT = 0


if __name__ == "__main__":
    write_icon(sys.argv[1] if len(sys.argv) > 1 else "Harnel.ico", BASE, colour_at, (32, 16), TRANSPARENT)
