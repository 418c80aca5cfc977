#!/usr/bin/python3
"""Morvane's DVI operators against TeX Live: on DVI files made by latex (colour specials,
several fonts) and plain tex (\\magnification, negative \\count0), dviopen gives dvitype's
comment, magnification, page count, page numbers and bop offsets, and per font dvitype's number,
name and scaled size with tftopl's checksum and design size. Copies written with dviwriteinit,
dviwritepage, dvicopypage and dviwritepost read cleanly in dvitype: in reverse order, their
postamble and each page's commands (offsets and font numbers aside) are the source's; with the
page-index special they reopen from the index at the same offsets (and dvips reads them); with dviwritespecial
redefined to drop colour specials they are the source without them. loadttfmetric in Morvane
gives fontTools' units per em and box of DejaVuSans.

usage: dvi_check.py MORVANE WORK-FOLDER"""
import os
import re
import shutil
import subprocess
import sys

MORVANE, WORK = (os.path.abspath(path) for path in sys.argv[1:3])
HERE = os.path.dirname(os.path.abspath(__file__))
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
TOOLS = ["latex", "tex", "dvitype", "dvips", "tftopl", "kpsewhich"]
failures = []

LATEX = r"""\documentclass{article}
\usepackage{xcolor}
\begin{document}
Hello \textbf{bold} {\color{red}red \textit{italic}} and $x^2+\int_0^1 f\,dx$.
\newpage
\setcounter{page}{-3}
{\color{blue}Blue} text on page {\Large\thepage}.
\newpage
\[ \sum_{i=1}^n i = \frac{n(n+1)}2 \]
\end{document}
"""
PLAIN = r"""\magnification=\magstep1
\pageno=-1
Plain \TeX\ with {\bf bold} and {\it italic}, $a^2+b^2=c^2$.
\vfill\eject
Page two. $$\sum_{k=0}^\infty x^k = {1\over 1-x}$$
\bye
"""


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)
    return condition


def run(argv, where=WORK):
    return subprocess.run(argv, cwd=where, capture_output=True, text=True, timeout=300)


def morvane(script, *arguments):
    return run([MORVANE, os.path.join(HERE, script)] + list(arguments))


def dvitype(dvi):
    """dvitype's report, or None when it found the file bad."""
    result = run(["dvitype", dvi])
    text = result.stdout + result.stderr
    bad = result.returncode != 0 or "!" in text
    if bad:
        print(text[-2000:])
    return None if bad else text


def report(text):
    """What dvitype says of a file: comment, magnification, postamble, pages, fonts."""
    post = re.search(r"maxv=(-?\d+), maxh=(-?\d+), maxstackdepth=(\d+), totalpages=(\d+)", text)
    return {
        "comment": re.search(r"^'(.*)'$", text, re.M).group(1),
        "mag": int(re.search(r"^magnification=(\d+);", text, re.M).group(1)),
        "post": tuple(int(value) for value in post.groups()),
        "bops": [(int(offset), int(count)) for offset, count in
                 re.findall(r"^(\d+): beginning of page (-?\d+)", text, re.M)],
        "fonts": {int(number): (name, int(size)) for number, name, size in re.findall(
            r"^Font (-?\d+): (\S+?)(?: scaled \d+)?---loaded at size (\d+) DVI units", text,
            re.M)},
    }


def pages(text, drop=None):
    """Each page's commands, without offsets, font numbers and font definitions."""
    result, page = [], None
    for line in text.splitlines():
        command = re.match(r"^\d+: (.*)$", line)
        if not command:
            continue
        command = command.group(1).strip()
        if command.startswith("beginning of page"):
            page = []
            result.append(page)
        if page is None or command.startswith("fntdef") or (drop and drop(command)):
            continue
        page.append(re.sub(r"^fnt(num\d+|[1-4] -?\d+)", "fnt", command))
        if command == "eop":
            page = None
    return result


def tfm(name):
    """tftopl's checksum and design size (in DVI units of TeX's num/den) of a font."""
    path = run(["kpsewhich", name + ".tfm"]).stdout.strip()
    pl = run(["tftopl", path]).stdout
    checksum = int(re.search(r"\(CHECKSUM O (\d+)\)", pl).group(1), 8)
    design = float(re.search(r"\(DESIGNSIZE R ([\d.]+)\)", pl).group(1))
    return checksum, round(design * 65536)


def info(dvi):
    out = os.path.join(WORK, "info.txt")
    result = morvane("dvi_info.ps", dvi, out)
    with open(out, encoding="latin-1") as listing:
        lines = listing.read().splitlines()
    found = {"fonts": {}, "log": result.stderr}
    for line in lines:
        key, _, rest = line.partition(" ")
        if key == "font":
            number, name, checksum, design, scale = rest.split()
            found["fonts"][int(number)] = (name, int(checksum) & 0xFFFFFFFF, int(design),
                                           int(scale))
        elif key in ("pages", "index"):
            found[key] = [int(value) for value in rest.split()]
        elif key == "mag":
            found[key] = int(rest)
        else:
            found[key] = rest
    return found


