#!/usr/bin/python3
"""Checks of the editor window through tools/editview under Xvfb, each a subcommand:

  colours EDITVIEW FILE   every inked cell of FILE (a path, or a TeX Live file's name) is
                          painted in the slot of the class that the reference lexer below
                          gives it
  probes EDITVIEW DIR     "<EOF>", the region, line marks and line-break marks
  input EDITVIEW DIR      typing, Return and Backspace through xdotool; the saved file is the
                          model of the keys; Ctrl, Alt, the left margin and half wheel turns
  clipboard EDITVIEW DIR  copytoclipboard and insertclipboard against xclip
  hostile EDITVIEW DIR    long lines, NUL bytes and invalid UTF-8 paint without a crash
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

# ---------------------------------------------------------------------------------------------
# The reference lexer: paint mode with spelling off, TeX's catcodes, a syntax dictionary and a
# highlight list (no accents, no shortcuts), written from the rules of the lexer's description.

CATCODES = {"\\": 0, "{": 1, "}": 2, "$": 3, "&": 4, "#": 6, "^": 7, "_": 8, " ": 10, "\t": 10,
            "~": 13, "%": 14, "\x7f": 15, "\x00": 9}


def catcode(ch):
    if ch.isascii() and ch.isalpha():
        return 11
    return CATCODES.get(ch, 12)


SYNTAX = {"\\section": "Skip_Braces", "\\subsection": "Skip_Braces", "\\cite": "Skip_Brackets_and_Braces",
          "\\item": "Skip_Brackets", "\\begin": "*Environment*", "\\end": "*Environment*",
          "\\label": "Mark", "\\begin{tabular}": "Skip_Braces", "\\documentclass": "Skip_Brackets",
          "\\textbf": 1, "\\emph": 1}
HIGHLIGHT = ["alpha", "beta", "LaTeX", "TeX", "usepackage"]


def reference_classes(line, abbrevs=True):
    n = len(line)
    cls = [9] * n
    word_start = None

    def end_word(e):
        nonlocal word_start
        if word_start is not None:
            for k in range(word_start, e):
                cls[k] = 11
            word_start = None

    def skip_arg(k, open_ch, close_ch):
        m = k
        while m < n and line[m] == " ":
            m += 1
        if m >= n or line[m] != open_ch:
            return k
        r = line.find(close_ch, m + 1)
        if r < 0:
            return k
        cls[m] = catcode(open_ch)
        for q in range(m + 1, r):
            cls[q] = 6
        cls[r] = catcode(close_ch)
        return r + 1

    def act(i, j, action, env):
        if not isinstance(action, str) or action not in (
                "Skip_Braces", "Skip_Brackets", "Skip_Brackets_and_Braces", "*Environment*"):
            return j
        k = j
        if action in ("Skip_Brackets", "Skip_Brackets_and_Braces"):
            k = skip_arg(k, "[", "]")
        if action == "Skip_Brackets":
            return k
        skipped = skip_arg(k, "{", "}")
        if skipped == k or action != "*Environment*" or not env:
            return skipped
        for q in range(i, skipped):
            cls[q] = 13
        value = SYNTAX.get(line[i:skipped])
        if not isinstance(value, str):
            return skipped
        return act(i, skipped, value, False)

    i = 0
    while i < n:
        c = catcode(line[i])
        if c == 11:
            if word_start is None:
                word_start = i
            while i < n and catcode(line[i]) == 11:
                i += 1
        elif c == 0:
            j = i + 1
            if j < n and catcode(line[j]) == 11:
                while j < n and catcode(line[j]) == 11:
                    j += 1
            else:
                j = min(j + 1, n)
            end_word(i)
            name = line[i:j]
            if name in SYNTAX:
                for q in range(i, j):
                    cls[q] = 13
                i = act(i, j, SYNTAX[name], True)
            else:
                for q in range(i, j):
                    cls[q] = 13 if name[1:] in HIGHLIGHT else 0
                i = j
        elif c == 1 and word_start is not None and i + 1 < n and catcode(line[i + 1]) == 2:
            i += 2
        elif c in (12, 13) and abbrevs and word_start is None:
            cls[i] = c
            i += 1
        elif (c in (12, 13) and abbrevs and line[i] == "'" and i + 1 < n
              and catcode(line[i + 1]) == 11
              and not (line[i + 1] == "s" and not (i + 2 < n and catcode(line[i + 2]) == 11))):
            i += 1
        elif c == 14:
            end_word(i)
            for q in range(i, n):
                cls[q] = 14
            i = n
        else:
            end_word(i)
            cls[i] = c
            i += 1
    end_word(n)
    return cls


def ps_string(text):
    return "(" + text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


def check_startup():
    """PostScript that sets the reference lexer's tables, 16 colours and spelling off."""
    syntax = " ".join(ps_string(k) + " " + (("/" + v) if isinstance(v, str) else str(v))
                      for k, v in SYNTAX.items())
    highlight = " ".join(ps_string(h) for h in HIGHLIGHT)
    colours = " ".join("%d %d %d %d sethlcolor" % (r, g, b, slot)
                       for slot, (r, g, b) in enumerate(SLOT_COLOURS))
    return ("<< %s >> setsyntaxdict [%s] sethilightdict %s 255 255 255 17 sethlcolor "
            "/SpellHighlighting 0 setoptparam /SpellComments 0 setoptparam "
            "/SpellHandleAbbrevs 1 setoptparam" % (syntax, highlight, colours))


