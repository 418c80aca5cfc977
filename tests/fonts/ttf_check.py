#!/usr/bin/python3
"""Checks a TrueType or OpenType font made from a Type 1 font with fontTools.
  ttf_check.py font FONT
      the font opens with its checksums checked, every table decompiles; prints the sorted
      table tags and the 32-bit sum of the file in hex
  ttf_check.py outlines TYPE1 FONT
      every glyph but .notdef has the Type 1 glyph's advance (rounded half away from zero),
      its contour count, an outline within 12 units per 1000 of it both ways and an area
      within 2 %; prints the number of glyphs checked
  ttf_check.py cmap TYPE1 FONT
      a TrueType font's (1, 0) format 0 and (3, 1) format 4 subtables map each code of the
      Type 1 font's Encoding to the glyph of its name, and U+2219 to code 183's glyph; an
      OpenType font's (3, 1) subtable maps U+F000 + code, the codes below 32, and the glyph
      list's value of each StandardEncoding name the font has; prints the codes checked"""
import math
import struct
import sys

import numpy
from fontTools.pens.basePen import BasePen
from fontTools.agl import AGL2UV
from fontTools.encodings.StandardEncoding import StandardEncoding
from fontTools.t1Lib import T1Font
from fontTools.ttLib import TTFont

STEPS = 12  # line pieces per curve
# The glyph list's choice for the names it gives two values
CHOSEN = {"space": 0x20, "hyphen": 0x2D, "fraction": 0x2215, "periodcentered": 0x2219,
          "macron": 0x02C9,
          # in the full glyph list, not in the one fontTools holds
          "fi": 0xFB01, "fl": 0xFB02}


class Flattener(BasePen):
    """Contours as polylines; also counts them."""

    def __init__(self, glyph_set):
        super().__init__(glyph_set)
        self.contours = []

    def _moveTo(self, p):
        self.contours.append([p])

    def _lineTo(self, p):
        self.contours[-1].append(p)

    def _curveToOne(self, p1, p2, p3):
        p0 = self.contours[-1][-1]
        for i in range(1, STEPS + 1):
            t = i / STEPS
            u = 1 - t
            self.contours[-1].append(tuple(
                u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d
                for a, b, c, d in zip(p0, p1, p2, p3)))

    def _qCurveToOne(self, p1, p2):
        p0 = self.contours[-1][-1]
        for i in range(1, STEPS + 1):
            t = i / STEPS
            u = 1 - t
            self.contours[-1].append(
                tuple(u * u * a + 2 * u * t * b + t * t * c for a, b, c in zip(p0, p1, p2)))

    def _closePath(self):
        pass


def flatten(glyph_set, name):
    pen = Flattener(glyph_set)
    glyph_set[name].draw(pen)
    return [c for c in pen.contours if len(c) > 1]


def area(contours):
    total = 0
    for c in contours:
        for (x0, y0), (x1, y1) in zip(c, c[1:] + c[:1]):
            total += x0 * y1 - x1 * y0
    return abs(total) / 2


def segments(contours):
    pieces = [(p, q) for c in contours for p, q in zip(c, c[1:] + c[:1])]
    return numpy.array(pieces, dtype=float).reshape(-1, 2, 2)


def farthest(points, pieces):
    """The largest distance from a point to the nearest piece."""
    if not len(points) or not len(pieces):
        return 0
    p = numpy.array(points, dtype=float)[:, None, :]
    a, b = pieces[None, :, 0, :], pieces[None, :, 1, :]
    ab = b - a
    length = (ab * ab).sum(-1)
    t = numpy.clip(((p - a) * ab).sum(-1) / numpy.where(length == 0, 1, length), 0, 1)
    nearest = a + t[..., None] * ab
    return float(numpy.sqrt(((p - nearest) ** 2).sum(-1)).min(1).max())


def type1_font(path):
    font = T1Font(path)
    font.parse()
    return font


