#!/usr/bin/python3
"""Small TrueType fonts for the reader's tests, written with fontTools, and what fontTools
reads from a font.
  ttf_fixtures.py make FOLDER   writes the fixture fonts into FOLDER
  ttf_fixtures.py glyphs FONT   prints "NAME INDEX WIDTH" a line, in glyph order
  ttf_fixtures.py charset FONT  prints "NAME INDEX" a line from the CFF table's charset
  ttf_fixtures.py tables FONT   prints the directory as ttfprobe tables does
  ttf_fixtures.py metrics FONT  prints the glyphs' keys, indexes and widths as ttfprobe
                                metrics does: post names, CFF names, else (3, 1) codes
  ttf_fixtures.py edited FONT EDITED FAMILY
      EDITED opens with its checksums checked and its file sum is 0xB1B0AFBA; the name records
      of IDs 1 and 4 hold FAMILY (UTF-16 on platform 3), every other record and table is
      FONT's (head but for checkSumAdjustment); prints the problems and "records N"."""
import struct
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables.DefaultTable import DefaultTable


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
    overlapping(folder + "/post3.ttf", folder + "/overlap.ttf")


def overlapping(path, out_path):
    """The font with a (3, 1) format 4 subtable whose second segment overlaps the first:
    U+0041-0042 to glyphs 1 and 2 by idDelta, U+0041-0043 to glyph 3 by the glyph array."""
    ends, starts, deltas, ranges, glyph_ids = [0x42, 0x43, 0xFFFF], [0x41, 0x41, 0xFFFF], \
        [(1 - 0x41) & 0xFFFF, 0, 1], [0, 4, 0], [3, 3, 3]
    arrays = ends + [0] + starts + deltas + ranges + glyph_ids
    body = struct.pack(">7H", 4, 14 + 2 * len(arrays), 0, 6, 4, 1, 2) + \
        struct.pack(">%dH" % len(arrays), *arrays)
    font = TTFont(path)
    cmap = DefaultTable("cmap")
    cmap.data = struct.pack(">HHHHL", 0, 1, 3, 1, 12) + body
    font["cmap"] = cmap
    font.save(out_path)


def glyphs(path):
    font = TTFont(path)
    for index, name in enumerate(font.getGlyphOrder()):
        print(name, index, font["hmtx"][name][0])


def charset(path):
    for index, name in enumerate(TTFont(path)["CFF "].cff.topDictIndex[0].charset):
        print(name, index)


def tables(path):
    """fontTools' entries, in the order of the file's directory (fontTools sorts them)."""
    font = TTFont(path)
    data = open(path, "rb").read()
    count = struct.unpack(">H", data[4:6])[0]
    for i in range(count):
        tag = data[12 + 16 * i:16 + 16 * i].decode("latin-1")
        entry = font.reader.tables[tag]
        print(tag.replace(" ", "_"), "%08X" % entry.checkSum, entry.offset, entry.length)


def metrics(path):
    font = TTFont(path)
    head = font["head"]
    print("unitsPerEm=%d bbox=%d %d %d %d" % (head.unitsPerEm, head.xMin, head.yMin, head.xMax,
                                              head.yMax))
    order = font.getGlyphOrder()
    widths = [font["hmtx"][name][0] for name in order]
    if font["post"].formatType in (1.0, 2.0) or "CFF " in font:
        keys = list(order)
    else:
        keys = [None] * len(order)
        cmap = font["cmap"].getcmap(3, 1) or font["cmap"].getcmap(3, 0)
        for code, name in sorted(cmap.cmap.items()):
            glyph = font.getGlyphID(name)
            if glyph and keys[glyph] is None:
                keys[glyph] = str(code)
        keys[0] = keys[0] or ".notdef"
        keys[1] = keys[1] or ".null"
    seen = set()
    for index, key in enumerate(keys):
        if key is not None and key not in seen:
            seen.add(key)
            print(key, index, widths[index])


def edited(path, edited_path, family):
    font, new = TTFont(path), TTFont(edited_path, checkChecksums=2)
    data = open(edited_path, "rb").read()
    total = sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF
    if total != 0xB1B0AFBA:
        print("file sum %08X" % total)
    if sorted(font.reader.keys()) != sorted(new.reader.keys()):
        print("tables", sorted(new.reader.keys()))
    for tag in font.reader.keys():
        old, now = font.reader[tag], new.reader[tag]
        if tag == "head":
            old, now = old[:8] + old[12:], now[:8] + now[12:]
        if tag != "name" and old != now:
            print("table", tag, "changed")
    old, now = font["name"].names, new["name"].names
    if len(old) != len(now):
        print("records", len(old), "->", len(now))
    renamed = 0
    for a, b in zip(old, now):
        key = (a.platformID, a.platEncID, a.langID, a.nameID)
        if key != (b.platformID, b.platEncID, b.langID, b.nameID):
            print("record", key, "moved")
        elif a.nameID in (1, 4):
            want = family.encode("utf-16-be" if a.platformID == 3 else "latin-1")
            renamed += 1
            if b.string != want:
                print("record", key, "holds", b.string)
        elif a.string != b.string:
            print("record", key, "changed")
    print("records", renamed)


if __name__ == "__main__":
    if sys.argv[1] == "edited":
        edited(*sys.argv[2:5])
        sys.exit(0)
    {"make": make, "glyphs": glyphs, "charset": charset, "tables": tables,
     "metrics": metrics}[sys.argv[1]](sys.argv[2])
