#!/usr/bin/python3
"""Checks cffprobe against fontTools on a CFF font (an OpenType font or, named .cff, a bare
CFF), and a written CFF font against its Type 1 original.
  cff_check.py bbox CFFPROBE FONT      glyph names in order, control boxes within 0.01
  cff_check.py outlines CFFPROBE FONT  every glyph's Type 1 conversion draws the outline of
                                       the CFF glyph: the same segments, points within 1
  cff_check.py written TYPE1 CFF       every Type 2 charstring decompiles, and each glyph's
                                       bounding box is the Type 1 glyph's within 1"""
import io
import subprocess
import sys

from fontTools.cffLib import CFFFontSet
from fontTools.misc.psCharStrings import T1CharString
from fontTools.pens.boundsPen import BoundsPen, ControlBoundsPen
from fontTools.t1Lib import T1Font
from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont

STANDARD_SUBRS = [[3, 0, "callothersubr", "pop", "pop", "setcurrentpoint", "return"],
                  [0, 1, "callothersubr", "return"], [0, 2, "callothersubr", "return"],
                  ["return"], [1, 3, "callothersubr", "pop", "callsubr", "return"]]


def probe_output(*args):
    run = subprocess.run(list(args), capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("%s: %s" % (" ".join(args), run.stderr[-2000:]))
    return run.stdout


def tokens(text):
    return [int(t) if t.lstrip("-").isdigit() else t for t in text.split()]


def points(recording):
    """The segments as (kind, end point, control points or None); lines and curves that lie
    on a line compare by their end points."""
    out = []
    for kind, args in recording:
        if kind in ("lineTo", "curveTo"):
            controls = args[:-1] if kind == "curveTo" else None
            if controls and (all(p[0] == args[-1][0] for p in controls) or
                             all(p[1] == args[-1][1] for p in controls)):
                controls = None  # a straight curve, written as a line
            out.append(("seg", args[-1], controls))
        elif kind == "moveTo":
            out.append(("move", args[0], None))
    return out


def close(a, b):
    return abs(a[0] - b[0]) <= 1 and abs(a[1] - b[1]) <= 1


def same(ours, theirs):
    a, b = points(ours), points(theirs)
    if len(a) != len(b):
        return False
    for (ka, pa, ca), (kb, pb, cb) in zip(a, b):
        if ka != kb or not close(pa, pb):
            return False
        if ca and cb and not all(close(p, q) for p, q in zip(ca, cb)):
            return False
    return True


def bboxes(probe, path, top):
    lines = probe_output(probe, "bbox", path).split("\n")
    rows = [line.split() for line in lines if line]
    if [row[0] for row in rows] != list(top.charset):
        print("glyph names differ", file=sys.stderr)
        return 1
    bad = 0
    for row in rows:
        pen = ControlBoundsPen(top.CharStrings)
        top.CharStrings[row[0]].draw(pen)
        box = pen.bounds or (0, 0, 0, 0)
        if any(abs(float(a) - b) > 0.01 for a, b in zip(row[1:], box)):
            bad += 1
            print(row, box, file=sys.stderr)
    print("%d glyphs, %d boxes differ" % (len(rows), bad))
    return 1 if bad else 0


def outlines(probe, path, top):
    bad = 0
    for name in top.charset:
        text = probe_output(probe, "t1", name, path)
        program = tokens(text)
        highest = max([program[i - 2] for i, t in enumerate(program)
                       if t == "callsubr" and i >= 2 and program[i - 1] == 4] + [4])
        subrs = [T1CharString(program=s) for s in STANDARD_SUBRS]
        subrs += [T1CharString(program=["return"]) for _ in range(highest - 4)]
        ours = RecordingPen()
        T1CharString(program=program, subrs=subrs).draw(ours)
        theirs = RecordingPen()
        top.CharStrings[name].draw(theirs)
        if not same(ours.value, theirs.value):
            bad += 1
            if bad <= 5:
                print(name, ours.value[:6], theirs.value[:6], file=sys.stderr)
    print("%d glyphs, %d outlines differ" % (len(top.charset), bad))
    return 1 if bad else 0


def bare_cff(path):
    cff = CFFFontSet()
    cff.decompile(io.BytesIO(open(path, "rb").read()), None)
    return cff


def written(type1_path, path):
    font = T1Font(type1_path)
    font.parse()
    original = font.getGlyphSet()
    top = bare_cff(path).topDictIndex[0]
    bad = 0
    for name in top.charset:
        top.CharStrings[name].decompile()
        ours, theirs = BoundsPen(top.CharStrings), BoundsPen(original)
        top.CharStrings[name].draw(ours)
        original[name].draw(theirs)
        a, b = ours.bounds or (0, 0, 0, 0), theirs.bounds or (0, 0, 0, 0)
        if any(abs(p - q) > 1 for p, q in zip(a, b)):
            bad += 1
            if bad <= 5:
                print(name, a, b, file=sys.stderr)
    print("%d glyphs, %d boxes differ" % (len(top.charset), bad))
    return 1 if bad else 0


def main():
    mode, probe, path = sys.argv[1:4]
    if mode == "written":
        sys.exit(written(probe, path))
    cff = bare_cff(path) if path.endswith(".cff") else TTFont(path)["CFF "].cff
    top = cff.topDictIndex[0]
    sys.exit((bboxes if mode == "bbox" else outlines)(probe, path, top))


main()
