#!/usr/bin/python3
"""Takes the README's pictures, docs/rx.png, docs/tx.png and docs/cfg.png,
from the real program on a private X server with openbox and a private
session bus. Each tab is brought forward with Alt+1/2/3 and the window alone
is captured with ImageMagick's import. The program binds UDP port 7777: run
it where no other Talvik runs.

Usage: tools/take_screenshots.py [TALVIK_BINARY]   (default: build/talvik)
"""

import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
DEADLINE = 30.0


def wait_for(condition, what):
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise SystemExit("timed out waiting for " + what)


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1
                             else os.path.join(ROOT, "build", "talvik"))
    procs = []
    with tempfile.TemporaryDirectory(prefix="talvik-shots-") as home:
        try:
            read, write = os.pipe()
            procs.append(subprocess.Popen(
                ["Xvfb", "-displayfd", str(write), "-screen", "0", "800x600x24", "-nolisten",
                 "tcp"], pass_fds=[write], stderr=subprocess.DEVNULL))
            os.close(write)
            with os.fdopen(read) as f:
                env = dict(os.environ, DISPLAY=":" + f.readline().strip(), HOME=home,
                           XDG_RUNTIME_DIR=home)
            bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                   stdout=subprocess.PIPE, text=True, env=env)
            procs.append(bus)
            env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
            procs.append(subprocess.Popen(["openbox"], env=env, stderr=subprocess.DEVNULL))

            def run(*argv):
                return subprocess.run(argv, env=env, stdout=subprocess.PIPE, text=True,
                                      stderr=subprocess.DEVNULL).stdout.strip()

            wait_for(lambda: "window id" in run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"),
                     "the window manager")
            procs.append(subprocess.Popen([binary], env=env))
            window = wait_for(lambda: run("xdotool", "search", "--onlyvisible", "--classname",
                                          "^talvik$").split(), "the window")[0]
            # The first tuning shows the capcode: the window has settled.
            time.sleep(1.0)
            for key, name in (("alt+1", "rx"), ("alt+2", "tx"), ("alt+3", "cfg")):
                run("xdotool", "windowactivate", "--sync", window, "key", key)
                run("xdotool", "mousemove", "0", "0")
                time.sleep(0.5)  # the page drawn
                path = os.path.join(ROOT, "docs", name + ".png")
                run("import", "-window", window, path)
                print(path)
        finally:
            bus.stdout.close()
            for p in reversed(procs):
                p.terminate()
                p.wait()


if __name__ == "__main__":
    main()
