#!/usr/bin/python3
"""Fontrel's reports of real fonts against fontTools' reading of the same fonts, each report run
by Ghostscript; the reduced reports; names and texts that need escapes; and the refusals.

    check_fontrel.py FONTREL

Exits 77 (skipped) when gs, kpsewhich or a font is missing, unless CI is set."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import collections
import logging

from fontTools.pens.boundsPen import ControlBoundsPen
from fontTools.ttLib import TTFont
from fontTools.ttLib.standardGlyphOrder import standardGlyphOrder

FONTREL = sys.argv[1]
DEJAVU = "/usr/share/fonts/truetype/dejavu/"
EXTRALIGHT = DEJAVU + "DejaVuSans-ExtraLight.ttf"
LATO = "/usr/share/fonts/truetype/lato/Lato-Regular.ttf"
LATO_BOLD_ITALIC = "/usr/share/fonts/truetype/lato/Lato-BoldItalic.ttf"
GPOS_LIMIT = 1024
# Fontrel's own spellings of six names of the standard Macintosh order.
RESPELLED = {standardGlyphOrder[index]: name for index, name in
             ((2, "CR"), (168, "increment"), (172, "nbspace"), (210, "applelogo"), (250, "Idot"),
              (257, "dmacron"))}
failures = []
logging.getLogger("fontTools").setLevel(logging.ERROR)


def check(condition, message):
    if not condition:
        failures.append(message)


def run(*arguments):
    result = subprocess.run([FONTREL, *arguments], capture_output=True)
    return result.returncode, result.stdout, result.stderr.decode("latin-1")


def gs(program):
    result = subprocess.run(["gs", "-q", "-dNODISPLAY", "-dBATCH", "-dNOPAUSE", "-"],
                            input=program, capture_output=True)
    return result.returncode, result.stdout.decode("latin-1")


TOKEN = re.compile(rb"/([^\s()<>\[\]{}/%]*)|\(((?:[^\\()]|\\.)*)\) cvn")


def unescape(text):
    """The bytes of a PostScript string's body."""
    out, i = bytearray(), 0
    while i < len(text):
        if text[i:i + 1] == b"\\":
            octal = re.match(rb"[0-7]{1,3}", text[i + 1:])
            if octal:
                out.append(int(octal.group(), 8) & 0xFF)
                i += 1 + len(octal.group())
            else:
                out += text[i + 1:i + 2]
                i += 2
        else:
            out += text[i:i + 1]
            i += 1
    return bytes(out)


def name_of(match):
    return match.group(1) if match.group(1) is not None else unescape(match.group(2))


def parse_report(text):
    """The names, the encoding rows and the metrics of a default report."""
    names = {label: unescape(value) for label, value in
             re.findall(rb"^/(\w+) +\(((?:[^\\()]|\\.)*)\)$", text, re.M)}
    rows = {}
    for first, body in re.findall(rb"^dup (\d+) \[(.*?)\] put$", text, re.M | re.S):
        rows[int(first)] = [name_of(m) for m in TOKEN.finditer(body)]
    metrics = {}
    body = text[text.index(b"dict begin\n") + len(b"dict begin\n"):]
    for entry in re.finditer(rb"^(/\S*|\((?:[^\\()]|\\.)*\) cvn) <<\n(.*?)^>> def$", body,
                             re.M | re.S):
        name = name_of(TOKEN.match(entry.group(1)))
        fields = entry.group(2)
        width = int(re.search(rb"/Width (-?\d+)", fields).group(1))
        box = re.search(rb"/BBox \[(-?\d+) (-?\d+) (-?\d+) (-?\d+)\]", fields)
        kerns = re.search(rb"/Kerns <<(.*)>>", fields)
        pairs = []
        if kerns:
            tokens = re.finditer(rb"(/\S*|\((?:[^\\()]|\\.)*\) cvn) (-?\d+) ", kerns.group(1))
            pairs = [(name_of(TOKEN.match(t.group(1))), int(t.group(2))) for t in tokens]
        metrics[name] = (width, tuple(map(int, box.groups())) if box else None, pairs)
    return names, rows, metrics


