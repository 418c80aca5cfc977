#!/usr/bin/python3
"""Times dvi-render against dvipng on every page of a 50-page LaTeX document at 144 dpi.

    run_bench.py DVI-RENDER [--runs N]

The document is made here with latex. dvi-render draws one page per process, so dvipng is run
the same way: one process per page (-pp N), the same resolution, page size and offset, each
writing one PNG file. Each run draws every page once with each program, the two taking turns so
that both see the same load of a shared machine; the fastest run of each counts. The line
printed gives both times and the ratio dvi-render / dvipng (the target is 0.5 or less), and, for
information, dvipng's time for all pages in one process.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

PAGES = 50
TARGET = 0.5
PARAGRAPH = (r"The quick brown fox jumps over the lazy dog, and $\sum_{i=1}^n x_i^2 = y$ "
             r"shows {\em emphasis}, {\bf bold} and {\tt typewriter} text. ")


def elapsed(commands, env):
    start = time.perf_counter()
    for argv in commands:
        subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       stdin=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("render")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    for tool in ("latex", "dvipng"):
        if shutil.which(tool) is None:
            print(f"bench: {tool} not found")
            return 1
    with tempfile.TemporaryDirectory(prefix="bench-dvi-") as work:
        env = dict(os.environ, APPDATA=work, TARNEL_SHM_PREFIX=os.path.basename(work))
        body = "".join(f"\\section{{Part {n}}}\n" + (PARAGRAPH * 12 + "\n\n") * 3 + "\\newpage\n"
                       for n in range(PAGES))
        with open(os.path.join(work, "doc.tex"), "w") as tex:
            tex.write("\\documentclass{article}\\begin{document}\n" + body + "\\end{document}\n")
        subprocess.run(["latex", "-interaction=batchmode", "doc.tex"], cwd=work,
                       stdout=subprocess.DEVNULL, check=False)
        dvi = os.path.join(work, "doc.dvi")
        out = os.path.join(work, "page.png")
        dvipng = ["dvipng", "-q", "-D", "144", "-T", "8.5in,11in", "-O", "1in,1in"]
        per_page = [dvipng + ["-pp", str(n), "-o", out, dvi] for n in range(1, PAGES + 1)]
        one_process = [dvipng + ["-o", os.path.join(work, "ref%d.png"), dvi]]
        ours = [[args.render, "-r", "144", dvi, str(n), out] for n in range(1, PAGES + 1)]
        elapsed(ours[:1], env)  # PK fonts made once, outside the timing
        best = [float("inf")] * 3
        for _ in range(args.runs):
            best[0] = min(best[0], elapsed(per_page, env))
            best[1] = min(best[1], elapsed(ours, env))
            best[2] = min(best[2], elapsed(one_process, env))
        ratio = best[1] / best[0]
        print(f"{PAGES} pages, one process per page: dvipng {best[0]:.3f} s, dvi-render "
              f"{best[1]:.3f} s, ratio {ratio:.2f} (target {TARGET}); dvipng in one process "
              f"{best[2]:.3f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
