"""Sends a bounded flood of distinct pages to one address and port, then
prints one JSON line: datagrams sent, send errors, seconds taken.

Usage: flood.py DESTINATION PORT COUNT MIN_SECONDS MAX_SECONDS [PREFIX|--scripts]
Stops after COUNT datagrams but not before MIN_SECONDS (going on past COUNT
until then, so the flood lasts while it is measured), and never after
MAX_SECONDS, nor after SIGTERM. Each payload is PREFIX and its 8-digit
sequence number; with --scripts, a text in another script or emoji (in
turn, each shaped, joined or drawn differently) and the number.
"""

import json
import signal
import socket
import sys
import time

stop = False

# Texts that make a text stack work: joined and right-to-left scripts,
# Indic clusters, combining marks, wide characters, characters beyond
# U+FFFF, emoji with modifiers and joiners, and bidirectional controls.
SCRIPTS = [
    "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
    "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd",
    "\u0928\u092e\u0938\u094d\u0924\u0947 \u0915\u094d\u0937\u0924\u094d\u0930\u093f\u092f",
    "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e04\u0e23\u0e31\u0e1a",
    "\u0bb5\u0ba3\u0b95\u0bcd\u0b95\u0bae\u0bcd",
    "\u4f60\u597d\u4e16\u754c \u3053\u3093\u306b\u3061\u306f \uc548\ub155",
    "\u1780\u17d2\u179a\u17bb\u1798 \u10d2\u10d0\u10db\u10d0\u10e0\u10ef\u10dd\u10d1\u10d0",
    "\u12e8\u12a0\u121b\u122d\u129b \u0391\u03b8\u03ae\u03bd\u03b1 \u041c\u043e\u0441\u043a\u0432\u0430",
    "Z\u0351\u036b\u0343\u036a\u0302\u036b\u033d\u034f\u0334\u0319\u0324a\u0308\u0301\u0327l",
    "\U0001F600\U0001F468\u200d\U0001F469\u200d\U0001F467\U0001F44D\U0001F3FD\U0001F1EB\U0001F1EE",
    "\U00010348\U0001D11E\U0001F9D1\u200d\U0001F680 \u2067\u0627\u2069 \u202eRLO\u202c",
]


def on_term(signum, frame):
    global stop
    stop = True


def main():
    destination, port, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    min_seconds, max_seconds = float(sys.argv[4]), float(sys.argv[5])
    prefix = sys.argv[6].encode() if len(sys.argv) > 6 else b"F"
    scripts = [t.encode() for t in SCRIPTS] if prefix == b"--scripts" else [prefix]
    signal.signal(signal.SIGTERM, on_term)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    target = (destination, port)
    start = time.monotonic()
    sent = errors = 0
    while not stop:
        if (sent + errors) % 1000 == 0:
            elapsed = time.monotonic() - start
            if elapsed >= max_seconds or (sent >= count and elapsed >= min_seconds):
                break
        try:
            number = sent + errors
            s.sendto(b"%s %08d" % (scripts[number % len(scripts)], number)
                     if len(scripts) > 1 else b"%s%08d" % (prefix, number), target)
            sent += 1
        except OSError:
            errors += 1  # no buffer for it just now; the next one goes on
    print(json.dumps({"sent": sent, "errors": errors, "seconds": time.monotonic() - start}),
          flush=True)


if __name__ == "__main__":
    main()
