#!/usr/bin/python3
"""Writes the two hostile fonts of this folder from the seed subset (Debian's python3-fonttools):
huge_outline_glyph.ttf, whose "A" spans 32,000 font units on a 16-unit em (tens of
thousands of pixels at text sizes), and tiny_em.ttf, the subset itself on a 16-unit em
(each glyph thousands of pixels tall). Both claim a sane head box and line metrics, so only a
check of each outline's own box stops the rendering."""

import os

from fontTools.ttLib import TTFont

here = os.path.dirname(os.path.abspath(__file__))
seed = os.path.join(here, "..", "..", "corpus", "truetype", "dejavu_subset_ab1.ttf")


def write(name, huge_glyph):
    font = TTFont(seed)
    font["head"].unitsPerEm = 16
    if huge_glyph:
        glyph = font["glyf"]["A"]
        glyph.coordinates = type(glyph.coordinates)(
            [(-16000 if x < 600 else 16000, -16000 if y < 700 else 16000) for x, y in glyph.coordinates])
    font["head"].xMin, font["head"].yMin, font["head"].xMax, font["head"].yMax = 0, 0, 12, 12
    font["hhea"].ascent, font["hhea"].descent, font["hhea"].lineGap = 12, -4, 0
    os2 = font["OS/2"]
    os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap, os2.usWinAscent, os2.usWinDescent = 12, -4, 0, 12, 4
    font.recalcBBoxes = False
    font.save(os.path.join(here, name))


write("huge_outline_glyph.ttf", True)
write("tiny_em.ttf", False)
