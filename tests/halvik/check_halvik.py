"""Halvik as a user meets it, under Xvfb: a tree of its own (user profile TEXMF, TEXDIR,
VARTEX, DOCSERVER of a local http.server), a recording viewer for PDFs, word indexes of both
page forms and damaged ones, input through xdotool.
   check_halvik.py HALVIK TNSCTL TEXLIVE-DOC-FOLDER"""
import ctypes
import functools
import http.server
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

HALVIK, TNSCTL, DOC = sys.argv[1:4]
SAMPLE = os.path.join(DOC, "latex/booktabs/booktabs.pdf")
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)


def word_index(documents, words, wide=False):
    """The bytes of a word index: words maps a word to [(document, [pages])]; a word given as
    (word, label) stores that label in its block."""
    entries = {}
    for key, locations in words.items():
        word, label = key if isinstance(key, tuple) else (key, key)
        entries[word.encode()] = (label.encode(), locations)
    by_length = {}
    for word in sorted(entries):
        by_length.setdefault(len(word), []).append(word)
    shortest, longest = min(by_length), max(by_length)
    names = [d.encode() for d in documents]
    header = 4 + (longest - shortest + 2) * 4 + 2 + (len(names) + 1) * 3
    name_offsets, at = [], header
    for name in names:
        name_offsets.append(at)
        at += len(name)
    name_offsets.append(at)
    tables, table_offsets, records = b"", [], []
    for length in range(shortest, longest + 2):
        table_offsets.append(at + len(tables))
        for word in by_length.get(length, []):
            records.append((at + len(tables) + length, word))
            tables += word + b"\0" * 5
    out = bytearray(b"WX" + bytes([shortest, longest]))
    out += b"".join(struct.pack(">I", o) for o in table_offsets)
    out += struct.pack(">H", len(names)) + b"".join(o.to_bytes(3, "big") for o in name_offsets)
    out += b"".join(names) + tables
    for field, word in records:
        label, locations = entries[word]
        payload = b""
        for document, pages in locations:
            if wide:
                payload += b"".join(struct.pack(">HH", document, p) for p in pages)
            else:
                payload += struct.pack(">H", 0x8000 | document)
                payload += b"".join(struct.pack(">H", p) for p in pages)
        out[field:field + 4] = struct.pack(">I", len(out))
        out += bytes([len(label)]) + len(payload).to_bytes(3, "big") + label + payload
    return bytes(out)


class Server(threading.Thread):
    """python3's http.server over a folder, on a free port."""

    def __init__(self, folder):
        super().__init__(daemon=True)
        handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
        handler.log_message = lambda *args: None
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.port = self.httpd.server_address[1]

    def run(self):
        self.httpd.serve_forever()


X11 = ctypes.CDLL("libX11.so.6")
X11.XOpenDisplay.restype = ctypes.c_void_p
X11.XInternAtom.restype = ctypes.c_ulong
X11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
X11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                           ctypes.c_void_p]
X11.XFlush.argtypes = [ctypes.c_void_p]
X11.XCloseDisplay.argtypes = [ctypes.c_void_p]


def ask_to_close(window):
    """What a window manager's close button sends: WM_DELETE_WINDOW."""
    display = X11.XOpenDisplay(None)
    event = (ctypes.c_long * 24)()
    event[0] = 33  # ClientMessage
    fields = ctypes.cast(event, ctypes.POINTER(ctypes.c_ulong))
    # type, serial, send_event, display, window, message_type, format, data
    fields[4] = window
    fields[5] = X11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    ctypes.cast(ctypes.addressof(event) + 48, ctypes.POINTER(ctypes.c_int))[0] = 32
    fields[7] = X11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    fields[8] = 0
    X11.XSendEvent(display, window, 0, 0, event)
    X11.XFlush(display)
    X11.XCloseDisplay(display)


def within_a_minute(condition):
    end = time.time() + 60
    while time.time() < end:
        if condition():
            return True
        time.sleep(0.2)
    return False


def xdotool(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True,
                          text=True).stdout


