#!/usr/bin/python3
"""Times keystrokes in Velora to the updated page against latex and dvipng on the same file.

    run_bench.py VELORA TNSCTL [--runs N]

A 20-page LaTeX document is made here. Velora opens it under a virtual X server; each run puts a
marker into the message ring, types one letter into the first paragraph and waits for the
engine to be told of the edit ("Modifications on buffer") and for the page view's paint that
follows ("WM_PAINT: in N ms"). The other side of each pair is `latex FILE && dvipng -p 1 -l 1`
of the same text with the letters in it. The two take turns, N runs each; the medians count.
Target: Velora's time at most 0.5 of latex and dvipng's.

Then a stream of keys at 80 ms a key at the start of a line, in a window of 1000 x 1000, timed
from the screen: each key to the first change of the source pane (its character painted; target
16 ms), and the last key to the last change of the page view (the updated page, not the page
caret's blink; target 1 s, and at most 0.3 of latex and dvipng's time). Last, a burst of letters
typed while the engine runs is saved with Ctrl+S: the file must hold every letter typed, in
order.
"""

import argparse
import ctypes
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TARGET = 0.5
RUN_SECONDS = 60
STREAM_TARGET = 0.3
PAINT_TARGET = 0.016
PAGE_TARGET = 1.0
KEY_DELAY = 0.08
PAGE_SETTLE = 4.0
CARET_BYTES = 256  # what the page caret's blink changes of the page view, at most
STREAM = "and then a sentence typed at eighty milliseconds a key "
PARAGRAPH = (r"The quick brown fox jumps over the lazy dog, and $\sum_{i=1}^n x_i^2 = y$ "
             r"shows {\em emphasis}, {\bf bold} and {\tt typewriter} text. ")
FIRST = "Velora first line."


def document():
    body = "".join(f"\\section{{Part {n}}}\n" + (PARAGRAPH * 10 + "\n\n") * 3 + "\\newpage\n"
                   for n in range(20))
    return "\\documentclass{article}\n\\begin{document}\n" + FIRST + "\n\n" + body + \
        "\\end{document}\n"


def run(args, env, **kw):
    return subprocess.run(args, env=env, capture_output=True, text=True, **kw).stdout


def velora_keystroke(tnsctl, env, letter, n):
    """Seconds from the letter typed to the paint of the page the engine typeset anew: after a
    marker put into the message ring, the engine told of the edit, then a paint."""
    marker = f"bench keystroke {n}"
    run([tnsctl, "--log", "", marker, "1"], env)
    start = time.perf_counter()
    subprocess.run(["xdotool", "type", letter], env=env, check=True)
    while time.perf_counter() < start + RUN_SECONDS:
        lines = list(reversed(run([tnsctl, "--messages", "1000"], env).splitlines()))
        after = [i for i, line in enumerate(lines) if line.endswith(marker)]
        told = [i for i, line in enumerate(lines)
                if after and i > after[-1] and "Modifications on buffer" in line]
        if told and any("WM_PAINT: in" in line for line in lines[told[0]:]):
            return time.perf_counter() - start
        time.sleep(0.01)
    raise RuntimeError("no page paint after the keystroke")


