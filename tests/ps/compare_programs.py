#!/usr/bin/python3
"""Runs PostScript files of TeX Live through two interpreters and compares what they print.

    compare_programs.py [--timeout S] --reference "COMMAND" --test "COMMAND" [enc] [dvips]

enc:   every .enc file of TeX Live's fonts/enc/dvips, loaded with run; the encoding
       vectors it defines are printed name by name.
dvips: the dvips headers tex.pro, texps.pro, special.pro and color.pro, loaded in
       order; the keys of TeXDict are printed, sorted.
The reference is normally Ghostscript. Errors while loading are printed too, so the
interpreters must also agree on which files fail and how.
"""

import argparse
import difflib
import glob
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import psrun  # noqa: E402

DVIPS_HEADERS = ["tex.pro", "texps.pro", "special.pro", "color.pro"]

# Printing helpers shared by both drivers, after assert.ps (for tjoin). Only the output
# between the two markers is compared.
COMMON = r"""
/Pbuf 256 string def
/Pline { print (\n) print flush } bind def
% any -> its text: names as /name or name, other objects as -type-
/Ptext {
  dup type /nametype eq
  { dup xcheck { Pbuf cvs } { Pbuf cvs (/) exch tjoin } ifelse }
  { type Pbuf cvs (-) exch tjoin (-) tjoin } ifelse
  dup length string copy
} bind def
% array of strings -> the same array, sorted by insertion
/Psort {
  dup length 1 sub 1 exch 1 exch {
    1 index 1 index get exch
    { dup 0 eq { exit } if
      2 index 1 index 1 sub get
      dup 3 index gt { 3 index 2 index 3 -1 roll put 1 sub } { pop exit } ifelse
    } loop
    2 index exch 3 -1 roll put
  } for
} bind def
% dict -> sorted array of the texts of its keys (names without a slash)
/Pkeys {
  [ exch { pop dup type /nametype eq { Pbuf cvs dup length string copy } { Ptext } ifelse } forall ]
  Psort
} bind def
% path -> ; runs the file, reporting an error and the operands it left
/Pload {
  mark exch { run } stopped { (ERROR ) print $error /errorname get Ptext Pline } if
  counttomark dup 0 ne { (LEFT ) print Pbuf cvs Pline } { pop } ifelse cleartomark
} bind def
"""

ENC_DRIVER = r"""
(BEGIN-COMPARE) Pline
Pfiles {
  aload pop exch (FILE ) print Pline
  20 dict begin
  Pload
  currentdict Pkeys {
    dup (KEY ) print Pline cvn currentdict exch get
    dup type /arraytype eq
    { dup length Pbuf cvs (LENGTH ) print Pline { Ptext Pline } forall }
    { Ptext (VALUE ) print Pline } ifelse
  } forall
  end
} forall
(END-COMPARE) Pline
"""

DVIPS_DRIVER = r"""
% color.pro defines these two in TeXDict when no graphics operators provide them;
% stand-ins make an interpreter without graphics load it like one with them.
/setcmykcolor where { pop } { userdict /setcmykcolor { pop pop pop pop } put } ifelse
/currentcmykcolor where { pop } { userdict /currentcmykcolor { 0 0 0 0 } put } ifelse
(BEGIN-COMPARE) Pline
Pfiles { aload pop exch (FILE ) print Pline Pload } forall
/TeXDict where
{ pop TeXDict Pkeys dup length Pbuf cvs (COUNT ) print Pline { (KEY ) print Pline } forall }
{ (NO TeXDict) Pline } ifelse
(END-COMPARE) Pline
"""


def kpsewhich(*args):
    if shutil.which("kpsewhich") is None:
        psrun.missing_tool("kpsewhich")
    result = subprocess.run(["kpsewhich", *args], capture_output=True, text=True)
    return result.stdout.strip()


def enc_files():
    root = os.path.join(kpsewhich("-var-value", "TEXMFDIST"), "fonts", "enc", "dvips")
    files = sorted(glob.glob(os.path.join(root, "**", "*.enc"), recursive=True))
    if not files:
        psrun.missing_tool(f"TeX Live encoding files in {root}")
    return files


def dvips_headers():
    paths = [kpsewhich(name) for name in DVIPS_HEADERS]
    for name, path in zip(DVIPS_HEADERS, paths):
        if not path:
            psrun.missing_tool(f"dvips header {name}")
    return paths


def driver(files, body):
    """The program for files; each file is labelled by its last two path parts, since
    whole paths may pass the 75 columns of Morvane's log line."""
    rows = [f"[{psrun.ps_string(os.path.join(*f.split(os.sep)[-2:]))} {psrun.ps_string(f)}]"
            for f in files]
    listing = "/Pfiles [\n" + "\n".join(rows) + "\n] def\n"
    return f"{psrun.ps_string(psrun.ASSERT_PS)} run\n" + COMMON + listing + body


def compared_lines(argv, program, timeout):
    """The lines between the markers, or (None, reason) when the run failed."""
    with tempfile.TemporaryDirectory(prefix="ps-compare-") as tmpdir:
        run = psrun.run_ps(argv, program, tmpdir, timeout)
    problem = run.problem()
    lines = run.lines
    if problem is None and ("BEGIN-COMPARE" not in lines or "END-COMPARE" not in lines):
        problem = "the output markers are missing (the run stopped early)"
    if problem:
        return None, f"{problem}; last output:\n" + "\n".join("    " + l[:300] for l in lines[-15:])
    return lines[lines.index("BEGIN-COMPARE") + 1:lines.index("END-COMPARE")], None


def compare(name, program, reference, test, timeout):
    want, why = compared_lines(reference, program, timeout)
    if want is None:
        print(f"{name}: the reference failed: {why}")
        return False
    if not any(line.startswith("KEY ") for line in want):
        print(f"{name}: the reference printed no keys")
        return False
    got, why = compared_lines(test, program, timeout)
    if got is None:
        print(f"{name}: the interpreter under test failed: {why}")
        return False
    if got != want:
        diff = list(difflib.unified_diff(want, got, "reference", "test", lineterm="", n=2))
        print(f"{name}: output differs ({len(diff)} diff lines):")
        print("\n".join(diff[:80]))
        return False
    files = sum(1 for line in want if line.startswith("FILE "))
    errors = [line for line in want if line.startswith("ERROR ")]
    keys = sum(1 for line in want if line.startswith("KEY "))
    print(f"{name}: same output ({files} files, {keys} keys, {len(errors)} load errors)")
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--reference", required=True, help="reference interpreter command")
    parser.add_argument("--test", required=True, help="interpreter command under test")
    parser.add_argument("--timeout", type=float, default=60.0, help="seconds per run")
    parser.add_argument("suites", nargs="*", help="enc, dvips (default: both)")
    args = parser.parse_args()
    suites = args.suites or ["enc", "dvips"]
    unknown = set(suites) - {"enc", "dvips"}
    if unknown:
        parser.error(f"unknown suites: {' '.join(sorted(unknown))}")
    reference = psrun.interpreter_argv(args.reference)
    test = psrun.interpreter_argv(args.test)
    ok = True
    if "enc" in suites:
        ok &= compare("enc", driver(enc_files(), ENC_DRIVER), reference, test, args.timeout)
    if "dvips" in suites:
        ok &= compare("dvips", driver(dvips_headers(), DVIPS_DRIVER), reference, test, args.timeout)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
