"""Palisk as a user meets it, on an X server of the check's own: message boxes answered from the
keyboard, the usage and script-error boxes, file-error boxes, programs started by shell, system
and shellexecute with their words intact and no shell in between, -W with live, closed and bad
windows and with Velora's, template dialogs from windres with a swatch's pop-up menu, typed text
and pop-up dialogs, a free bar that works while a box or a chooser waits.

check_palisk.py PALISK TNSCTL WORK_FOLDER VELORA"""
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import private_display  # noqa: E402

PALISK, TNSCTL, WORK, VELORA = sys.argv[1:5]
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


def start(arguments):
    """Palisk started with the arguments; once more when the toolkit could not reach the X server
    (exit code 1 at once), which a busy machine may refuse for a moment."""
    process = subprocess.Popen([PALISK, *arguments])
    try:
        if process.wait(timeout=1) == 1:
            process = subprocess.Popen([PALISK, *arguments])
    except subprocess.TimeoutExpired:
        pass
    return process


def run_script(name, body, extra=(), before=()):
    script = write(name + ".ps", PRELUDE + body + "\ndone\n")
    out = os.path.join(WORK, name + ".out")
    return start([*before, script, out, *extra]), out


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
    process = start([])
    answer("Palisk", "Return")
    check(process.wait(timeout=60) == 0, "usage: exit code 0")

    process = start([os.path.join(WORK, "no such script.ps")])
    answer("Palisk Script Error", "Return")
    check(process.wait(timeout=60) == 0, "a missing script: exit code 0")
    check(logged("%%[ Error: undefinedfilename"), "a missing script is logged")

    script = write("failing.ps", "1 2 nosuchcommand\n")
    process = start([script])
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


