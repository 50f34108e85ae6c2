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
        for name in ("RX", "TX", "CFG"):
            tab = talvik.ui.node("page tab", name)
            talvik.click(tab)
            harness.wait_until(lambda: tab.has("selected"), what=name + " to show")
            talvik.move_away()
            talvik.stable_screenshot()
            path = os.path.join(ROOT, "docs", name.lower() + ".png")
            talvik.screenshot(path)
            print(path)

if __name__ == "__main__":
    main()
