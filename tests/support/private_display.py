"""A virtual X server of the calling check's own: Xvfb picks a free display itself (-displayfd),
so checks that run at the same time never share one, as two `xvfb-run -a` may. The server does
not repeat keys: on a busy machine a key sent by xdotool may be held long enough to repeat. Nor
does it reset when its last client goes: a program started just after the one before it ended
would find no server to connect to."""
import os
import shutil
import subprocess
import sys


def start(screen="1280x1024x24"):
    """Starts Xvfb, sets DISPLAY and returns the server's process; exits 77 (1 under CI) when
    Xvfb is missing."""
    if not shutil.which("Xvfb"):
        print("Xvfb is missing (scripts/setup installs it)")
        sys.exit(1 if os.environ.get("CI") else 77)
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", screen,
                               "-nolisten", "tcp", "-r", "-noreset"], pass_fds=[write],
                              stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as number:
        display = number.readline().strip()
    if not display:
        sys.exit("Xvfb did not start")
    os.environ["DISPLAY"] = ":" + display
    return server


def main():
    """private_display.py SCREEN COMMAND [ARGUMENTS...]: runs the command on a server of its own
    (SCREEN as Xvfb takes it, e.g. 1920x1200x24) and exits with the command's code."""
    if len(sys.argv) < 3:
        sys.exit("usage: private_display.py SCREEN COMMAND [ARGUMENTS...]")
    server = start(sys.argv[1])
    try:
        code = subprocess.call(sys.argv[2:])
    finally:
        server.terminate()
        server.wait()
    sys.exit(code)


if __name__ == "__main__":
    main()
