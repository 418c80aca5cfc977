#!/usr/bin/python3
"""The console program as a user sees it, under Xvfb with xdotool and xclip; lines are read from
TARNEL_CONSOLE_TRACE (class, tab, text for every line the view closes).

    console_check.py CONSOLE TNSCTL WORK

Each check starts the console in an empty configuration of its own below WORK.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import private_display  # noqa: E402

CONSOLE, TNSCTL, WORK = sys.argv[1:4]
FAILURES = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        FAILURES.append(what)


def wait_for(condition, seconds=10.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    return condition()


class Console:
    """One running console with a configuration, a trace and a folder of its own."""

    def __init__(self, name, args, history=None, ignore_sigint=False):
        self.folder = os.path.join(WORK, name)
        shutil.rmtree(self.folder, ignore_errors=True)
        for sub in ("config/Tarnel", "home", "run"):
            os.makedirs(os.path.join(self.folder, sub))
        os.chmod(os.path.join(self.folder, "run"), 0o700)
        if history:
            with open(os.path.join(self.folder, "config/Tarnel/Console.conf"), "w") as conf:
                conf.write(f"[RUNView]\nHistory={history}\n")
        self.trace = os.path.join(self.folder, "trace")
        self.env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.folder, "config"),
                        HOME=os.path.join(self.folder, "home"),
                        XDG_RUNTIME_DIR=os.path.join(self.folder, "run"),
                        TARNEL_CONSOLE_TRACE=self.trace)
        self.process = self.start(args, ignore_sigint)
        # A loaded machine may take long to start it: the wait ends once the window shows or
        # the console ended.
        wait_for(lambda: self.find_window() or self.process.poll() is not None, 60)
        self.window = self.find_window()
        check(bool(self.window), f"{name}: the window \"Tarnel TeX Console\" appears")
        if not self.window:
            print("console:", self.process.poll(), self.process.stderr.read()
                  if self.process.poll() is not None else "still running", flush=True)

    def start(self, args, ignore_sigint=False):
        def ignore():
            signal.signal(signal.SIGINT, signal.SIG_IGN)
        return subprocess.Popen([CONSOLE] + args, env=self.env, cwd=self.folder,
                                preexec_fn=ignore if ignore_sigint else None,
                                stderr=subprocess.PIPE, text=True)

    def find_window(self):
        out = subprocess.run(["xdotool", "search", "--name", "^Tarnel TeX Console$"],
                             capture_output=True, text=True).stdout.split()
        return out[0] if out else None

    def lines(self):
        if not os.path.exists(self.trace):
            return []
        with open(self.trace, encoding="latin-1") as trace:
            # A line still being written is left for the next look.
            return [tuple(line[:-1].split("\t", 1)) for line in trace
                    if line.endswith("\n") and "\t" in line]

    def completions(self):
        return [text for cls, text in self.lines() if text.startswith("PROCESS COMPLETED")]

    def wait_completions(self, count, seconds=60.0):
        return wait_for(lambda: len(self.completions()) >= count, seconds)

    def shows(self, *colours):
        """Whether the window shows every one of the colours within a minute: the view paints
        the lines it got on its next timer tick, so a look right after they came may find the
        window as it was."""
        shot = os.path.join(self.folder, "shot.ppm")

        def seen():
            subprocess.run(["import", "-window", self.window, "-depth", "8", shot], check=False)
            return set(colours) <= pixels(shot)
        return wait_for(seen, 60)

    def menu(self, item):
        """Opens the context menu with the right button and, once it shows, chooses the item
        (its mnemonics are not unique: "&Copy" and "&Close"). A key sent before the menu is up
        would go to the console instead."""
        xdo("mousemove", "--window", self.window, "200", "200")
        xdo("click", "3")
        if not wait_for(menu_shown, 60):
            sys.exit("the context menu does not open for " + item)
        xdo("key", *(["Down"] * (MENU.index(item) + 1) + ["Return"]))

    def type(self, text):
        xdo("mousemove", "--window", self.window, "200", "200")
        xdo("click", "1")
        xdo("type", "--delay", "20", text)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(10)


MENU = ["Cancel", "Reset Input", "Kill Process", "Copy", "Save As", "Properties", "Close"]


def xdo(*args):
    subprocess.run(["xdotool"] + list(args), check=False)


def menu_shown():
    visible = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""],
                             capture_output=True, text=True).stdout.split()
    return any("POPUP_MENU" in subprocess.run(["xprop", "-id", window, "_NET_WM_WINDOW_TYPE"],
                                              capture_output=True, text=True).stdout
               for window in visible)


def clipboard():
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                          text=True, timeout=10).stdout


def processes(pattern):
    return subprocess.run(["pgrep", "-f", pattern], capture_output=True, text=True).stdout.split()


def nap(seconds):
    """A sleep's duration of this run's own, so that the processes of a check that runs beside
    it never match: seconds with the run's pid as further decimals."""
    return "%s%07d" % (seconds, os.getpid())


def classify(line):
    """The console's table of patterns."""
    if line.startswith(("Overfull", "Underfull")) or "WARNING" in line or "Warning" in line:
        return "4"
    if line.startswith("!") or "ERROR" in line or "Error" in line:
        return "5"
    return "1"


