#!/usr/bin/python3
"""Takes the README's pictures, docs/rx.png, docs/tx.png and docs/cfg.png,
from the real program on the program tests' desktop (tests/program/
harness.py), in a network of its own where one can be made (as root), so it
never meets a Talvik already on port 7777 and shows the same capcode on
every machine. Each tab is brought forward with
Alt+1/2/3 and the window alone is captured once its picture has settled.

Usage: tools/take_screenshots.py [TALVIK_BINARY]   (default: build/talvik)
"""

import os
import re
import subprocess
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "program"))
import harness  # noqa: E402

CAPCODE = re.compile(r"\(\d{3}\) \d{3}-\d{4}")
# The pictures' own address, from the range kept for documentation: its
# capcode is (322) 122-5986.
ADDRESS = "192.0.2.2"


def documentation_network():
    """A network of this process's own, with a LAN at ADDRESS; None, or why not."""
    why = harness.own_network()
    if why:
        return why
    # A veth pair stands for the LAN card: both ends up, one addressed.
    for args in (["link", "add", "lan0", "type", "veth", "peer", "name", "lan1"],
                 ["addr", "add", ADDRESS + "/24", "dev", "lan0"],
                 ["link", "set", "lan1", "up"],
                 ["link", "set", "lan0", "up"],
                 ["route", "add", "default", "dev", "lan0"]):
        subprocess.run(["ip"] + args, check=True, timeout=harness.DEFAULT_TIMEOUT)
    return None


def my_capcode(ui):
    """The text beside MY CAPCODE."""
    names = [n.name for n in ui.nodes("label")]
    return names[names.index("MY CAPCODE") + 1]


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1
                             else os.path.join(ROOT, "build", "talvik"))
    why = documentation_network()
    if why:
        print("%s: on this machine's network (needs port 7777 free)" % why, file=sys.stderr)
    with harness.Desktop(size="800x600x24") as desktop, \
            harness.Talvik(desktop, binary) as talvik:
        ui = talvik.ui
        # The first tuning shows the capcode: then the window has settled.
        harness.wait_until(lambda: CAPCODE.fullmatch(my_capcode(ui)), what="the capcode")
        for key, tab, name in (("alt+1", "RX", "rx"), ("alt+2", "TX", "tx"),
                               ("alt+3", "CFG", "cfg")):
            talvik.activate()
            talvik.key(key)
            node = ui.node("page tab", tab)
            harness.wait_until(lambda: node.has("selected"), what="the %s tab" % tab)
            desktop.move_pointer(0, 0)
            path = os.path.join(ROOT, "docs", name + ".png")
            talvik.stable_screenshot().save(path, desktop.tmp)
            print(os.path.normpath(path))


if __name__ == "__main__":
    main()
