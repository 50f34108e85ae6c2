"""The whole program built with a sanitizer (AddressSanitizer with
UndefinedBehaviorSanitizer, or ThreadSanitizer: `make sanitize` builds both),
driven through a flood, pages acknowledged with ACK, re-tunings and a
window close: it ends with status 0 and the sanitizer reports nothing.
Registered only in the sanitizer builds (label sanitized-program). The
program runs in a network namespace of its own (this machine's loopback
where none can be made)."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import stations  # noqa: E402

BINARY = os.environ.get("TALVIK_BINARY", "build/talvik")
SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                            "sanitizers")
REPORT = re.compile(r"ERROR: (Address|Leak|Thread|UndefinedBehavior)Sanitizer|"
                    r"WARNING: ThreadSanitizer|runtime error:|SUMMARY: \w+Sanitizer")
PAGES = 3
RETUNINGS = 20


def sanitizer_env():
    """The options of `make sanitize`, where the caller gave none: each
    report ends the program with an error, outside libraries suppressed."""
    supp = os.path.abspath(SUPPRESSIONS)
    defaults = {
        "ASAN_OPTIONS": "detect_leaks=1:detect_stack_use_after_return=1",
        "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1",
        "LSAN_OPTIONS": "suppressions=%s/lsan.supp" % supp,
        "TSAN_OPTIONS": "suppressions=%s/tsan.supp:second_deadlock_stack=1" % supp,
    }
    return {k: v for k, v in defaults.items() if k not in os.environ}


class SanitizedTest(stations.OneStationCase):
    BINARY = BINARY
    STATION_ENV = sanitizer_env()

    def assert_no_report(self):
        log = self.station.log()
        match = REPORT.search(log)
        self.assertIsNone(match, log[-6000:])

    def test_flood_acks_retunings_and_close(self):
        op, station = self.op, self.station
        op.configure(True, "")
        with self.subTest("flood"):
            flood = stations.Flood(self.ns, 20_000, 5, 60)
            flood.result()
            harness.wait_until(lambda: station.receive_queue()[0] == 0, timeout=120,
                               what="the receive queue to drain")
            self.assertTrue(station.alive(), station.log()[-6000:])
        with self.subTest("ACK"):
            for i in range(PAGES):
                start = len(self.notify.calls(station.pid))
                message = "PAGE %d" % i
                stations.send_from(self.ns, message.encode())
                self.notify.wait_body(message, station.pid, start, timeout=60)
                # ACK acknowledges what the window shows: the first page
                # comes while the flood still rings, and one not on screen
                # yet would ring anew after ACK.
                harness.wait_until(lambda: op.status_text() == message, timeout=60,
                                   what="the window to show " + message)
                op.acknowledge()
        with self.subTest("re-tunings"):
            for i in range(RETUNINGS):
                index = (i + 1) % 2  # loopback, all channels, ... ending on all
                before = station.listening_sockets()
                op.select_frequency(index)
                harness.wait_until(lambda: station.listening_sockets() - before,
                                   what="re-tuning %d to bind" % (i + 1))
        self.assert_no_report()
        station.close()
        self.assertEqual(station.wait_exit(120), 0, station.log()[-6000:])
        self.assert_no_report()


if __name__ == "__main__":
    harness.main()
