"""A word looked up in the index of every installed manual (mkdocindex --lookup, as Halvik
reads it) against texdoc -l of the same keyword, run alternately; prints the medians and
their ratio (target: at most 0.1)."""
import statistics
import subprocess
import sys
import time

MKDOCINDEX, INDEX = sys.argv[1:3]
KEYWORDS = ["booktabs", "microtype", "caption", "beamer", "etoolbox", "xcolor", "listings",
            "fontspec", "mathtools", "setspace"]
ROUNDS = 5


def timed(argv):
    start = time.perf_counter()
    run = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    return time.perf_counter() - start, run


ours, theirs = [], []
for _ in range(ROUNDS):
    for keyword in KEYWORDS:
        seconds, run = timed([MKDOCINDEX, "--lookup", INDEX, keyword])
        if run.returncode != 0:
            sys.exit("mkdocindex --lookup %s: %d %s" % (keyword, run.returncode, run.stderr))
        ours.append(seconds)
        seconds, run = timed(["texdoc", "-l", "-M", keyword])
        theirs.append(seconds)
mine, texdoc = statistics.median(ours), statistics.median(theirs)
print("halvik lookup: median %.2f ms over %d lookups" % (mine * 1000, len(ours)))
print("texdoc -l:     median %.2f ms over %d lookups" % (texdoc * 1000, len(theirs)))
print("ratio %.3f (target <= 0.1)" % (mine / texdoc))
