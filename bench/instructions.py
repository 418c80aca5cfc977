"""Instruction counts of a process under Valgrind's callgrind: the same on every processor and
under any load, where times vary with branch predictors, caches and the machine's other work.
A target is held with margin when the count ratio stays below MARGIN times it."""

import re
import shutil
import subprocess

MARGIN = 0.9


def available():
    return shutil.which("valgrind") is not None


def count(argv, env, commands=None, wrapper=()):
    """The instructions the process ran (its children not followed, nor what it forks), or None
    when it failed or callgrind gave no count. commands: text for its standard input; wrapper:
    a command that runs valgrind (xvfb-run and its options)."""
    result = subprocess.run(list(wrapper) + ["valgrind", "--tool=callgrind",
                                             "--callgrind-out-file=/dev/null",
                                             "--child-silent-after-fork=yes"] + argv,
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