# Sixteen colours whose directions from white differ, so that every anti-aliased pixel of a
# glyph tells its slot.
SLOT_COLOURS = [(220, 0, 0), (0, 150, 0), (0, 0, 230), (150, 150, 0), (0, 150, 150),
                (150, 0, 150), (255, 128, 0), (128, 0, 255), (0, 128, 255), (120, 60, 0),
                (0, 0, 0), (255, 0, 128), (0, 200, 100), (100, 0, 40), (60, 90, 160),
                (200, 120, 180)]
WHITE = (255, 255, 255)

# ---------------------------------------------------------------------------------------------
# editview under Xvfb


class EditView:
    def __init__(self, exe, path, size="1000x1000", errors=None):
        """errors: a file that takes the standard error (where message boxes go)."""
        self.folder = tempfile.mkdtemp(prefix="editview-")
        self.process = subprocess.Popen([exe, "--size", size, path], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=errors, text=True,
                                        bufsize=1, encoding="latin-1")
        self.command("wait")

    def process_line(self, line):
        """The answer line to a command, as it stands."""
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().rstrip("\n")
        if not answer.startswith("ok"):
            raise SystemExit("editview: %r gave %r" % (line, answer))
        return answer

    def command(self, line):
        return self.process_line(line)[2:].split()

    def ps(self, text):
        return self.command("ps " + text)

    def snapshot(self):
        path = os.path.join(self.folder, "snap.png")
        w, h = map(int, self.command("snapshot " + path))
        raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True,
                             check=True).stdout
        return Image(w, h, raw)

    def close(self):
        try:
            self.command("quit")
        except (SystemExit, BrokenPipeError):
            pass
        self.process.wait(timeout=20)
        shutil.rmtree(self.folder, ignore_errors=True)
        return self.process.returncode


class Image:
    def __init__(self, w, h, raw):
        self.w, self.h, self.raw = w, h, raw

    def pixel(self, x, y):
        o = 3 * (y * self.w + x)
        return tuple(self.raw[o:o + 3])

    def cell(self, x0, y0, cw, ch):
        return [self.pixel(x, y) for y in range(y0, min(y0 + ch, self.h))
                for x in range(x0, min(x0 + cw, self.w))]


def slot_of(pixels, background):
    """The slot whose colour explains the cell's inked pixels, or None for a blank cell."""
    inked = [p for p in pixels if max(abs(a - b) for a, b in zip(p, background)) > 24]
    if not inked or max(max(abs(a - b) for a, b in zip(p, background)) for p in inked) < 80:
        return None
    best, best_error = None, None
    for slot, colour in enumerate(SLOT_COLOURS):
        d = [c - b for c, b in zip(colour, background)]
        norm = sum(x * x for x in d)
        if norm == 0:
            continue
        error = 0
        for p in inked:
            v = [a - b for a, b in zip(p, background)]
            t = max(0.0, min(1.0, sum(x * y for x, y in zip(v, d)) / norm))
            error += sum((x - t * y) ** 2 for x, y in zip(v, d))
        if best_error is None or error < best_error:
            best, best_error = slot, error
    return best