def velora_parent():
    """-W of a live Velora window: both windows are Velora's, and SendCommandToParent and
    DDE-Execute hand their commands to Velora's service, which logs them as received."""
    velora = subprocess.Popen([VELORA], cwd=WORK, env=dict(os.environ, TARNEL_TEST_MSGBOX="ok"),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        w = window("Tarnel Velora - prototype")
        check(w is not None, "Velora's window shows")
        # Velora serves commands once its own command line has run.
        check(w is not None and logged("Received Cmd: "), "Velora is running")
        if not w:
            return
        sent = {"SendCommandToParent": "palisk-passed-%s.txt" % w,
                "DDE-Execute": "palisk-executed-%s.txt" % w}
        process, out = run_script("velora-parent", """
Parent-Window note Main-Window note
%s SendCommandToParent
%s (CommandLine) %s DDE-Execute note
""" % (ps_string(sent["SendCommandToParent"]), ps_string(sent["DDE-Execute"]),
       ps_string("Tarnel.DDE.QX%s" % w)), before=("-W", w))
        check(process.wait(timeout=120) == 0, "-W Velora: exit code 0")
        check(results(out) == [w, w, "true", ""],
              "-W Velora: both windows are Velora's, DDE-Execute true: %r" % results(out))
        for operator, command in sent.items():
            check(logged("Received Cmd: " + command), "%s reaches Velora's service" % operator)
    finally:
        velora.terminate()
        velora.wait(timeout=60)


def windres_dialog(script):
    """The dialog resource (type 5) that windres makes of a resource script."""
    rc, res = os.path.join(WORK, "t.rc"), os.path.join(WORK, "t.res")
    with open(rc, "w") as f:
        f.write(script)
    subprocess.run(["x86_64-w64-mingw32-windres", "--preprocessor=cpp", "-i", rc, "-O", "res",
                    "-o", res], check=True)
    data = open(res, "rb").read()
    at = 0
    while at + 12 <= len(data):
        size, header = int.from_bytes(data[at:at + 4], "little"), int.from_bytes(
            data[at + 4:at + 8], "little")
        if data[at + 8:at + 12] == b"\xff\xff\x05\x00":
            return data[at + header:at + header + size]
        at += header + ((size + 3) & ~3)
    sys.exit("windres made no dialog")


def ps_bytes(data):
    return "<" + data.hex() + ">"


def geometry(w):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", w], capture_output=True,
                         text=True).stdout
    values = dict(line.split("=") for line in out.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def click(x, y):
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"])


FORM = """1 DIALOG 10, 10, 160, 80
STYLE 0x80C800C0
CAPTION "Palisk Form"
FONT 9, "Sans"
BEGIN
  EDITTEXT 10, 7, 7, 100, 14, 0x50810080
  CONTROL "C255,0,0", 20, "QOR:Button", 0x5001000B, 7, 30, 20, 20
  DEFPUSHBUTTON "OK", 1, 110, 7, 40, 14
  PUSHBUTTON "Cancel", 2, 110, 25, 40, 14
END
"""

BAR = """1 DIALOG 0, 0, 80, 80
STYLE 0x80C800C0
CAPTION "Palisk Bar"
FONT 9, "Sans"
BEGIN
  PUSHBUTTON "Go", 7, 5, 5, 70, 20
  CONTROL "C0,200,0", 8, "QOR:Button", 0x5001000B, 5, 28, 20, 16
  CONTROL "", 9, "QOR:Static", 0x50000000, 30, 28, 45, 8
  CONTROL "", 11, "QOR:Alarm", 0x50000000, 30, 40, 20, 16
  CONTROL "", 10, "msctls_progress32", 0x50000000, 5, 62, 70, 10
END
"""


def dialogs():
    form = windres_dialog(FORM)
    process, out = run_script("dialog", """
(>Colors>Red) 301 setmenuitem (>Colors>Green) 302 setmenuitem (>Colors>Blue) 303 setmenuitem
/text 64 string def
/form %s def
form { dup 20 eq { (Colors) 0 trackmenu } if
       dup 300 gt { dup (chosen ) exch 8 string cvs concatstrings note } if
       dup 1 eq { text 10 -1 getcontroltext note } if
       dup 2 eq { (got 2) note } if pop } dialog note
form { 2 eq { (got 2) note } if } dialog note
{ form 0 form length 9 sub getinterval { pop } dialog } stopped note $error /errorname get note
""" % ps_bytes(form))
    w = window("Palisk Form")
    check(w is not None, "the template dialog shows")
    if w:
        x, y, width, height = geometry(w)
        check(width * 4 % 160 == 0 and height * 8 % 80 == 0,
              "the dialog is 160 x 80 dialog units of whole base units: %d x %d" % (width, height))
        x_base, y_base = width * 4 / 160, height * 8 / 80
        time.sleep(0.5)
        shown = visible_windows()
        click(x + int(17 * x_base / 4), y + int(40 * y_base / 8))
        # trackmenu drops the keys typed before its menu shows.
        check(wait_until(lambda: popup_menu_since(shown)), "the swatch's menu shows")
        subprocess.run(["xdotool", "key", "Down", "Down", "Return"])
        check(bar_output(out, "chosen 302\n") == "chosen 302\n",
              "the swatch's menu gives 302: %r" % bar_output(out, "", 0))
        click(x + int(20 * x_base / 4), y + int(14 * y_base / 8))
        subprocess.run(["xdotool", "type", "typed words"])
        subprocess.run(["xdotool", "key", "Return"])
        # The form opens again once OK closed it: a window of its own.
        first = w
        wait_until(lambda: window("Palisk Form", 1) not in (None, first))
    w = window("Palisk Form")
    if w:
        time.sleep(0.5)
        subprocess.run(["xdotool", "windowfocus", "--sync", w])
        subprocess.run(["xdotool", "key", "Escape"])
    check(process.wait(timeout=60) == 0, "dialogs: exit code 0")
    check(results(out) == ["chosen 302", "typed words", "true", "got 2", "false", "true",
                           "rangecheck", ""],
          "the swatch's menu gives 302, the typed text comes back on OK, Escape gives false "
          "after 2, a cut template rangecheck: %r" % results(out))


def typed_ahead_menu():
    """Keys typed while a procedure runs don't choose in the pop-up menu it opens: trackmenu drops
    them, logged; an item given an image text shows its picture."""
    flag = os.path.join(WORK, "keys-sent")
    process, out = run_script("typed-ahead", """
(>Colors>Red) 301 (Messages/Errors) setmenuitem (>Colors>Green) 302 setmenuitem
(>Colors>Blue) 303 setmenuitem
/flag %s def
%s { dup 20 eq { (busy) note { flag status { pop pop pop pop exit } if } loop
                 (Colors) 0 trackmenu (after the menu) note } if
       dup 300 gt { dup (chosen ) exch 8 string cvs concatstrings note } if pop } dialog note
""" % (ps_string(flag), ps_bytes(windres_dialog(FORM))))
    w = window("Palisk Form")
    check(w is not None, "typed ahead: the template dialog shows")
    if w:
        x, y, width, height = geometry(w)
        time.sleep(0.5)
        shown = visible_windows()
        click(x + int(17 * width / 160), y + int(40 * height / 80))
        check(bar_output(out, "busy\n") == "busy\n", "typed ahead: the procedure runs")
        subprocess.run(["xdotool", "windowfocus", "--sync", w])
        subprocess.run(["xdotool", "key", "Down", "Down", "Return"])
        open(flag, "w").close()
        # The toolkit may map a menu window and put the menu into another: the largest pop-up
        # shown is looked for again until one can be read back.
        screen, deadline = None, time.time() + 60
        while screen is None and time.time() < deadline:
            menu = popup_since(shown)
            time.sleep(0.5)
            screen = read_window(menu, "menu") if menu else None
        check(screen is not None, "typed ahead: the menu shows")
        if screen:
            pictures = rgb_pixels(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                               "..", "texmf", "bitmaps", "Messages", "Errors.bmp"))
            check(find_picture(screen, pictures, (192, 192, 192)),
                  "the item given Messages/Errors shows its picture")
            subprocess.run(["xdotool", "key", "Escape"])
        check(bar_output(out, "busy\nafter the menu\n") == "busy\nafter the menu\n",
              "typed-ahead keys choose nothing: %r" % bar_output(out, "", 0))
        check(logged("trackmenu flushed key: msg=101, wParam=ff0d"),
              "trackmenu logs the last key it dropped (Return's release)")
        answer("Palisk Form", "Escape")
    check(process.wait(timeout=60) == 0, "typed ahead: exit code 0")


