#!/usr/bin/python3
"""Checks of the page view as a user sees it, through tools/pageview under Xvfb, each a
subcommand:

  keys PAGEVIEW DIR     keys and the wheel sent with xdotool to a view without editing: Page
                        Down scrolls by half the client height plus one, Down by a sixteenth
                        plus one, Up and Page Up back by one less, and the window then shows
                        the same pixels moved by the step; Ctrl+Down shows the end of the last page, Ctrl+Up the start; a
                        wheel notch scrolls three lines of 8 pixels, half a notch nothing;
                        Ctrl+wheel sends DVI_ZOOM
  search PAGEVIEW DIR   dvi.searchtext shows the page on which dvi2tty shows the word, the
                        selection holds the word (also the word that ends the page), and the
                        highlight shows in colour slot 8
  layout PAGEVIEW DIR   ten pages of 595 x 595 points (rows of 1206 pixels) give a vertical
                        range of 12092: Ctrl+Down ends 600 pixels short of it
  damaged PAGEVIEW DIR  a latex DVI cut in half, one with a garbled preamble and an empty file
                        each give exit code 1 and a message
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time


class Failures:
    def __init__(self):
        self.messages = []

    def expect(self, condition, message):
        if not condition:
            self.messages.append(message)

    def report(self):
        for message in self.messages:
            print("FAILED: " + message)
        return 1 if self.messages else 0


class PageView:
    def __init__(self, exe, path, size):
        self.folder = tempfile.mkdtemp(prefix="pageview-")
        self.log = open(os.path.join(self.folder, "pageview.log"), "w")
        self.process = subprocess.Popen([exe, "--size", size, path], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=self.log, text=True,
                                        bufsize=1, encoding="latin-1")
        self.command("wait")

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().rstrip("\n")
        if not answer.startswith("ok"):
            raise SystemExit("pageview: %r gave %r" % (line, answer))
        return answer[2:].split()

    def state(self):
        """(page, scroll x, scroll y) as the view has them."""
        words = self.command("state")
        return int(words[1]), int(words[3]), int(words[4])

    def snapshot(self):
        """Width, height and the RGB bytes of the client area as the window shows it."""
        path = os.path.join(self.folder, "snap.png")
        w, h = map(int, self.command("snapshot " + path))
        raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True,
                             check=True).stdout
        return w, h, raw

    def close(self):
        try:
            self.command("quit")
        except (SystemExit, BrokenPipeError):
            pass
        self.process.wait(timeout=20)
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)
        return self.process.returncode


def xdotool(*args):
    subprocess.run(["xdotool"] + list(args), check=True)


# The view's frame, given the keyboard focus: its X window id.
def focus(view):
    xid = view.command("window")[0]
    xdotool("windowfocus", "--sync", xid)
    view.command("wait")
    return xid


# Runs check(view, failures) on an 800 x 600 view of the DVI file, which must then quit with 0.
def checked_view(exe, dvi, check):
    view = PageView(exe, dvi, "800x600")
    failures = Failures()
    try:
        check(view, failures)
    finally:
        code = view.close()
    failures.expect(code == 0, "pageview exit code %s" % code)
    return failures.report()
    time.sleep(0.1)


def typeset(folder, name, body, engine="tex"):
    with open(os.path.join(folder, name + ".tex"), "w") as out:
        out.write(body if engine == "latex" else "\\nopagenumbers " + body + "\\bye\n")
    subprocess.run([engine, "-interaction=batchmode", name + ".tex"], cwd=folder,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    dvi = os.path.join(folder, name + ".dvi")
    if not os.path.exists(dvi):
        raise SystemExit("tex made no " + dvi)
    return dvi


def check_keys(exe, folder):
    text = " ".join(["The quick brown fox jumps over the lazy dog."] * 40)
    dvi = typeset(folder, "keys", "\\def\\p{%s\\par\\vfill\\eject}\\p\\p\\p\\p" % text)
    def check(view, failures):
        xid = focus(view)
        w, h, before = view.snapshot()
        failures.expect(view.state() == (0, 0, 0), "the view starts at %s" % (view.state(),))
        for key, step in [("Next", h // 2 + 1), ("Down", h // 16 + 1), ("Up", 1 - h // 16),
                          ("Prior", 1 - h // 2)]:
            start = view.state()
            w, h, shown = view.snapshot()
            xdotool("key", "--window", xid, key)
            view.command("wait")
            page, _, y = view.state()
            failures.expect((page, y) == (start[0], start[2] + step),
                            "%s moved from %s to page %d scroll %d, not by %d" %
                            (key, start, page, y, step))
            w, h, after = view.snapshot()
            row = 3 * w
            if step > 0:
                same = after[:(h - step) * row] == shown[step * row:]
            else:
                same = after[-step * row:] == shown[:(h + step) * row]
            failures.expect(same, "after %s the window is not the one before moved by %d" %
                            (key, step))
        xdotool("key", "--window", xid, "ctrl+Down")
        view.command("wait")
        page, _, y = view.state()
        pages = int(view.command("state")[-1])
        failures.expect(page == pages - 1 and y > 0,
                        "Ctrl+Down shows page %d scroll %d, not the end of page %d" %
                        (page, y, pages - 1))
        xdotool("key", "--window", xid, "ctrl+Up")
        view.command("wait")
        failures.expect(view.state()[::2] == (0, 0), "Ctrl+Up shows %s" % (view.state(),))
        # One notch down: three lines of 8 pixels.
        xdotool("mousemove", "--window", xid, str(w // 2), str(h // 2), "click", "5")
        view.command("wait")
        failures.expect(view.state()[2] == 24, "a wheel notch scrolled to %s" % (view.state(),))
        view.command("ps /DVI_ZOOM { 3 array astore /Zoomed exch def } def")
        xdotool("keydown", "ctrl", "click", "4", "keyup", "ctrl")
        view.command("wait")
        zoomed = " ".join(view.command("ps Zoomed"))
        failures.expect(zoomed == "[0 120 120]", "Ctrl+wheel sent DVI_ZOOM %r" % zoomed)
        failures.expect(view.state()[2] == 24, "Ctrl+wheel scrolled to %s" % (view.state(),))
        # Half a notch scrolls nothing, the second half one notch.
        view.command("wheel -60")
        failures.expect(view.state()[2] == 24, "half a notch scrolled to %s" % (view.state(),))
        view.command("wheel -60")
        failures.expect(view.state()[2] == 48, "a whole notch scrolled to %s" % (view.state(),))
    return checked_view(exe, dvi, check)


def check_search(exe, folder):
    dvi = typeset(folder, "search", "One\\vfill\\eject Two\\vfill\\eject Three zebra "
                  "crossing\\vfill\\eject Four")
    pages = subprocess.run(["dvi2tty", dvi], capture_output=True, text=True,
                           check=True).stdout.split("\f")
    want = [i for i, page in enumerate(pages) if "zebra" in page]
    def check(view, failures):
        found = view.command("ps (zebra) 256 string dvi.searchtext")
        failures.expect(found == ["true"], "the search answered %s" % found)
        page = view.state()[0]
        failures.expect([page] == want, "the search shows page %d, dvi2tty %s" % (page, want))
        selection = " ".join(view.command("selection"))
        failures.expect(selection == "zebra", "the selection holds %r" % selection)
        # Slot 8 is light blue: on the white page the highlight has its colour.
        w, h, shown = view.snapshot()
        blue = bytes([173, 214, 255])
        count = sum(1 for i in range(0, len(shown), 3) if shown[i:i + 3] == blue)
        failures.expect(count > 100, "%d pixels of the highlight's colour" % count)
        # The next hit is the page's last word, whose end is the end of the page's points.
        found = view.command("ps (crossing) 256 string dvi.searchtext")
        selection = " ".join(view.command("selection"))
        failures.expect(found == ["true"] and selection == "crossing",
                        "the page's last word answered %s and selected %r" % (found, selection))
        missing = view.command("ps (okapi) 256 string dvi.searchtext")
        failures.expect(missing == ["false"], "a missing word answered %s" % missing)
    return checked_view(exe, dvi, check)


def check_layout(exe, folder):
    pages = "x\\vfill\\eject " * 9 + "x"
    dvi = typeset(folder, "layout", "\\special{papersize=595bp,595bp}" + pages)
    def check(view, failures):
        xid = focus(view)
        xdotool("key", "--window", xid, "ctrl+Down")
        view.command("wait")
        page, _, y = view.state()
        # The bar's end lies a thumb (the client height) before its range.
        end = page * 1206 + y
        failures.expect(end + 600 == 12092, "Ctrl+Down ends at page %d scroll %d: a range of %d"
                        % (page, y, end + 600))
    return checked_view(exe, dvi, check)


def check_damaged(exe, folder):
    dvi = typeset(folder, "damaged", "\\documentclass{article}\\begin{document}A damaged "
                  "file\\newpage Its second page\\end{document}\n", "latex")
    with open(dvi, "rb") as f:
        data = f.read()
    cases = {"cut in half": data[:len(data) // 2],
             "a preamble of another version": data[:1] + b"\x09" + data[2:],
             "a preamble with no units": data[:2] + bytes(8) + data[10:],
             "empty": b""}
    failures = Failures()
    for name, content in cases.items():
        path = os.path.join(folder, name.replace(" ", "-") + ".dvi")
        with open(path, "wb") as out:
            out.write(content)
        try:
            run = subprocess.run([exe, path], input="state\nquit\n", capture_output=True,
                                 text=True, encoding="latin-1", timeout=60)
        except subprocess.TimeoutExpired:
            failures.expect(False, "a DVI file %s hangs pageview" % name)
            continue
        failures.expect(run.returncode == 1 and path in run.stderr,
                        "a DVI file %s gave exit code %d and %r" %
                        (name, run.returncode, run.stderr))
    return failures.report()


TOOLS = {"keys": ["xdotool", "convert", "tex"], "search": ["convert", "tex", "dvi2tty"],
         "layout": ["xdotool", "tex"], "damaged": ["latex"]}


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in TOOLS:
        print(__doc__)
        return 2
    if "PAGEVIEW_UNDER_XVFB" not in os.environ:
        for tool in ["Xvfb"] + TOOLS[sys.argv[1]]:
            if not shutil.which(tool):
                print("%s is missing" % tool)
                return 1 if os.environ.get("CI") else 77
        os.environ["PAGEVIEW_UNDER_XVFB"] = "1"
        display = os.path.join(os.path.dirname(__file__), "..", "support", "private_display.py")
        return subprocess.run([sys.executable, display, "1280x1024x24", sys.executable]
                              + sys.argv).returncode
    shutil.rmtree(sys.argv[3], ignore_errors=True)
    os.makedirs(sys.argv[3])
    checks = {"keys": check_keys, "search": check_search, "layout": check_layout,
              "damaged": check_damaged}
    return checks[sys.argv[1]](sys.argv[2], sys.argv[3])


if __name__ == "__main__":
    sys.exit(main())
