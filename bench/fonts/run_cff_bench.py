#!/usr/bin/python3
"""Times the CFF reader, its Type 1 conversion and the way back against fontTools on every
Latin Modern OpenType font: bench_cff reads each CFF table, converts every glyph to a Type 1
charstring, recompiles the Type 1 font into Type 2 and writes it as CFF; fontTools reads the
same tables and draws every glyph. The target is the suite at least 20 times faster.

    run_cff_bench.py BENCH_CFF
"""
import glob
import subprocess
import sys
import time

TARGET = 20.0
FONTTOOLS = """
import sys
from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont
count = 0
for path in sys.argv[1:]:
    top = TTFont(path)["CFF "].cff.topDictIndex[0]
    for name in top.charset:
        top.CharStrings[name].draw(RecordingPen())
        count += 1
print(count)
"""


RUNS = 5  # each side's best of this many runs, so that a busy machine disturbs less


def timed(argv):
    start = time.perf_counter()
    out = subprocess.run(argv, capture_output=True, text=True, check=True).stdout.strip()
    return time.perf_counter() - start, out


def main():
    fonts = sorted(glob.glob("/usr/share/texmf/fonts/opentype/public/lm/*.otf"))
    if not fonts:
        sys.exit("no Latin Modern OpenType fonts (fonts-lmodern)")
    # the two take turns, so that both see the same load of a shared machine
    ours = theirs = float("inf")
    for _ in range(RUNS):
        elapsed, our_count = timed([sys.argv[1]] + fonts)
        ours = min(ours, elapsed)
        elapsed, their_count = timed(["/usr/bin/python3", "-c", FONTTOOLS] + fonts)
        theirs = min(theirs, elapsed)
    ratio = theirs / ours
    print("CFF to Type 1 and back, %d fonts: %s in %.3f s, fontTools %s glyphs in %.3f s; "
          "%.1f times faster (target %.0f)" % (len(fonts), our_count, ours, their_count,
                                               theirs, ratio, TARGET))


main()