class Halvik:
    def __init__(self, root, server_port, own_tree=True):
        self.root = root
        self.tree = os.path.join(root, "tree")
        self.viewer_log = os.path.join(root, "viewer.log")
        appdata = os.path.join(root, "appdata")
        self.vartex = os.path.join(appdata, "Tarnel TeX")
        os.makedirs(self.vartex, exist_ok=True)
        with open(os.path.join(self.vartex, "texmf.ini"), "w") as out:
            if own_tree:
                out.write("[common]\nTEXMF={%s,$TEXMFSUITE,$TEXLIVEDBS}\nTEXDIR=%s\n"
                      "VARTEX=$APPDATA/Tarnel TeX\nDOCSERVER=http://127.0.0.1:%d/doc\n"
                      "[TNS]\nProgram=%s/bin\n" % (self.tree, self.tree, server_port, self.tree))
            else:
                out.write("[common]\nDOCSERVER=http://127.0.0.1:%d/doc\n" % server_port)
        self.env = dict(os.environ, APPDATA=appdata, TARNEL_SHM_PREFIX="halvik-check-%d" % os.getpid(),
                        XDG_CONFIG_HOME=os.path.join(root, "config"),
                        XDG_RUNTIME_DIR=os.path.join(root, "run"), TARNEL_TEST_MSGBOX="ok",
                        XDG_DATA_HOME=os.path.join(root, "data"),
                        HALVIK_VIEWER_LOG=self.viewer_log, NO_AT_BRIDGE="1")
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.process = None

    def start(self, *args):
        self.stderr = open(os.path.join(self.root, "halvik.err"), "a")
        process = subprocess.Popen([HALVIK] + list(args), env=self.env, stderr=self.stderr,
                                   stdout=subprocess.DEVNULL)
        if self.process is None:
            self.process = process
            self.window = self.wait_window()
        return process

    def wait_window(self):
        # A loaded machine may take long to start the first program of a shared block; the wait
        # ends as soon as the window shows or Halvik ends.
        end = time.time() + 120
        while time.time() < end and self.process.poll() is None:
            found = xdotool("search", "--onlyvisible", "--pid", self.process.pid,
                            "--name", "^Tarnel Halvik$").split()
            if found:
                return int(found[0])
            time.sleep(0.1)
        code = self.process.poll()
        state = "still running" if code is None else "ended with %s" % code
        self.stderr.flush()
        errors = open(self.stderr.name, errors="replace").read().splitlines()[-10:]
        raise SystemExit("no Halvik window (Halvik %s); its stderr ends:\n%s\nthe newest "
                         "messages of the ring:\n%s" % (state, "\n".join(errors),
                                                          self.messages(15)))

    def messages(self, count=400):
        run = subprocess.run([TNSCTL, "--messages", str(count)], env=self.env,
                             capture_output=True, text=True)
        return run.stdout

    def logged(self, text):
        """Whether the message ring gets the text within a minute: a busy machine may take long;
        the wait ends as soon as it is there."""
        return within_a_minute(lambda: text in self.messages())

    def said(self, *texts):
        """Whether Halvik's stderr, where its boxes go, gets every text within a minute."""
        return within_a_minute(lambda: all(text in open(self.stderr.name).read()
                                           for text in texts))

    def opened(self):
        """The argv lists the recording viewer got."""
        if not os.path.exists(self.viewer_log):
            return []
        return [json.loads(line) for line in open(self.viewer_log)]

    def wait_opened(self, count, seconds=60):
        # A busy machine may take long; the wait ends as soon as the count is reached.
        end = time.time() + seconds
        while time.time() < end and len(self.opened()) < count:
            time.sleep(0.1)
        return self.opened()

    def close(self):
        ask_to_close(self.window)
        try:
            code = self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            code = "hung"
        self.process = None
        return code

    def type_word(self, text):
        """Click into the word box, type, Tab, Tab, Return."""
        geometry = xdotool("getwindowgeometry", self.window)
        x, y = [int(v) for v in geometry.split("Position: ")[1].split()[0].split(",")]
        xdotool("mousemove", x + 560, y + 58, "click", 1)
        time.sleep(0.3)
        xdotool("key", "ctrl+a", "BackSpace")
        xdotool("type", "--delay", 20, text)
        time.sleep(0.5)
        xdotool("key", "Tab")
        time.sleep(0.2)
        xdotool("key", "Tab")
        time.sleep(0.2)
        xdotool("key", "Return")


