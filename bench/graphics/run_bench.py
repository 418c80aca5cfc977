#!/usr/bin/python3
"""Times psrender against Ghostscript on the pages of this folder at 144 dpi.

    run_bench.py PSRENDER [--runs N]

The pages: paths, nested clips, images and shadings, a page of 5,000 glyphs in 20 fonts, and
ls(1) as groff typesets it (four pages of Times, made when groff is installed).

Each page renders N times with each program, the two taking turns so that both see the same
load of a shared machine; the fastest run of each counts, and one line per page gives both
times, the ratio psrender / Ghostscript and its target, 0.8 or less. With Valgrind, the
instructions of the image-mask pages are counted too (whole runs, page written) and their ratio
held against the target with margin.
"""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import instructions  # noqa: E402

TARGET = 0.8
COUNTED = ["imagemask_scan.ps", "imagemask_large.ps"]


def elapsed(argv, env):
    start = time.perf_counter()
    subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   stdin=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("psrender")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    if shutil.which("gs") is None:
        print("bench: gs not found")
        return 1
    with tempfile.TemporaryDirectory(prefix="bench-graphics-") as work:
        env = dict(os.environ, APPDATA=work, TARNEL_SHM_PREFIX=os.path.basename(work))
        worst = 0.0
        print(f"{'page':<18}{'gs s':>8}{'psrender s':>12}{'ratio':>8}{'target':>8}")
        pages = sorted(glob.glob(os.path.join(HERE, "*.ps")))
        if shutil.which("groff"):
            man = os.path.join(work, "man_ls.ps")
            subprocess.run(f"zcat /usr/share/man/man1/ls.1.gz | groff -Tps -man > {man}",
                           shell=True, check=True)
            pages.append(man)
        out = os.path.join(work, "page.png")

        def commands(page):
            return (["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r144",
                     "-dGraphicsAlphaBits=4", "-dTextAlphaBits=4", "-sOutputFile=" + out, page],
                    [args.psrender, "-r", "144", "-o", out, page])

        for page in pages:
            gs, ours = commands(page)
            best = [float("inf"), float("inf")]
            for _ in range(args.runs):
                best[0] = min(best[0], elapsed(gs, env))
                best[1] = min(best[1], elapsed(ours, env))
            ratio = best[1] / best[0]
            worst = max(worst, ratio)
            print(f"{os.path.basename(page):<18}{best[0]:8.3f}{best[1]:12.3f}{ratio:8.2f}  <= {TARGET}")
        print(f"worst ratio {worst:.2f} (target {TARGET})")
        if not instructions.available():
            print("instructions: valgrind not found")
            return 0
        for name in COUNTED:
            gs, ours = (instructions.count(argv, env) for argv in commands(os.path.join(HERE, name)))
            if gs is None or ours is None:
                print(f"{name} instructions: a run under valgrind failed")
                return 1
            ratio = ours / gs
            print(f"{name} instructions: gs {gs / 1e6:.0f} M, psrender {ours / 1e6:.0f} M, ratio "
                  f"{ratio:.3f} (target {TARGET}): {instructions.verdict(ratio, TARGET)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
