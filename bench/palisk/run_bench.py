#!/usr/bin/python3
"""Times Palisk from its start to its first box on the screen against Ghostscript's start and end
(`gs -q -dNODISPLAY -c quit`), in alternating runs, and prints the medians and their ratio.

    run_bench.py PALISK [--runs N]

Runs on a virtual X server of its own. Target: at most 4 times Ghostscript's time (a bare toolkit
program that shows a window already takes 2.4 to 3 times it here).
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "support"))
import private_display  # noqa: E402

TARGET = 4.0


def visible(title):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                          capture_output=True, text=True).stdout.split()


def palisk_run(palisk, script):
    start = time.perf_counter()
    process = subprocess.Popen([palisk, script])
    while True:
        found = visible("Bench Box")
        if found:
            elapsed = time.perf_counter() - start
            break
        if process.poll() is not None:
            sys.exit("Palisk ended before its box showed")
        time.sleep(0.005)
    subprocess.run(["xdotool", "windowfocus", "--sync", found[-1]])
    subprocess.run(["xdotool", "key", "Return"])
    process.wait(timeout=60)
    return elapsed


def gs_run():
    start = time.perf_counter()
    subprocess.run(["gs", "-q", "-dNODISPLAY", "-c", "quit"], check=True)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("palisk")
    parser.add_argument("--runs", type=int, default=9)
    options = parser.parse_args()
    server = private_display.start()
    try:
        with tempfile.TemporaryDirectory() as folder:
            script = os.path.join(folder, "box.ps")
            with open(script, "w") as f:
                f.write("0 (Bench Box) (Palisk is up.) messagebox pop\n")
            palisk_run(options.palisk, script)  # the first run fills the caches
            palisk, gs = [], []
            for _ in range(options.runs):
                palisk.append(palisk_run(options.palisk, script))
                gs.append(gs_run())
    finally:
        server.terminate()
        server.wait()
    p, g = statistics.median(palisk), statistics.median(gs)
    print(f"palisk start to first box: median {p * 1000:.0f} ms of {len(palisk)} runs")
    print(f"gs -q -dNODISPLAY -c quit: median {g * 1000:.0f} ms")
    print(f"ratio {p / g:.2f} (target at most {TARGET})")


if __name__ == "__main__":
    main()
