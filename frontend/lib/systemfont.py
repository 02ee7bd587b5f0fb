"""The handheld's system font at a density above 96 dpi: Tahoma as face "System".

Wine makes its stock system font from a height scaled to the density but a fixed
width of 7 pixels, and fits every face to that width by its declared average width.
Declaring the average width scaled by 96/dpi lets those 7 pixels stand for the glyphs'
own proportions at that density, as the device draws them.

usage: systemfont.py DPI FONTS_DIR  (reads tahoma.ttf and tahomabd.ttf there and
writes hhsystem.ttf and hhsystembd.ttf beside them)
"""
import os
import sys

from fontTools.ttLib import TTFont

FAMILY = "System"


def make(source, target, dpi):
    font = TTFont(source)
    os2 = font["OS/2"]
    os2.xAvgCharWidth = max(1, round(os2.xAvgCharWidth * 96 / dpi))
    style = font["name"].getDebugName(2) or "Regular"
    full = FAMILY if style == "Regular" else f"{FAMILY} {style}"
    names = {
        1: FAMILY,
        2: style,
        3: f"handheld {full} {dpi}",
        4: full,
        6: full.replace(" ", "-"),
    }
    table = font["name"]
    table.names = [n for n in table.names if n.nameID not in names and n.nameID not in (16, 17)]
    for name_id, text in names.items():
        table.setName(text, name_id, 3, 1, 0x409)
        table.setName(text, name_id, 1, 0, 0)
    temporary = target + ".new"
    font.save(temporary)
    os.replace(temporary, target)


def main():
    dpi, fonts = int(sys.argv[1]), sys.argv[2]
    make(os.path.join(fonts, "tahoma.ttf"), os.path.join(fonts, "hhsystem.ttf"), dpi)
    make(os.path.join(fonts, "tahomabd.ttf"), os.path.join(fonts, "hhsystembd.ttf"), dpi)


if __name__ == "__main__":
    main()
