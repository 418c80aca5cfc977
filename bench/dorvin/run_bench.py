#!/usr/bin/python3
"""Times a DVI file handed to a running Dorvin against dvipng drawing its first page.

    run_bench.py DORVIN TNSCTL DDESEND [--runs N]

A 100-page LaTeX document is typeset here once. Dorvin runs under a virtual X server; each run
copies the DVI to a fresh name (so that nothing of it is cached), puts a marker into the message
ring and hands the name to the running instance over its DDE service, as a second start does,
then waits for the page view's paint of the new document ("WM_PAINT: in N ms" after its
"Openning NEW document"). The other side of each pair is `dvipng -D 144 -p 1 -l 1` of another
fresh copy. The two take turns, N runs each; the medians count. Target: Dorvin's time at most
that of dvipng (ratio 1.0).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TARGET = 1.0
RUN_SECONDS = 60
PARAGRAPH = (r"The quick brown fox jumps over the lazy dog, and $\sum_{i=1}^n x_i^2 = y$ "
             r"shows {\em emphasis}, {\bf bold} and {\tt typewriter} text. ")


def document():
    body = "".join(f"\\section{{Part {n}}}\n" + (PARAGRAPH * 8 + "\n\n") * 3 + "\\newpage\n"
                   for n in range(100))
    return "\\documentclass{article}\n\\begin{document}\n" + body + "\\end{document}\n"


def run(args, env, **kw):
    return subprocess.run(args, env=env, capture_output=True, text=True, **kw).stdout


def dorvin_arrival(tnsctl, ddesend, env, work, dvi, n):
    """Seconds from the name handed over to the paint of the new document's first page."""
    name = f"fresh{n}.dvi"
    shutil.copy(dvi, os.path.join(work, name))
    marker = f"bench arrival {n}"
    run([tnsctl, "--log", "", marker, "1"], env)
    start = time.perf_counter()
    subprocess.run([ddesend, "Tarnel.DORVIN.DDE.0", f'"-d{work}" {name}'], env=env, check=True)
    while time.perf_counter() < start + RUN_SECONDS:
        lines = list(reversed(run([tnsctl, "--messages", "1000"], env).splitlines()))
        after = [i for i, line in enumerate(lines) if line.endswith(marker)]
        opened = [i for i, line in enumerate(lines)
                  if after and i > after[-1] and "Openning NEW document:" in line and name in line]
        if opened and any("WM_PAINT: in" in line for line in lines[opened[0]:]):
            return time.perf_counter() - start
        time.sleep(0.005)
    raise RuntimeError("no paint of the document handed over")


def dvipng_first_page(work, dvi, n):
    name = os.path.join(work, f"png{n}.dvi")
    shutil.copy(dvi, name)
    start = time.perf_counter()
    subprocess.run(["dvipng", "-q", "-D", "144", "-p", "1", "-l", "1", "-o",
                    os.path.join(work, "page.png"), name], cwd=work,
                   stdout=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dorvin")
    parser.add_argument("tnsctl")
    parser.add_argument("ddesend")
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    args.dorvin, args.tnsctl, args.ddesend = (os.path.abspath(p) for p in
                                              (args.dorvin, args.tnsctl, args.ddesend))
    for tool in ("Xvfb", "latex", "dvipng"):
        if not shutil.which(tool):
            sys.exit(f"bench_dorvin: {tool} is missing (scripts/setup installs it)")
    if not os.environ.get("DORVIN_BENCH_X"):
        os.environ["DORVIN_BENCH_X"] = "1"
        display = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                               "support", "private_display.py")
        os.execv(sys.executable, [sys.executable, display, "1920x1200x24", sys.executable] +
                 sys.argv)
    work = tempfile.mkdtemp(prefix="bench-dorvin-")
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"),
               APPDATA=os.path.join(work, "appdata"), XDG_RUNTIME_DIR=runtime,
               TARNEL_SHM_PREFIX=f"bench-dorvin-{os.getpid()}")
    with open(os.path.join(work, "long.tex"), "w") as f:
        f.write(document())
    subprocess.run(["latex", "-interaction=batchmode", "long.tex"], cwd=work,
                   stdout=subprocess.DEVNULL, check=True)
    dvi = os.path.join(work, "long.dvi")
    dorvin = subprocess.Popen([args.dorvin], cwd=work, env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        for _ in range(300):
            if run([args.ddesend, "--request", "Tarnel.DORVIN.DDE.0", "bytes[3]"], env) == "123":
                break
            time.sleep(0.1)
        dorvin_arrival(args.tnsctl, args.ddesend, env, work, dvi, "warm")
        ours, theirs = [], []
        for n in range(args.runs):
            ours.append(dorvin_arrival(args.tnsctl, args.ddesend, env, work, dvi, n))
            theirs.append(dvipng_first_page(work, dvi, n))
        a, b = statistics.median(ours), statistics.median(theirs)
        ratio = a / b if b else float("inf")
        print(f"dorvin: a fresh 100-page DVI handed over to page 1 painted: {a * 1000:.0f} ms "
              f"(median of {args.runs}); dvipng -D 144 -p 1 -l 1: {b * 1000:.0f} ms; ratio "
              f"{ratio:.2f} (target {TARGET}): {'met' if ratio <= TARGET else 'not met'}")
    finally:
        dorvin.terminate()
        dorvin.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