def check_colours(exe, path):
    if not os.path.exists(path):
        # A file of TeX Live's, by its name.
        found = subprocess.run(["kpsewhich", path], capture_output=True, text=True).stdout.strip()
        if not found:
            print("kpsewhich can't find %s" % path)
            return 1 if os.environ.get("CI") else 77
        path = found
    view = EditView(exe, path)
    failures, checked = [], 0
    try:
        view.ps(check_startup())
        cw, ch, margin = map(int, view.command("cell"))
        count = int(view.ps("bufferlength")[0])
        top = 0
        while top < count:
            view.ps("%d 0 setcursor %d 0 setview redrawwindow" % (top, top))
            shown_top = int(view.ps("getview")[0])
            image = view.snapshot()
            rows = image.h // ch
            columns = (image.w - margin) // cw
            for r in range(min(rows, count - shown_top)):
                number = shown_top + r
                # The line as the buffer holds it (wrapping may have broken the file's).
                answer = view.process_line("ps %d line" % number)
                text = answer[len("ok ("):-1]
                classes = reference_classes(text)
                for col in range(min(len(text), columns)):
                    if number == top and col == 0:
                        continue  # the caret
                    got = slot_of(image.cell(margin + col * cw, r * ch, cw, ch), WHITE)
                    if got is None:
                        continue
                    checked += 1
                    if got != classes[col]:
                        failures.append("line %d col %d %r: slot %d, reference class %d" %
                                        (number + 1, col + 1, text[col], got, classes[col]))
            top = shown_top + rows
    finally:
        view.close()
    print("%d inked cells checked, %d wrong" % (checked, len(failures)))
    for failure in failures[:40]:
        print(failure)
    return 0 if checked > 0 and not failures else 1


def ink_and_background(pixels):
    """The cell's most common pixel (its background) and the pixel farthest from it."""
    counts = {}
    for p in pixels:
        counts[p] = counts.get(p, 0) + 1
    background = max(counts, key=counts.get)
    ink = max(pixels, key=lambda p: sum(abs(a - b) for a, b in zip(p, background)))
    return ink, background


def on_line(pixel, background, colour, tolerance=6):
    """Whether the pixel is a blend of the colour over the background."""
    d = [c - b for c, b in zip(colour, background)]
    v = [p - b for p, b in zip(pixel, background)]
    norm = sum(x * x for x in d)
    if norm == 0:
        return max(abs(x) for x in v) <= tolerance
    t = max(0.0, min(1.0, sum(x * y for x, y in zip(v, d)) / norm))
    return max(abs(x - t * y) for x, y in zip(v, d)) <= tolerance and t > 0.5


class Failures:
    def __init__(self):
        self.lines = []

    def expect(self, condition, text):
        if not condition:
            self.lines.append(text)

    def report(self):
        for line in self.lines:
            print("FAIL:", line)
        return 1 if self.lines else 0


