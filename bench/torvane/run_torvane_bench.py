#!/usr/bin/python3
"""Torvane against pdftops -eps on four pages made here: a text page of pdflatex (Type 1 fonts,
compression off), a page of latex + dvips + ps2pdf (CFF fonts), a page of Ghostscript's
pdfwrite with DejaVu TrueType fonts, and a pdflatex page with a 2000x1500 JPEG picture. Runs
alternate between the two, the median of seven of each, and the ratio of Torvane's time to
pdftops' (target: at most 0.5), while another process (tnsctl --hold) keeps the Tansyl block
that the suite's running programs share; a second ratio is that of a cold start, where each
Torvane process builds the block anew, as when a user converts one figure.

    run_torvane_bench.py TORVANE TNSCTL WORKDIR"""
import os
import statistics
import subprocess
import sys
import time

TORVANE, TNSCTL, WORK = sys.argv[1:4]
RUNS = 7
TEXT = r"""\documentclass{article}
\usepackage{graphicx}
\begin{document}
\section{Benchmark}
%s
\end{document}
"""
PARAGRAPHS = "\n\n".join(
    [r"Typeset text with \emph{emphasis}, \textbf{bold} words and mathematics $\sum_{i=1}^n "
     r"x_i^2 = \int_0^1 f(t)\,dt$; " * 6] * 6)


def run(argv, **keywords):
    subprocess.run(argv, cwd=WORK, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True, **keywords)


def write(name, text):
    with open(os.path.join(WORK, name), "w") as file:
        file.write(text)


def make_pages():
    write("text.tex", "\\pdfobjcompresslevel=0 \\pdfcompresslevel=0\n" + TEXT % PARAGRAPHS)
    run(["pdflatex", "-interaction=batchmode", "text.tex"])
    write("cff.tex", TEXT % PARAGRAPHS)
    run(["latex", "-interaction=batchmode", "cff.tex"])
    run(["dvips", "-q", "-t", "letter", "cff.dvi", "-o", "cff.ps"])
    run(["ps2pdf", "-sPAPERSIZE=letter", "cff.ps", "cff.pdf"])
    lines = "\n".join(f"72 {740 - 14 * i} moveto (TrueType text line {i}: the quick brown fox "
                      f"jumps over the lazy dog) show" for i in range(48))
    write("truetype.ps", "/DejaVuSans findfont 11 scalefont setfont\n" + lines + "\nshowpage\n")
    run(["gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER",
         "-sFONTPATH=/usr/share/fonts/truetype/dejavu", "-sDEVICE=pdfwrite",
         "-sPAPERSIZE=letter", "-sOutputFile=truetype.pdf", "truetype.ps"])
    run(["convert", "-seed", "7", "-size", "2000x1500", "plasma:fractal", "-quality", "90",
         "photo.jpg"])
    write("image.tex", "\\pdfobjcompresslevel=0 \\pdfcompresslevel=0\n" +
          TEXT % r"\includegraphics[width=\textwidth]{photo.jpg}")
    run(["pdflatex", "-interaction=batchmode", "image.tex"])


def timed(argv):
    start = time.perf_counter()
    subprocess.run(argv, cwd=WORK, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)
    return time.perf_counter() - start


def measure(label):
    total = {"torvane": 0.0, "pdftops": 0.0}
    for page in ["text", "cff", "truetype", "image"]:
        ours, theirs = [], []
        for _ in range(RUNS):
            ours.append(timed([TORVANE, page + ".pdf", "torvane.eps"]))
            theirs.append(timed(["pdftops", "-eps", "-f", "1", "-l", "1", page + ".pdf",
                                 "pdftops.eps"]))
        ours, theirs = statistics.median(ours), statistics.median(theirs)
        total["torvane"] += ours
        total["pdftops"] += theirs
        print(f"{label} {page}: torvane {ours:.3f} s, pdftops -eps {theirs:.3f} s, "
              f"ratio {ours / theirs:.3f}")
    print(f"{label}: torvane {total['torvane']:.3f} s, pdftops -eps: {total['pdftops']:.3f} s, "
          f"ratio {total['torvane'] / total['pdftops']:.3f} (target 0.5)")


os.makedirs(WORK, exist_ok=True)
make_pages()
holder = subprocess.Popen([TNSCTL, "--hold", "600"])
time.sleep(0.5)
try:
    measure("with the suite's Tansyl block")
finally:
    holder.terminate()
    holder.wait()
measure("cold start")
