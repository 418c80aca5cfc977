#!/usr/bin/python3
"""tex-link against TeX Live: the pages typeset from an edit buffer through libostrex.so are
latex's pages of the same text (character by character, rule by rule, as dvi-probe traces
both); source positions agree with synctex view and edit; errors name latex's file and line; a
runaway run is interrupted and a killed host leaves no TeX behind.

usage: tex_link_check.py TEX-LINK DVI-PROBE WORK-FOLDER"""
import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import time

TEX_LINK, DVI_PROBE, WORK = (os.path.abspath(path) for path in sys.argv[1:4])
SAMPLE = "/usr/share/texlive/texmf-dist/tex/latex/base/sample2e.tex"
MAX_PAGES = 20 # traced of every document here
failures = []
MIXED = r"""\documentclass{article}
\begin{document}
\section{Tables and mathematics}
A table follows, with a rule,
\begin{tabular}{|l|r|}\hline
left & 12 \\ \textbf{bold} & $x^2$ \\\hline
\end{tabular}
and then a formula
\[ \int_0^1 f(x)\,dx = \sum_{k=1}^{n} \frac{a_k}{k!} \]
in display.\footnote{A footnote
on two lines.} Words like
incomprehensibilities and
electroencephalographically
break across lines when the paragraph
is long enough to need it, as this one is
meant to be, \emph{with some
emphasis} and \textit{italics}, $a+b=c$ inline,
and the \TeX\ and \LaTeX\ logos.
\begin{itemize}
\item One item
  on two lines.
\item Another.
\end{itemize}
\end{document}
"""


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def folder(name):
    path = os.path.join(WORK, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def tex_link(where, file, *steps, fmt=None, timeout=120, env=None):
    argv = [TEX_LINK] + (["--format", fmt] if fmt else []) + [file] + list(steps)
    run = subprocess.run(argv, cwd=where, capture_output=True, text=True, timeout=timeout,
                         env=env)
    return run.stdout.splitlines()


def latex(where, file, runs=1):
    for _ in range(runs):
        subprocess.run(["latex", "-synctex=1", "-file-line-error", "-interaction=nonstopmode",
                        file], cwd=where, capture_output=True, text=True, timeout=120)


def traced(lines):
    """The character and rule lines of traces."""
    return [line for line in lines if line.lstrip().startswith(("char ", "rule "))]


def file_pages(dvi):
    index = subprocess.run([DVI_PROBE, "index", dvi], capture_output=True, text=True).stdout
    return len(re.findall(r"^page ", index, re.M))


def file_trace(dvi, pages):
    lines = []
    for page in range(1, pages + 1):
        lines += subprocess.run([DVI_PROBE, "trace", dvi, str(page)], capture_output=True,
                                text=True).stdout.splitlines()
    return traced(lines)


def same_pages_as_latex(name, text, runs, *edit):
    """tex-link's pages of text (after the edit steps, run runs times) against latex's."""
    ours = folder(name + "-link")
    with open(os.path.join(ours, "doc.tex"), "w") as out:
        out.write(text)
    steps = list(edit) + ["start", "continue", "999"] * runs
    steps += sum((["trace", str(page)] for page in range(1, MAX_PAGES + 1)), [])
    lines = tex_link(ours, "doc.tex", *steps)
    last = [line for line in lines if line.startswith("lastpage")][-1]
    pages = int(last.split()[1]) + 1
    with open(os.path.join(ours, "doc.tex")) as source:
        check(source.read() == text, name + ": the source file is untouched")
    check(sorted(os.listdir(ours)) == ["doc.tex"], name + ": nothing written beside the source")
    theirs = folder(name + "-latex")
    edited = apply_edit(text, edit)
    with open(os.path.join(theirs, "doc.tex"), "w") as out:
        out.write(edited)
    latex(theirs, "doc.tex", runs)
    dvi = os.path.join(theirs, "doc.dvi")
    check(file_pages(dvi) == pages, "%s: %d pages, latex %d" % (name, pages, file_pages(dvi)))
    check(traced(lines) == file_trace(dvi, file_pages(dvi)),
          name + ": the characters and rules are latex's")
    return ours, theirs, pages


def apply_edit(text, edit):
    lines = text.split("\n")
    for i in range(0, len(edit), 4):
        _, line, column, inserted = edit[i:i + 4]
        l, c = int(line) - 1, int(column) - 1
        lines[l] = lines[l][:c] + inserted.replace("\\n", "\n") + lines[l][c:]
    return "\n".join(lines)


def synctex_view(where, line):
    out = subprocess.run(["synctex", "view", "-i", "%d:1:doc.tex" % line, "-o", "doc.dvi"],
                         cwd=where, capture_output=True, text=True).stdout
    page = re.search(r"^Page:(\d+)", out, re.M)
    y = re.search(r"^y:([\d.]+)", out, re.M)
    return (int(page.group(1)), float(y.group(1))) if page and y else None


def synctex_edit(where, page, x, y):
    out = subprocess.run(["synctex", "edit", "-o", "%d:%g:%g:doc.dvi" % (page, x, y)],
                         cwd=where, capture_output=True, text=True).stdout
    line = re.search(r"^Line:(\d+)", out, re.M)
    return int(line.group(1)) if line else None


def glyph_points(dvi):
    """Per page of latex's DVI, the middle of each glyph's advance, 1 pt above its baseline (in
    big points), as dvitype gives the glyphs."""
    bp = lambda sp: (sp + 72.27 * 65536) * 72 / 72.27 / 65536
    out = subprocess.run(["dvitype", "-output-level=4", dvi], capture_output=True,
                         text=True).stdout
    pages, v = [], 0
    for line in out.splitlines():
        if "beginning of page" in line:
            pages.append([])
        found = re.search(r"\bv(?:=|:=\S*=)(-?\d+)", line)
        if found:
            v = int(found.group(1))
        glyph = re.search(r": (?:set|put)\S* h:=(-?\d+)\+(\d+)=", line)
        if glyph and pages:
            h, width = int(glyph.group(1)), int(glyph.group(2))
            pages[-1].append((bp(h + width / 2), bp(v - 65536)))
    return pages


class SyncTeXParser:
    """TeX Live's SyncTeX parser library, as `synctex edit` uses it."""

    def __init__(self, dvi):
        self.lib = ctypes.CDLL("libsynctex.so.2")
        self.lib.synctex_scanner_new_with_output_file.restype = ctypes.c_void_p
        self.lib.synctex_scanner_new_with_output_file.argtypes = [ctypes.c_char_p,
                                                                  ctypes.c_char_p, ctypes.c_int]
        self.lib.synctex_edit_query.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_float,
                                                ctypes.c_float]
        self.lib.synctex_scanner_next_result.restype = ctypes.c_void_p
        self.lib.synctex_scanner_next_result.argtypes = [ctypes.c_void_p]
        self.lib.synctex_node_line.argtypes = [ctypes.c_void_p]
        self.scanner = self.lib.synctex_scanner_new_with_output_file(dvi.encode(), None, 1)

    def edit(self, page, x, y):
        if self.lib.synctex_edit_query(self.scanner, page, x, y) <= 0:
            return None
        return self.lib.synctex_node_line(self.lib.synctex_scanner_next_result(self.scanner))


