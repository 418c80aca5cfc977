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