def model_lines(output):
    """Output as the console breaks it: no carriage returns, at most 79 characters a line."""
    lines = []
    for line in output.replace("\r", "").split("\n")[:-1]:
        while len(line) > 79:
            lines.append(line[:79])
            line = line[79:]
        lines.append(line)
    return lines


def history_copy_properties_close():
    c = Console("history", ["-x", "-y", "seq", "1", "20000"], history=500)
    geometry = subprocess.run(["xdotool", "getwindowgeometry", c.window], capture_output=True,
                              text=True).stdout
    check("Position: 50,50" in geometry and "Geometry: 800x600" in geometry,
          "history: 800x600 at (50, 50)")
    check(c.wait_completions(1), "history: seq completes")
    check(c.lines()[0] == ("2", "Run [seq 1 20000]"), "history: the command line is class 2")
    c.menu("Copy")
    expected = "".join(f"{n}\n" for n in range(20000 - 497, 20001))
    expected += "PROCESS COMPLETED [Code=0]\n\n"
    check(wait_for(lambda: clipboard() == expected, 60),
          "history: Copy gives the last 498 lines, the completion and the open line")
    c.menu("Properties")
    found = wait_for(lambda: subprocess.run(
        ["xdotool", "search", "--name", "^Tarnel TeX - Console - Properties$"],
        capture_output=True, text=True).stdout.split(), 60)
    check(bool(found), "history: Properties opens its dialog")
    if found:
        xdo("windowfocus", "--sync", found[0])
        xdo("key", "Escape")
        check(wait_for(lambda: not subprocess.run(
            ["xdotool", "search", "--name", "^Tarnel TeX - Console - Properties$"],
            capture_output=True, text=True).stdout.strip(), 60), "history: Escape closes it")
    c.menu("Close")
    check(wait_for(lambda: c.process.poll() is not None, 60) and c.process.returncode == 0,
          "history: Close ends the program")
    conf = open(os.path.join(c.folder, "config/Tarnel/Console.conf")).read()
    check("[MainFrame]" in conf and "w=800" in conf, "history: the geometry is saved")


def pdflatex_classes_and_colours():
    c = Console("pdflatex", [])
    with open(os.path.join(c.folder, "bad.tex"), "w") as tex:
        tex.write("\\documentclass{article}\n\\begin{document}\nSee \\ref{nowhere}.\n"
                  "\\hbox to 10pt{overfull overfull overfull}\n\\undefinedmacro\n"
                  "\\end{document}\n")
    model_folder = os.path.join(c.folder, "model")
    os.makedirs(model_folder)
    shutil.copy(os.path.join(c.folder, "bad.tex"), model_folder)
    model = subprocess.run(["pdflatex", "-interaction=nonstopmode", "bad.tex"], cwd=model_folder,
                           capture_output=True, text=True, encoding="latin-1")
    c.start(["pdflatex", "-interaction=nonstopmode", "bad.tex"])
    check(c.wait_completions(1, 60), "pdflatex: completes")
    lines = c.lines()
    got = lines[1:-1]
    want = [(classify(line), line) for line in model_lines(model.stdout)]
    check(got == want, "pdflatex: every line has the class of the table")
    check(lines[-1] == ("3", "PROCESS COMPLETED [Code=1]"), "pdflatex: code 1")
    check(any(cls == "4" for cls, _ in got) and any(cls == "5" for cls, _ in got),
          "pdflatex: warnings and errors were seen")
    check(c.shows((0, 255, 0), (255, 0, 0)), "pdflatex: green and red pixels on the screen")

    c.start(["printf", "\\x1b255,0,255Cmagenta line\\n"])
    check(c.wait_completions(2), "escape: completes")
    check(("6", "magenta line") in c.lines(), "escape: the line is class 6 without the escape")
    check(c.shows((255, 0, 255)), "escape: magenta pixels")

    handed = [c.start(["no-such-program-here", "x"]), c.start(["echo", "after"])]
    check(all(h.wait(60) == 0 for h in handed), "missing: both commands are handed over")
    check(c.wait_completions(3), "missing: the next command runs")
    texts = [text for _, text in c.lines()]
    check(("5", "ERROR(2): No such file or directory") in c.lines(),
          "missing: ERROR(2): No such file or directory")
    check("after" in texts, "missing: the next command's output")
    c.close()


def pixels(path):
    """The set of colours in a binary PPM file."""
    with open(path, "rb") as image:
        data = image.read()
    match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    if not match:
        return set()
    body = data[match.end():]
    return {tuple(body[i:i + 3]) for i in range(0, len(body) - 2, 3)}


def typed_input():
    c = Console("input", ["sed", "-u", "s/^/got: /"])
    time.sleep(0.5)
    c.type("hello there")
    xdo("key", "Return")
    check(wait_for(lambda: ("1", "got: hello there") in c.lines()),
          "input: the child reads the typed line")
    check(("1", "hello there") in c.lines(), "input: the typed line is echoed")
    c.menu("Reset Input")
    check(c.wait_completions(1) and c.completions()[-1] == "PROCESS COMPLETED [Code=0]",
          "input: Reset Input ends it with code 0")
    c.type("z")
    log = subprocess.run([TNSCTL, "--messages", "20"], capture_output=True, text=True,
                         env=c.env).stdout
    check("WARNING: Keyboard Input: [NO PROCESS]" in log, "input: a key without a process warns")
    c.close()