POPUP = """1 DIALOG 0, 0, 60, 30
STYLE 0x80800000
FONT 9, "Sans"
BEGIN
  LTEXT "A pop-up", 5, 5, 5, 50, 10
END
"""


def popup_dialogs():
    """A pop-up dialog opened by an owner-drawn button opens below the button's left corner, or
    left of it where it would pass the screen's right edge, and gives false once the user turns
    to another window."""
    popup = windres_dialog(POPUP)
    for case, x in [("left", 10), ("right", 2000)]:
        host = windres_dialog('1 DIALOG %d, 10, 100, 60\nSTYLE 0x80C800C0\nCAPTION "Palisk Host"\n'
                              'FONT 9, "Sans"\nBEGIN\n  CONTROL "C0,0,255", 20, "QOR:Button", '
                              '0x5001000B, 70, 20, 20, 16\nEND\n' % x)
        process, out = run_script("popup-" + case, """
/popup %s def
%s { 20 eq { popup { pop } dialog note } if } dialog note
""" % (ps_bytes(popup), ps_bytes(host)))
        w = window("Palisk Host")
        check(w is not None, "%s: the host dialog shows" % case)
        if not w:
            process.kill()
            continue
        hx, hy, width, height = geometry(w)
        left, top = hx + int(70 * width / 100), hy + int(20 * height / 60)
        right, bottom = hx + int(90 * width / 100), hy + int(36 * height / 60)
        time.sleep(0.5)
        shown = visible_windows()
        click((left + right) // 2, (top + bottom) // 2)
        p, deadline = None, time.time() + 60
        while p is None and time.time() < deadline:  # a window without a title
            p = next((n for n in visible_windows() - shown if geometry(n)[2] > 20), None)
            time.sleep(0.2)
        check(p is not None, "%s: the pop-up dialog shows" % case)
        if p:
            px, py, pw, ph = geometry(p)
            expected_x = left - pw if case == "right" else left
            check(abs(px - expected_x) <= 2 and abs(py - bottom) <= 2,
                  "%s: the pop-up opens at (%d, %d) below the button, not at (%d, %d)"
                  % (case, expected_x, bottom, px, py))
            subprocess.run(["xdotool", "windowfocus", "--sync", w])
            check(bar_output(out, "false\n") == "false\n",
                  "%s: the pop-up gives false when another window takes the focus" % case)
        answer("Palisk Host", "Escape")
        check(process.wait(timeout=60) == 0, "%s: pop-up dialogs: exit code 0" % case)


def bar_output(out, expected, seconds=30):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if os.path.exists(out) and open(out).read() == expected:
            break
        time.sleep(0.2)
    return open(out).read() if os.path.exists(out) else None


def read_window(w, name):
    """The window's pixels, or None when it can't be read back (not viewable)."""
    grab = os.path.join(WORK, name + ".png")
    if subprocess.run(["import", "-window", w, grab], stderr=subprocess.DEVNULL).returncode:
        return None
    return rgb_pixels(grab)


def grab_window(w, name):
    """The window's pixels; a window just mapped may not be viewable yet, so the grab is tried
    again for a while."""
    deadline = time.time() + 30
    while (pixels := read_window(w, name)) is None:
        if time.time() > deadline:
            check(False, "the window %s can be read back" % w)
            return 0, 0, []
        time.sleep(0.3)
    return pixels


def visible_windows():
    return set(subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""],
                              capture_output=True, text=True).stdout.split())


def wait_until(condition, seconds=60):
    """The condition's value once it holds, or its last value after the time: a busy machine may
    take long, and the wait ends as soon as it holds."""
    deadline = time.time() + seconds
    while not (value := condition()) and time.time() < deadline:
        time.sleep(0.2)
    return value


