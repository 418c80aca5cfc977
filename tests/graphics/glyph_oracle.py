#!/usr/bin/python3
"""Glyph outlines from fontTools, for the glyph tests to compare with.

glyph_oracle.py type1 FONT GLYPH...   ("all" for all) the font's charstrings (re-encrypted), its Subrs and
                                      StandardEncoding names, then each glyph's outline
glyph_oracle.py truetype FONT GLYPH...  each glyph's index, advance and outline

Outlines are flattened: curves sampled at kSteps points; one "contour" line each.
"""
import sys

from fontTools.encodings.StandardEncoding import StandardEncoding
from fontTools.misc.eexec import encrypt
from fontTools.pens.basePen import BasePen

kSteps = 16


class FlatPen(BasePen):
    def __init__(self, glyphSet):
        super().__init__(glyphSet)
        self.contours = []
        self.current = None

    def _moveTo(self, p):
        self.current = [p]
        self.contours.append(self.current)

    def _lineTo(self, p):
        self.current.append(p)

    def _curveToOne(self, p1, p2, p3):
        p0 = self.current[-1]
        for i in range(1, kSteps + 1):
            t = i / kSteps
            u = 1 - t
            self.current.append(tuple(
                u * u * u * p0[k] + 3 * u * u * t * p1[k] + 3 * u * t * t * p2[k] + t * t * t * p3[k]
                for k in range(2)))

    def _closePath(self):
        pass


def write_outline(name, pen, width, index=None):
    head = f"outline {name} {width:g}" + ("" if index is None else f" {index}")
    print(head)
    for contour in pen.contours:
        if len(contour) > 1:
            print("contour " + " ".join(f"{x:g} {y:g}" for x, y in contour))


def charstring_hex(bytecode, lenIV):
    cipher, _ = encrypt(b"\0" * lenIV + bytecode, 4330)
    return cipher.hex()


def type1(path, names):
    from fontTools.t1Lib import T1Font
    font = T1Font(path)
    font.parse()
    private = font.font["Private"]
    lenIV = private.get("lenIV", 4)
    print(f"lenIV {lenIV}")
    for i, subr in enumerate(private.get("Subrs", [])):
        subr.compile()
        print(f"subr {i} {charstring_hex(subr.bytecode, lenIV)}")
    charstrings = font.font["CharStrings"]
    for name in charstrings.keys():
        glyph = charstrings[name]
        glyph.compile()
        print(f"charstring {name} {charstring_hex(glyph.bytecode, lenIV)}")
    for code, name in enumerate(StandardEncoding):
        if name != ".notdef":
            print(f"standard {code} {name}")
    glyphs = font.getGlyphSet()
    for name in names if names != ["all"] else charstrings.keys():
        pen = FlatPen(glyphs)
        glyphs[name].draw(pen)
        write_outline(name, pen, glyphs[name].width)


def truetype(path, names):
    from fontTools.ttLib import TTFont
    font = TTFont(path)
    glyphs = font.getGlyphSet()
    for name in names:
        pen = FlatPen(glyphs)
        glyphs[name].draw(pen)
        write_outline(name, pen, glyphs[name].width, font.getGlyphID(name))


if __name__ == "__main__":
    {"type1": type1, "truetype": truetype}[sys.argv[1]](sys.argv[2], sys.argv[3:])
