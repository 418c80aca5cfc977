"""mkdocindex against pdftotext: the build's index lists every installed PDF; an index of
sample manuals (one reached through a link) has each command and environment on the pages that
pdftotext shows it on, page by page; --lookup's exit codes, also on damaged indexes."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

MKDOCINDEX, DOC, BUILD_INDEX = sys.argv[1:4]
SAMPLES = ["latex/booktabs/booktabs.pdf", "latex/parskip/parskip.pdf"]
failures = []


def lookup(index, word):
    run = subprocess.run([MKDOCINDEX, "--lookup", index, word], capture_output=True, text=True)
    return run.returncode, run.stdout.splitlines(), run.stderr


def page_words(pdf):
    """Word -> pages, from pdftotext run on one page at a time."""
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
    count = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
    words = {}
    for page in range(1, count + 1):
        text = subprocess.run(["pdftotext", "-q", "-enc", "UTF-8", "-f", str(page), "-l",
                               str(page), pdf, "-"], capture_output=True, check=True).stdout
        text = text.decode("utf-8", "replace")
        found = set(re.findall(r"\\[A-Za-z]+", text))
        found |= {"{%s}" % name for name in re.findall(r"\\begin\{([A-Za-z*]+)\}", text)}
        for word in found:
            words.setdefault(word, []).append(page)
    return words


def check(condition, message):
    if not condition:
        failures.append(message)


if not shutil.which("pdftotext"):
    sys.exit("check_mkdocindex: pdftotext is missing (poppler-utils)")

# Every installed PDF is found by its own name.
for folder, _, files in os.walk(DOC, followlinks=True):
    for name in files:
        if not name.endswith(".pdf"):
            continue
        relative = os.path.relpath(os.path.join(folder, name), DOC)
        code, lines, _ = lookup(BUILD_INDEX, name[:-4])
        check(any(line.startswith(relative + "#page=1 ") for line in lines),
              "%s is not in the build's index" % relative)

with tempfile.TemporaryDirectory() as work:
    tree = os.path.join(work, "doc")
    os.makedirs(os.path.join(tree, "latex"))
    os.symlink(os.path.join(DOC, os.path.dirname(SAMPLES[0])),
               os.path.join(tree, os.path.dirname(SAMPLES[0])))
    os.makedirs(os.path.join(tree, os.path.dirname(SAMPLES[1])))
    shutil.copy(os.path.join(DOC, SAMPLES[1]), os.path.join(tree, SAMPLES[1]))
    out = os.path.join(work, "out")
    subprocess.run([MKDOCINDEX, tree, out], check=True, capture_output=True)
    index = os.path.join(out, "command.Index")
    catalogue = open(os.path.join(out, "Halvik.ini")).read()
    check(catalogue.startswith("[Setup]") and "[Extensions]\n\n[DOC]\n" in catalogue,
          "Halvik.ini lacks its sections:\n" + catalogue)
    expected = {}
    for number, sample in enumerate(sorted(SAMPLES)):
        for word, pages in page_words(os.path.join(DOC, sample)).items():
            expected.setdefault(word, []).append("%s#page=%s " % (sample, " ".join(map(str, pages))))
    check(r"\toprule" in expected and "{tabular}" in expected, "samples without their words")
    # A page list stops growing at 200 characters.
    for word, locations in expected.items():
        code, lines, _ = lookup(index, word)
        check(code == 0 and len(lines) == len(locations) and
              all(line == whole or (whole.startswith(line) and len(line) >= 200)
                  for line, whole in zip(lines, locations)),
              "%s: %s, pdftotext: %s" % (word, lines, locations))
    for word in ["booktabs", "parskip"]:
        code, lines, _ = lookup(index, word)
        check(lines and all("#page=1 " in line for line in lines), "%s: %s" % (word, lines))
    code, lines, _ = lookup(index, r"\nosuchcommandanywhere")
    check(code == 1 and not lines, "an absent word gives %d %s" % (code, lines))

    good = open(index, "rb").read()
    tables = 4 + (good[3] - good[2] + 2) * 4
    damaged = {"signature": b"XW" + good[2:], "cut header": good[:tables],
               "5000 documents": good[:tables] + b"\x13\x88" + good[tables + 2:],
               "garbage": os.urandom(300), "empty": b""}
    for name, data in damaged.items():
        path = os.path.join(work, "damaged.Index")
        open(path, "wb").write(data)
        code, lines, err = lookup(path, r"\toprule")
        check(code == 2 and "not a usable word index" in err, "%s: exit %d %r" % (name, code, err))

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
