#!/usr/bin/python3
"""Times the page view (tools/pageview under Xvfb at 1260 x 900, zoom 1) on a 50-page LaTeX
document made here, in the same run as dvipng:

- the first paint of every page against dvipng drawing the same pages at 144 dpi (target: at
  most 0.5 of dvipng's time);
- a page's repaint from the page cache against its first paint (target: at most 1/20); with
  Valgrind also as the instructions of the view's paints;
- a zoom change to the repainted view, for each step from 1 up to 4 and back, against dvipng
  drawing page 1 at each step's resolution (target: at most 0.5 of dvipng's time); with
  Valgrind also as instructions (the view's run with the zoom changes less its run without
  them), held against the target with margin;
- scrolling line by line from the cache (target: at least 120 frames a second). The cache
  holds at most 31 pages, so the pages scrolled over are the first 30, painted before in a view
  whose budget keeps them all; the bench fails when one of them is not in the cache before the
  scroll or after it.

The first paints run with a budget that keeps 8 pages, as a long document's pages come and go
in the cache; while a cache grows, each new page's memory comes fresh from the system.

    run_bench.py PAGEVIEW [--runs N]

pageview and dvipng take turns, N runs each; the medians count.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import instructions  # noqa: E402

PAGES = 50
SCROLLED = 30
SIZE = "1260x900"
XVFB = ["xvfb-run", "-a", "-s", "-screen 0 1600x1200x24"]
# Budgets in pixels: a Letter page at zoom 1 is 1224 x 1584, and the cache holds up to four
# times the budget.
CACHE = 4000000
SCROLL_CACHE = 16000000
PARAGRAPH = (r"The quick brown fox jumps over the lazy dog, and $\sum_{i=1}^n x_i^2 = y$ "
             r"shows {\em emphasis}, {\bf bold} and {\tt typewriter} text. ")
DVIPNG = ["dvipng", "-q", "-D", "144", "-T", "8.5in,11in", "-O", "1in,1in"]
# Pages shown and repainted under Valgrind, and the repaints of each.
REPAINTED = 5
REPAINTS = 4
# The zoom steps of the View menu above 1, up and down again; each new zoom is drawn afresh.
ZOOMS = [1.25, 1.5, 2, 3, 4, 3, 2, 1.5, 1.25, 1]


def make_document(work):
    body = "".join(f"\\section{{Part {n}}}\n" + (PARAGRAPH * 10 + "\n\n") * 2 + "\\newpage\n"
                   for n in range(PAGES))
    with open(os.path.join(work, "doc.tex"), "w") as tex:
        tex.write("\\documentclass{article}\\begin{document}\n" + body + "\\end{document}\n")
    subprocess.run(["latex", "-interaction=batchmode", "doc.tex"], cwd=work,
                   stdout=subprocess.DEVNULL, check=False)
    return os.path.join(work, "doc.dvi")


class PageView:
    def __init__(self, exe, dvi, cache):
        self.process = subprocess.Popen(
            XVFB + [exe, "--size", SIZE, "--cache", str(cache), dvi], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)

    def ask(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().split()
        if not answer or answer[0] != "ok":
            raise SystemExit("pageview: %r gave %r" % (line, answer))
        return answer[1:]

    def close(self):
        self.ask("quit")
        self.process.wait(timeout=30)


def pageview_run(exe, dvi):
    """Milliseconds of the first paints of every page, of their repaints, and per frame of a
    scroll over the first pages."""
    view = PageView(exe, dvi, CACHE)
    first = repaint = 0.0
    for page in range(PAGES - 1, -1, -1):  # page 0 was shown at the start
        view.ask("ps %d dvi.setpage" % page)
        first += float(view.ask("paint")[0])
        repaint += float(view.ask("paint")[0])
    pages = int(view.ask("state")[-1])
    view.close()
    view = PageView(exe, dvi, SCROLL_CACHE)
    for page in range(SCROLLED - 1, -1, -1):
        view.ask("ps %d dvi.setpage" % page)
        view.ask("paint")
    scrolled_over = set(range(SCROLLED))
    missing = scrolled_over - set(map(int, view.ask("cache")))
    lines = 0
    scrolled = 0.0
    while int(view.ask("state")[1]) < SCROLLED - 1 and lines < 100000:
        scrolled += float(view.ask("scroll 50")[0])
        lines += 50
    missing |= scrolled_over - set(map(int, view.ask("cache")))
    if missing:
        raise SystemExit("pageview: pages %s were not in the cache" % sorted(missing))
    view.close()
    return first, repaint, scrolled / max(lines, 1), pages


def zoom_run(exe, dvi):
    """Milliseconds from each zoom change on page 1 to its view painted."""
    view = PageView(exe, dvi, CACHE)
    view.ask("paint")
    total = 0.0
    for zoom in ZOOMS:
        start = time.perf_counter()
        view.ask("ps %g setzoomfactor" % zoom)
        view.ask("paint")
        total += (time.perf_counter() - start) * 1000
    view.close()
    return total


def dvipng_zoom(zoom, dvi, work):
    return ["dvipng", "-q", "-D", str(round(144 * zoom)), "-T", "8.5in,11in", "-O", "1in,1in",
            "-p", "1", "-l", "1", "-o", os.path.join(work, "zoom.png"), dvi]


def dvipng_zoom_run(dvi, work):
    start = time.perf_counter()
    for zoom in ZOOMS:
        subprocess.run(dvipng_zoom(zoom, dvi, work), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
    return (time.perf_counter() - start) * 1000


def zoom_instructions(exe, dvi, work):
    """Instructions of the zoom changes to their painted views and of dvipng at their
    resolutions; None when a run failed."""
    argv = [exe, "--size", SIZE, "--cache", str(CACHE), dvi]
    changes = "".join("ps %g setzoomfactor\npaint\n" % zoom for zoom in ZOOMS)
    without = instructions.count(argv, None, "paint\nquit\n", XVFB)
    with_zooms = instructions.count(argv, None, "paint\n" + changes + "quit\n", XVFB)
    peers = [instructions.count(dvipng_zoom(zoom, dvi, work), None) for zoom in ZOOMS]
    if without is None or with_zooms is None or None in peers:
        return None
    return with_zooms - without, sum(peers)


def repaint_instructions(exe, dvi):
    """Instructions of the view's paints (callgrind collecting inside Display_Paint only): a
    page's first paint when it is shown, and its repaints from the cache; None when a run
    failed."""
    argv = [exe, "--size", SIZE, "--cache", str(CACHE), dvi]
    paint = ["--toggle-collect=Display_Paint*"]
    pages = range(PAGES - 1, PAGES - 1 - REPAINTED, -1)
    shown = "".join("ps %d dvi.setpage\nwait\n" % page for page in pages)
    repainted = "".join("ps %d dvi.setpage\nwait\n" % page + "paint\n" * REPAINTS
                        for page in pages)
    start = instructions.count(argv, None, "quit\n", XVFB, paint)
    first = instructions.count(argv, None, shown + "quit\n", XVFB, paint)
    again = instructions.count(argv, None, repainted + "quit\n", XVFB, paint)
    if None in (start, first, again):
        return None
    return (first - start) / REPAINTED, (again - first) / (REPAINTED * REPAINTS)


def dvipng_run(dvi, work):
    out = os.path.join(work, "png")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    start = time.perf_counter()
    subprocess.run(DVIPNG + ["-o", os.path.join(out, "p%d.png"), dvi], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    return (time.perf_counter() - start) * 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pageview")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    for tool in ["latex", "dvipng", "xvfb-run"]:
        if not shutil.which(tool):
            print("bench_pageview: %s is missing" % tool)
            return 1
    work = tempfile.mkdtemp(prefix="bench-pageview-")
    try:
        dvi = make_document(work)
        firsts, repaints, frames, dvipngs, zooms, dvipng_zooms = [], [], [], [], [], []
        for _ in range(args.runs):
            first, repaint, frame, pages = pageview_run(args.pageview, dvi)
            firsts.append(first)
            repaints.append(repaint)
            frames.append(frame)
            dvipngs.append(dvipng_run(dvi, work))
            zooms.append(zoom_run(args.pageview, dvi))
            dvipng_zooms.append(dvipng_zoom_run(dvi, work))
        first, repaint = statistics.median(firsts), statistics.median(repaints)
        frame, dvipng = statistics.median(frames), statistics.median(dvipngs)
        zoom, dvipng_zoom = statistics.median(zooms), statistics.median(dvipng_zooms)
        print("pageview: %d pages at %s, zoom 1, medians of %d runs" % (pages, SIZE, args.runs))
        print("  first paints %.0f ms, dvipng at 144 dpi %.0f ms: ratio %.2f (target 0.5)" %
              (first, dvipng, first / dvipng))
        print("  repaints from the cache %.0f ms: %.3f of the first paints (target 0.05)" %
              (repaint, repaint / first))
        print("  %d zoom changes to the repainted view %.0f ms, dvipng at their resolutions "
              "%.0f ms: ratio %.2f (target 0.5)" %
              (len(ZOOMS), zoom, dvipng_zoom, zoom / dvipng_zoom))
        print("  scrolling from the cache: %.1f ms a line, %.0f frames a second (target 120)" %
              (frame, 1000 / frame if frame > 0 else 0))
        if instructions.available():
            counts = repaint_instructions(args.pageview, dvi)
            if counts is None:
                print("  repaints, instructions: a run under valgrind failed")
            else:
                first, repaint = counts
                print("  repaints, instructions: first paint %.2f M, repaint from the cache "
                      "%.3f M: %.3f (target 0.05), %s" %
                      (first / 1e6, repaint / 1e6, repaint / first,
                       instructions.verdict(repaint / first, 0.05)))
            counts = zoom_instructions(args.pageview, dvi, work)
            if counts is None:
                print("  zoom changes, instructions: a run under valgrind failed")
            else:
                ours, peer = counts
                print("  zoom changes, instructions: dvipng %.0f M, pageview %.0f M: ratio %.3f "
                      "(target 0.5), %s" % (peer / 1e6, ours / 1e6, ours / peer,
                                            instructions.verdict(ours / peer, 0.5)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
