#!/usr/bin/python3
"""Times Morvane against Ghostscript on filter decoding: a large Flate stream, and every .pfb
of the TeX Live tree through the eexec decryption.

    run_bench.py MORVANE [--runs N]

Morvane reads the .pfb files through PFBDecode; Ghostscript, which has no PFB filter, reads
their text form made beforehand by t1ascii (not timed). The two interpreters take turns, the
median run of each counts, and one line per case gives both times and the ratio Morvane /
Ghostscript against its target: 0.8 or less for Flate, 1.0 or less for the fonts.
"""

import argparse
import glob
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

GHOSTSCRIPT = ["gs", "-q", "-dNODISPLAY", "-dBATCH", "-dNOSAFER"]
TARGETS = {"flate": 0.8, "pfb": 1.0}
DRAIN = "{ dup 65535 string readstring exch pop not { exit } if } loop pop"


def elapsed(argv):
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   stdin=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def median_pair(first, second, runs):
    times = [[], []]
    for _ in range(runs):
        times[0].append(elapsed(first))
        times[1].append(elapsed(second))
    return [statistics.median(t) for t in times]


def write(path, text):
    with open(path, "w") as out:
        out.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("morvane")
    parser.add_argument("--runs", type=int, default=5)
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

    for name, mine, gs in (("flate", flate, flate), ("pfb", pfb_ours, pfb_theirs)):
        t_ours, t_gs = median_pair([args.morvane, mine], GHOSTSCRIPT + [gs], args.runs)
        ratio = t_ours / t_gs if t_gs > 0 else float("inf")
        verdict = "met" if ratio <= TARGETS[name] else "missed"
        print("%-8s morvane %7.3f s  gs %7.3f s  ratio %5.2f (target %.1f: %s)" %
              (name, t_ours, t_gs, ratio, TARGETS[name], verdict))
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
