"""A LaTeX report of 62 pages made with latex: the report class with a table of contents,
chapters and sections, tables (booktabs), displayed and inline maths (amsmath, amssymb) and
roman, italic, bold, sans serif, small capitals and typewriter text."""

import os
import subprocess

CHAPTERS = 12
TEXT = (r"In this section we consider $\int_0^\infty e^{-x^2}\,dx = \frac{\sqrt\pi}{2}$ and "
        r"{\it its variants}, with {\bf bold remarks}, {\sf sans serif labels}, {\sc Small "
        r"Capitals} and {\tt typewriter\_names}. Let $\alpha,\beta\in\mathbb{R}$ and "
        r"$f(x)=\sum_k a_k x^k$. ")


def section(chapter, number):
    rows = "".join(f"Row {r} & {r * 7} & {r * 1.5:.2f} & {r * 0.25:.3f}\\\\ " for r in range(6))
    return (f"\\section{{Section {chapter}.{number}}}\n" + (TEXT * 6 + "\n\n") * 2
            + "\\begin{equation}\\mathcal{L}(\\theta)=\\prod_{i=1}^{n}\\frac{1}{\\sqrt{2\\pi"
            "\\sigma^2}}\\exp\\left(-\\frac{(x_i-\\mu)^2}{2\\sigma^2}\\right)\\end{equation}\n"
            "\\begin{table}[h]\\centering\\begin{tabular}{lrrr}\\toprule Item & $n$ & Mean & "
            "$\\sigma$\\\\\\midrule " + rows + "\\bottomrule\\end{tabular}"
            f"\\caption{{Results {chapter}.{number}}}\\end{{table}}\n"
            "\\begin{align}a^2+b^2&=c^2\\\\\\nabla\\cdot\\vec E&=\\frac{\\rho}{\\varepsilon_0}"
            "\\end{align}\n")


def make(work, name="report_class"):
    """Writes NAME.tex in work and runs latex twice (the contents); the DVI file's path."""
    body = "".join(f"\\chapter{{Chapter {c}}}\n" + "".join(section(c, s) for s in range(4))
                   for c in range(CHAPTERS))
    with open(os.path.join(work, name + ".tex"), "w") as tex:
        tex.write("\\documentclass{report}\\usepackage{amsmath,amssymb,booktabs}"
                  "\\begin{document}\\tableofcontents\n" + body + "\\end{document}\n")
    for _ in range(2):
        subprocess.run(["latex", "-interaction=batchmode", name + ".tex"], cwd=work,
                       stdout=subprocess.DEVNULL, check=False)
    return os.path.join(work, name + ".dvi")
