#!/usr/bin/python3
"""Runs the self-checking PostScript tests of this folder through one interpreter.

    run_ps_tests.py [--kernel] [--timeout S] "INTERPRETER COMMAND" [FILE.ps ...]

Each test file runs in a process of its own, after assert.ps and followed by tsummary,
in a fresh temporary folder (TarnelTmp). --kernel sets TarnelKernel, which turns on the
cases marked kernel-only. A file fails on a FAIL line, an output case whose lines differ,
a missing or inconsistent summary, a non-zero exit, a crash or a timeout.
"""

import argparse
import glob
import os
import re
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import psrun  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

CASE = re.compile(r"^(PASS|FAIL|SKIP) (.*)$")
SUMMARY = re.compile(r"^SUMMARY pass=(\d+) fail=(\d+) skip=(\d+) output=(\d+)$")


def program(test, kernel, tmpdir):
    lines = []
    if kernel:
        lines.append("/TarnelKernel true def")
    lines.append(f"/TarnelTmp {psrun.ps_string(tmpdir)} def")
    lines.append(f"{psrun.ps_string(psrun.ASSERT_PS)} run")
    lines.append(f"{psrun.ps_string(test)} run")
    lines.append("tsummary")
    return "\n".join(lines) + "\n"


def decode_want(hexes):
    text = bytes.fromhex("".join(hexes)).decode("latin-1")
    return [line for line in text.split("\n") if line]


def check_output(lines):
    """Output cases: (name, failure text or None) for each OUTPUT block."""
    results = []
    i = 0
    while i < len(lines):
        if not lines[i].startswith("OUTPUT-BEGIN "):
            i += 1
            continue
        name = lines[i][len("OUTPUT-BEGIN "):]
        got, hexes, error = [], [], None
        i += 1
        while i < len(lines) and not lines[i].startswith("OUTPUT-"):
            if lines[i]:
                got.append(lines[i])
            i += 1
        while i < len(lines) and not lines[i].startswith("OUTPUT-END "):
            if lines[i].startswith("OUTPUT-WANT "):
                hexes.append(lines[i][len("OUTPUT-WANT "):])
            elif lines[i].startswith("OUTPUT-ERROR "):
                error = lines[i][len("OUTPUT-ERROR "):]
            else:
                error = f"stray line {lines[i]!r}"
            i += 1
        if i == len(lines):
            results.append((name, "no OUTPUT-END"))
            break
        want = decode_want(hexes)
        if error:
            results.append((name, f"error {error}"))
        elif got != want:
            results.append((name, f"printed {got!r}, want {want!r}"))
        else:
            results.append((name, None))
        i += 1
    return results


def run_file(argv, test, kernel, timeout):
    """Returns (ok, report lines) for one test file."""
    name = os.path.basename(test)
    with tempfile.TemporaryDirectory(prefix="ps-test-") as tmpdir:
        run = psrun.run_ps(argv, program(test, kernel, tmpdir), tmpdir, timeout)
    counts = {"PASS": 0, "FAIL": 0, "SKIP": 0}
    failures = []
    summary = None
    for line in run.lines:
        m = CASE.match(line)
        if m:
            counts[m.group(1)] += 1
            if m.group(1) == "FAIL":
                failures.append(line)
        m = SUMMARY.match(line)
        if m:
            summary = tuple(int(g) for g in m.groups())
    outputs = check_output(run.lines)
    failures += [f"FAIL {n}: {why}" for n, why in outputs if why]
    problem = run.problem()
    if problem is None and summary is None:
        problem = "no SUMMARY line (the file stopped early)"
    if problem is None and summary != (counts["PASS"], counts["FAIL"], counts["SKIP"], len(outputs)):
        problem = (f"SUMMARY {summary} does not match the lines seen "
                   f"({counts['PASS']}, {counts['FAIL']}, {counts['SKIP']}, {len(outputs)})")
    passed = counts["PASS"] + sum(1 for _, why in outputs if not why)
    report = [f"{name}: {passed} passed, {len(failures)} failed, {counts['SKIP']} skipped"]
    report += ["  " + f for f in failures]
    if problem:
        report.append(f"  {name}: {problem}; last output:")
        report += ["    " + line[:300] for line in run.lines[-15:]]
    return not failures and problem is None, report


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kernel", action="store_true", help="run the kernel-only cases too")
    parser.add_argument("--timeout", type=float, default=10.0, help="seconds per file")
    parser.add_argument("interpreter", help="interpreter command; the file is appended")
    parser.add_argument("files", nargs="*", help="test files (default: all in this folder)")
    args = parser.parse_args()
    argv = psrun.interpreter_argv(args.interpreter)
    files = args.files or sorted(
        f for f in glob.glob(os.path.join(HERE, "*.ps")) if f != psrun.ASSERT_PS)
    ok = True
    for test in files:
        file_ok, report = run_file(argv, os.path.abspath(test), args.kernel, args.timeout)
        ok &= file_ok
        print("\n".join(report), flush=True)
    print("all PostScript tests passed" if ok else "PostScript tests FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
