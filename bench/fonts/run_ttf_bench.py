#!/usr/bin/python3
"""Times the Type 1 to TrueType and OpenType converter against fontTools on the URW base 35
fonts and the amsfonts Computer Modern fonts: bench_ttf_convert writes a .ttf (the glyphs the
Encoding names) and an .otf (every glyph) of each, and fontTools does the same (T1Font read,
quadratics by cu2qu for glyf, Type 2 charstrings for CFF, the other tables by fontBuilder).
The target is the suite at least 20 times faster.

    run_ttf_bench.py BENCH_TTF_CONVERT OUT_FOLDER
"""
import glob
import os
import subprocess
import sys
import time

TARGET = 20.0
RUNS = 3  # each side's best of this many runs, so that a busy machine disturbs less
FONTS = ["/usr/share/fonts/type1/urw-base35/*.t1",
         "/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/cm/*.pfb"]
FONTTOOLS = """
import os
import sys
from fontTools.agl import AGL2UV
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.t1Lib import T1Font

count = 0
for path in sys.argv[2:]:
    t1 = T1Font(path)
    t1.parse()
    glyphs = t1.getGlyphSet()
    every = [".notdef"] + sorted(n for n in t1["CharStrings"].keys() if n != ".notdef")
    encoded = [".notdef"] + sorted(set(n for n in t1["Encoding"] if n in glyphs) - {".notdef"})
    info = t1["FontInfo"] if "FontInfo" in t1.font else {}
    family = info.get("FamilyName", t1["FontName"])
    cmap = {}
    for code, name in enumerate(t1["Encoding"]):
        if name != ".notdef" and name in glyphs:
            cmap.setdefault(AGL2UV.get(name, 0xF000 + code), name)
    base = os.path.join(sys.argv[1], os.path.splitext(os.path.basename(path))[0] + "-ft")
    for ttf in (True, False):
        names = encoded if ttf else every
        builder = FontBuilder(1000, isTTF=ttf)
        builder.setupGlyphOrder(names)
        builder.setupCharacterMap(cmap)
        metrics, outlines = {}, {}
        for name in names:
            glyph = glyphs[name]
            bounds = BoundsPen(glyphs)
            glyph.draw(bounds)
            metrics[name] = (round(glyph.width), round(bounds.bounds[0]) if bounds.bounds else 0)
            if ttf:
                pen = TTGlyphPen(glyphs)
                glyph.draw(Cu2QuPen(pen, 1.0, reverse_direction=True))
                outlines[name] = pen.glyph()
            else:
                pen = T2CharStringPen(glyph.width, glyphs)
                glyph.draw(pen)
                outlines[name] = pen.getCharString()
        if ttf:
            builder.setupGlyf(outlines)
        else:
            builder.setupCFF(t1["FontName"], {"FullName": family}, outlines, {})
        builder.setupHorizontalMetrics(metrics)
        builder.setupHorizontalHeader(ascent=800, descent=-200)
        builder.setupNameTable({"familyName": family, "styleName": "Regular"})
        builder.setupOS2()
        builder.setupPost()
        builder.save(base + (".ttf" if ttf else ".otf"))
        count += 1
print(count)
"""


def timed(argv):
    start = time.perf_counter()
    out = subprocess.run(argv, capture_output=True, text=True, check=True).stdout.strip()
    return time.perf_counter() - start, out


def main():
    fonts = sorted(path for pattern in FONTS for path in glob.glob(pattern))
    if len(fonts) < 2:
        sys.exit("no URW base 35 or amsfonts Type 1 fonts (fonts-urw-base35, texlive-base)")
    folder = sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    ours, theirs = [], []
    for _ in range(RUNS):  # alternated, so that both sides see the same machine
        elapsed, our_count = timed([sys.argv[1], folder] + fonts)
        ours.append(elapsed)
        elapsed, their_count = timed(["/usr/bin/python3", "-c", FONTTOOLS, folder] + fonts)
        theirs.append(elapsed)
    ratio = min(theirs) / min(ours)
    print("Type 1 to TrueType and OpenType, %d fonts: %s files in %.3f s, fontTools %s in "
          "%.3f s; %.1f times faster (target %.0f)" % (len(fonts), our_count, min(ours),
                                                     their_count, min(theirs), ratio, TARGET))


main()
