"""Sends a bounded flood of distinct pages to one address and port, then
prints one JSON line: datagrams sent, send errors, seconds taken.

Usage: flood.py DESTINATION PORT COUNT MIN_SECONDS MAX_SECONDS [PREFIX]
Stops after COUNT datagrams but not before MIN_SECONDS (going on past COUNT
until then, so the flood lasts while it is measured), and never after
MAX_SECONDS, nor after SIGTERM. Each payload is PREFIX and its 8-digit
sequence number.
"""

import json
import signal
import socket
import sys
import time

stop = False


def on_term(signum, frame):
    global stop
    stop = True


def main():
    destination, port, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    min_seconds, max_seconds = float(sys.argv[4]), float(sys.argv[5])
    prefix = sys.argv[6].encode() if len(sys.argv) > 6 else b"F"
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
            s.sendto(b"%s%08d" % (prefix, sent + errors), target)
            sent += 1
        except OSError:
            errors += 1  # no buffer for it just now; the next one goes on
    print(json.dumps({"sent": sent, "errors": errors, "seconds": time.monotonic() - start}),
          flush=True)


if __name__ == "__main__":
    main()
