#!/usr/bin/python3
"""Rastelle against ImageMagick's EPS writer (convert in.png eps2:out.eps) on a 2000x1500 RGB
photo-like image and a 4000x3000 palette image: runs alternate between the two, the best of
three of each, and the ratio of Rastelle's time to ImageMagick's (target: at most 0.3).

    run_rastelle_bench.py RASTELLE WORKDIR"""
import os
import subprocess
import sys
import time

RASTELLE, WORK = sys.argv[1:3]
RUNS = 3

os.makedirs(WORK, exist_ok=True)
images = {
    "photo-2000x1500-rgb.png": ["-seed", "7", "-size", "2000x1500", "plasma:fractal", "-blur",
                                "0x1", "-depth", "8", "-define", "png:color-type=2"],
    "palette-4000x3000.png": ["-seed", "7", "-size", "4000x3000", "plasma:fractal", "-colors",
                              "256", "PNG8:"],
}


def timed(argv):
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


total = {"rastelle": 0.0, "convert": 0.0}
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
    total["rastelle"] += min(ours)
    total["convert"] += min(theirs)
    print(f"{name}: rastelle {min(ours):.3f} s, convert eps2: {min(theirs):.3f} s, "
          f"ratio {min(ours) / min(theirs):.3f}")
print(f"rastelle: {total['rastelle']:.3f} s, convert eps2: {total['convert']:.3f} s, "
      f"ratio {total['rastelle'] / total['convert']:.3f} (target 0.3)")
