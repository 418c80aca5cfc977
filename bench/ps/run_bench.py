#!/usr/bin/python3
"""Times Morvane against Ghostscript on the compute-bound PostScript programs of this folder.

    run_bench.py MORVANE [--runs N]

Each program runs N times in each interpreter, the two taking turns so that both see the same
load of a shared machine; the median run of each counts, and one line per program gives both
times, the ratio Morvane / Ghostscript and its target, 0.5 or less. With Valgrind, the
instructions of the call-bound programs and the sieve are counted too, on smaller arguments so
that the runs under Valgrind stay short, each interpreter's start (an empty program) taken off,
and their ratio held against the target with margin.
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
sys.path.insert(0, os.path.dirname(HERE))
import instructions  # noqa: E402

# The programs counted, each with the text of its last line and the smaller one counted.
COUNTED = {"ackermann.ps": ("3 9 ack", "3 7 ack"), "recursion.ps": ("34 fib", "27 fib"),
           "tak.ps": ("22 16 8 tak", "18 12 6 tak"), "tak_dict.ps": ("22 16 8 tak", "18 12 6 tak"),
           "sieve.ps": ("20 { sieve } repeat 19", "3 { sieve } repeat 2")}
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
        if not instructions.available():
            print("instructions: valgrind not found")
            return 0
        empty = os.path.join(work, "empty.ps")
        open(empty, "w").close()
        counts = {}
        for name in ["empty"] + list(COUNTED):
            program = empty if name == "empty" else os.path.join(work, name)
            if name != "empty":
                with open(os.path.join(HERE, name)) as full:
                    text = full.read()
                if COUNTED[name][0] not in text:
                    print(f"{name}: no line {COUNTED[name][0]!r} to count")
                    return 1
                with open(program, "w") as smaller:
                    smaller.write(text.replace(*COUNTED[name]))
            counts[name] = (instructions.count(GHOSTSCRIPT + [program], env),
                            instructions.count([args.morvane, program], env))
            if None in counts[name]:
                print(f"{name} instructions: a run under valgrind failed")
                return 1
        for name in COUNTED:
            gs, mv = (counts[name][i] - counts["empty"][i] for i in range(2))
            ratio = mv / gs
            print(f"{name} instructions (start taken off): gs {gs / 1e6:.0f} M, morvane "
                  f"{mv / 1e6:.0f} M, ratio {ratio:.3f} (target {TARGET}): "
                  f"{instructions.verdict(ratio, TARGET)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
