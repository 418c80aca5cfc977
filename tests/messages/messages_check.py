#!/usr/bin/python3
"""The messages program as a user sees it, under Xvfb with xdotool and xclip.

    messages_check.py MESSAGES TNSCTL WORK
"""
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import private_display  # noqa: E402

MESSAGES, TNSCTL, WORK = sys.argv[1:4]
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


def run(*args, env):
    return subprocess.run(list(args), capture_output=True, text=True, env=env).stdout


def windows(env):
    return run("xdotool", "search", "--name", "^Tarnel TeX Messages Window$", env=env).split()


def red_pixels(window, env, shot):
    subprocess.run(["import", "-window", window, "-depth", "8", shot], env=env)
    with open(shot, "rb") as image:
        data = image.read()
    match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    body = data[match.end():] if match else b""
    return any(body[i:i + 3] == b"\xff\x00\x00" for i in range(0, len(body) - 2, 3))


def main():
    missing = [tool for tool in ("xdotool", "xclip", "import") if not shutil.which(tool)]
    if missing:
        print("missing (scripts/setup installs them):", " ".join(missing))
        return 1 if os.environ.get("CI") else 77
    shutil.rmtree(WORK, ignore_errors=True)
    for sub in ("config", "home"):
        os.makedirs(os.path.join(WORK, sub))
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(WORK, "config"),
               HOME=os.path.join(WORK, "home"))
    first = subprocess.Popen([MESSAGES], env=env)
    found = wait_for(lambda: windows(env))
    check(bool(found), "the window appears")
    if not found:
        first.kill()
        return 1
    window = found[0]
    width, height = map(int, run("xdotool", "getdisplaygeometry", env=env).split())
    geometry = run("xdotool", "getwindowgeometry", window, env=env)
    check(f"Position: 10,{height - 200}" in geometry and "Geometry: 1024x200" in geometry,
          f"1024x200 at (10, {height - 200}) on a {width}x{height} screen")
    registered = run(TNSCTL, "--find-frame", "WX-Messages", env=env).strip()
    check(registered not in ("", "0") and int(registered, 0) == int(window),
          "registered as WX-Messages")
    second = subprocess.run([MESSAGES], env=env, timeout=10)
    check(second.returncode != 0 and len(windows(env)) == 1, "a second start ends; one window")

    text = f"red message {os.getpid()}"
    start = time.monotonic()
    subprocess.run([TNSCTL, "--log", "check: ", text, "5"], env=env, check=True)
    shot = os.path.join(WORK, "shot.ppm")
    check(wait_for(lambda: red_pixels(window, env, shot), 1.5) and
          time.monotonic() - start < 2, "a kind-5 message shows in red at once")
    subprocess.run(["xdotool", "mousemove", "--window", window, "300", "100", "click", "3"],
                   env=env)
    time.sleep(0.5)
    subprocess.run(["xdotool", "key", "Down", "Return"], env=env)  # Copy
    time.sleep(0.5)
    copied = run("xclip", "-o", "-selection", "clipboard", env=env)
    check(copied.endswith("check: " + text + "\n"), "Copy gives it last")
    subprocess.run(["xdotool", "mousemove", "--window", window, "300", "100", "click", "3"],
                   env=env)
    time.sleep(0.5)
    subprocess.run(["xdotool", "key", "Down", "Down", "Down", "Down", "Return"], env=env)  # Close
    check(first.wait(10) == 0, "Close ends the program")
    conf = os.path.join(WORK, "config", "Tarnel", "Messages.conf")
    check(os.path.exists(conf) and "w=1024" in open(conf).read(), "the geometry is saved")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    server = private_display.start()
    try:
        code = main()
    finally:
        server.terminate()
    sys.exit(code)
