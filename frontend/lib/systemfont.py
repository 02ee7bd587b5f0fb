"""The handheld's system font: Tahoma of normal weight as face "System", at every density.

Wine's stock system font asks "System" for a bold weight, a height scaled to the
density and a fixed width of 7 pixels, and fits every face to that width by its
declared average width. Without a face of our own it falls back to Tahoma Bold
squeezed into those 7 pixels, whose small sizes run the strokes together: at qvga
"м" reads as "н" and "и" as "п". The device draws its system font in Tahoma of
normal weight, so both of our faces, the one a bold request gets included, carry
Tahoma's normal outlines and hints. Declaring the average width scaled by 96/dpi
lets the 7 pixels stand for the glyphs' own proportions at that density.

usage: systemfont.py DPI FONTS_DIR  (reads tahoma.ttf there and writes hhsystem.ttf,
hhsystembd.ttf and hhcaption.ttf, the captions' face above 96 dpi, beside it)
"""
import os
import sys

from fontTools.ttLib import TTFont

FAMILY = "System"


def save_named(font, names, target):
    """Gives the font these names (Windows and Mac records) and writes it whole."""
    table = font["name"]
    table.names = [n for n in table.names if n.nameID not in names and n.nameID not in (16, 17)]
    for name_id, text in names.items():
        table.setName(text, name_id, 3, 1, 0x409)
        table.setName(text, name_id, 1, 0, 0)
    temporary = target + ".new"
    font.save(temporary)
    os.replace(temporary, target)


def make(source, target, dpi, bold):
    font = TTFont(source)
    os2 = font["OS/2"]
    os2.xAvgCharWidth = max(1, round(os2.xAvgCharWidth * 96 / dpi))
    style = "Bold" if bold else "Regular"
    if bold:
        # Declared bold, so that Wine takes these outlines for a bold request as they
        # are instead of thickening them.
        os2.usWeightClass = 700
        os2.fsSelection = (os2.fsSelection & ~(1 << 6)) | (1 << 5)
        font["head"].macStyle |= 1
    full = FAMILY if style == "Regular" else f"{FAMILY} {style}"
    names = {
        1: FAMILY,
        2: style,
        3: f"handheld {full} {dpi}",
        4: full,
        6: full.replace(" ", "-"),
    }
    save_named(font, names, target)


def make_caption(source, target):
    """Tahoma as "Handheld Caption", a family without a bold face: Wine draws its bold
    from the outlines, where Wine's own Tahoma Bold is bold only in its bitmaps."""
    font = TTFont(source)
    names = {1: "Handheld Caption", 2: "Regular", 3: "handheld caption", 4: "Handheld Caption",
             6: "Handheld-Caption"}
    save_named(font, names, target)


def main():
    dpi, fonts = int(sys.argv[1]), sys.argv[2]
    source = os.path.join(fonts, "tahoma.ttf")
    make(source, os.path.join(fonts, "hhsystem.ttf"), dpi, bold=False)
    make(source, os.path.join(fonts, "hhsystembd.ttf"), dpi, bold=True)
    make_caption(source, os.path.join(fonts, "hhcaption.ttf"))


if __name__ == "__main__":
    main()