def edit_agrees_with_synctex(name, text):
    """For the middle of every glyph, tex-link's edit gives the line synctex edit gives."""
    ours, theirs = folder(name + "-edit-link"), folder(name + "-edit-latex")
    for where in (ours, theirs):
        with open(os.path.join(where, "doc.tex"), "w") as out:
            out.write(text)
    latex(theirs, "doc.tex")
    points = [(page, x, y) for page, glyphs in enumerate(glyph_points(
        os.path.join(theirs, "doc.dvi")), 1) for x, y in glyphs]
    steps = ["start", "continue", "999"]
    for page, x, y in points:
        steps += ["edit", str(page), "%.4f" % x, "%.4f" % y]
    lines = tex_link(ours, "doc.tex", *steps)[2:]
    oracle = SyncTeXParser(os.path.join(theirs, "doc.dvi"))
    differ = []
    for (page, x, y), line in zip(points, lines):
        expected = oracle.edit(page, x, y)
        found = re.match(r"line (\d+) ", line)
        if not found or int(found.group(1)) != expected:
            differ.append("page %d %.1f %.1f: %s, synctex %s" % (page, x, y, line, expected))
    check(len(lines) == len(points) and points and not differ,
          "%s: edit on %d glyphs, %d differ from synctex edit: %s" % (
              name, len(points), len(differ), differ[:5]))