def english_name(font, name_id):
    for platform in (3, 1):
        for record in font["name"].names:
            if (record.platformID == platform and record.langID & 0xFF in (0x09, 0x00)
                    and record.nameID == name_id):
                return record.toBytes().replace(b"\0", b"")
    return b"Unknown"


def expected_kerns(font):
    """(first, second, value) of the kern format 0 subtables and the GPOS pair lookups."""
    order = font.getGlyphOrder()
    pairs = set()
    if "kern" in font:
        for table in font["kern"].kernTables:
            if table.format == 0:
                pairs |= {(order.index(a), order.index(b), v) for (a, b), v in table.kernTable.items()}
    if "GPOS" in font:
        for lookup in font["GPOS"].table.LookupList.Lookup:
            if lookup.LookupType != 2:
                continue
            for sub in lookup.SubTable:
                if sub.Format == 1:
                    for index, glyph in enumerate(sub.Coverage.glyphs[:GPOS_LIMIT]):
                        for record in sub.PairSet[index].PairValueRecord:
                            value = getattr(record.Value1, "XAdvance", 0) if record.Value1 else 0
                            pairs.add((order.index(glyph), order.index(record.SecondGlyph), value))
                else:
                    first = sub.ClassDef1.classDefs
                    second = sub.ClassDef2.classDefs
                    for i in range(min(GPOS_LIMIT, len(order))):
                        c1 = first.get(order[i], 0)
                        if c1 == 0:
                            continue
                        for j in range(min(GPOS_LIMIT, len(order))):
                            c2 = second.get(order[j], 0)
                            value1 = sub.Class1Record[c1].Class2Record[c2].Value1
                            value = getattr(value1, "XAdvance", 0) if value1 else 0
                            if value:
                                pairs.add((i, j, value))
    return pairs


