"""Running a PostScript interpreter on generated PostScript, for the PostScript tests.

The interpreter is a command line such as "gs -q -dNODISPLAY -dNOSAFER -dBATCH -dNOPAUSE"
or the path of Morvane; the file to run is appended as its last argument. Standard output
and standard error are read together: Ghostscript prints to the first, Morvane to the
second, and Morvane's log lines may carry a ": " in front of the text.
"""

import os
import re
import shlex
import shutil
import signal
import subprocess
import sys

SKIP_EXIT = 77  # ctest's SKIP_RETURN_CODE for a missing interpreter outside CI

_LOG_PREFIX = re.compile(r"^: ")

# The assertion helpers, loaded before each test file and by the comparison drivers.
ASSERT_PS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "assert.ps")


def missing_tool(name):
    """Ends the script for a missing tool: a failure when CI is set, else a skip."""
    if os.environ.get("CI"):
        print(f"FAIL: {name} not found (CI is set)")
        sys.exit(1)
    print(f"SKIP: {name} not found")
    sys.exit(SKIP_EXIT)


def interpreter_argv(command):
    """The argv of an interpreter command; ends the script when its program is missing."""
    argv = shlex.split(command)
    if not argv or shutil.which(argv[0]) is None:
        missing_tool(f"interpreter {argv[0] if argv else '(empty command)'}")
    return argv


def ps_string(text):
    """A PostScript string literal holding text."""
    return "(" + text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


class Run:
    def __init__(self, returncode, timed_out, lines):
        self.returncode = returncode
        self.timed_out = timed_out
        self.lines = lines

    def problem(self):
        """A short reason why the run itself failed, or None."""
        if self.timed_out:
            return "timed out"
        if self.returncode < 0:
            return f"killed by signal {-self.returncode}"
        if self.returncode != 0:
            return f"exit code {self.returncode}"
        return None


def run_ps(argv, program, workdir, timeout):
    """Writes program to workdir/run.ps and runs it there, with a private APPDATA and a
    private prefix for the suite's shared objects, so runs never share Tansyl's block."""
    path = os.path.join(workdir, "run.ps")
    with open(path, "w", encoding="latin-1") as f:
        f.write(program)
    env = dict(os.environ)
    env["APPDATA"] = workdir
    env["TARNEL_SHM_PREFIX"] = os.path.basename(workdir)
    proc = subprocess.Popen(argv + [path], cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            start_new_session=True)
    timed_out = False
    try:
        out, _ = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        timed_out = True
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        out, _ = proc.communicate()
    text = out.decode("latin-1")
    lines = [_LOG_PREFIX.sub("", line) for line in text.splitlines()]
    return Run(proc.returncode, timed_out, lines)