def view_calls(lines):
    """The page view's hooks that the lines of a view step name, without the page field's."""
    return [line[5:] for line in lines
            if line.startswith("view ") and not line.startswith(("view pageField",
                                                                 "view setPageField"))]


def link_reaches_view_through_hooks(long):
    """Each step of the link tells the page view what changed through its hooks, in order; the
    page field shows "TeXing" while the engine runs and its text again afterwards."""
    where = folder("view")
    with open(os.path.join(where, "doc.tex"), "w") as out:
        out.write(long)
    lines = tex_link(where, "doc.tex", "start", "view", "continue", "2", "view", "insert", "3",
                     "1", "Words. ", "touch", "view", "restart", "view")
    # The calls after each step's own line: start, continue, touch and restart.
    steps = []
    for at, line in enumerate(lines):
        if line.startswith(("start ", "lastpage ", "pages ")):
            calls = []
            for after in lines[at + 1:]:
                if not after.startswith("view "):
                    break
                calls.append(after)
            steps.append(calls)
    check(len(steps) == 4, "view steps: %s" % lines)
    if len(steps) != 4:
        return
    started = view_calls(steps[0])
    pages = started[3].split()[1] if len(started) > 3 else "?"
    check(started == ["savePosition", "showDocument engine", "jumpTo 0 0",
                      "pagesCounted " + pages, "pagesChanged RestartTeX 0", "updatePreview",
                      "engineStarted"], "view after start: %s" % started)
    continued = view_calls(steps[1])
    check(len(continued) == 1 and continued[0].startswith("pagesCounted "),
          "view after continue: %s" % continued)
    for step, reason in ((steps[2], "InvalidateBuffer/Pages"), (steps[3], "RestartTeX")):
        calls = view_calls(step)
        counted = calls[0].split()[1] if calls else "?"
        check(calls == ["pagesCounted " + counted, "pagesChanged %s %s" % (reason, counted),
                        "updatePreview"], "view after %s: %s" % (reason, calls))
    for step in steps[:2]:
        fields = [line[5:] for line in step if line.startswith("view setPageField")]
        check("view pageField" in step and "setPageField TeXing" in fields and
              fields[-1] == "setPageField the page field", "the page field: %s" % step)


def parent_and_state(pid):
    """A process's parent and state, or None once it is gone."""
    try:
        fields = open("/proc/%s/stat" % pid).read().rsplit(")", 1)[1].split()
        return fields[1], fields[0]
    except OSError:
        return None


