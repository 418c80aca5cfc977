#!/usr/bin/python3
"""Times dvi-render against dvipng on LaTeX documents at 144 dpi.

    run_bench.py DVI-RENDER [--runs N] [--scale-pages N]

The documents are made here with latex: a 120-page report of 60 sections, and a long one (1,000 pages) for
the scale check. Both programs draw at the same resolution, page size and offset:

- all pages in one process (dvi-render ... all, dvipng on the whole file; target 0.7);
- page 30 alone, one process (dvi-render ... 30, dvipng -pp 30; target 0.8), timed and, with
  Valgrind, as instructions of the whole process, held against the target with margin; the
  same for page 30 of a report of the report class in more fonts (report_document.py);
- the long document through dvi-render ... all: the time per page of its last 100 pages over
  that of its first 100 (from the times the page files were written; target 1.2), and the
  process's peak memory beside that of a run of the first 100 pages alone, which must not
  grow with the page count.

The two programs take turns, N runs each, so that both see the same load of a shared machine;
the medians count. Ratios are dvi-render's time over dvipng's.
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

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import instructions  # noqa: E402
import report_document  # noqa: E402

SECTIONS = 60  # each one a page and a half, then \\newpage: 120 pages
ONE_PAGE = 30
TARGETS = {"all": 0.7, "one": 0.8, "scale": 1.2}
PARAGRAPH = (r"The quick brown fox jumps over the lazy dog, and $\sum_{i=1}^n x_i^2 = y$ "
             r"shows {\em emphasis}, {\bf bold} and {\tt typewriter} text. ")
DVIPNG = ["dvipng", "-q", "-D", "144", "-T", "8.5in,11in", "-O", "1in,1in"]


def make_document(work, name, pages):
    body = "".join(f"\\section{{Part {n}}}\n" + (PARAGRAPH * 10 + "\n\n") * 3 + "\\newpage\n"
                   for n in range(pages))
    with open(os.path.join(work, name + ".tex"), "w") as tex:
        tex.write("\\documentclass{article}\\begin{document}\n" + body + "\\end{document}\n")
    subprocess.run(["latex", "-interaction=batchmode", name + ".tex"], cwd=work,
                   stdout=subprocess.DEVNULL, check=False)
    return os.path.join(work, name + ".dvi")


def run(argv, env):
    """Wall time and peak resident memory (KB) of one process."""
    start = time.perf_counter()
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    _, _, usage = os.wait4(process.pid, 0)
    return time.perf_counter() - start, usage.ru_maxrss


def medians(pairs, runs, env):
    """Median times of each command of pairs, run in turns."""
    times = [[] for _ in pairs]
    for _ in range(runs):
        for i, argv in enumerate(pairs):
            times[i].append(run(argv, env)[0])
    return [statistics.median(t) for t in times]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("render")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--scale-pages", type=int, default=1000)
    args = parser.parse_args()
    for tool in ("latex", "dvipng"):
        if shutil.which(tool) is None:
            print(f"bench: {tool} not found")
            return 1
    with tempfile.TemporaryDirectory(prefix="bench-dvi-") as work:
        env = dict(os.environ, APPDATA=work, TARNEL_SHM_PREFIX=os.path.basename(work))
        dvi = make_document(work, "report", SECTIONS)
        out = os.path.join(work, "page.png")
        run([args.render, "-r", "144", dvi, "1", out], env)  # PK fonts made once, untimed

        all_pages = medians([DVIPNG + ["-o", os.path.join(work, "ref%d.png"), dvi],
                             [args.render, "-r", "144", dvi, "all", out]], args.runs, env)
        one_page = medians([DVIPNG + ["-pp", str(ONE_PAGE), "-o", out, dvi],
                            [args.render, "-r", "144", dvi, str(ONE_PAGE), out]], args.runs, env)
        pages = len(glob.glob(os.path.join(work, "ref*.png")))
        for label, key, (peer, ours) in (
                (f"{pages} pages, one process", "all", all_pages),
                (f"page {ONE_PAGE} alone", "one", one_page)):
            print(f"{label}: dvipng {peer:.3f} s, dvi-render {ours:.3f} s, ratio "
                  f"{ours / peer:.2f} (target {TARGETS[key]})")
        report = report_document.make(work)
        report_page = medians([DVIPNG + ["-pp", str(ONE_PAGE), "-o", out, report],
                               [args.render, "-r", "144", report, str(ONE_PAGE), out]],
                              args.runs, env)
        print(f"page {ONE_PAGE} of the report alone: dvipng {report_page[0]:.3f} s, dvi-render "
              f"{report_page[1]:.3f} s, ratio {report_page[1] / report_page[0]:.2f} "
              f"(target {TARGETS['one']})")
        if instructions.available():
            for label, source in ((f"page {ONE_PAGE} alone", dvi),
                                  (f"page {ONE_PAGE} of the report alone", report)):
                peer = instructions.count(DVIPNG + ["-pp", str(ONE_PAGE), "-o", out, source], env)
                ours = instructions.count([args.render, "-r", "144", source, str(ONE_PAGE), out],
                                          env)
                if not peer or not ours:
                    print(f"{label}, instructions: a run under valgrind failed")
                    return 1
                print(f"{label}, instructions: dvipng {peer / 1e6:.0f} M, dvi-render "
                      f"{ours / 1e6:.0f} M, ratio {ours / peer:.2f} (target {TARGETS['one']}): "
                      f"{instructions.verdict(ours / peer, TARGETS['one'])}")

        long_dvi = make_document(work, "long", args.scale_pages)
        pages_dir = os.path.join(work, "long")
        os.mkdir(pages_dir)
        long_out = os.path.join(pages_dir, "page.png")
        _, peak_all = run([args.render, "-r", "144", long_dvi, "all", long_out], env)
        stamps = []
        for n in range(1, args.scale_pages + 1):
            path = os.path.join(pages_dir, f"page-{n}.png")
            stamps.append(os.stat(path).st_mtime_ns / 1e9 if os.path.exists(path) else None)
        if None in stamps or len(stamps) < 201:
            print(f"{args.scale_pages} pages: dvi-render did not write every page")
            return 1
        first = (stamps[100] - stamps[0]) / 100
        last = (stamps[-1] - stamps[-101]) / 100
        _, peak_first = run([args.render, "-r", "144", long_dvi, "1-100", long_out], env)
        print(f"{args.scale_pages} pages, one process: {first * 1000:.1f} ms a page for the "
              f"first 100, {last * 1000:.1f} ms for the last 100, ratio {last / first:.2f} "
              f"(target {TARGETS['scale']}); peak memory {peak_all / 1024:.1f} MB "
              f"({peak_first / 1024:.1f} MB for the first 100 pages)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
