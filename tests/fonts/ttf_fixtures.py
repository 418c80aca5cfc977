#!/usr/bin/python3
"""Small TrueType fonts for the reader's tests, written with fontTools, and what fontTools
reads from a font.
  ttf_fixtures.py make FOLDER   writes the fixture fonts into FOLDER
  ttf_fixtures.py glyphs FONT   prints "NAME INDEX WIDTH" a line, in glyph order
  ttf_fixtures.py charset FONT  prints "NAME INDEX" a line from the CFF table's charset"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont


def square():
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0))
    pen.lineTo((100, 700))
    pen.lineTo((500, 700))
    pen.lineTo((500, 0))
    pen.closePath()
    return pen.glyph()


def build(path, order, cmap, post=2.0, subtables=((3, 1),), windows_names=True):
    """A font whose glyphs are squares, glyph i 600 + 10 i wide, with the character map in
    the given (platform, encoding) subtables only."""
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf({name: square() for name in order})
    fb.setupHorizontalMetrics({name: (600 + 10 * i, 100) for i, name in enumerate(order)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Fixture", "styleName": "Regular",
                       "fullName": "Fixture Regular"}, windows=windows_names, mac=True)
    fb.setupOS2()
    fb.setupPost()
    fb.font["post"].formatType = post
    table = fb.font["cmap"].tables[-1]
    made = []
    for platform, encoding in subtables:
        sub = type(table)(4)
        sub.platformID, sub.platEncID, sub.language = platform, encoding, 0
        sub.cmap = dict(cmap)
        made.append(sub)
    fb.font["cmap"].tables = made
    fb.save(path)


def make(folder):
    latin = [".notdef", "A", "Euro", "orphan"]
    build(folder + "/post3.ttf", latin, {0x41: "A", 0x20AC: "Euro"}, post=3.0)
    build(folder + "/post2.ttf", latin, {0x41: "A", 0x20AC: "Euro"})
    build(folder + "/post1.ttf", [".notdef", ".null", "nonmarkingreturn", "space", "exclam"],
          {0x20: "space", 0x21: "exclam"}, post=1.0)
    build(folder + "/symbol.ttf", latin, {0xF041: "A", 0xF080: "Euro"}, post=3.0,
          subtables=((3, 0),))
    build(folder + "/mac.ttf", latin, {0x41: "A"}, post=3.0, subtables=((1, 0),))
    build(folder + "/macnames.ttf", latin, {0x41: "A"}, windows_names=False)
    whole = open(folder + "/post2.ttf", "rb").read()
    open(folder + "/truncated.ttf", "wb").write(whole[:len(whole) // 2])


def glyphs(path):
    font = TTFont(path)
    for index, name in enumerate(font.getGlyphOrder()):
        print(name, index, font["hmtx"][name][0])


def charset(path):
    for index, name in enumerate(TTFont(path)["CFF "].cff.topDictIndex[0].charset):
        print(name, index)


if __name__ == "__main__":
    {"make": make, "glyphs": glyphs, "charset": charset}[sys.argv[1]](sys.argv[2])
