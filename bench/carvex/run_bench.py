#!/usr/bin/python3
"""Times Carvex from its start to the first page of a 10 MB TeX file painted, against editview
(the editor's window alone, in a frame of its own) on the same file.

    run_bench.py CARVEX EDITVIEW MAKE_BIG_TEX [--runs N]

The file is the editor benches' (make_big_tex). Each run spawns the program under a virtual X
server and reads the screen back until the first lines of the file are painted in the editor
window; then the program is ended. Carvex and editview take turns, N runs each; the medians
count. Target: Carvex at most 1.5 times editview's time. The check: Carvex shows the 10 MB file
within 3 s of the time it takes for a file of 60 lines.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "velora"))
from run_bench import Screen  # noqa: E402  the screen read back through Xlib

TARGET = 1.5
BIG_SMALL_SECONDS = 3.0
RUN_SECONDS = 60
# Where the first lines of the file are painted, from the window's top left: below Carvex's
# menu bar, toolbar and tabs; at the top of editview's frame.
FIRST_LINES = {"carvex": (30, 100, 400, 40), "editview": (30, 2, 400, 40)}
TITLES = {"carvex": "Tarnel Text Editor", "editview": "^editview$"}


def run(args, env):
    return subprocess.run(args, env=env, capture_output=True, text=True).stdout


def painted(pixels):
    """Whether a rectangle read back shows text: a light background with dark or coloured
    glyphs on it (the root window is black, an empty editor window white)."""
    light = ink = 0
    for at in range(0, len(pixels), 4):
        b, g, r = pixels[at], pixels[at + 1], pixels[at + 2]
        if min(r, g, b) > 230:
            light += 1
        elif min(r, g, b) < 170:
            ink += 1
    return light > len(pixels) // 8 and ink > 40


def first_page(screen, program, command, env, cwd):
    """Seconds from the spawn to the first lines painted."""
    start = time.perf_counter()
    process = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = None
        while time.perf_counter() < start + RUN_SECONDS:
            if not window:
                found = run(["xdotool", "search", "--onlyvisible", "--name", TITLES[program]],
                            env).split()
                if found:
                    window = found[-1]
                    geometry = dict(line.split("=") for line in run(
                        ["xdotool", "getwindowgeometry", "--shell", window], env).split())
                    x, y, w, h = FIRST_LINES[program]
                    box = (int(geometry["X"]) + x, int(geometry["Y"]) + y, w, h)
            elif painted(screen.grab(box)):
                return time.perf_counter() - start
            time.sleep(0.005)
        raise RuntimeError(f"{program} painted no page within {RUN_SECONDS} s")
    finally:
        process.terminate()
        process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("carvex")
    parser.add_argument("editview")
    parser.add_argument("make_big_tex")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    args.carvex, args.editview, args.make_big_tex = (
        os.path.abspath(p) for p in (args.carvex, args.editview, args.make_big_tex))
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            sys.exit(f"bench_carvex: {tool} is missing (scripts/setup installs it)")
    if not os.environ.get("CARVEX_BENCH_X"):
        os.environ["CARVEX_BENCH_X"] = "1"
        display = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                               "support", "private_display.py")
        os.execv(sys.executable, [sys.executable, display, "1920x1200x24", sys.executable] +
                 sys.argv)
    work = tempfile.mkdtemp(prefix="bench-carvex-")
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"),
               APPDATA=os.path.join(work, "appdata"), XDG_RUNTIME_DIR=runtime,
               TARNEL_SHM_PREFIX=f"bench-carvex-{os.getpid()}")
    try:
        if subprocess.run([args.make_big_tex, os.path.join(work, "big.tex")]).returncode:
            sys.exit("bench_carvex: the 10 MB file was not made")
        with open(os.path.join(work, "small.tex"), "w") as f:
            f.writelines(f"Line {n} of a small file, \\emph{{with}} some $x^2$ TeX.\n"
                         for n in range(60))
        screen = Screen()
        first_page(screen, "carvex", [args.carvex, "small.tex"], env, work)  # warm the caches
        ours, theirs, small = [], [], []
        for _ in range(args.runs):
            ours.append(first_page(screen, "carvex", [args.carvex, "big.tex"], env, work))
            theirs.append(first_page(screen, "editview", [args.editview, "big.tex"], env, work))
            small.append(first_page(screen, "carvex", [args.carvex, "small.tex"], env, work))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    mine, other, few = (statistics.median(t) for t in (ours, theirs, small))
    print(f"carvex: 10 MB file to its first page painted {mine * 1e3:.0f} ms, editview "
          f"{other * 1e3:.0f} ms: ratio {mine / other:.2f} (target at most {TARGET})")
    print(f"carvex: 60 lines {few * 1e3:.0f} ms; the 10 MB file {(mine - few) * 1e3:.0f} ms "
          f"later (at most {BIG_SMALL_SECONDS * 1e3:.0f} ms)")
    return 0 if mine - few <= BIG_SMALL_SECONDS else 1


if __name__ == "__main__":
    sys.exit(main())