def check_font(path):
    font = TTFont(path, checkChecksums=2)
    for tag in font.keys():
        font[tag]
    data = open(path, "rb").read()
    data += b"\0" * (-len(data) % 4)
    total = sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF
    print(" ".join(sorted(t for t in font.keys() if t != "GlyphOrder")), "%08X" % total)


def round_half_away(value):
    return int(math.copysign(math.floor(abs(value) + 0.5), value))


def check_outlines(type1_path, path):
    original = type1_font(type1_path)
    t1_glyphs = original.getGlyphSet()
    font = TTFont(path)
    glyphs = font.getGlyphSet()
    scale = font["head"].unitsPerEm / 1000
    failures = []
    checked = 0
    for name in font.getGlyphOrder()[1:]:
        if name not in t1_glyphs:
            failures.append("%s: not in the Type 1 font" % name)
            continue
        checked += 1
        want, got = flatten(t1_glyphs, name), flatten(glyphs, name)
        width = round_half_away(t1_glyphs[name].width)  # known once drawn
        if font["hmtx"][name][0] != width:
            failures.append("%s: advance %d, Type 1 %d" % (name, font["hmtx"][name][0], width))
        if len(want) != len(got):
            failures.append("%s: %d contours, Type 1 %d" % (name, len(got), len(want)))
            continue
        if not want:
            continue
        limit = 12 * scale
        apart = max(farthest([p for c in want for p in c], segments(got)),
                    farthest([p for c in got for p in c], segments(want)))
        if apart > limit:
            failures.append("%s: outlines %.1f apart" % (name, apart))
        a, b = area(want), area(got)
        if a and abs(a - b) > 0.02 * a:
            failures.append("%s: area %.0f, Type 1 %.0f" % (name, b, a))
    for failure in failures:
        print(failure)
    print("checked", checked)
    return 1 if failures else 0


def check_cmap(type1_path, path):
    encoding = type1_font(type1_path)["Encoding"]
    font = TTFont(path)
    tables = {(t.platformID, t.platEncID, t.format): t.cmap for t in font["cmap"].tables}
    failures = []
    mac, windows = tables.get((1, 0, 0)), tables.get((3, 1, 4))
    glyph_order = font.getGlyphOrder()
    if "CFF " in font and windows is not None:
        for code, name in enumerate(encoding):
            want = name if name in glyph_order else ".notdef"
            codes = [0xF000 + code] + ([code] if code < 32 and want != ".notdef" else [])
            failures += ["U+%04X: %s, not %s" % (u, windows.get(u), want)
                         for u in codes if windows.get(u, ".notdef") != want]
        for name in set(StandardEncoding) - {".notdef"}:
            if name in glyph_order:
                u = CHOSEN.get(name, AGL2UV.get(name))
                if windows.get(u) != name:
                    failures.append("U+%04X: %s, not %s" % (u, windows.get(u), name))
        for failure in failures:
            print(failure)
        print("checked", len(encoding))
        return 1 if failures else 0
    if mac is None or windows is None:
        print("subtables", sorted(tables))
        return 1
    for code, name in enumerate(encoding):
        want = name if name in glyph_order and name != ".notdef" else ".notdef"
        if windows.get(code, ".notdef") != want:
            failures.append("U+%04X: %s, not %s" % (code, windows.get(code), want))
        if glyph_order.index(want) < 256 and mac.get(code, ".notdef") != want:
            failures.append("mac %d: %s, not %s" % (code, mac.get(code), want))
    if windows.get(0x2219, ".notdef") != windows.get(183, ".notdef"):
        failures.append("U+2219: %s, code 183 %s" % (windows.get(0x2219), windows.get(183)))
    for failure in failures:
        print(failure)
    print("checked", len(encoding))
    return 1 if failures else 0


def main():
    command = sys.argv[1]
    if command == "font":
        check_font(sys.argv[2])
        return 0
    if command == "outlines":
        return check_outlines(sys.argv[2], sys.argv[3])
    if command == "cmap":
        return check_cmap(sys.argv[2], sys.argv[3])
    return 2


if __name__ == "__main__":
    sys.exit(main())
