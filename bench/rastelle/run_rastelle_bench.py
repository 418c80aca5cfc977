#!/usr/bin/python3
"""Rastelle against ImageMagick's EPS writer (convert in.png eps2:out.eps) on a 2000x1500 RGB
photo-like image, a 4000x3000 palette image and a photograph from TeX Live's documentation
enlarged to 2949x3000: runs alternate between the two, the median of five of each, and the
ratio of Rastelle's time to ImageMagick's (target: at most 0.3); then, where valgrind is
installed, the same ratio in instructions.

    run_rastelle_bench.py RASTELLE WORKDIR"""
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import instructions  # noqa: E402

RASTELLE, WORK = sys.argv[1:3]
RUNS = 5
TARGET = 0.3
# ImageMagick's program itself: callgrind counts nothing of a program a script starts.
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"

os.makedirs(WORK, exist_ok=True)
images = {
    "photo-2000x1500-rgb.png": ["-seed", "7", "-size", "2000x1500", "plasma:fractal", "-blur",
                                "0x1", "-depth", "8", "-define", "png:color-type=2"],
    "palette-4000x3000.png": ["-seed", "7", "-size", "4000x3000", "plasma:fractal", "-colors",
                              "256", "PNG8:"],
    "photo-universe-2949x3000.png": ["/usr/share/doc/texlive-doc/generic/lecturer/universe.jpg",
                                     "-resize", "300%"],
}


def timed(argv):
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


total = {"rastelle": 0.0, "convert": 0.0}
counts = {"rastelle": 0, "convert": 0}
for name, arguments in images.items():
    png = os.path.join(WORK, name)
    if not os.path.exists(png):
        output = png
        if arguments[-1].endswith(":"):
            arguments, output = arguments[:-1], arguments[-1] + png
        subprocess.run(["convert"] + arguments + [output], check=True)
    ours, theirs = [], []
    for _ in range(RUNS):
        ours.append(timed([RASTELLE, png, os.path.join(WORK, "rastelle.eps")]))
        theirs.append(timed(["convert", png, "eps2:" + os.path.join(WORK, "convert.eps")]))
    ours, theirs = statistics.median(ours), statistics.median(theirs)
    total["rastelle"] += ours
    total["convert"] += theirs
    print(f"{name}: rastelle {ours:.3f} s, convert eps2: {theirs:.3f} s, ratio {ours / theirs:.3f}")
    if instructions.available():
        ours = instructions.count([RASTELLE, png, os.path.join(WORK, "rastelle.eps")], None)
        theirs = instructions.count([CONVERT, png, "eps2:" + os.path.join(WORK, "convert.eps")],
                                    None)
        if ours is None or theirs is None:
            sys.exit(f"{name} instructions: a run under valgrind failed")
        counts["rastelle"] += ours
        counts["convert"] += theirs
        print(f"{name} instructions: rastelle {ours / 1e6:.0f} M, convert eps2: "
              f"{theirs / 1e6:.0f} M, ratio {ours / theirs:.3f}")
ratio = total["rastelle"] / total["convert"]
print(f"rastelle: {total['rastelle']:.3f} s, convert eps2: {total['convert']:.3f} s, "
      f"ratio {ratio:.3f} (target {TARGET}): {instructions.verdict(ratio, TARGET)}")
if counts["convert"]:
    ratio = counts["rastelle"] / counts["convert"]
    print(f"rastelle instructions: {counts['rastelle'] / 1e6:.0f} M, convert eps2: "
          f"{counts['convert'] / 1e6:.0f} M, ratio {ratio:.3f} (target {TARGET}): "
          f"{instructions.verdict(ratio, TARGET)}")
