#!/usr/bin/python3
"""Checks a dumped Type 1 font against its original with fontTools.
  t1_check.py outlines ORIGINAL DUMP LENGTH1
      every glyph of the dump draws the original's outline (points within 1 unit)
The dump is a clear part of LENGTH1 bytes and a binary eexec part without a trailer, as a
PDF FontFile holds it; it is read as a PFB made of those two segments."""
import struct
import sys
import tempfile

from fontTools.pens.recordingPen import RecordingPen
from fontTools.t1Lib import T1Font


def as_pfb(path, length1):
    data = open(path, "rb").read()

    def segment(kind, body):
        return b"\x80" + bytes([kind]) + struct.pack("<I", len(body)) + body

    out = tempfile.NamedTemporaryFile(suffix=".pfb", delete=False)
    out.write(segment(1, data[:length1]) + segment(2, data[length1:]) + b"\x80\x03")
    out.close()
    return out.name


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


def main():
    mode, original, dump, length1 = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    sys.exit(outlines(glyphs(original), glyphs(as_pfb(dump, length1))))


main()
