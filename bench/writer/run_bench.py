#!/usr/bin/python3
"""Times dvi-export against dvipdfmx (PDF) and dvisvgm (SVG) on a 50-page LaTeX document.

    run_bench.py DVI-EXPORT [--runs N]

The document is made here with latex. Each run exports it once with each program (dvi-export
with its default flags, PDF 1.5 with object streams; as PDF 1.4 with a cross-reference table
(-f 0x4309); and dvipdfmx), the programs taking turns so that all see the same load
of a shared machine; the fastest run of each counts. The lines printed give the times, the
ratio dvi-export / dvipdfmx (the target is below 1), and the size ratio of the default export to
dvipdfmx's file (the target is at most 1), and of the PDF 1.4 export to the file of
dvipdfmx -V 4, which writes PDF 1.4 too. The same document
is then written as SVG pages by dvi-export and by dvisvgm, taking turns, with the ratio
dvi-export / dvisvgm (the target is below 1), and so is a document of 9 pages in fonts that TeX
Live has only as METAFONT sources (PK glyphs, made once before the timing). With Valgrind, the instructions of the PDF export
against dvipdfmx's are counted for the document, for a document of one page (the start-up) and
for a report of the report class (report_document.py), their ratios held against the target of
0.8 with margin.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import instructions  # noqa: E402
import report_document  # noqa: E402

PAGES = 50
PK_PAGES = 9
INSTRUCTION_TARGET = 0.8
SVG_RUNS = 2  # dvisvgm takes half a minute for the document
PARAGRAPH = (r"The quick brown fox jumps over the lazy dog, and $\sum_{i=1}^n x_i^2 = y$ "
             r"shows {\em emphasis}, {\bf bold} and {\tt typewriter} text. ")


def elapsed(argv, env):
    start = time.perf_counter()
    subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   stdin=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("export")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    for tool in ("latex", "dvipdfmx", "dvisvgm"):
        if shutil.which(tool) is None:
            print(f"bench: {tool} not found")
            return 1
    with tempfile.TemporaryDirectory(prefix="bench-writer-") as work:
        env = dict(os.environ, APPDATA=work, TARNEL_SHM_PREFIX=os.path.basename(work))
        body = "".join(f"\\section{{Part {n}}}\\label{{part{n}}} See part~\\ref{{part{(n + 1) % PAGES}}}.\n"
                       + (PARAGRAPH * 12 + "\n\n") * 3 + "\\newpage\n" for n in range(PAGES))
        with open(os.path.join(work, "doc.tex"), "w") as tex:
            tex.write("\\documentclass{article}\\usepackage[hypertex]{hyperref}"
                      "\\begin{document}\n" + body + "\\end{document}\n")
        for _ in range(2):
            subprocess.run(["latex", "-interaction=batchmode", "doc.tex"], cwd=work,
                           stdout=subprocess.DEVNULL, check=False)
        dvi = os.path.join(work, "doc.dvi")
        out = {name: os.path.join(work, name + ".pdf") for name in ("ours", "cff", "ref", "ref14")}
        commands = {
            "ours": [args.export, dvi, out["ours"]],
            "cff": [args.export, "-f", "0x4309", dvi, out["cff"]],
            "ref": ["dvipdfmx", "-q", "-o", out["ref"], dvi],
        }
        subprocess.run(["dvipdfmx", "-q", "-V", "4", "-o", out["ref14"], dvi],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        elapsed(commands["ours"], env)  # fonts found once, outside the timing
        best = {name: float("inf") for name in commands}
        for _ in range(args.runs):
            for name, argv in commands.items():
                best[name] = min(best[name], elapsed(argv, env))
        sizes = {name: os.path.getsize(path) for name, path in out.items()}
        print(f"{PAGES} pages: dvipdfmx {best['ref']:.3f} s, dvi-export {best['ours']:.3f} s "
              f"(ratio {best['ours'] / best['ref']:.2f}), as PDF 1.4 {best['cff']:.3f} s "
              f"(ratio {best['cff'] / best['ref']:.2f}); target below 1")
        print(f"sizes: dvipdfmx {sizes['ref']} bytes, dvi-export {sizes['ours']} (ratio "
              f"{sizes['ours'] / sizes['ref']:.2f}, target at most 1); as PDF 1.4 {sizes['cff']}, "
              f"dvipdfmx -V 4 {sizes['ref14']} (ratio {sizes['cff'] / sizes['ref14']:.2f})")
        if instructions.available():
            with open(os.path.join(work, "one.tex"), "w") as tex:
                tex.write("\\documentclass{article}\\usepackage[hypertex]{hyperref}"
                          "\\begin{document}\n" + PARAGRAPH * 12 + "\n\\end{document}\n")
            subprocess.run(["latex", "-interaction=batchmode", "one.tex"], cwd=work,
                           stdout=subprocess.DEVNULL, check=False)
            one = os.path.join(work, "one.dvi")
            report = report_document.make(work)
            for label, source in ((f"{PAGES} pages", dvi), ("one page", one),
                                  ("report of 62 pages", report)):
                ours = instructions.count([args.export, source, out["ours"]], env)
                peer = instructions.count(["dvipdfmx", "-q", "-o", out["ref"],
                                           source], env)
                if not ours or not peer:
                    print(f"{label}, instructions: a run under valgrind failed")
                    return 1
                print(f"{label}, instructions: dvipdfmx {peer / 1e6:.0f} M, dvi-export "
                      f"{ours / 1e6:.0f} M, ratio {ours / peer:.2f} (target {INSTRUCTION_TARGET}): "
                      f"{instructions.verdict(ours / peer, INSTRUCTION_TARGET)}")
        compare_svg(args.export, dvi, f"{PAGES} pages", env, work)
        with open(os.path.join(work, "pk.tex"), "w") as tex:
            tex.write("\\documentclass{article}\\usepackage[T1]{fontenc}\\begin{document}\n"
                      + "".join(f"\\section{{Part {n}}}\n" + (PARAGRAPH * 8 + "\n\n") * 3
                                + "\\newpage\n" for n in range(PK_PAGES)) + "\\end{document}\n")
        subprocess.run(["latex", "-interaction=batchmode", "pk.tex"], cwd=work,
                       stdout=subprocess.DEVNULL, check=False)
        compare_svg(args.export, os.path.join(work, "pk.dvi"), f"{PK_PAGES} pages of PK fonts",
                    env, work)
    return 0


def compare_svg(export, dvi, label, env, work):
    """Times the SVG pages of dvi-export and dvisvgm, taking turns, after a run of each."""
    stem = os.path.splitext(os.path.basename(dvi))[0]
    svg = {name: os.path.join(work, f"{stem}-{name}") for name in ("ours", "ref")}
    for folder in svg.values():
        os.mkdir(folder)
    svgs = {
        "ours": [export, dvi, os.path.join(svg["ours"], stem + ".svg")],
        "ref": ["dvisvgm", "-p", "1-", "-o", os.path.join(svg["ref"], stem + "-%p.svg"), dvi],
    }
    for argv in svgs.values():  # fonts made and dvisvgm's cache filled outside the timing
        elapsed(argv, env)
    best = {name: float("inf") for name in svgs}
    for _ in range(SVG_RUNS):
        for name, argv in svgs.items():
            best[name] = min(best[name], elapsed(argv, env))
    files = {name: len(os.listdir(folder)) for name, folder in svg.items()}
    print(f"{label} as SVG: dvisvgm {best['ref']:.3f} s ({files['ref']} files), "
          f"dvi-export {best['ours']:.3f} s ({files['ours']} files) "
          f"(ratio {best['ours'] / best['ref']:.2f}); target below 1")


if __name__ == "__main__":
    sys.exit(main())