def main():
    for tool in ("latex", "synctex", "pdftex"):
        if not shutil.which(tool):
            print("missing", tool)
            return 1 if os.environ.get("CI") else 77

    sample = open(SAMPLE).read()
    # An unsaved insertion, on the first page and typeset with everything after it.
    ours, theirs, pages = same_pages_as_latex(
        "sample2e", sample, 1, "insert", "41", "1", "Some words inserted here. ")

    # Source lines to page positions and back, against SyncTeX on latex's DVI. (The first
    # word of a source line that goes on a typeset line may belong to the line before for
    # synctex edit, as in sample2e's line 60: columns and such words are best effort.)
    for line in (52, 64, 80, 90, 110, 141):
        found = tex_link(ours, "doc.tex", "insert", "41", "1", "Some words inserted here. ",
                         "start", "continue", "999", "source", str(line), "1")[-1]
        match = re.match(r"page (\d+) x ([\d.]+) y ([\d.]+)", found)
        expected = synctex_view(theirs, line)
        check(match and expected and int(match.group(1)) == expected[0] and
              abs(float(match.group(3)) - expected[1]) <= 2,
              "source %d: %s, synctex view %s" % (line, found, expected))
        if not match:
            continue
        # a point inside the character's glyph
        page, x, y = int(match.group(1)), float(match.group(2)) + 2, float(match.group(3)) - 2
        edit = tex_link(ours, "doc.tex", "insert", "41", "1", "Some words inserted here. ",
                        "start", "continue", "999", "edit", str(page), str(x), str(y))[-1]
        check(edit.startswith("line %s " % synctex_edit(theirs, page, x, y)),
              "edit %d %g %g: %s, synctex edit line %s" % (page, x, y, edit,
                                                           synctex_edit(theirs, page, x, y)))

    # Page positions to source lines: every glyph of documents with lists, verse, footnotes,
    # mathematics, tables, hyphenation and logos.
    edit_agrees_with_synctex("sample2e-unedited", sample)
    edit_agrees_with_synctex("mixed", MIXED)

    # References need the .aux of the first run: two runs in one session are latex's two.
    refs = ("\\documentclass{article}\n\\begin{document}\n\\tableofcontents\n"
            "\\section{One}\\label{one}\nSee \\ref{two} on page \\pageref{two}.\n\\newpage\n"
            "\\section{Two}\\label{two}\nBack to \\ref{one}.\n\\end{document}\n")
    same_pages_as_latex("references", refs, 2)

    # An insertion on a late page: touch drops the pages from that line's page on.
    long = "\\documentclass{article}\n\\begin{document}\n" + "".join(
        "Paragraph %d has words enough to fill a line or two of the page.\n\n" % i
        for i in range(1, 160)) + "\\end{document}\n"
    ours, theirs, pages = same_pages_as_latex("long", long, 1)
    latex(theirs, "doc.tex")
    late = 300
    lines = tex_link(ours, "doc.tex", "start", "continue", "999", "insert", str(late), "1",
                     "More words. ", "touch", "continue", "999")
    touched = int(lines[3].split()[1])
    page_of_line = synctex_view(theirs, late)[0]
    check(1 <= touched < page_of_line,
          "touch: %d pages kept, the line is on page %d" % (touched, page_of_line))
    same_pages_as_latex("long-edited", long, 1, "insert", str(late), "1", "More words. ")

    link_reaches_view_through_hooks(long)

    # Errors: the file and line that latex -file-line-error reports.
    bad = "\\documentclass{article}\n\\begin{document}\nHello\n\\undefinedcs world.\n\\end{document}\n"
    where = folder("error")
    with open(os.path.join(where, "doc.tex"), "w") as out:
        out.write(bad)
    lines = tex_link(where, "doc.tex", "start", "continue", "9", "errors", "console")
    errors = [line.split() for line in lines if line.startswith("error ")]
    check(len(errors) == 1 and errors[0][2:4] == ["doc.tex", "4"], "errors: %s" % errors)
    check(any("Undefined control sequence" in line for line in lines),
          "the console holds the error")

    # A runaway run: interrupted within seconds; a killed host leaves no TeX behind.
    where = folder("runaway")
    with open(os.path.join(where, "loop.tex"), "w") as out:
        out.write("\\def\\a{\\a}\\a\n")
    started = time.monotonic()
    lines = tex_link(where, "loop.tex", "interrupt-after", "2", "start", fmt="tex", timeout=30)
    check(time.monotonic() - started < 6, "the interrupted run returned in time")
    check(lines[-1].startswith("start true pages 0 paused 0"), "interrupted: %s" % lines)
    # The hosts' private folders go in a temporary folder of their own: a TeX host of another
    # test would remove a killed host's folder from the shared one.
    private = os.path.join(where, "tmp")
    os.makedirs(private, exist_ok=True)
    env = dict(os.environ, TMPDIR=private)
    for kill in (signal.SIGTERM, signal.SIGKILL):
        host = subprocess.Popen([TEX_LINK, "--format", "tex", "loop.tex", "start"], cwd=where,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        children = []
        for _ in range(50):
            time.sleep(0.1)
            children = [pid for pid in os.listdir("/proc") if pid.isdigit() and
                        (parent_and_state(pid) or ("",))[0] == str(host.pid)]
            if children:
                break
        check(children, "the host started TeX")
        host.send_signal(kill)
        host.wait()
        time.sleep(0.5)
        alive = [pid for pid in children if (parent_and_state(pid) or ("", "Z"))[1] != "Z"]
        check(not alive, "no TeX outlives a host ended by %s" % kill.name)
    # The next host removes the private folder the killed one left.
    killed = "ostrex-%d." % host.pid
    check(any(name.startswith(killed) for name in os.listdir(private)),
          "the killed host left its folder")
    tex_link(where, "loop.tex", "interrupt-after", "1", "start", fmt="tex", timeout=30, env=env)
    left = [name for name in os.listdir(private) if name.startswith(killed)]
    check(not left, "a killed host's folder is removed by the next host: %s" % left)

    print("%d failures" % len(failures))
    return 1 if failures else 0


sys.exit(main())
