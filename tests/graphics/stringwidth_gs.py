#!/usr/bin/python3
"""Runs stringwidths.ps on Ghostscript and on the test host and compares every width.

    stringwidth_gs.py HOST

Ghostscript runs at 7200 dpi: at low resolutions it rounds each glyph's advance to its
device grid. cmr10 reaches it through a Fontmap entry for TeX Live's cmr10.pfb after its
own Fontmap.GS. Exits 77 (skipped) when gs or kpsewhich is missing, unless CI is set."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE = os.path.join(HERE, "stringwidths.ps")
LINE = re.compile(r"SW (\S+) (\S+) (.*) (\S+) (\S+)$")
TOLERANCE = 0.01


def widths(output):
    found = {}
    for line in output.splitlines():
        match = LINE.search(line)
        if match:
            font, size, text, wx, wy = match.groups()
            found[(font, size, text)] = (float(wx), float(wy))
    return found


def main():
    for tool in ("gs", "kpsewhich"):
        if not shutil.which(tool):
            print(f"{tool} is missing")
            return 1 if os.environ.get("CI") else 77
    cmr10 = subprocess.run(["kpsewhich", "cmr10.pfb"], capture_output=True, text=True).stdout
    with tempfile.TemporaryDirectory() as folder:
        fontmap = os.path.join(folder, "Fontmap")
        with open(fontmap, "w") as out:
            out.write(f"/cmr10 ({cmr10.strip()}) ;\n")
        gs = subprocess.run(["gs", "-q", "-dNOSAFER", "-dBATCH", "-dNOPAUSE",
                             "-sDEVICE=nullpage", "-r7200", "-sFONTMAP=Fontmap.GS:" + fontmap, PAGE],
                            capture_output=True, text=True, timeout=120)
    ours = subprocess.run([sys.argv[1], PAGE], capture_output=True, text=True, timeout=120)
    want, got = widths(gs.stdout), widths(ours.stdout + ours.stderr)
    if len(want) < 72:
        print("gs gave", len(want), "widths:", gs.stdout[-2000:], gs.stderr[-2000:])
        return 1
    failed = 0
    for key, (wx, wy) in sorted(want.items()):
        if key not in got:
            print("missing:", *key)
            failed += 1
        elif abs(got[key][0] - wx) > TOLERANCE or abs(got[key][1] - wy) > TOLERANCE:
            print("differs:", *key, "gs", wx, wy, "ours", *got[key])
            failed += 1
    print(f"{len(want) - failed} of {len(want)} widths within {TOLERANCE} of Ghostscript's")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