def latex_dvipng(work, text):
    with open(os.path.join(work, "ref.tex"), "w") as f:
        f.write(text)
    start = time.perf_counter()
    subprocess.run(["latex", "-interaction=batchmode", "ref.tex"], cwd=work,
                   stdout=subprocess.DEVNULL, check=False)
    subprocess.run(["dvipng", "-q", "-D", "144", "-p", "1", "-l", "1", "-o", "ref.png", "ref.dvi"],
                   cwd=work, stdout=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def velora_window(env):
    for _ in range(300):
        window = run(["xdotool", "search", "--onlyvisible", "--name",
                      "Tarnel Velora - prototype"], env).split()
        if window:
            return window[-1]
        time.sleep(0.1)
    sys.exit("bench_velora: Velora shows no window")


# --- a stream of keys at 80 ms, timed from the screen -------------------------------------

class Screen:
    """The X server's screen through Xlib and XTest: keys sent without a process each, and
    rectangles read back for what they show."""

    class Image(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int),
                    ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                    ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                    ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                    ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                    ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]

    def __init__(self):
        x11, self.xtst = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.c_void_p
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XFree.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.x11 = x11
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            sys.exit("bench_velora: no X display")
        self.root = x11.XDefaultRootWindow(self.display)

    def grab(self, box):
        x, y, w, h = box
        image = self.x11.XGetImage(self.display, self.root, x, y, w, h, 0xFFFFFFFF, 2)
        if not image:
            return b""
        header = Screen.Image.from_address(image)
        data = ctypes.string_at(header.data, header.bytes_per_line * header.height)
        self.x11.XFree(header.data)
        self.x11.XFree(image)
        return data

    def key(self, letter):
        name = {" ": "space", ",": "comma", ".": "period"}.get(letter, letter)
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XFlush(self.display)


def page_changed(before, now):
    """Whether the page view shows something new: more bytes changed than the page caret's
    blink changes. Counted at C speed, so that the count delays no key."""
    if before == now or len(before) != len(now):
        return before != now
    differ = (int.from_bytes(before, "little") ^ int.from_bytes(now, "little")).to_bytes(
        len(now), "little")
    return len(differ) - differ.count(0) > CARET_BYTES


def key_stream(screen, source, page, text, delay):
    """Types text a key every delay seconds. Returns each key's time to the first change of the
    source pane (None when it had not changed by the next key) and the time from the last key
    to the last change of the page view within PAGE_SETTLE seconds."""
    painted = []
    last_page = screen.grab(page)
    last_change = None
    for letter in text:
        before = screen.grab(source)
        sent = time.perf_counter()
        screen.key(letter)
        shown = None
        while time.perf_counter() < sent + delay:
            if shown is None and screen.grab(source) != before:
                shown = time.perf_counter() - sent
            now = screen.grab(page)
            if page_changed(last_page, now):
                last_page, last_change = now, time.perf_counter()
            if shown is not None:
                time.sleep(0.002)
        painted.append(shown)
    last_key = sent
    while time.perf_counter() < last_key + PAGE_SETTLE:
        now = screen.grab(page)
        if page_changed(last_page, now):
            last_page, last_change = now, time.perf_counter()
        time.sleep(0.005)
    return painted, (last_change - last_key if last_change and last_change > last_key else None)


