#!/usr/bin/python3
"""Times 100 MB of console-like output through the console view against `cat FILE | tail -n
1000 > /dev/null`, and prints the ratio to `cat FILE > /dev/null` too.

    run_bench.py CONSOLE [--runs N]

Runs under a virtual X server of its own. The console runs `sh -c` that times its own `cat` of
the file into the view; the view keeps 1000 lines, whose last ones, copied through the context
menu, must be the file's last lines. Target: at most 3 times the time of cat into tail.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TARGET = 3.0
SIZE = 100 * 1000 * 1000
# Lines as TeX writes them, all shorter than the view's 79 columns.
LINES = [
    "(/usr/share/texlive/texmf-dist/tex/latex/base/article.cls",
    "Overfull \\hbox (12.3456pt too wide) in paragraph at lines 10--12",
    "LaTeX Warning: Reference `fig:%d' on page %d undefined.",
    "! Undefined control sequence.",
    "l.%d \\undefinedmacro",
    "[%d] [%d] (./chapter%d.tex",
    "Package hyperref Warning: Token not allowed in a PDF string (Unicode):",
    "Underfull \\vbox (badness 10000) has occurred while \\output is active",
]


def make_file(path):
    with open(path, "w") as out:
        n, size = 0, 0
        while size < SIZE:
            line = LINES[n % len(LINES)]
            line = (line % tuple([n] * line.count("%d"))) + "\n"
            out.write(line)
            size += len(line)
            n += 1


def seconds(command):
    start = time.perf_counter()
    subprocess.run(["sh", "-c", command], check=True)
    return time.perf_counter() - start


def console_run(console, env, data, folder, n):
    stamp = os.path.join(folder, f"time{n}")
    script = (f"start=$(date +%s%N); cat '{data}'; end=$(date +%s%N); "
              f"echo $((end - start)) > '{stamp}'")
    process = subprocess.Popen([console, "sh", "-c", script], env=env)
    while not os.path.exists(stamp) or not open(stamp).read().strip():
        if process.poll() is not None:
            sys.exit("the console ended before the command")
        time.sleep(0.05)
    elapsed = int(open(stamp).read()) / 1e9
    time.sleep(0.5)
    window = subprocess.run(["xdotool", "search", "--name", "^Tarnel TeX Console$"],
                            capture_output=True, text=True, env=env).stdout.split()[0]
    subprocess.run(["xdotool", "mousemove", "--window", window, "200", "200", "click", "3"],
                   env=env)
    time.sleep(0.5)
    subprocess.run(["xdotool", "key", "Down", "Down", "Down", "Down", "Return"], env=env)
    time.sleep(0.5)
    copied = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                            text=True, env=env).stdout.split("\n")
    process.terminate()
    process.wait()
    return elapsed, copied


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("console")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="bench_console_")
    try:
        data = os.path.join(folder, "output.txt")
        make_file(data)
        with open(data) as text:
            tail = text.read().split("\n")[-999:-1]
        for sub in ("config/Tarnel", "home", "run"):
            os.makedirs(os.path.join(folder, sub))
        os.chmod(os.path.join(folder, "run"), 0o700)
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config"),
                   HOME=os.path.join(folder, "home"), XDG_RUNTIME_DIR=os.path.join(folder, "run"))
        env.pop("TARNEL_CONSOLE_TRACE", None)
        view, piped, plain = [], [], []
        for n in range(args.runs):
            elapsed, copied = console_run(args.console, env, data, folder, n)
            view.append(elapsed)
            # The open line, the completion, then the file's last lines.
            if copied[:-3][-998:] != tail:
                sys.exit("the view's last lines are not the file's")
            piped.append(seconds(f"cat '{data}' | tail -n 1000 > /dev/null"))
            plain.append(seconds(f"cat '{data}' > /dev/null"))
        v, t, c = (statistics.median(x) for x in (view, piped, plain))
        print(f"console view: 100 MB in {v:.3f} s (median of {args.runs}); "
              f"cat | tail -n 1000: {t:.3f} s; cat > /dev/null: {c:.3f} s")
        print(f"ratio to cat | tail: {v / t:.2f} (target at most {TARGET}); "
              f"ratio to cat > /dev/null: {v / c:.1f}")
        return 0 if v / t <= TARGET else 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