def cancel_and_kill():
    first, second = nap("37.25"), nap("37.5")
    c = Console("cancel", ["sh", "-c", "sleep %s; sleep %s" % (first, second)],
                ignore_sigint=True)
    check(wait_for(lambda: processes("^sleep %s$" % first)), "cancel: the command runs")
    c.menu("Cancel")
    start = time.monotonic()
    ended = c.wait_completions(1, 3)
    took = time.monotonic() - start
    check(ended and took < 2.5 and c.completions()[-1] == "PROCESS COMPLETED [Code=-2]",
          "cancel: ends with code -2 (%s after %.2f s)" % (c.completions()[-1:], took))
    check(wait_for(lambda: not processes("^sleep (%s|%s)$" % (first, second)), 1),
          "cancel: its child ended too")

    apart, waited = nap("38.25"), nap("38.5")
    c.start(["sh", "-c", "trap '' INT; setsid sleep %s & sleep %s; wait" % (apart, waited)])

    def running():
        return processes("^sleep %s$" % apart) and processes("^sleep %s$" % waited)
    check(wait_for(running), "kill: the command and its children run")
    c.menu("Cancel")
    time.sleep(1)
    check(len(c.completions()) == 1 and running(), "kill: Cancel leaves them running")
    c.menu("Kill Process")
    check(c.wait_completions(2) and c.completions()[-1] == "PROCESS COMPLETED [Code=-9]",
          "kill: ends with code -9")
    check(wait_for(lambda: not processes("^sleep (%s|%s)$" % (apart, waited)), 1.5),
          "kill: all three ended")
    c.close()


def flood():
    c = Console("flood", ["yes"])
    time.sleep(1)
    c.menu("Kill Process")
    check(c.wait_completions(1), "flood: the menu opens and Kill ends it")
    check(c.completions()[-1] == "PROCESS COMPLETED [Code=-9]", "flood: code -9")
    c.close()


def hand_over():
    c = Console("handover", ["sleep", "1.5"])
    started = time.monotonic()
    second = c.start(["-x", "echo", "second"])
    code = second.wait(60)
    took = time.monotonic() - started
    check(code == 0 and took < 5,
          "hand-over: the second start exits 0 at once (%s after %.2f s)" % (code, took))
    check(c.wait_completions(2), "hand-over: both commands complete")
    texts = [text for _, text in c.lines()]
    check(texts.index("Run [echo second]") > texts.index("Run [sleep 1.5]"),
          "hand-over: the handed command runs next")
    windows = subprocess.run(["xdotool", "search", "--name", "^Tarnel TeX Console$"],
                             capture_output=True, text=True).stdout.split()
    check(len(windows) == 1, "hand-over: one window")
    c.process.kill()
    c.process.wait()
    time.sleep(0.3)
    os.remove(c.trace)
    c.process = c.start(["echo", "fresh"])
    check(c.wait_completions(1), "after kill -9: a new start runs its command")
    third = c.start(["echo", "third"])
    check(third.wait(60) == 0 and c.wait_completions(2), "after kill -9: it takes hand-overs")
    c.close()


def no_server():
    # A folder where the running console's socket would be: it runs without a server, and a
    # later start says that its command went nowhere and exits 1.
    c = Console("noserver", ["sleep", "5"])
    c.close()
    socket = os.path.join(c.folder, "run", "tarnel",
                          "Tarnel.DDE.Console@" + os.environ["DISPLAY"].replace("/", "_"))
    if os.path.exists(socket):
        os.remove(socket)
    os.mkdir(socket)
    open(os.path.join(socket, "in the way"), "w").close()
    c.process = c.start(["sleep", "5"])
    wait_for(lambda: c.find_window() or c.process.poll() is not None, 60)
    second = c.start(["echo", "lost"])
    check(second.wait(60) == 1 and "echo lost" in second.stderr.read(),
          "no server: the second start says so and exits 1")
    c.close()


CHECKS = [history_copy_properties_close, pdflatex_classes_and_colours, typed_input,
          cancel_and_kill, flood, hand_over, no_server]

if __name__ == "__main__":
    missing = [tool for tool in ("xdotool", "xclip", "import", "pdflatex", "pgrep")
               if not shutil.which(tool)]
    if missing:
        print("missing (scripts/setup installs them):", " ".join(missing))
        sys.exit(1 if os.environ.get("CI") else 77)
    os.makedirs(WORK, exist_ok=True)
    # Each check on an X server of its own, so what one leaves behind can't touch the next.
    for name in (sys.argv[4:] or [c.__name__ for c in CHECKS]):
        server = private_display.start()
        try:
            globals()[name]()
        finally:
            server.terminate()
            server.wait()
    sys.exit(1 if FAILURES else 0)