def check_open(name, dvi, source):
    got = info(dvi)
    check(got.get("comment") == source["comment"], f"{name}: comment {got.get('comment')!r}")
    check(got.get("mag") == source["mag"], f"{name}: mag {got.get('mag')}")
    check(got.get("pages") == [count for _, count in source["bops"]], f"{name}: page numbers")
    check(got.get("index") == [offset for offset, _ in source["bops"]], f"{name}: page offsets")
    check(len(source["bops"]) == source["post"][3], f"{name}: dvitype's page count")
    check(set(got["fonts"]) == set(source["fonts"]), f"{name}: font numbers {sorted(got['fonts'])}")
    for number, (font, size) in source["fonts"].items():
        name_, checksum, design, scale = got["fonts"].get(number, (None, 0, 0, 0))
        check((name_, scale) == (font, size), f"{name}: font {number} {name_} {scale}")
        check((checksum, design) == tfm(font), f"{name}: font {font} checksum and design size")
    return got


def check_copies(name, dvi, source, text):
    maxv, maxh = str(source["post"][0]), str(source["post"][1])
    source_pages = pages(text)
    check(len(source_pages) == len(source["bops"]), f"{name}: pages parsed")

    reversed_dvi = os.path.join(WORK, name + "-reversed.dvi")
    morvane("dvi_copy.ps", dvi, reversed_dvi, maxh, maxv, "reverse")
    copy = dvitype(reversed_dvi)
    if check(copy is not None, f"{name}: dvitype reads the reversed copy"):
        got = report(copy)
        check(got["post"][0:2] == source["post"][0:2], f"{name}: maxv and maxh {got['post']}")
        check(got["post"][3] == source["post"][3], f"{name}: page count {got['post']}")
        check(pages(copy) == source_pages[::-1], f"{name}: the reversed pages' commands")

        indexed = os.path.join(WORK, name + "-indexed.dvi")
        morvane("dvi_copy.ps", dvi, indexed, maxh, maxv, "reverse", "index")
        reopened = info(indexed)
        check("Loading Page Index from Global Special" in reopened["log"],
              f"{name}: the index is read: {reopened['log']}")
        check("Collect Page Index by walking pages" not in reopened["log"],
              f"{name}: no pages walked")
        check(reopened.get("index") == [offset for offset, _ in got["bops"]],
              f"{name}: offsets from the index {reopened.get('index')}")
        check(reopened.get("pages") == [count for _, count in got["bops"]],
              f"{name}: page numbers from the index")
        dvips = run(["dvips", "-q", indexed, "-o", indexed + ".ps"])
        check(dvips.returncode == 0 and open(indexed + ".ps").read().count("%%Page:") ==
              len(got["bops"]), f"{name}: dvips reads the copy with the index")

    plain_copy = os.path.join(WORK, name + "-nocolor.dvi")
    morvane("dvi_copy.ps", dvi, plain_copy, maxh, maxv, "nocolor")
    copy = dvitype(plain_copy)
    if check(copy is not None, f"{name}: dvitype reads the copy without colours"):
        def colour(command):
            return command.startswith("xxx 'color")
        check(pages(copy) == pages(text, drop=colour), f"{name}: the copy without colours")
        check(not any(colour(c) for page in pages(copy) for c in page), f"{name}: colours left")


def check_ttf():
    from fontTools.ttLib import TTFont
    head = TTFont(DEJAVU)["head"]
    out = os.path.join(WORK, "metric.txt")
    morvane("ttf_metric.ps", DEJAVU, out)
    with open(out) as metric:
        got = [int(value) for value in metric.read().split()]
    check(got == [head.unitsPerEm, head.xMin, head.yMin, head.xMax, head.yMax],
          f"loadttfmetric of DejaVuSans: {got}")


def main():
    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    if missing or not os.path.exists(DEJAVU):
        print("missing:", missing or DEJAVU)
        return 1 if os.environ.get("CI") else 77
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    for name, engine, text in (("latex", "latex", LATEX), ("plain", "tex", PLAIN)):
        with open(os.path.join(WORK, name + ".tex"), "w") as source:
            source.write(text)
        run([engine, "-interaction=nonstopmode", name + ".tex"])
        dvi = os.path.join(WORK, name + ".dvi")
        text = dvitype(dvi)
        if not check(text is not None, f"{name}: dvitype reads {engine}'s DVI"):
            continue
        source = report(text)
        check_open(name, dvi, source)
        check_copies(name, dvi, source, text)
    plain = report(dvitype(os.path.join(WORK, "plain.dvi")))
    check(plain["mag"] == 1200 and any(count < 0 for _, count in plain["bops"]),
          "the plain file has a magnification and a negative \\count0")
    check_ttf()
    print("FAILED" if failures else "ok", len(failures))
    return 1 if failures else 0


sys.exit(main())