def make_tree(root, index, extra_catalogue=""):
    tree = os.path.join(root, "tree")
    for folder in ["bin", "Halvik", "doc", "Update"]:
        os.makedirs(os.path.join(tree, folder), exist_ok=True)
    viewer = os.path.join(tree, "bin", "recview")
    with open(viewer, "w") as out:
        out.write("#!/usr/bin/python3\nimport json, os, sys\n"
                  "open(os.environ['HALVIK_VIEWER_LOG'], 'a').write(json.dumps(sys.argv) + '\\n')\n")
    os.chmod(viewer, 0o755)
    with open(os.path.join(tree, "Halvik", "Halvik.ini"), "w") as out:
        out.write("[Setup]\nTrace=0\n[Extensions]\npdf=<recview> \"^.pdf\" {#}\n"
                  "[DOC]\nTests>Alpha=alpha.pdf\n" + extra_catalogue)
    shutil.copy(SAMPLE, os.path.join(tree, "doc", "alpha.pdf"))
    with open(os.path.join(tree, "doc", "alpha.ddf"), "w") as out:
        out.write("[Keywords]\nonlyone=one-dest\na#3Db=eq-dest\n.multi=first#second\n"
                  "twodest=d1#d2\n")
    with open(os.path.join(tree, "Update", "command.Index"), "wb") as out:
        out.write(index)
    return tree


DOCUMENTS = ["alpha.pdf", "latex/microtype/microtype.pdf", "missing/with blank.pdf",
             "missing/truncated.pdf", "../escape.pdf"]
WORDS = {
    "\\toprule": [(1, [2, 3])],
    "\\microtype": [(2, [1, 5])],
    "{itemize}": [(1, [4])],
    "\\itemz": [(1, [9])],
    "\\bigpages": [(1, list(range(1, 200)))],
    ("\\labelled", "\\LABELLED"): [(1, [6])],
    ("\\mismatch", "\\mismatcx"): [(1, [1])],
    "\\at@word": [(1, [1])],
    "\\download": [(3, [2])],
    "\\truncated": [(4, [1])],
    "\\escape": [(5, [1])],
    "\\badnumber": [(9, [1]), (1, [7])],
}


