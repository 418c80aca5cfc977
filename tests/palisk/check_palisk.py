"""Palisk as a user meets it, on an X server of the check's own: message boxes answered from the
keyboard, the usage and script-error boxes, programs started by shell, system and shellexecute
with their words intact and no shell in between, and -W with live, closed and bad windows.

check_palisk.py PALISK TNSCTL WORK_FOLDER"""
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import private_display  # noqa: E402

PALISK, TNSCTL, WORK = sys.argv[1:4]
FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL:", what)


def ps_string(text):
    """A PostScript string literal of any bytes."""
    return "<" + text.encode().hex() + ">"


def write(name, text):
    path = os.path.join(WORK, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def window(title, seconds=60):
    """The newest visible window of that exact title, or None."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[-1]
        time.sleep(0.2)
    return None


def answer(title, key):
    w = window(title)
    check(w is not None, "a box titled %r" % title)
    if w:
        time.sleep(0.3)
        subprocess.run(["xdotool", "windowfocus", "--sync", w])
        subprocess.run(["xdotool", "key", key])
    return w


def logged(text, seconds=30):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if text in subprocess.run([TNSCTL, "--messages", "1000"], capture_output=True,
                                  text=True).stdout:
            return True
        time.sleep(0.2)
    return False


def results(path, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if os.path.exists(path + ".done"):
            with open(path) as f:
                return f.read().split("\n")
        time.sleep(0.1)
    return None


# A script whose ARGUMENTS 0 is the results file: each `note` writes its value as a line.
PRELUDE = """
/out ARGUMENTS 0 get (w) file def
/note { dup type /stringtype ne { 64 string cvs } if out exch writestring out (\\n) writestring
        out flushfile } def
/done { out closefile ARGUMENTS 0 get (.done) concatstrings (w) file closefile } def
/concatstrings { 1 index length 1 index length add string dup 0 4 index putinterval
                 dup 3 index length 3 index putinterval 3 1 roll pop pop } def
"""


def run_script(name, body, extra=(), before=()):
    script = write(name + ".ps", PRELUDE + body + "\ndone\n")
    out = os.path.join(WORK, name + ".out")
    process = subprocess.Popen([PALISK, *before, script, out, *extra])
    return process, out


def boxes():
    process, out = run_script("boxes", """
4 (Q1) (Yes or no?) messagebox note
16#124 (Q2) (No by default?) messagebox note
16#23 (Q3) (Cancel?) messagebox note
progname note
""")
    answer("Q1", "Return")
    answer("Q2", "Return")
    answer("Q3", "Escape")
    check(process.wait(timeout=60) == 0, "boxes: exit code 0")
    check(results(out) == ["6", "7", "2", os.path.realpath(PALISK), ""],
          "boxes answer 6, 7, 2 and progname is the program: %r" % results(out))


def usage_and_errors():
    process = subprocess.Popen([PALISK])
    answer("Palisk", "Return")
    check(process.wait(timeout=60) == 0, "usage: exit code 0")

    process = subprocess.Popen([PALISK, os.path.join(WORK, "no such script.ps")])
    answer("Palisk Script Error", "Return")
    check(process.wait(timeout=60) == 0, "a missing script: exit code 0")
    check(logged("%%[ Error: undefinedfilename"), "a missing script is logged")

    script = write("failing.ps", "1 2 nosuchcommand\n")
    process = subprocess.Popen([PALISK, script])
    answer("Palisk Script Error", "Return")
    check(process.wait(timeout=60) == 0, "a failing script: exit code 0")
    check(logged("%%[ Error: undefined; OffendingCommand: nosuchcommand ]%%"),
          "a failing script's error is logged")


RECORDER = """#!/usr/bin/python3
import json, sys
with open(sys.argv[1] + ".tmp", "w") as f:
    json.dump(sys.argv[2:], f)
import os
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
"""


def recorded(path, seconds=30):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if os.path.exists(path):
            with open(path) as f:
                return json.load(f)
        time.sleep(0.1)
    return None


def programs():
    recorder = write("recorder", RECORDER)
    os.chmod(recorder, 0o755)
    words = ["two words", "quote\"inside", ";", "$(touch %s)" % os.path.join(WORK, "shell-ran"),
             "`touch %s`" % os.path.join(WORK, "shell-ran"), "tab\there", "trailing\\",
             "back\\\\\"", ""]
    marks = {kind: os.path.join(WORK, kind + ".json") for kind in ("shell", "winexec", "execute")}
    line = lambda mark: subprocess.list2cmdline([recorder, mark] + words)  # noqa: E731
    system_words = ["'two words'", ";", "$(touch)", "`date`"]
    system_mark = os.path.join(WORK, "system.json")
    process, out = run_script("programs", """
%s 16#10 shell 0 gt note
%s 16#30 shell note
(open) %s %s () 1 shellexecute 32 gt note
%s system note
(no-such-program-of-palisk a b) 16#10 shell note
(no-such-program-of-palisk) 16#30 shell note
""" % (ps_string(line(marks["shell"])), ps_string(line(marks["winexec"])),
       ps_string(recorder), ps_string(subprocess.list2cmdline([marks["execute"]] + words)),
       ps_string(" ".join([recorder, system_mark] + system_words))))
    check(process.wait(timeout=120) == 0, "programs: exit code 0")
    check(results(out) == ["true", "33", "true", "0", "2", "2", ""],
          "shell, WinExec, shellexecute, system and missing programs: %r" % results(out))
    for kind, mark in marks.items():
        check(recorded(mark) == words, "%s hands the words as they were encoded: %r"
              % (kind, recorded(mark)))
    check(recorded(system_mark) == ["two words", ";", "$(touch)", "`date`"],
          "system hands its words: %r" % recorded(system_mark))
    check(not os.path.exists(os.path.join(WORK, "shell-ran")), "no shell ran")


def parent_windows():
    # A live window of another program: a box of a first Palisk.
    waiting, _ = run_script("waiting", "0 (Live Window) (Waiting) messagebox pop")
    live = window("Live Window")
    check(live is not None, "a live window to give with -W")
    body = """
Parent-Window note Main-Window note
{ (a command) SendCommandToParent } stopped note
{ (a command) (CommandLine) (Tarnel.DDE.QX1) DDE-Execute note } stopped note
"""
    closed = subprocess.run(["xdotool", "search", "--name", "^Q1$"], capture_output=True,
                            text=True).stdout.split()
    for given in ["0", "letters", "4194000"]:
        process, out = run_script("bad-window-" + given, body, before=("-W", given))
        check(process.wait(timeout=60) == 0, "-W %s: exit code 0" % given)
        lines = results(out)
        check(lines is not None and lines[0] == "0" and lines[1] != "0"
              and lines[2:4] == ["true", "true"],
              "-W %s: no parent, the own window, nowindow twice: %r" % (given, lines))
    if live:
        process, out = run_script("live-window", body, before=("-W", live))
        check(process.wait(timeout=60) == 0, "-W live: exit code 0")
        lines = results(out)
        check(lines is not None and lines[0:2] == [str(int(live)), str(int(live))]
              and lines[2:4] == ["false", "false", ] and lines[4] == "false",
              "-W live: both windows, DDE-Execute to nobody false: %r" % lines)
        check(logged("No connection, then no Server launched (?)"),
              "DDE-Execute to nobody logs the warning")
    answer("Live Window", "Return")
    waiting.wait(timeout=60)
    del closed


def main():
    for tool in ("xdotool", "Xvfb"):
        if not shutil.which(tool):
            print(tool, "is missing (scripts/setup installs it)")
            sys.exit(1 if os.environ.get("CI") else 77)
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    server = private_display.start()
    hold = subprocess.Popen([TNSCTL, "--hold", "900"])
    try:
        time.sleep(0.5)
        boxes()
        usage_and_errors()
        programs()
        parent_windows()
    finally:
        hold.terminate()
        hold.wait()
        server.terminate()
        server.wait()
    if FAILURES:
        sys.exit("%d checks failed" % len(FAILURES))
    print("all checks passed")


if __name__ == "__main__":
    main()
