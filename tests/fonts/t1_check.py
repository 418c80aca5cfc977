#!/usr/bin/python3
"""Checks a dumped Type 1 font against its original with fontTools and t1disasm.
  t1_check.py outlines ORIGINAL DUMP LENGTH1
      every glyph of the dump draws the original's outline (points within 1 unit)
  t1_check.py hints ORIGINAL DUMP LENGTH1
      the dump is a rebuilt font: Subrs 0 to 4 are the standard ones, every later one is a
      moved hint group (stems and return), each once and each used, called only as
      "N 4 callsubr"; every glyph meets the same stems and hint replacements in the same
      places as in the original
The dump is a clear part of LENGTH1 bytes and a binary eexec part without a trailer, as a
PDF FontFile holds it; it is read as a PFB made of those two segments."""
import os
import re
import struct
import subprocess
import sys
import tempfile

from fontTools.pens.recordingPen import RecordingPen
from fontTools.t1Lib import T1Font


def as_pfb(path, length1, pfb):
    """Writes the PFA file's two parts as the PFB file pfb; returns pfb."""
    data = open(path, "rb").read()

    def segment(kind, body):
        return b"\x80" + bytes([kind]) + struct.pack("<I", len(body)) + body

    with open(pfb, "wb") as out:
        out.write(segment(1, data[:length1]) + segment(2, data[length1:]) + b"\x80\x03")
    return pfb


def glyphs(path):
    font = T1Font(path)
    font.parse()
    return font.getGlyphSet()


def points(glyph_set, name):
    pen = RecordingPen()
    glyph_set[name].draw(pen)
    return [(kind, [p for p in args]) for kind, args in pen.value]


def close(a, b):
    if a[0] != b[0] or len(a[1]) != len(b[1]):
        return False
    return all(abs(p[0] - q[0]) <= 1 and abs(p[1] - q[1]) <= 1 for p, q in zip(a[1], b[1])
               if isinstance(p, tuple))


def outlines(original, dump):
    bad = 0
    for name in sorted(dump.keys()):
        ours, theirs = points(dump, name), points(original, name)
        if len(ours) != len(theirs) or not all(close(a, b) for a, b in zip(ours, theirs)):
            bad += 1
            if bad <= 5:
                print(name, ours[:5], theirs[:5], file=sys.stderr)
    print("glyphs: %s" % " ".join(sorted(dump.keys())) if len(dump.keys()) < 10 else "")
    print("%d glyphs, %d outlines differ" % (len(dump.keys()), bad))
    return 1 if bad else 0


STANDARD_SUBRS = [
    "3 0 callothersubr pop pop setcurrentpoint return", "0 1 callothersubr return",
    "0 2 callothersubr return", "return", "1 3 callothersubr pop callsubr return"]
STEMS = {"hstem", "vstem", "hstem3", "vstem3"}
DRAWING = {"rmoveto", "hmoveto", "vmoveto", "rlineto", "hlineto", "vlineto", "rrcurveto",
           "vhcurveto", "hvcurveto", "closepath"}


def disassemble(path):
    """The Subrs (index to tokens) and CharStrings (name to tokens) as t1disasm shows them."""
    text = subprocess.run(["t1disasm", path], check=True, capture_output=True).stdout.decode(
        "latin-1")
    subrs = {int(m.group(1)): m.group(2).split()
             for m in re.finditer(r"^dup (\d+) \{\n(.*?)\n\t\} ", text, re.M | re.S)}
    glyphs = {m.group(1): m.group(2).split()
              for m in re.finditer(r"^/(\S+) \{\n(.*?)\n\t\} ", text, re.M | re.S)}
    return subrs, glyphs


def events(tokens, subrs, out, stack=None, results=None):
    """The glyph's stems, hint replacements (R) and runs of drawing (D), subroutines inlined."""
    stack = stack if stack is not None else []
    results = results if results is not None else []
    for token in tokens:
        if re.fullmatch(r"-?\d+", token):
            stack.append(int(token))
        elif token == "callsubr":
            events(subrs[stack.pop()], subrs, out, stack, results)
        elif token == "return":
            return
        elif token == "callothersubr":
            number, count = stack.pop(), stack.pop()
            results[:] = [stack.pop() for _ in range(count)]
            if number == 3 and "D" in out:  # a replacement before drawing sets the first hints
                out.append("R")
        elif token == "pop":
            stack.append(results.pop(0) if results else 0)
        elif token in STEMS:
            out.append("%s %s" % (token, stack))
            stack[:] = []
        elif token in DRAWING:
            if not out or out[-1] != "D":
                out.append("D")
            stack[:] = []
        elif token == "div":
            b, a = stack.pop(), stack.pop()
            stack.append(a // b)
        elif token not in ("setcurrentpoint",):
            stack[:] = []
        else:
            del stack[-2:]
    return out


def hints(original_path, dump_path):
    subrs, glyphs = disassemble(dump_path)
    original_subrs, original_glyphs = disassemble(original_path)
    problems = []
    for i, standard in enumerate(STANDARD_SUBRS):
        if " ".join(subrs.get(i, [])) != standard:
            problems.append("Subrs %d is %s" % (i, subrs.get(i)))
    moved = {i: t for i, t in subrs.items() if i >= len(STANDARD_SUBRS)}
    if len(set(" ".join(t) for t in moved.values())) != len(moved):
        problems.append("equal hint subroutines are not shared")
    for i, tokens in moved.items():
        ops = [t for t in tokens if not re.fullmatch(r"-?\d+", t)]
        if not ops or ops[-1] != "return" or not set(ops[:-1]) <= STEMS:
            problems.append("Subrs %d is not a hint group: %s" % (i, " ".join(tokens)))
    called = set()
    for name, tokens in glyphs.items():
        for k, token in enumerate(tokens):
            if token != "callsubr":
                continue
            if tokens[k - 1] in ("0", "1", "2"):
                continue
            if tokens[k - 1] != "4" or int(tokens[k - 2]) not in moved:
                problems.append("%s calls %s" % (name, " ".join(tokens[k - 2:k + 1])))
            called.add(int(tokens[k - 2]))
    if called != set(moved):
        problems.append("unused hint subroutines: %s" % sorted(set(moved) - called))
    differ = 0
    for name in sorted(glyphs):
        ours = events(glyphs[name], subrs, [])
        theirs = events(original_glyphs[name], original_subrs, [])
        if ours != theirs:
            differ += 1
            if differ <= 3:
                problems.append("%s: %s against %s" % (name, ours, theirs))
    for problem in problems[:10]:
        print(problem, file=sys.stderr)
    print("%d glyphs, %d hint sequences differ, %d hint subroutines" % (
        len(glyphs), differ, len(moved)))
    return 1 if problems else 0


def main():
    mode, original, dump, length1 = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    with tempfile.TemporaryDirectory() as folder:
        pfb = as_pfb(dump, length1, os.path.join(folder, "dump.pfb"))
        code = hints(original, pfb) if mode == "hints" else outlines(glyphs(original), glyphs(pfb))
    sys.exit(code)


main()