def check_probes(exe, folder):
    path = os.path.join(folder, "probes.tex")
    with open(path, "w") as out:
        out.write("".join("line %02d text\n" % i for i in range(16)))
    view = EditView(exe, path, "600x400")
    failures = Failures()
    try:
        cw, ch, margin = map(int, view.command("cell"))
        band = margin - cw // 2
        mark, paper, region_text, region = (200, 0, 100), (240, 240, 200), (0, 90, 0), (150, 200, 255)
        view.ps("%d %d %d 22 sethlcolor %d %d %d 17 sethlcolor %d %d %d 18 sethlcolor "
                "%d %d %d 19 sethlcolor 15 0 setcursor" % (mark + paper + region_text + region))
        # Line marks 1-15 on lines 0-14, the region over columns 2-5 of line 0.
        view.ps(" ".join("%d %d setlinemarker" % (m, m - 1) for m in range(1, 16)) +
                " 0 0 0 3 setregion redrawwindow")
        image = view.snapshot()
        fields = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255),
                  (255, 0, 255), (128, 0, 0), (0, 128, 0), (0, 0, 128), (128, 128, 0),
                  (0, 128, 128), (128, 0, 128), (128, 255, 0), (255, 255, 0), (255, 255, 0)]
        for m in range(1, 16):
            got = image.pixel(band - 3, (m - 1) * ch + ch // 2)
            failures.expect(got == fields[m - 1], "mark %d field %s, not %s" % (m, got, fields[m - 1]))
        for col in range(0, 8):
            ink, background = ink_and_background(image.cell(margin + col * cw, 0, cw, ch))
            inside = col < 3
            want = region if inside else paper
            failures.expect(background == want, "region col %d background %s, not %s" % (col, background, want))
            if inside:
                failures.expect(on_line(ink, region, region_text), "region col %d ink %s" % (col, ink))
        # "<EOF>" after the last line, the pilcrow after each hard line end.
        ink, background = ink_and_background(image.cell(margin, 16 * ch, 5 * cw, ch))
        failures.expect(background == paper and on_line(ink, paper, mark),
                        "<EOF> ink %s on %s" % (ink, background))
        for row in range(1, 16):
            ink, background = ink_and_background(image.cell(margin + 12 * cw, row * ch, cw, ch))
            failures.expect(on_line(ink, paper, mark), "pilcrow of line %d: %s" % (row, ink))
        # Without wrapping (flag 0x200) there are no line-break marks; scrolled five columns
        # right, "<EOF>" is gone.
        view.ps("bufferflags 16#200 not and setbufferflags redrawwindow")
        image = view.snapshot()
        ink, background = ink_and_background(image.cell(margin + 12 * cw, 3 * ch, cw, ch))
        failures.expect(ink == background, "a mark without wrapping: %s" % (ink,))
        view.command("top 0 5")
        image = view.snapshot()
        ink, background = ink_and_background(image.cell(margin, 16 * ch, 5 * cw, ch))
        failures.expect(ink == background, "<EOF> scrolled away: %s" % (ink,))
        # Without colouring (the switch, or buffer flag 0x100) text is in slot 16.
        plain = (0, 0, 160)
        view.ps("0 0 setview %d %d %d 16 sethlcolor 0 0 0 -1 sethlcolor 0 0 0 0 setregion "
                "redrawwindow" % plain)
        for switch in ("0 0 0 -1 sethlcolor", "0 0 0 24 sethlcolor bufferflags 16#100 or "
                       "setbufferflags"):
            view.ps(switch + " redrawwindow")
            image = view.snapshot()
            for col in (0, 5):  # a letter and a digit
                ink, background = ink_and_background(image.cell(margin + col * cw, 3 * ch, cw, ch))
                failures.expect(on_line(ink, paper, plain), "%s: col %d ink %s" % (switch, col, ink))
    finally:
        code = view.close()
    failures.expect(code == 0, "editview exit code %s" % code)
    return failures.report()


def check_hostile(exe, folder):
    path = os.path.join(folder, "hostile.tex")
    with open(path, "wb") as out:
        out.write(b"\\begin{x" + b"y" * 40000 + b"}\n")
        out.write(b"a\x00b\\\x00 \x00%\x00\n")
        out.write(b"\xff\xfe\xc3\x28\xe2\x82 \\\xe9t\xf0\x9f\x98\x80 \xed\xa0\x80\n")
        out.write(b"x" * 40000 + b"\n")
    view = EditView(exe, path, "400x300")
    failures = Failures()
    try:
        view.snapshot()
        for line, column in ((-5, 0), (-100000, 3), (3, 0), (4, 0), (100000, 0), (2000000000, 0),
                             (0, 32000), (1, 32767), (-1, -5)):
            view.command("top %d %d" % (line, column))
            view.snapshot()
        view.ps("0 39990 setcursor 0 39990 setview redrawwindow")
        view.snapshot()
        view.ps("1000000 0 setcursor -7 0 setview redrawwindow")
        view.snapshot()
    finally:
        code = view.close()
    failures.expect(code == 0, "editview exit code %s" % code)
    return failures.report()


def xdotool(*args):
    subprocess.run(["xdotool"] + list(args), check=True)
    time.sleep(0.05)


def model_of_keys(lines, line, column, keys):
    """The text after typing: each key a character, "Return" or "BackSpace"."""
    for key in keys:
        text = lines[line]
        if key == "Return":
            lines[line:line + 1] = [text[:column], text[column:]]
            line, column = line + 1, 0
        elif key == "BackSpace":
            if column > 0:
                lines[line] = text[:column - 1] + text[column:]
                column -= 1
            elif line > 0:
                column = len(lines[line - 1])
                lines[line - 1:line + 1] = [lines[line - 1] + text]
                line -= 1
        else:
            lines[line] = text[:column] + key + text[column:]
            column += 1
    return lines


RECORDER = ("/Events [] def /Note { Events length 1 add array dup dup length 1 sub 4 -1 roll "
            "put dup 0 Events putinterval /Events exch def } bind def "
            "/LBUTTONUP { pop pop pop } def /MOUSEMOVE { pop pop pop } def "
            "/KeyDown { exch 255 and exch 8 bitshift or /UndefinedKey exch setoptparam } def "
            "/UniChar { (U) exch 2 array astore Note } def "
            "/UndefinedKey { (K) 3 1 roll 3 array astore Note } def "
            "/LBUTTONDOWN { (L) 4 1 roll 4 array astore Note } def")


def events(view):
    """The recorded events as a list of lists of words, and empties the record."""
    shown = " ".join(view.ps("Events /Events [] def"))
    return [e.split() for e in shown.strip("[]").split("] [") if e]


def check_input(exe, folder):
    path = os.path.join(folder, "typing.tex")
    start = ["abc"] + ["line %d" % i for i in range(1, 100)]
    with open(path, "w") as out:
        out.write("\n".join(start) + "\n")
    view = EditView(exe, path, "600x300")
    failures = Failures()
    try:
        xid = view.command("window")[0]
        xdotool("windowfocus", "--sync", xid)
        view.command("wait")
        # Typing through the start-up file's own procedures, then saved.
        keys = list("Hello") + ["Return"] + list("wor") + ["BackSpace"] + list("rld") + \
            ["BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace"] + list("!")
        for key in keys:
            if len(key) == 1:
                xdotool("type", "--delay", "30", key)
            else:
                xdotool("key", key)
        view.command("wait")
        view.ps("savebuffer")
        with open(path, "rb") as saved:
            got = saved.read()
        # The file's LF line ends are kept.
        want = ("\n".join(model_of_keys(list(start), 0, 0, keys)) + "\n").encode()
        failures.expect(got == want, "saved %r... not %r..." % (got[:40], want[:40]))
        # Ctrl or Alt alone give no character, Ctrl+Alt (AltGr on Windows) and X's AltGr
        # (ISO_Level3_Shift) do; unbound keys come back as UndefinedKey on key up.
        view.ps(RECORDER)
        events(view)
        cw, ch, margin = map(int, view.command("cell"))
        for combination, character in (("ctrl+q", False), ("alt+q", False), ("ctrl+alt+q", True),
                                       ("ISO_Level3_Shift+q", True), ("q", True)):
            xdotool("key", combination)
            view.command("wait")
            got = events(view)
            chars = [e for e in got if e[0] == "(U)"]
            failures.expect(bool(chars) == character, "%s gave %s" % (combination, got))
            if not character:
                failures.expect(any(e[0] == "(K)" for e in got), "%s gave no UndefinedKey: %s" %
                                (combination, got))
        # A click in the left margin has column -1; one in the text its cell's column.
        for x, column in ((2, -1), (margin + 3 * cw + 1, 3)):
            xdotool("mousemove", "--window", xid, str(x), str(2 * ch + 2), "click", "1")
            view.command("wait")
            got = [e for e in events(view) if e[0] == "(L)"]
            failures.expect(got and got[0][2:] == ["2", str(column)],
                            "click at x %d: %s" % (x, got))
        # Half a wheel delta scrolls nothing, the second half scrolls three lines.
        view.ps("50 0 setcursor 40 0 setview")
        top = int(view.ps("getview")[0])
        failures.expect(int(view.command("wheel -60")[0]) == top, "half a turn scrolled")
        failures.expect(int(view.command("wheel -60")[0]) == top + 3, "a whole turn did not scroll")
        failures.expect(int(view.command("wheel 120")[0]) == top, "a turn back did not scroll")
    finally:
        code = view.close()
    failures.expect(code == 0, "editview exit code %s" % code)
    return failures.report()


def check_clipboard(exe, folder):
    path = os.path.join(folder, "clip.tex")
    with open(path, "w") as out:
        out.write("first line\nsecond line\n")
    errors_path = os.path.join(folder, "errors.txt")
    errors = open(errors_path, "w")
    view = EditView(exe, path, "400x200", errors)
    failures = Failures()
    try:
        view.ps("0 6 1 6 copytoclipboard")
        got = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True,
                             timeout=10).stdout
        failures.expect(got == b"line\r\nsecond", "xclip read %r" % got)
        text = "Gr\u00fc\u00dfe \u2211 "
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(), timeout=10)
        time.sleep(0.2)
        failures.expect(view.ps("clipboardstatus") == ["/T"], "clipboardstatus")
        end = view.ps("0 0 insertclipboard")
        failures.expect(end == ["0", str(len(text.encode()))], "insertclipboard gave %s" % end)
        shown = " ".join(view.ps("0 line"))
        # The answer's bytes are read as Latin-1.
        failures.expect(shown == "(" + text.encode().decode("latin-1") + "first line)",
                        "line 0 is %r" % shown)
        # While another holder keeps the clipboard open, a copy and the status show the box
        # and change nothing, and a paste inserts nothing without a box.
        view.command("clipboard hold")
        view.ps("1 0 1 6 copytoclipboard")
        failures.expect(view.ps("clipboardstatus") == ["/N"], "clipboardstatus while held")
        failures.expect(view.ps("0 0 insertclipboard") == ["0", "0"], "insertclipboard while held")
        view.command("clipboard release")
        got = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True,
                             timeout=10).stdout
        failures.expect(got == text.encode(), "a held clipboard was changed to %r" % got)
        failures.expect(" ".join(view.ps("0 line")) == shown, "a held clipboard pasted")
    finally:
        code = view.close()
        errors.close()
    box = ("Velora - Copy Tool - Error: Clipboard Locked by another application.\n"
           " Try again later.\n")
    with open(errors_path) as out:
        failures.expect(out.read().count(box) == 2, "the Clipboard Locked box was not shown twice")
    failures.expect(code == 0, "editview exit code %s" % code)
    return failures.report()


TOOLS = {"colours": ["convert"], "probes": ["convert"], "hostile": ["convert"],
         "input": ["xdotool"], "clipboard": ["xclip"]}


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in TOOLS:
        print(__doc__)
        return 2
    if "EDITVIEW_UNDER_XVFB" not in os.environ:
        for tool in ["Xvfb"] + TOOLS[sys.argv[1]]:
            if not shutil.which(tool):
                print("%s is missing" % tool)
                return 1 if os.environ.get("CI") else 77
        os.environ["EDITVIEW_UNDER_XVFB"] = "1"
        display = os.path.join(os.path.dirname(__file__), "..", "support", "private_display.py")
        return subprocess.run([sys.executable, display, "1280x1024x24", sys.executable]
                              + sys.argv).returncode
    if sys.argv[1] != "colours":
        shutil.rmtree(sys.argv[3], ignore_errors=True)
        os.makedirs(sys.argv[3])
    checks = {"colours": check_colours, "probes": check_probes, "hostile": check_hostile,
              "input": check_input, "clipboard": check_clipboard}
    return checks[sys.argv[1]](sys.argv[2], sys.argv[3])


if __name__ == "__main__":
    sys.exit(main())
