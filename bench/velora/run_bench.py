#!/usr/bin/python3
"""Times a keystroke in Velora to the updated page against latex and dvipng on the same file.

    run_bench.py VELORA TNSCTL [--runs N]

A 20-page LaTeX document is made here. Velora opens it under a virtual X server; each run puts a
marker into the message ring, types one letter into the first paragraph and waits for the
engine to be told of the edit ("Modifications on buffer") and for the page view's paint that
follows ("WM_PAINT: in N ms"). The other side of each pair is `latex FILE && dvipng -p 1 -l 1`
of the same text with the letters in it. The two take turns, N runs each; the medians count.
Target: Velora's time at most 0.5 of latex and dvipng's. Last, a burst of letters typed while
the engine runs is saved with Ctrl+S: the file must hold every letter typed, in order.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TARGET = 0.5
RUN_SECONDS = 60
PARAGRAPH = (r"The quick brown fox jumps over the lazy dog, and $\sum_{i=1}^n x_i^2 = y$ "
             r"shows {\em emphasis}, {\bf bold} and {\tt typewriter} text. ")
FIRST = "Velora first line."


def document():
    body = "".join(f"\\section{{Part {n}}}\n" + (PARAGRAPH * 10 + "\n\n") * 3 + "\\newpage\n"
                   for n in range(20))
    return "\\documentclass{article}\n\\begin{document}\n" + FIRST + "\n\n" + body + \
        "\\end{document}\n"


def run(args, env, **kw):
    return subprocess.run(args, env=env, capture_output=True, text=True, **kw).stdout


def velora_keystroke(tnsctl, env, letter, n):
    """Seconds from the letter typed to the paint of the page the engine typeset anew: after a
    marker put into the message ring, the engine told of the edit, then a paint."""
    marker = f"bench keystroke {n}"
    run([tnsctl, "--log", "", marker, "1"], env)
    start = time.perf_counter()
    subprocess.run(["xdotool", "type", letter], env=env, check=True)
    while time.perf_counter() < start + RUN_SECONDS:
        lines = list(reversed(run([tnsctl, "--messages", "1000"], env).splitlines()))
        after = [i for i, line in enumerate(lines) if line.endswith(marker)]
        told = [i for i, line in enumerate(lines)
                if after and i > after[-1] and "Modifications on buffer" in line]
        if told and any("WM_PAINT: in" in line for line in lines[told[0]:]):
            return time.perf_counter() - start
        time.sleep(0.01)
    raise RuntimeError("no page paint after the keystroke")


def latex_dvipng(work, text):
    with open(os.path.join(work, "ref.tex"), "w") as f:
        f.write(text)
    start = time.perf_counter()
    subprocess.run(["latex", "-interaction=batchmode", "ref.tex"], cwd=work,
                   stdout=subprocess.DEVNULL, check=False)
    subprocess.run(["dvipng", "-q", "-D", "144", "-p", "1", "-l", "1", "-o", "ref.png", "ref.dvi"],
                   cwd=work, stdout=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def velora_window(env):
    for _ in range(300):
        window = run(["xdotool", "search", "--onlyvisible", "--name",
                      "Tarnel Velora - prototype"], env).split()
        if window:
            return window[-1]
        time.sleep(0.1)
    sys.exit("bench_velora: Velora shows no window")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("velora")
    parser.add_argument("tnsctl")
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    args.velora, args.tnsctl = os.path.abspath(args.velora), os.path.abspath(args.tnsctl)
    for tool in ("xvfb-run", "xdotool", "latex", "dvipng"):
        if not shutil.which(tool):
            sys.exit(f"bench_velora: {tool} is missing (scripts/setup installs it)")
    if not os.environ.get("VELORA_BENCH_X"):
        os.environ["VELORA_BENCH_X"] = "1"
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1920x1200x24",
                               sys.executable] + sys.argv)
    work = tempfile.mkdtemp(prefix="bench-velora-")
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"),
               APPDATA=os.path.join(work, "appdata"),
               TARNEL_SHM_PREFIX=f"bench-velora-{os.getpid()}")
    text = document()
    with open(os.path.join(work, "long.tex"), "w") as f:
        f.write(text)
    velora = subprocess.Popen([args.velora, "long.tex"], cwd=work, env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = velora_window(env)
        time.sleep(3)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env)
        geometry = run(["xdotool", "getwindowgeometry", "--shell", window], env)
        g = dict(line.split("=") for line in geometry.split())
        # The caret at the start of the first line of the document's text.
        subprocess.run(["xdotool", "mousemove", "--sync", str(int(g["X"]) + 200),
                        str(int(g["Y"]) + 300), "click", "1"], env=env)
        subprocess.run(["xdotool", "key", "ctrl+Home", "Down", "Down"], env=env)
        time.sleep(2)
        ours, theirs = [], []
        typed = ""
        for n in range(args.runs):
            letter = "abcdefghij"[n % 10]
            ours.append(velora_keystroke(args.tnsctl, env, letter, n))
            typed += letter
            theirs.append(latex_dvipng(work, text.replace(FIRST, typed + FIRST, 1)))
        a, b = statistics.median(ours), statistics.median(theirs)
        ratio = a / b if b else float("inf")
        print(f"velora keystroke to page: {a * 1000:.0f} ms (median of {args.runs}); "
              f"latex && dvipng -p 1 -l 1: {b * 1000:.0f} ms; ratio {ratio:.2f} "
              f"(target {TARGET}): {'met' if ratio <= TARGET else 'not met'}")
        burst = "klmnopqrst"
        subprocess.run(["xdotool", "type", "--delay", "20", burst], env=env, check=True)
        time.sleep(1)
        subprocess.run(["xdotool", "key", "ctrl+s"], env=env, check=True)
        expected = typed + burst + FIRST
        for _ in range(100):
            with open(os.path.join(work, "long.tex"), newline="") as f:
                saved = f.read()
            if expected in saved:
                break
            time.sleep(0.1)
        if expected not in saved:
            sys.exit("bench_velora: keystrokes typed while the engine ran were lost or reordered")
        print("keystrokes typed while the engine runs: all saved in order")
    finally:
        velora.terminate()
        velora.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