def popup_menu_since(shown):
    """A pop-up menu that has become visible since those shown, or None."""
    return next((w for w in visible_windows() - shown if "POPUP_MENU" in subprocess.run(
        ["xprop", "-id", w, "_NET_WM_WINDOW_TYPE"], capture_output=True, text=True).stdout), None)


def popup_since(shown):
    """The largest pop-up window (a tip, a menu) that has become visible since those shown, or
    None."""
    found = []
    for w in visible_windows() - shown:
        info = subprocess.run(["xwininfo", "-id", w], capture_output=True, text=True).stdout
        if "Override Redirect State: yes" in info and "IsViewable" in info:
            found.append((geometry(w)[2] * geometry(w)[3], w))
    return max(found)[1] if found else None


def free_bar():
    """A free bar that works while a box waits: its buttons, a "QOR:Static" given bytes, a
    progress bar set from ControlBar, the message indicator following the ring, tips asked of
    ControlBarTips when the pointer enters a control and $ControlBarMenu on a right click."""
    bar = windres_dialog(BAR)
    tips = os.path.join(WORK, "bar.tips")
    process, out = run_script("bar", """
/ControlBar { 1 index 7 eq { (100) 10 0 setcontroltext } if
              1 index 508 eq { (50) 10 0 setcontroltext } if
              exch 8 string cvs ( ) concatstrings exch 8 string cvs concatstrings
              (bar ) exch concatstrings note } def
/tips ARGUMENTS 1 get (w) file def
/ControlBarTips { exch dup 8 string cvs tips exch writestring tips ( ) writestring
                  exch 8 string cvs tips exch writestring tips (\\n) writestring tips flushfile
                  7 eq { (the tip) } if } def
/$ControlBarMenu { 8 string cvs (menu ) exch concatstrings note } def
%s 0 setcontrolbar true 0 showcontrolbar
/buf 16 string def
[<FEFF0041> <FEFF004200> <FFFE4300> (plain)] { 9 0 setcontroltext buf 9 0 getcontroltext note } forall
0 (Waiting Box) (Waiting) messagebox note
""" % ps_bytes(bar), extra=(tips,))
    w = window("Palisk Bar")
    check(w is not None, "the free bar shows")
    check(window("Waiting Box") is not None, "the box waits")
    if w:
        x, y, width, height = geometry(w)
        x_base, y_base = width * 4 / 80, height * 8 / 80
        texts = "A\nB\nC\nplain\n"
        check(bar_output(out, texts) == texts,
              "a QOR:Static shows UTF-16 after either mark, a last odd byte dropped, else 8-bit "
              "text: %r" % bar_output(out, texts, 0))
        messages = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "texmf",
                                "bitmaps", "Messages")
        pictures = {name: rgb_pixels(os.path.join(messages, name + ".bmp"))
                    for name in ("Normal", "Warnings", "Errors")}
        subprocess.run([TNSCTL, "--log", "", "a warning for the indicator", "4"], check=True)
        time.sleep(1)
        check(find_picture(grab_window(w, "bar-warning"), pictures["Warnings"], (192, 192, 192)),
              "the message indicator shows Messages/Warnings after a warning")
        subprocess.run([TNSCTL, "--log", "", "an error for the indicator", "5"], check=True)
        seen = set()
        for n in range(8):
            time.sleep(0.2)
            screen = grab_window(w, "bar-error")
            seen |= {name for name in ("Normal", "Errors")
                     if find_picture(screen, pictures[name], (192, 192, 192))}
        check(seen == {"Normal", "Errors"},
              "after an error the indicator blinks Messages/Errors with Normal: %r" % seen)
        gauge_rows = range(int(62 * y_base / 8), int(72 * y_base / 8))
        columns = range(int(5 * x_base / 4), int(75 * x_base / 4))
        left, right = columns[len(columns) // 10:len(columns) * 4 // 10], \
            columns[len(columns) * 6 // 10:len(columns) * 9 // 10]

        def gauge(name):
            rows = grab_window(w, name)[2]
            return [tuple(rows[r][c] for r in gauge_rows) for c in columns]
        empty = gauge("bar-gauge-0")
        click(x + int(40 * x_base / 4), y + int(15 * y_base / 8))
        bar_output(out, texts + "bar 7 0\n")
        time.sleep(0.5)
        full = gauge("bar-gauge-100")
        subprocess.run(["xdotool", "mousemove", "--sync", str(x + int(15 * x_base / 4)),
                        str(y + int(36 * y_base / 8)), "click", "3"])
        bar_output(out, texts + "bar 7 0\nbar 500 0\nbar 508 0\n")
        time.sleep(0.5)
        half = gauge("bar-gauge-50")
        at = {c: i for i, c in enumerate(columns)}
        check(all(empty[at[c]] != full[at[c]] for c in [*left, *right])
              and all(half[at[c]] == full[at[c]] for c in left)
              and all(half[at[c]] == empty[at[c]] for c in right),
              "the progress bar fills its width at 100 and its left half at 50")
        click(x + int(40 * x_base / 4), y + int(48 * y_base / 8))
        subprocess.run(["xdotool", "mousemove", "--sync", str(x + int(65 * x_base / 4)),
                        str(y + int(48 * y_base / 8)), "click", "3"])
        expected = texts + "bar 7 0\nbar 500 0\nbar 508 0\nbar 11 0\nmenu 0\n"
        check(bar_output(out, expected) == expected,
              "the bar's buttons run ControlBar 7 0, for a right click 500 0 and 508 0, the "
              "indicator 11 0, and a right click on the bar $ControlBarMenu 0, while the box "
              "waits: %r" % bar_output(out, expected, 0))
        entered = open(tips).read().split("\n") if os.path.exists(tips) else []
        check({"7 0", "8 0", "11 0"} <= set(entered),
              "entering the bar's controls runs ControlBarTips with their id and the bar's "
              "index: %r" % entered)
        shown = visible_windows()
        for what, at, tip in [("the swatch, whose ControlBarTips leaves nothing", (15, 36), False),
                              ("Go, whose ControlBarTips leaves a string", (40, 15), True)]:
            subprocess.run(["xdotool", "mousemove", "--sync", str(x + int(at[0] * x_base / 4)),
                            str(y + int(at[1] * y_base / 8))])
            time.sleep(2)
            check((popup_since(shown) is not None) == tip,
                  "a tip shows over %s: %s" % (what, "yes" if tip else "no"))
    answer("Waiting Box", "Return")
    check(process.wait(timeout=60) == 0, "bar: exit code 0")


def rgb_pixels(path_or_spec):
    """Width, height and the rows of (r, g, b) of an image convert reads."""
    out = subprocess.run(["convert", path_or_spec, "-depth", "8", "ppm:-"], capture_output=True,
                         check=True).stdout
    fields = out.split(maxsplit=4)
    width, height = int(fields[1]), int(fields[2])
    data = fields[4]
    return width, height, [[tuple(data[(y * width + x) * 3:(y * width + x) * 3 + 3])
                            for x in range(width)] for y in range(height)]


def find_picture(screen, picture, transparent):
    """Whether the picture is on the screen grab pixel for pixel, its transparent pixels all one
    colour that is not the transparent one."""
    sw, sh, srows = screen
    pw, ph, prows = picture
    solid = [(x, y) for y in range(ph) for x in range(pw) if prows[y][x] != transparent]
    clear = [(x, y) for y in range(ph) for x in range(pw) if prows[y][x] == transparent]
    x0, y0 = solid[0]
    for oy in range(sh - ph + 1):
        for ox in range(sw - pw + 1):
            if srows[oy + y0][ox + x0] != prows[y0][x0]:
                continue
            if all(srows[oy + y][ox + x] == prows[y][x] for x, y in solid):
                shown = {srows[oy + y][ox + x] for x, y in clear}
                if len(shown) <= 1 and transparent not in shown:
                    return True
    return False


def faces():
    grey, specs = "rgb(192,192,192)", []
    two = os.path.join(WORK, "two.png")
    subprocess.run(["convert", "-size", "14x10", "xc:" + grey, "-fill", "rgb(200,30,30)", "-draw",
                    "rectangle 2,2 8,6", two], check=True)
    eight = os.path.join(WORK, "eight.png")
    subprocess.run(["convert", two, "-fill", "rgb(20,40,220)", "-draw", "point 12,8", eight],
                   check=True)
    # 136 colours, each exact, and a grey corner: more than 4 bits hold, no quantising.
    many = os.path.join(WORK, "many.ppm")
    with open(many, "wb") as f:
        f.write(b"P6 14 10 255\n")
        for y in range(10):
            for x in range(14):
                f.write(bytes((192, 192, 192) if x < 4 and y < 4 else (x * 17, y * 23, 100)))
    for name, picture, options in [
            ("one", two, ["-colors", "2", "-type", "Palette"]),
            ("four", eight, ["-type", "Palette"]),
            ("eight", many, ["-type", "Palette", "-compress", "None"]),
            ("rle8", many, ["-type", "Palette", "-compress", "RLE"]),
            ("true", many, ["-type", "TrueColor"]),
            ("true124", many, ["-type", "TrueColor"])]:
        path = os.path.join(WORK, name + ".bmp")
        prefix = "BMP:" if name == "true124" else "BMP3:"
        subprocess.run(["convert", picture, *options, prefix + path], check=True)
        depth = open(path, "rb").read()[28]
        check(depth == {"one": 1, "four": 4}.get(name, 24 if "true" in name else 8),
              "%s.bmp has the depth it stands for: %d" % (name, depth))
        specs.append(path)
    items = "".join('  CONTROL "b%s", %d, "QOR:Button", 0x5001000B, %d, 7, 30, 24\n'
                    % (spec, 40 + i, 7 + 34 * i) for i, spec in enumerate(specs))
    form = windres_dialog('1 DIALOG 10, 10, 220, 40\nSTYLE 0x80C800C0\nCAPTION "Palisk Faces"\n'
                          'FONT 9, "Sans"\nBEGIN\n' + items + "END\n")
    process, out = run_script("faces", "%s { pop } dialog note" % ps_bytes(form))
    w = window("Palisk Faces")
    check(w is not None, "the dialog of faces shows")
    if w:
        time.sleep(1)
        grab = os.path.join(WORK, "faces.png")
        subprocess.run(["import", "-window", w, grab], check=True)
        screen = rgb_pixels(grab)
        for spec in specs:
            check(find_picture(screen, rgb_pixels(spec), (192, 192, 192)),
                  "the face of %s is convert's picture, the face colour through its "
                  "transparent pixels" % os.path.basename(spec))
        subprocess.run(["xdotool", "windowfocus", "--sync", w])
        subprocess.run(["xdotool", "key", "Escape"])
    check(process.wait(timeout=60) == 0, "faces: exit code 0")


STATES = """1 DIALOG 10, 10, 130, 40
STYLE 0x80C800C0
CAPTION "Palisk Buttons"
FONT 9, "Sans"
BEGIN
  CONTROL "c0,0,255", 30, "QOR:Button", 0x5001000B, 7, 7, 30, 24
  CONTROL "C255,0,0", 31, "QOR:Button", 0x5001000B, 47, 7, 30, 24
  CONTROL "S10 w 0 10 h 0 160 0 c 0 0 m 10 10 r q", 32, "QOR:Button", 0x5001000B, 87, 7, 30, 24
END
"""


def colour_box(screen, colour):
    """The bounding box (left, top, right, bottom) of the pixels of one colour, and whether every
    pixel in it has that colour."""
    _, _, rows = screen
    points = [(x, y) for y, row in enumerate(rows) for x, p in enumerate(row) if p == colour]
    if not points:
        return None, False
    box = (min(x for x, _ in points), min(y for _, y in points),
           max(x for x, _ in points), max(y for _, y in points))
    return box, len(points) == (box[2] - box[0] + 1) * (box[3] - box[1] + 1)


def ring(screen, box, width):
    """The pixels of the band that width pixels make around the box."""
    _, _, rows = screen
    left, top, right, bottom = box
    return [rows[y][x] for y in range(top - width, bottom + width + 1)
            for x in range(left - width, right + width + 1)
            if not (left <= x <= right and top <= y <= bottom)]


def button_states():
    """Owner-drawn buttons paint their whole rectangle: a lower-case swatch fills it, a capital
    one sits 5 pixels inside the toolkit's themed button (3 inside a flat edge with
    setcontrolappearance, until the mouse is over it), a caption script's rectangle 4 inside;
    a press shows pressed, a release outside gives nothing, a click the id, a right click 500
    and id + 500."""
    form = ps_bytes(windres_dialog(STATES))
    process, out = run_script("states", """
/form %s def
/watch { dup 30 ge { dup 8 string cvs note } if pop } def
form /watch load dialog pop
true setcontrolappearance
form /watch load dialog pop
""" % form)
    blue, red = (0, 0, 255), (255, 0, 0)
    for look in ("themed", "flat"):
        w = window("Palisk Buttons")
        check(w is not None, "%s: the dialog of buttons shows" % look)
        if not w:
            break
        x, y, width, height = geometry(w)
        subprocess.run(["xdotool", "mousemove", "--sync", str(x + width - 2), str(y + height - 2)])
        time.sleep(0.5)
        screen = grab_window(w, "states-" + look)
        swatch, whole = colour_box(screen, blue)
        expected = (int(30 * width / 130), int(24 * height / 40))
        check(swatch is not None and whole and
              abs(swatch[2] - swatch[0] + 1 - expected[0]) <= 1 and
              abs(swatch[3] - swatch[1] + 1 - expected[1]) <= 1,
              "%s: the lower-case swatch fills its whole %r button: %r" % (look, expected, swatch))
        face, whole = colour_box(screen, red)
        inset = 5 if look == "themed" else 3
        check(face is not None and whole and swatch is not None and
              face[2] - face[0] == swatch[2] - swatch[0] - 2 * inset and
              face[3] - face[1] == swatch[3] - swatch[1] - 2 * inset,
              "%s: the capital swatch sits %d pixels inside its button: %r in %r"
              % (look, inset, face, swatch))
        if face is None:
            break
        if look == "themed":
            square, whole = colour_box(screen, (0, 160, 0))
            button = swatch[3] - swatch[1] + 1
            check(square is not None and whole and square[3] - square[1] + 1 == button - 8 and
                  abs((square[2] - square[0]) - (square[3] - square[1])) <= 1,
                  "themed: a caption script's square fills the face's height 4 pixels inside "
                  "its button: %r" % (square,))
            check(logged("WARNING: Wrong Script command: q"),
                  "an unknown script command is logged")
        fx, fy = x + (face[0] + face[2]) // 2, y + (face[1] + face[3]) // 2
        if look == "flat":
            subprocess.run(["xdotool", "mousemove", "--sync", str(fx), str(fy)])
            time.sleep(0.5)
            hot, _ = colour_box(grab_window(w, "states-hot"), red)
            check(hot is not None and hot[2] - hot[0] == face[2] - face[0] - 4,
                  "flat: under the mouse the button is themed again: %r" % (hot,))
        else:
            subprocess.run(["xdotool", "mousemove", "--sync", str(fx), str(fy), "mousedown", "1"])
            time.sleep(0.5)
            pressed = grab_window(w, "states-pressed")
            check(ring(pressed, face, 4) != ring(screen, face, 4),
                  "themed: a held button is drawn pressed")
            subprocess.run(["xdotool", "mousemove", "--sync", str(x + width - 2),
                            str(y + height - 2), "mouseup", "1"])
            time.sleep(0.5)
            check(ring(grab_window(w, "states-released"), face, 4) == ring(screen, face, 4),
                  "themed: a button let go outside is drawn as before")
            subprocess.run(["xdotool", "mousemove", "--sync", str(fx), str(fy), "click", "1",
                            "click", "3"])
            check(bar_output(out, "31\n500\n531\n") == "31\n500\n531\n",
                  "themed: a click gives 31, a right click 500 and 531, a release outside "
                  "nothing: %r" % bar_output(out, "", 0))
        subprocess.run(["xdotool", "windowfocus", "--sync", w])
        subprocess.run(["xdotool", "key", "Escape"])
        deadline = time.time() + 30
        while w in visible_windows() and time.time() < deadline:
            time.sleep(0.2)
    check(process.wait(timeout=60) == 0, "button states: exit code 0")


def file_boxes():
    """deletefile of a file that is not there asks Retry or Cancel in Palisk's box: Retry once
    the file exists deletes it, Cancel gives undefinedfilename; renamefile of a missing file
    asks nothing."""
    later = os.path.join(WORK, "made while the box waits")
    process, out = run_script("file-boxes", """
%s deletefile (deleted) note
{ %s deletefile } stopped note $error /errorname get note
{ %s (elsewhere) renamefile } stopped note
""" % (ps_string(later), ps_string(later), ps_string(later)))
    w = window("Palisk File Writing Problem")
    check(w is not None, "deletefile of a missing file asks in Palisk's box")
    open(later, "w").close()
    answer("Palisk File Writing Problem", "Return")
    deadline = time.time() + 60
    while time.time() < deadline and os.path.exists(later):
        time.sleep(0.2)
    check(not os.path.exists(later), "Retry deletes the file made meanwhile")
    deadline = time.time() + 60
    while time.time() < deadline and window("Palisk File Writing Problem", 1) in (None, w):
        time.sleep(0.2)
    answer("Palisk File Writing Problem", "Escape")
    check(process.wait(timeout=60) == 0, "file boxes: exit code 0")
    check(results(out) == ["deleted", "true", "undefinedfilename", "true", ""],
          "Retry deletes, Cancel gives undefinedfilename, a missing source no box: %r"
          % results(out))


def choosers():
    """The file chooser gives the typed path with blanks, a 10-byte buffer the WARNING box and
    false; the colour chooser its colour on Return and false on Escape. A free bar works while
    a chooser waits: the chooser holds only its owner."""
    folder = os.path.join(WORK, "a folder with blanks")
    os.makedirs(folder)
    chosen = os.path.join(folder, "the chosen file.txt")
    open(chosen, "w").close()
    process, out = run_script("choose", """
/ControlBar { pop pop (the bar while a chooser waits) note } def
%s 0 setcontrolbar true 0 showcontrolbar
(Pick One) <416c6c00 2a00 00> 0 256 string choosefile { note } if (true) note
(Pick Two) <416c6c00 2a00 00> 0 10 string choosefile note
200 100 50 choosecolor { 3 array astore { 8 string cvs note } forall (true) note } if
1 2 3 choosecolor note
""" % ps_bytes(windres_dialog(BAR)))
    bar = window("Palisk Bar")
    for title in ("Pick One", "Pick Two"):
        w = window(title)
        check(w is not None, "the chooser %r shows" % title)
        if w and title == "Pick One" and bar:
            subprocess.run(["xdotool", "windowmove", "--sync", w, "300", "300"])  # off the bar
            x, y, width, height = geometry(bar)
            click(x + width // 2, y + int(15 * height / 80))
            check(bar_output(out, "the bar while a chooser waits\n") ==
                  "the bar while a chooser waits\n", "a free bar works while a chooser waits")
        if w:
            time.sleep(1)
            subprocess.run(["xdotool", "windowfocus", "--sync", w])
            subprocess.run(["xdotool", "key", "ctrl+l"])
            time.sleep(0.3)
            subprocess.run(["xdotool", "type", "--delay", "20", chosen])
            time.sleep(0.3)
            subprocess.run(["xdotool", "key", "Return"])
    answer("WARNING", "Return")
    for key in ("Return", "Escape"):
        w = window("Choose colour")
        check(w is not None, "the colour chooser shows")
        if w:
            time.sleep(0.5)
            subprocess.run(["xdotool", "windowfocus", "--sync", w])
            subprocess.run(["xdotool", "key", key])
            deadline = time.time() + 60
            while time.time() < deadline and window("Choose colour", 0.2) == w:
                time.sleep(0.2)
    check(process.wait(timeout=60) == 0, "choosers: exit code 0")
    check(results(out) == ["the bar while a chooser waits", chosen, "true", "false", "200", "100",
                           "50", "true", "false", ""],
          "choosefile gives the typed path with blanks, a 10-byte buffer false, choosecolor the "
          "colour on Return and false on Escape: %r" % results(out))


def menus():
    """Menu paths, and the control operators of an index past the bars, without windows."""
    process, out = run_script("menus", """
/buf 32 string def
(>File>Open) 10 setmenuitem (>File>Close) 11 setmenuitem (>File>Open) 12 setmenuitem
12 buf getmenuitem note 10 buf getmenuitem length note 11 buf getmenuitem note
(File>Nothing) 14 setmenuitem 14 buf getmenuitem length note
(>File>First@0) 15 setmenuitem 15 buf getmenuitem note
5 70 getcontrolcheck note (x) 5 70 setcontroltext buf 5 70 getcontroltext length note
70 controlwindow note
""")
    check(process.wait(timeout=60) == 0, "menus: exit code 0")
    check(results(out) == ["Open", "0", "Close", "0", "First", "-1", "0", "0", ""],
          "menu paths: one submenu, an item's id changed, no menu bar; bar index 70 addresses "
          "nothing: %r" % results(out))


def start_up_files():
    """A VM folder without Palisk/StartUp.ctr, and one whose StartUp.ctr fails: the log line and
    exit code 1, through a user profile that puts the folder in place of the suite's (with a
    shared block of its own, which reads that profile)."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "texmf", "VM")
    for case, text, line in [
            ("missing", None, "ERROR: Can't locate prolog 'Palisk/StartUp.ctr' - "),
            ("failing", "1 2 nosuchprocedure\n", "ERROR: Problems with execution of prolog: ")]:
        vm = os.path.join(WORK, "vm-" + case)
        os.makedirs(os.path.join(vm, "Palisk"))
        for name in ("PSKernel", "PSWin"):
            shutil.copy(os.path.join(source, name), vm)
        if text:
            write(os.path.join(vm, "Palisk", "StartUp.ctr"), text)
        appdata = os.path.join(WORK, "appdata-" + case)
        os.makedirs(os.path.join(appdata, "Tarnel TeX"))
        write(os.path.join(appdata, "Tarnel TeX", "texmf.ini"), "[TNS]\nVM=%s//\n" % vm)
        env = dict(os.environ, APPDATA=appdata,
                   TARNEL_SHM_PREFIX=os.environ.get("TARNEL_SHM_PREFIX", "palisk") + "-" + case)
        hold = subprocess.Popen([TNSCTL, "--hold", "120"], env=env)
        time.sleep(0.5)
        code = subprocess.run([PALISK, "script.ps"], env=env, timeout=60).returncode
        messages = subprocess.run([TNSCTL, "--messages", "200"], env=env, capture_output=True,
                                  text=True).stdout
        hold.terminate()
        hold.wait()
        check(code == 1, "a %s start-up file: exit code 1, not %d" % (case, code))
        check(line in messages, "a %s start-up file logs %r" % (case, line))


def main():
    for tool in ("xdotool", "xwininfo", "Xvfb", "x86_64-w64-mingw32-windres"):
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
        menus()
        start_up_files()
        usage_and_errors()
        programs()
        parent_windows()
        velora_parent()
        dialogs()
        typed_ahead_menu()
        popup_dialogs()
        free_bar()
        faces()
        button_states()
        file_boxes()
        choosers()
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
