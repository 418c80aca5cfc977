#!/usr/bin/python3
"""Fontrel on every Latin Modern OTF and on DejaVuSans-ExtraLight.ttf against a fontTools script
that reads the same values (names, cmap, hmtx, glyf or CFF boxes, kern, GPOS pairs): the time
of each side over all fonts, best of three, and the ratio.

    run_fontrel_bench.py FONTREL"""
import glob
import os
import subprocess
import sys
import time

READ_WITH_FONTTOOLS = r'''
import sys
from fontTools.pens.boundsPen import ControlBoundsPen
from fontTools.ttLib import TTFont
for path in sys.argv[1:]:
    font = TTFont(path)
    names = [font["name"].getDebugName(i) for i in (0, 1, 2, 4, 5, 6, 7)]
    cmap = font["cmap"].getcmap(3, 1).cmap
    widths = {g: font["hmtx"][g][0] for g in font.getGlyphOrder()}
    if "glyf" in font:
        boxes = {g: (font["glyf"][g].xMin if font["glyf"][g].numberOfContours else 0)
                 for g in font.getGlyphOrder()}
    else:
        glyphs = font.getGlyphSet()
        for g in font.getGlyphOrder():
            pen = ControlBoundsPen(glyphs)
            glyphs[g].draw(pen)
    if "kern" in font:
        pairs = [t.kernTable for t in font["kern"].kernTables]
    if "GPOS" in font:
        for lookup in font["GPOS"].table.LookupList.Lookup:
            for sub in lookup.SubTable:
                if lookup.LookupType == 2 and sub.Format == 1:
                    pairs = [r.Value1 for s in sub.PairSet for r in s.PairValueRecord]
                elif lookup.LookupType == 2:
                    pairs = [r.Value1 for c in sub.Class1Record for r in c.Class2Record]
'''
RUNS = 3


def best(argvs):
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        for argv in argvs:
            subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    lm = subprocess.run(["kpsewhich", "-var-value", "TEXMFDIST"], capture_output=True,
                        text=True).stdout.strip()
    found = glob.glob("/usr/share/texmf/fonts/opentype/public/lm/*.otf") + glob.glob(
        os.path.join(lm, "fonts/opentype/public/lm/*.otf"))
    fonts = sorted({os.path.basename(path): path for path in found}.values())
    fonts.append("/usr/share/fonts/truetype/dejavu/DejaVuSans-ExtraLight.ttf")
    ours = best([[sys.argv[1], font] for font in fonts])
    theirs = best([["/usr/bin/python3", "-c", READ_WITH_FONTTOOLS, *fonts]])
    print(f"fontrel: {len(fonts)} fonts {ours:.3f} s, fontTools {theirs:.3f} s, "
          f"{theirs / ours:.1f} times faster (target 20)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
