#!/usr/bin/python3
"""tex.start until page 1 is in the DVI buffer, and tex.continue to the end, against latex
typesetting the whole file, on a generated 100-page LaTeX document.

usage: run_bench.py TEX-LINK [--runs N]

The two take turns N times, so that both see the same load of a shared machine; the median run
of each counts."""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

PAGES = 100


def document():
    text = ["\\documentclass{article}", "\\begin{document}"]
    for page in range(PAGES):
        text.append("\\section{Section %d}" % page)
        for paragraph in range(6):
            text.append("Paragraph %d of section %d, with words enough to fill a few lines "
                        "of the page: the quick brown fox jumps over the lazy dog, and "
                        "typesetting goes on.\n" % (paragraph, page))
        text.append("\\newpage")
    text.append("\\end{document}")
    return "\n".join(text) + "\n"


def tex_link(link, where):
    """Seconds until the start line and until the lastpage line."""
    began = time.monotonic()
    process = subprocess.Popen([link, "doc.tex", "start", "continue", "999"], cwd=where,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    start = end = None
    for line in process.stdout:
        if line.startswith("start"):
            start = time.monotonic() - began
        elif line.startswith("lastpage"):
            end = time.monotonic() - began
    process.wait()
    return start, end


def latex(where):
    began = time.monotonic()
    subprocess.run(["latex", "-interaction=batchmode", "doc.tex"], cwd=where,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - began


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tex_link")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    link = os.path.abspath(args.tex_link)
    with tempfile.TemporaryDirectory() as ours, tempfile.TemporaryDirectory() as theirs:
        for where in (ours, theirs):
            with open(os.path.join(where, "doc.tex"), "w") as out:
                out.write(document())
        starts, ends, latexes = [], [], []
        for _ in range(args.runs):
            start, end = tex_link(link, ours)
            starts.append(start)
            ends.append(end)
            latexes.append(latex(theirs))
    whole, start, end = (statistics.median(times) for times in (latexes, starts, ends))
    print("latex, %d pages: %.3f s" % (PAGES, whole))
    print("tex.start to page 1: %.3f s, %.2f of latex (target 0.5)" % (start, start / whole))
    print("tex.continue to the end: %.3f s, %.2f of latex (target 1.2)" % (end, end / whole))
    print("load average %.1f %.1f %.1f" % os.getloadavg())


main()