def compare_with_fonttools(path):
    code, out, err = run(path)
    check(code == 0, f"{path}: exit {code}: {err}")
    font = TTFont(path)
    order = font.getGlyphOrder()
    names, rows, metrics = parse_report(out)
    labels = {"Copyright": 0, "Family": 1, "Style": 2, "FullName": 4, "Version": 5,
              "FontName": 6, "Trademark": 7}
    for label, name_id in labels.items():
        check(names.get(label.encode()) == english_name(font, name_id),
              f"{path}: /{label} {names.get(label.encode())!r}")
    head = font["head"]
    check(f"/isBold    {'true' if head.macStyle & 1 else 'false'}".encode() in out, "isBold")
    check(f"/isItalic  {'true' if head.macStyle & 2 else 'false'}".encode() in out, "isItalic")
    weight = font["OS/2"].usWeightClass if "OS/2" in font else 0
    check((f"/Weight  {weight}\n".encode() in out) == bool(weight), f"{path}: /Weight")
    check(f"/FontUnits {head.unitsPerEm}\n".encode() in out, f"{path}: /FontUnits")
    check(f"/FontBBox [{head.xMin} {head.yMin} {head.xMax} {head.yMax}]".encode() in out,
          f"{path}: /FontBBox")

    # The report's names by glyph index: from the CFF charset or post 2.0 where the font has
    # them, else the names the encoding gave and Glyph%d.
    cmap = font["cmap"].getcmap(3, 1).cmap
    glyph_names = {}
    for code_point, glyph in sorted(cmap.items()):
        if code_point < 0xFFFF and order.index(glyph) > 0:
            glyph_names.setdefault(order.index(glyph),
                                   rows[code_point >> 8][code_point & 0xFF])
    if "CFF " in font:
        glyph_names = {index: name.encode() for index, name in enumerate(order)}
    elif font["post"].formatType == 2:
        extra = set(font["post"].extraNames)
        glyph_names = {index: (name if name in extra else RESPELLED.get(name, name)).encode()
                       for index, name in enumerate(order)}
    for code_point, glyph in cmap.items():
        index = order.index(glyph)
        if code_point < 0xFFFF and index > 0:
            check(rows[code_point >> 8][code_point & 0xFF] == glyph_names[index],
                  f"{path}: code {code_point:04X}")
    for index in range(len(order)):
        glyph_names.setdefault(index, [b".notdef", b".null"][index] if index < 2 else
                               b"Glyph%d" % index)
    # Two glyphs of one name (Delta of U+0394 and U+2206) share a Metrics entry.
    counts = collections.Counter(glyph_names.values())
    shared = {name for name, count in counts.items() if count > 1}
    check(not shared - {b"Delta"}, f"{path}: names given twice: {shared}")
    status, printed = gs(out + b" /Metrics get length ==\n")
    check(status == 0 and printed.strip() == str(len(set(glyph_names.values()))),
          f"{path}: Ghostscript read {printed.strip()!r} of {len(order)} glyphs")
    glyph_set = font.getGlyphSet()
    hmtx = font["hmtx"]
    for index, glyph in enumerate(order):
        if glyph_names[index] in shared:
            continue
        width, box, _ = metrics[glyph_names[index]]
        check(width == hmtx[glyph][0], f"{path}: width of {glyph}")
        if "glyf" in font:
            g = font["glyf"][glyph]
            want = (g.xMin, g.yMin, g.xMax, g.yMax) if g.numberOfContours else (0, 0, 0, 0)
            check(box == want, f"{path}: box of {glyph} {box} {want}")
        else:
            pen = ControlBoundsPen(glyph_set)
            glyph_set[glyph].draw(pen)
            want = pen.bounds or (0, 0, 0, 0)
            check(box is not None and all(abs(a - b) <= 1 for a, b in zip(box, want)),
                  f"{path}: box of {glyph} {box} {want}")
    got = {(name, second, value) for name, (_, _, pairs) in metrics.items() if name not in shared
           for second, value in pairs}
    want = {(glyph_names[a], glyph_names[b], v) for a, b, v in expected_kerns(font)
            if glyph_names[a] not in shared}
    check(got == want, f"{path}: kerning pairs differ ({len(got - want)} extra, "
          f"{len(want - got)} missing)")


def check_reduced_reports():
    code, out, _ = run("-m", EXTRALIGHT)
    check(code == 0 and not out.startswith(b"<<") and b"256 array" not in out, "-m frame")
    check(out.startswith(b"/FontMatrix [0.000488281 0 0 0.000488281 0 0] def\n/Metrics 2032 dict "
                         b"begin\n") and out.endswith(b"currentdict end def\n"), "-m lines")
    code, out, _ = run("-eMyEnc", EXTRALIGHT)
    check(code == 0 and out.startswith(b"/MyEnc 256 array \n0 1 255 {1 index exch /.notdef put} "
                                       b"for\ndup 0 [\n") and out.endswith(b"] put\nreadonly def\n")
          and b"Metrics" not in out, "-e frame")
    code, out, _ = run("-eMyEnc", "-m", EXTRALIGHT)
    check(out == b"/MyEnc 256 array \n0 1 255 {1 index exch /.notdef put} for\nreadonly def\n",
          "-e with -m")
    code, out, _ = run(EXTRALIGHT)
    check(b"/FontMatrix [0.000488281 0 0 0.000488281 0 0]\n" in out, "matrix of 2048 units")


def check_post3_names():
    code, out, _ = run(LATO)
    _, rows, metrics = parse_report(out)
    font = TTFont(LATO)
    for code_point, name in ((0x41, b"A"), (0x20AC, b"Euro"), (0x2070, b"zerosuperior")):
        check(rows[code_point >> 8][code_point & 0xFF] == name, f"Lato names U+{code_point:04X}")
        glyph = font["cmap"].getcmap(3, 1).cmap[code_point]
        check(metrics[name][0] == font["hmtx"][glyph][0], f"Lato width of {name}")
    check(any(re.fullmatch(rb"uni[0-9A-F]{4}", n) for row in rows.values() for n in row),
          "Lato uniXXXX names")
    check(any(re.fullmatch(rb"Glyph\d+", n) for n in metrics), "Lato Glyph%d names")


