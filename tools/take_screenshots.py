#!/usr/bin/python3
"""Takes the README's pictures, docs/rx.png, docs/tx.png and docs/cfg.png,
from the real program on a private X server (the program tests' harness).

Usage: tools/take_screenshots.py [TALVIK_BINARY]   (default: build/talvik)
"""

import os
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "program"))
import harness  # noqa: E402


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "talvik"))
    with harness.Desktop() as desktop, harness.Talvik(desktop, binary) as talvik:
        talvik.move_away()
        previous = talvik.stable_screenshot()
        tabs = harness.tab_centres(previous)
        for name, centre in zip(("rx", "tx", "cfg"), tabs):
            talvik.click(*centre)
            talvik.move_away()
            if name != "rx":
                harness.wait_until(lambda: talvik.screenshot().differing_pixels(previous) > 0,
                                   what=name + " to show")
            previous = talvik.stable_screenshot()
            path = os.path.join(ROOT, "docs", name + ".png")
            talvik.screenshot(path)
            print(path)


if __name__ == "__main__":
    main()
