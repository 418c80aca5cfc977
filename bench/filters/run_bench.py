#!/usr/bin/python3
"""Times Morvane against Ghostscript on filter decoding: a large Flate stream, and every .pfb
of the TeX Live tree through the eexec decryption.

    run_bench.py MORVANE [--runs N]

Morvane reads the .pfb files through PFBDecode; Ghostscript, which has no PFB filter, reads
their text form made beforehand by t1ascii (not timed). One line per case gives both times and
the ratio Morvane / Ghostscript; the target is 1.0 or less.
"""

import argparse
import glob
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

GHOSTSCRIPT = ["gs", "-q", "-dNODISPLAY", "-dBATCH", "-dNOSAFER"]
TARGET = 1.0
DRAIN = "{ dup 65535 string readstring exch pop not { exit } if } loop pop"


def fastest(argv, runs):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       stdin=subprocess.DEVNULL, check=False)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def write(path, text):
    with open(path, "w") as out:
        out.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("morvane")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    for tool in ("gs", "t1ascii", "kpsewhich"):
        if shutil.which(tool) is None:
            sys.exit("run_bench.py: %s is not installed" % tool)
    work = tempfile.mkdtemp(prefix="bench-filters-")
    rng = random.Random(1)
    data = bytes(rng.choice(b"abcdefgh      \n") for _ in range(40 * 1024 * 1024))
    stream = os.path.join(work, "large.z")
    with open(stream, "wb") as out:
        out.write(zlib.compress(data, 6))
    flate = os.path.join(work, "flate.ps")
    write(flate, "(%s) (r) file /FlateDecode filter %s\n" % (stream, DRAIN))

    root = subprocess.run(["kpsewhich", "-var-value", "TEXMFDIST"], capture_output=True,
                          text=True).stdout.strip()
    fonts = sorted(glob.glob(os.path.join(root, "**", "*.pfb"), recursive=True))
    skip = "{ dup 65535 string readline pop (eexec) search { pop pop pop exit } { pop } ifelse } loop"
    ours, theirs = [], []
    for i, font in enumerate(fonts):
        pfa = os.path.join(work, "%d.pfa" % i)
        with open(pfa, "wb") as out:
            subprocess.run(["t1ascii", font], stdout=out, check=False)
        ours.append("(%s) (r) file dup /PFBDecode filter %s 55665 /eexecDecode filter %s "
                    "closefile" % (font, skip, DRAIN))
        theirs.append("(%s) (r) file %s 55665 /eexecDecode filter %s" % (pfa, skip, DRAIN))
    pfb_ours, pfb_theirs = os.path.join(work, "pfb.ps"), os.path.join(work, "pfa.ps")
    write(pfb_ours, "\n".join(ours) + "\n")
    write(pfb_theirs, "\n".join(theirs) + "\n")

    worst = 0.0
    for name, mine, gs in (("flate", flate, flate), ("pfb", pfb_ours, pfb_theirs)):
        t_ours = fastest([args.morvane, mine], args.runs)
        t_gs = fastest(GHOSTSCRIPT + [gs], args.runs)
        ratio = t_ours / t_gs if t_gs > 0 else float("inf")
        worst = max(worst, ratio)
        print("%-8s morvane %7.3f s  gs %7.3f s  ratio %5.2f" % (name, t_ours, t_gs, ratio))
    print("worst ratio %.2f (target %.1f or less)" % (worst, TARGET))
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