def check_escapes(folder):
    font = TTFont(EXTRALIGHT)
    copyright_text = "Back\\slash (c) and \u00e9"
    for record in font["name"].names:
        if record.nameID == 0:
            record.string = copyright_text
    odd = {"A": "pa(ren", "B": "cl)ose", "C": "back\\slash", "D": "br]acket", "E": "br}ace",
           "F": "sl/ash", "G": "per%cent"}
    glyf, hmtx = font["glyf"], font["hmtx"]
    for old, new in odd.items():
        glyf.glyphs[new] = glyf.glyphs.pop(old)
        hmtx.metrics[new] = hmtx.metrics.pop(old)
    order = [odd.get(name, name) for name in font.getGlyphOrder()]
    font.setGlyphOrder(order)
    glyf.glyphOrder = order
    for table in font["cmap"].tables:
        table.cmap = {c: odd.get(g, g) for c, g in table.cmap.items()}
    del font["GPOS"], font["GSUB"], font["kern"]
    path = os.path.join(folder, "odd.ttf")
    font.save(path)
    code, out, err = run(path)
    status, printed = gs(out + b" dup /Copyright get print (\\n) print /Metrics get {pop ==} forall")
    check(code == 0 and status == 0, f"escapes: exit {code}, gs {status}: {err}{printed}")
    check(printed.splitlines()[0].encode("latin-1") ==
          TTFont(path)["name"].getName(0, 3, 1, 0x409).toBytes().replace(b"\0", b""),
          "escapes: the copyright")
    for new in odd.values():
        check(f"/{new}" in printed.splitlines(), f"escapes: glyph {new}")


def check_refusals(folder):
    truncated = os.path.join(folder, "cut.ttf")
    with open(EXTRALIGHT, "rb") as whole, open(truncated, "wb") as cut:
        cut.write(whole.read()[:200000])
    pfb = subprocess.run(["kpsewhich", "cmr10.pfb"], capture_output=True, text=True).stdout.strip()
    cases = [
        ([DEJAVU + "DejaVuSans.ttf"], "ttf2pk: Invalid TTF format\n"),
        ([pfb], "ttf2pk: Invalid TTF table: tag head\n"),
        ([truncated], "ttf2pk: Invalid TTF table: tag "),
        ([os.path.join(folder, "none.ttf")], "ttf2pk: Invalid file name: "),
        ([], "? Usage: fontrel [-e...|-m] <ttf-file>\n"),
        (["-m"], "? Usage: fontrel [-e...|-m] <ttf-file>\n"),
        (["-x", EXTRALIGHT], "? FONTREL: Invalid option '-x'\n"),
        (["-", EXTRALIGHT], "? FONTREL: Invalid option '-'\n"),
    ]
    for arguments, message in cases:
        code, out, err = run(*arguments)
        check(code == 1 and message in err and b">> def" not in out,
              f"refusal {arguments}: exit {code}, {err!r}")


def main():
    missing = [tool for tool in ("gs", "kpsewhich") if not shutil.which(tool)]
    otf = [subprocess.run(["kpsewhich", name], capture_output=True, text=True).stdout.strip()
           for name in ("lmroman10-regular.otf", "lmsans10-oblique.otf")] if not missing else []
    fonts = [EXTRALIGHT, LATO, LATO_BOLD_ITALIC] + otf
    missing += [font for font in fonts if not os.path.exists(font)]
    if missing:
        print("missing:", *missing)
        return 1 if os.environ.get("CI") else 77
    compare_with_fonttools(EXTRALIGHT)
    for path in otf + [LATO, LATO_BOLD_ITALIC]:
        compare_with_fonttools(path)
    check_reduced_reports()
    check_post3_names()
    with tempfile.TemporaryDirectory() as folder:
        check_escapes(folder)
        check_refusals(folder)
    for failure in failures[:40]:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
