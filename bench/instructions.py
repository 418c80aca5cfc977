"""Instruction counts of a process under Valgrind's callgrind: the same on every processor and
under any load, where times vary with branch predictors, caches and the machine's other work.
A target is held with margin when the count ratio stays below MARGIN times it."""

import itertools
import os
import re
import shutil
import subprocess

MARGIN = 0.9
PREFIX_VARIABLE = "TARNEL_SHM_PREFIX"
_runs = itertools.count()


def available():
    return shutil.which("valgrind") is not None


def count(argv, env, commands=None, wrapper=(), options=()):
    """The instructions the process ran (its children not followed, nor what it forks), or None
    when it failed or callgrind gave no count. commands: text for its standard input; wrapper:
    a command that runs valgrind (xvfb-run and its options); options: callgrind's further
    options (--toggle-collect=FUNCTION counts only inside FUNCTION). Each run gets a shared
    block of its own, so that it reads the configuration and ls-R itself, as a program started
    alone does, and never finds a block that another process built."""
    env = dict(os.environ if env is None else env)
    env[PREFIX_VARIABLE] = f"{env.get(PREFIX_VARIABLE, 'bench')}-{os.getpid()}-{next(_runs)}"
    result = subprocess.run(list(wrapper) + ["valgrind", "--tool=callgrind",
                                             "--callgrind-out-file=/dev/null",
                                             "--child-silent-after-fork=yes"] + list(options) +
                            argv,
                            env=env, input=commands,
                            stdin=None if commands is not None else subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                            check=False)
    found = re.search(r"Collected : (\d+)", result.stderr)
    return int(found.group(1)) if found and result.returncode == 0 else None


def verdict(ratio, target):
    if ratio <= MARGIN * target:
        return "met with margin"
    return "met, no margin" if ratio <= target else "not met"


def start_profiled(argv, out, **popen):
    """The process started under callgrind, its counts dumped into out.N at each
    `callgrind_control --dump`; popen: what subprocess.Popen takes besides."""
    return subprocess.Popen(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                             "--child-silent-after-fork=yes"] + argv,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **popen)


def control(process, command):
    """Zeroes ("--zero") or dumps ("--dump") the counts of a process start_profiled made."""
    subprocess.run(["callgrind_control", command, str(process.pid)], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)


def dumped(dump, functions):
    """The instructions of a dump and those spent inside each function named (a text that
    starts its signature, "TeXView::OnPaint("), callees included; None when it can't be read."""
    result = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", dump],
                            capture_output=True, text=True, check=False)
    total, inside = None, dict.fromkeys(functions, 0)
    for line in result.stdout.splitlines():
        found = re.match(r"\s*([\d,]+) \([^)]*\)\s+(.*)", line)
        if not found:
            continue
        count, where = int(found.group(1).replace(",", "")), found.group(2)
        if where.startswith("PROGRAM TOTALS"):
            total = count
        for function in functions:
            # A recursive call ('2) is inside the first; inlined parts are listed apart.
            if re.search(r"[:\s]" + re.escape(function), where) and "'" not in where:
                inside[function] = max(inside[function], count)
    return None if total is None else (total, inside)
