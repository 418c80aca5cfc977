#!/usr/bin/python3
"""Times Morvane against Ghostscript on the compute-bound PostScript programs of this folder.

    run_bench.py MORVANE [--runs N]

Each program runs N times in each interpreter, the two taking turns so that both see the same
load of a shared machine; the median run of each counts, and one line per program gives both
times, the ratio Morvane / Ghostscript and its target, 0.5 or less.
"""

import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GHOSTSCRIPT = ["gs", "-q", "-dNODISPLAY", "-dBATCH"]
TARGET = 0.5


def elapsed(argv, env):
    start = time.perf_counter()
    subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   stdin=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def median_pair(first, second, runs, env):
    times = [[], []]
    for _ in range(runs):
        times[0].append(elapsed(first, env))
        times[1].append(elapsed(second, env))
    return [statistics.median(t) for t in times]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("morvane")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    if shutil.which("gs") is None:
        print("bench: gs not found")
        return 1
    with tempfile.TemporaryDirectory(prefix="bench-ps-") as work:
        env = dict(os.environ, APPDATA=work, TARNEL_SHM_PREFIX=os.path.basename(work))
        worst = 0.0
        print(f"{'program':<16}{'gs s':>8}{'morvane s':>11}{'ratio':>8}{'target':>8}")
        for program in sorted(glob.glob(os.path.join(HERE, "*.ps"))):
            gs, mv = median_pair(GHOSTSCRIPT + [program], [args.morvane, program], args.runs, env)
            ratio = mv / gs
            worst = max(worst, ratio)
            print(f"{os.path.basename(program):<16}{gs:8.3f}{mv:11.3f}{ratio:8.2f}  <= {TARGET}")
        print(f"worst ratio {worst:.2f} (target {TARGET})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