def window_boxes(env, window):
    """The source pane's and the page view's rectangles on the screen (left and right of the
    panes' border in a window of 1000 x 1000)."""
    subprocess.run(["xdotool", "windowsize", "--sync", window, "1000", "1000"], env=env)
    time.sleep(1)
    geometry = run(["xdotool", "getwindowgeometry", "--shell", window], env)
    g = {k: int(v) for k, v in (line.split("=") for line in geometry.split())}
    top = g["Y"] + 80
    return (g["X"] + 30, top, 300, 700), (g["X"] + 420, top, 560, 500)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("velora")
    parser.add_argument("tnsctl")
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    args.velora, args.tnsctl = os.path.abspath(args.velora), os.path.abspath(args.tnsctl)
    for tool in ("xvfb-run", "xdotool", "latex", "dvipng"):
        if not shutil.which(tool):
            sys.exit(f"bench_velora: {tool} is missing (scripts/setup installs it)")
    if not os.environ.get("VELORA_BENCH_X"):
        os.environ["VELORA_BENCH_X"] = "1"
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1920x1200x24",
                               sys.executable] + sys.argv)
    work = tempfile.mkdtemp(prefix="bench-velora-")
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"),
               APPDATA=os.path.join(work, "appdata"),
               TARNEL_SHM_PREFIX=f"bench-velora-{os.getpid()}")
    # A caret that does not blink: the screen changes only with what is typed.
    os.makedirs(os.path.join(work, "config", "gtk-3.0"))
    with open(os.path.join(work, "config", "gtk-3.0", "settings.ini"), "w") as f:
        f.write("[Settings]\ngtk-cursor-blink=false\n")
    text = document()
    with open(os.path.join(work, "long.tex"), "w") as f:
        f.write(text)
    velora = subprocess.Popen([args.velora, "long.tex"], cwd=work, env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = velora_window(env)
        time.sleep(3)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env)
        geometry = run(["xdotool", "getwindowgeometry", "--shell", window], env)
        g = dict(line.split("=") for line in geometry.split())
        # The caret at the start of the first line of the document's text.
        subprocess.run(["xdotool", "mousemove", "--sync", str(int(g["X"]) + 200),
                        str(int(g["Y"]) + 300), "click", "1"], env=env)
        subprocess.run(["xdotool", "key", "ctrl+Home", "Down", "Down"], env=env)
        time.sleep(2)
        ours, theirs = [], []
        typed = ""
        for n in range(args.runs):
            letter = "abcdefghij"[n % 10]
            ours.append(velora_keystroke(args.tnsctl, env, letter, n))
            typed += letter
            theirs.append(latex_dvipng(work, text.replace(FIRST, typed + FIRST, 1)))
        a, b = statistics.median(ours), statistics.median(theirs)
        ratio = a / b if b else float("inf")
        print(f"velora keystroke to page: {a * 1000:.0f} ms (median of {args.runs}); "
              f"latex && dvipng -p 1 -l 1: {b * 1000:.0f} ms; ratio {ratio:.2f} "
              f"(target {TARGET}): {'met' if ratio <= TARGET else 'not met'}")
        screen = Screen()
        source, page = window_boxes(env, window)
        subprocess.run(["xdotool", "mousemove", "--sync", str(source[0] + 150),
                        str(source[1] + 200), "click", "1"], env=env)
        # At the start of the line, where each key moves what follows it on the page.
        subprocess.run(["xdotool", "key", "ctrl+Home", "Down", "Down", "Home"], env=env)
        time.sleep(3)
        painted, to_page = key_stream(screen, source, page, STREAM, KEY_DELAY)
        shown = sorted(p for p in painted if p is not None)
        late = len(painted) - len(shown)
        reference = statistics.median(
            latex_dvipng(work, text.replace(FIRST, STREAM + typed + FIRST, 1)) for _ in range(3))
        if shown:
            median, worst = statistics.median(shown), shown[-1]
            print(f"velora key to painted character, {len(STREAM)} keys at 80 ms: median "
                  f"{median * 1000:.1f} ms, slowest {worst * 1000:.1f} ms, {late} not painted "
                  f"before the next key (target {PAINT_TARGET * 1000:.0f} ms): "
                  f"{'met' if worst <= PAINT_TARGET and not late else 'not met'}")
        if to_page is None:
            print("velora last key to updated page: no page change after the last key")
        else:
            ratio = to_page / reference
            print(f"velora last key to updated page: {to_page * 1000:.0f} ms (target "
                  f"{PAGE_TARGET * 1000:.0f} ms); latex && dvipng -p 1 -l 1: "
                  f"{reference * 1000:.0f} ms; ratio {ratio:.2f} (target {STREAM_TARGET}): "
                  f"{'met' if to_page <= PAGE_TARGET and ratio <= STREAM_TARGET else 'not met'}")
        burst = "klmnopqrst"
        subprocess.run(["xdotool", "type", "--delay", "20", burst], env=env, check=True)
        time.sleep(1)
        subprocess.run(["xdotool", "key", "ctrl+s"], env=env, check=True)
        expected = STREAM + burst + typed + FIRST
        for _ in range(100):
            with open(os.path.join(work, "long.tex"), newline="") as f:
                saved = f.read()
            if expected in saved:
                break
            time.sleep(0.1)
        if expected not in saved:
            sys.exit("bench_velora: keystrokes typed while the engine ran were lost or reordered")
        print("keystrokes typed while the engine runs: all saved in order")
    finally:
        velora.terminate()
        velora.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