def default_viewer(root, viewer):
    """The recording viewer as the desktop's default for PDF and HTML files."""
    applications = os.path.join(root, "data", "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, "recview.desktop"), "w") as out:
        out.write("[Desktop Entry]\nType=Application\nName=recview\nExec=%s %%f\n"
                  "MimeType=application/pdf;text/html;\n" % viewer)
    os.makedirs(os.path.join(root, "config"), exist_ok=True)
    with open(os.path.join(root, "config", "mimeapps.list"), "w") as out:
        out.write("[Default Applications]\napplication/pdf=recview.desktop\n"
                  "text/html=recview.desktop\n")


def session(root, port, index, extra_catalogue=""):
    if os.path.exists(root):
        shutil.rmtree(root)
    os.makedirs(root)
    tree = make_tree(root, index, extra_catalogue)
    return Halvik(root, port), tree


def main(work):
    www = os.path.join(work, "www")
    os.makedirs(os.path.join(www, "doc", "missing"))
    shutil.copy(SAMPLE, os.path.join(www, "doc", "missing", "with blank.pdf"))
    whole = open(SAMPLE, "rb").read()
    open(os.path.join(www, "doc", "missing", "truncated.pdf"), "wb").write(whole[:len(whole) // 2])
    shutil.copy(SAMPLE, os.path.join(www, "escape.pdf"))
    server = Server(www)
    server.start()

    # Start with a keyword, second starts, typing, downloads, the tree, About.
    halvik, tree = session(os.path.join(work, "main"), server.port, word_index(DOCUMENTS, WORDS))
    alpha = os.path.join(tree, "doc", "alpha")
    viewer = os.path.join(tree, "bin", "recview")
    halvik.start("onlyone")
    geometry = xdotool("getwindowgeometry", halvik.window)
    check("Geometry: 800x600" in geometry, "first window: " + geometry)
    opened = halvik.wait_opened(1)
    check(opened[-1:] == [[viewer, alpha + ".pdf", "one-dest"]], "halvik onlyone opened %s" % opened)

    def second(argument, expected):
        before = len(halvik.opened())
        started = time.monotonic()
        code = halvik.start(argument).wait(timeout=60)
        took = time.monotonic() - started
        check(code == 0 and took < 5,
              "second start %s: %s after %.2f s" % (argument, code, took))
        if expected:
            opened = halvik.wait_opened(before + 1)
            check(opened[before:] == [[viewer, alpha + ".pdf", expected]],
                  "second start %s opened %s" % (argument, opened[before:]))
        else:
            time.sleep(1.5)
            check(len(halvik.opened()) == before, "second start %s opened something" % argument)

    second("a=b", "eq-dest")
    second(".multi", "first")
    second("twodest", None)
    check(halvik.logged("INFO: DDE server Execute twodest"), "no DDE request logged")

    def typed(text, expected, what):
        before = len(halvik.opened())
        halvik.type_word(text)
        opened = halvik.wait_opened(before + 1)
        # The document may be named through a link of the TeX tree (texmf-dist/doc is one).
        got = [[run[0], os.path.realpath(run[1])] + run[2:] for run in opened[before:before + 1]]
        check(got == [[expected[0], os.path.realpath(expected[1])] + expected[2:]],
              "%s (%s): %s" % (what, text, opened[before:]))

    typed("\\toprule", [viewer, alpha + ".pdf", "page=2 3 "], "16-bit form")
    microtype = os.path.join(DOC, "latex/microtype/microtype")
    typed("\\microtype", [viewer, microtype + ".pdf", "page=1 5 "], "manual found only on disk")
    typed("item", [viewer, alpha + ".pdf", "page=4 "], "environment first")
    pages = "page=" + "".join("%d " % p for p in range(1, 200))
    before = len(halvik.opened())
    halvik.type_word("\\bigpages")
    got = halvik.wait_opened(before + 1)[before:]
    check(got and 200 <= len(got[0][2]) + len("alpha.pdf#") < 210 and pages.startswith(got[0][2]),
          "200-character cap: %s" % got)
    typed("\\labelled", [viewer, alpha + ".pdf", "page=6 "], "label in other case")
    typed("\\badnumber", [viewer, alpha + ".pdf", "page=7 "], "good location beside a bad one")
    halvik.type_word("\\mismatch")
    check(halvik.logged("ERROR: Mismatched References label: \\mismatcx"),
          "mismatched label not logged")
    check(halvik.logged("WARNING: Skipped index word: \\at@word"), "@ word not logged")
    check(halvik.logged("WARNING: Word index names no document 9"),
          "bad document number not logged")

    # Downloads into $VARTEX/doc.
    local = os.path.join(halvik.vartex, "doc", "missing")
    typed("\\download", [viewer, os.path.join(local, "with blank") + ".pdf", "page=2 "], "download")
    check(open(os.path.join(local, "with blank.pdf"), "rb").read() == whole, "download not byte-equal")
    before = len(halvik.opened())
    halvik.type_word("\\truncated")
    check(halvik.said("Tarnel Halvik Error", "missing/truncated.pdf"),
          "no error box for the truncated download")
    check(len(halvik.opened()) == before, "a truncated download was opened")
    check(sorted(os.listdir(local)) == ["with blank.pdf"], "left behind: %s" % os.listdir(local))
    halvik.type_word("\\escape")
    check(halvik.said("'../escape.pdf'"), "no error box for a '..' name")
    check(not os.path.exists(os.path.join(halvik.vartex, "escape.pdf")) and
          sorted(os.listdir(os.path.join(halvik.vartex, "doc"))) == ["missing"],
          "a '..' name wrote outside the documentation folder")

    # A tree leaf opens its PDF without destination; About.
    geometry = xdotool("getwindowgeometry", halvik.window)
    x, y = [int(v) for v in geometry.split("Position: ")[1].split()[0].split(",")]
    before = len(halvik.opened())
    xdotool("mousemove", x + 100, y + 12, "click", 1)
    time.sleep(0.3)
    xdotool("key", "Right")
    time.sleep(0.2)
    xdotool("key", "Down")
    time.sleep(0.2)
    xdotool("key", "Return")
    opened = halvik.wait_opened(before + 1)
    check(opened[before:] == [[viewer, alpha + ".pdf"]], "tree leaf opened %s" % opened[before:])
    xdotool("mousemove", x + 402, y + 549, "click", 1)
    about = []

    def about_shown():
        about[:] = xdotool("search", "--onlyvisible", "--name", "^About \\.\\.\\.$").split()
        return about
    check(within_a_minute(about_shown), "no About window")
    if about:
        ask_to_close(int(about[0]))
        time.sleep(0.5)

    # Moved, closed with 0, reopened where it was.
    xdotool("windowmove", "--sync", halvik.window, 120, 90)
    time.sleep(0.5)
    code = halvik.close()
    check(code == 0, "closing ended with %s" % code)
    halvik.start()
    geometry = xdotool("getwindowgeometry", halvik.window)
    check("Position: 120,90" in geometry, "reopened at " + geometry)
    check(halvik.close() == 0, "second close")

    # The build's own index and catalogue of TeX Live's manuals, and the suite's help, in the
    # desktop's default viewer.
    root = os.path.join(work, "build")
    os.makedirs(root)
    default_viewer(root, viewer)
    halvik = Halvik(root, server.port, own_tree=False)
    halvik.start(".QOR.Help")
    opened = halvik.wait_opened(1)
    check(opened and opened[0][1:] and opened[0][1].endswith("texmf/doc/halvik/halvik.html"),
          "halvik .QOR.Help opened %s" % opened)
    # Typing lists the first word in display order that begins so, in any case.
    index = os.path.join(os.path.dirname(os.path.dirname(HALVIK)), "Update", "command.Index")
    firsts = set()
    for word in ["\\section", "\\Section"]:
        lookup = subprocess.run([os.path.join(os.path.dirname(HALVIK), "mkdocindex"), "--lookup",
                                 index, word], capture_output=True, text=True, env=halvik.env)
        firsts.add(lookup.stdout.split("#")[0])
    before = len(halvik.opened())
    halvik.type_word("\\section")
    opened = halvik.wait_opened(before + 1)[before:before + 1]
    check(opened and any(opened[0][1].endswith("/" + first) for first in firsts) and
          os.path.exists(opened[0][1]), "\\section opened %s, the index lists %s" % (opened, firsts))
    check(halvik.close() == 0, "build files close")

    # The 32-bit form.
    halvik, tree = session(os.path.join(work, "wide"), server.port,
                           word_index(DOCUMENTS, WORDS, wide=True))
    halvik.start()
    before = len(halvik.opened())
    halvik.type_word("\\toprule")
    opened = halvik.wait_opened(before + 1)
    check(opened[before:] == [[viewer.replace("/main/", "/wide/"),
                               alpha.replace("/main/", "/wide/") + ".pdf", "page=2 3 "]],
          "32-bit form: %s" % opened[before:])
    check(halvik.close() == 0, "wide close")

    # Damaged indexes and catalogues: Halvik runs and says what is wrong.
    good = word_index(DOCUMENTS, WORDS)
    tables = 4 + (good[3] - good[2] + 2) * 4
    damaged = {
        "bad signature": (b"XW" + good[2:], "", "ERROR: Invalid signature of Word Index file"),
        "cut header": (good[:tables + 3], "", "ERROR: Invalid Word Index file: "),
        "5000 documents": (good[:tables] + b"\x13\x88" + good[tables + 2:], "",
                           "ERROR: Invalid Word Index file: "),
        "offsets past the end": (good[:8] + b"\x7f\xff\xff\xff" + good[12:], "",
                                 "ERROR: Invalid Word Index file: "),
        "long catalogue value": (good, "Long=" + "x" * 300 + ".pdf\n" + "K" * 3000 + "=y\n",
                                 "ERROR: Document file name too long: "),
        "garbage catalogue": (good, "\x00\xff\n[garbage\n==\n" + "\x01" * 500 + "\n", None),
    }
    for name, (index, catalogue, error) in damaged.items():
        halvik, tree = session(os.path.join(work, "damaged"), server.port, index, catalogue)
        halvik.start()
        check(error is None or halvik.logged(error), "%s: no %r in the log" % (name, error))
        check(halvik.close() == 0, "%s: closing failed" % name)

    server.httpd.shutdown()
    return 1 if failures else 0


if __name__ == "__main__":
    # The work folder goes also when a check gives up: what it found is in its message.
    work = tempfile.mkdtemp(prefix="halvik-check-")
    try:
        sys.exit(main(work))
    finally:
        shutil.rmtree(work, ignore_errors=True)
