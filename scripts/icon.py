"""The .ico writer that the programs' icon drawings share: each drawing gives its base
colours and its colour at any point of the unit square; this renders it, supersampled,
into 256-colour images of the given sizes with a transparency mask."""
import struct


def palette(base):
    """The base colours and seven blends between each pair of them."""
    colours = list(base)
    for i in range(len(base)):
        for j in range(i + 1, len(base)):
            for k in range(1, 8):
                t = k / 8
                colours.append(tuple(round(a * (1 - t) + b * t) for a, b in zip(base[i], base[j])))
    return colours + [(0, 0, 0)] * (256 - len(colours))


def render(size, colours, colour_at, transparent):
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
                row.append((transparent, False))
                continue
            mean = [sum(c[i] for c in got) / len(got) for i in range(3)]
            best = min(range(len(colours)),
                       key=lambda i: sum((colours[i][k] - mean[k]) ** 2 for k in range(3)))
            row.append((best, True))
        rows.append(row)
    return rows


def image_bytes(size, colours, colour_at, transparent):
    rows = render(size, colours, colour_at, transparent)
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


def write_icon(path, base, colour_at, sizes, transparent=0):
    """TRANSPARENT is the palette index of the pixels outside the drawing."""
    colours = palette(base)
    images = [(s, image_bytes(s, colours, colour_at, transparent)) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 8, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(path, "wb") as f:
        f.write(out)
