"""Hostile datagrams at the running program: markup, invalid UTF-8, NUL,
format specifiers, control characters, every length around the 1024-byte
buffer, a character cut at byte 1024, and squelch prefixes that are cut,
differently cased or doubled. After each: the program lives, the Notify body
is exactly the literal text, and the status line shows it (where a valid
text shows the same, its picture is compared with that text's) while the
rest of the window stays as it was. The program runs in a network namespace
of its own (this machine's loopback where none can be made)."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import stations  # noqa: E402

BINARY = os.environ.get("TALVIK_BINARY", "build/talvik")
RX_BUFFER = 1024
SECRET = "K3Y"


def picture(c):
    """The visible symbol the screen shows for a control byte."""
    return chr(0x2421 if c == 0x7F else 0x2400 + c)


CONTROLS = bytes(range(1, 32)) + b"\x7f"
EURO = "\u20ac".encode()  # three bytes

# name, payload, and a valid text the screen must show the same way (or None).
PAYLOADS = [
    ("markup", b"<b>BOLD</b> <i>it</i> &amp; <a href='x'>link</a> \"q\"", None),
    ("invalid UTF-8", b"BAD \xff\xfe \xc3\x28 \xe2\x82 \xed\xa0\x80 \xf0\x80\x80 \x80END",
     b"BAD \xff\xfe \xc3\x28 \xe2\x82 \xed\xa0\x80 \xf0\x80\x80 \x80END".decode(
         errors="replace").encode()),
    ("NUL bytes", b"NUL\x00IN\x00SIDE\x00", ("NUL%sIN%sSIDE%s" % ((picture(0),) * 3)).encode()),
    ("format specifiers", b"%s%n%x%p%99999999s%%d{}{0}$(id)`id`", None),
    ("control characters", b"CTL" + CONTROLS, ("CTL" + "".join(map(picture, CONTROLS))).encode()),
    # Line breaks that are no C0 control: named on one line, the window's
    # size kept, and no second line that could pass for a status text.
    ("paragraph separators", "\u2029".encode() * 100, b"[U+2029]" * 100),
    ("a fake status under a line separator", "FIRE\u2028STATUS: STANDBY".encode(),
     b"FIRE[U+2028]STATUS: STANDBY"),
    ("next lines", "NEL\u0085".encode() * 50, b"NEL[U+0085]" * 50),
    ("empty", b"", None),
    ("1023 bytes", b"L1023:" + b"a" * (1023 - 6), None),
    ("1024 bytes", b"L1024:" + b"b" * (1024 - 6), None),
    ("2000 bytes", b"L2000:" + b"c" * (2000 - 6), None),
    ("character cut at byte 1024", b"CUT:" + b"d" * (RX_BUFFER - 2 - 4) + EURO + b"TAIL", None),
]

# Payloads at a receiver whose squelch holds SECRET: the message shown, or
# None where the datagram must be dropped.
PREFIXES = [
    ("cut before the separator ends", b"K3Y:CUT", None),
    ("shorter than the prefix", b"K3", None),
    ("the secret alone", b"K3Y", None),
    ("the secret in lower case", b"k3y::CASE", None),
    ("the secret in mixed case", b"K3y::CASE", None),
    ("a separator without the secret", b"::NOKEY", None),
    ("doubled prefix keeps the second", b"K3Y::K3Y::DOUBLE", b"K3Y::DOUBLE"),
    ("the prefix alone is an empty page", b"K3Y::", b""),
    ("hostile bytes after the prefix", b"K3Y::<x>\xff\x00%n", b"<x>\xff\x00%n"),
]


class HostileTest(stations.OneStationCase):
    BINARY = BINARY

    @classmethod
    def prepare(cls):
        # A first page puts up ACK, so the layout stays the same for every case.
        cls.send(b"WARM-UP")
        cls.notify.wait_body("WARM-UP", cls.station.pid)
        harness.wait_until(cls.op.ack_shown, what="ACK")
        cls.calm = cls.op.calm()
        ack = cls.op.box(cls.op.ack)
        # What the page changes: the status line below ACK. The rest stays.
        cls.status = (0, ack[3] + 1, cls.calm.width, cls.calm.height)
        cls.rest = (0, 0, cls.calm.width, ack[3] + 1)

    @classmethod
    def send(cls, payload):
        stations.send_from(cls.ns, payload)

    def page(self, payload):
        """Sends payload; returns the Notify call it caused."""
        start = len(self.notify.calls(self.station.pid))
        self.send(payload)
        call = dict(self.notify.wait_for(lambda c: True, self.station.pid, start))
        self.assertTrue(self.station.alive(), self.station.log())
        # During the alert, a bubble also counts the pages before it.
        call["body"] = self.notify.page_text(call["body"])
        return call

    def status_changed_from(self, before):
        """A calm picture whose status line differs from before's."""
        return harness.wait_until(
            lambda: (lambda image: image if image.differing_pixels(before, self.status) else None)(
                self.op.calm()), what="the status line to change")

    def assert_window_whole(self, image):
        self.assertEqual(self.station.geometry(), (360, 340))
        self.assertEqual([n.name for n in self.op.ui.nodes("page tab", showing=True)],
                         ["RX", "TX", "CFG"])
        # Only the status line shows the page: capcodes, tuning and ACK stay.
        self.assertEqual(image.differing_pixels(self.calm, self.rest), 0)

    def test_hostile_payloads(self):
        self.op.configure(True, "")
        # The reference after the CFG tab's visit: the focus has moved since.
        shown = self.calm = self.op.calm()
        for name, payload, same_as in PAYLOADS:
            with self.subTest(name):
                call = self.page(payload)
                self.assertEqual(call["summary"], stations.title_for("127.0.0.1"))
                self.assertEqual(call["body"], stations.expected_body(payload[:RX_BUFFER]))
                shown = self.status_changed_from(shown)
                self.assert_window_whole(shown)
                # A screen reader reads what the screen shows.
                self.assertEqual(self.op.status_text(),
                                 (same_as or payload[:RX_BUFFER]).decode(errors="replace"))
                if same_as is not None:
                    # Something else, then the valid text: the same picture.
                    self.page(b"BETWEEN")
                    between = self.status_changed_from(shown)
                    self.page(same_as)
                    literal = self.status_changed_from(between)
                    self.assertEqual(literal.differing_pixels(shown, self.status), 0,
                                     "shown unlike %r" % same_as)
                    shown = literal

    def test_squelch_prefixes(self):
        self.op.configure(True, SECRET)
        for number, (name, payload, message) in enumerate(PREFIXES):
            with self.subTest(name):
                if message is None:
                    calls = self.notify.calls(self.station.pid)
                    start, counted = len(calls), self.notify.pages_before(calls[-1]["body"])
                    self.send(payload)
                    # A page that passes, sent after it on the same path, is
                    # the only one shown, and counts one page more than the
                    # bubble before: the first left no trace, not even folded
                    # into the count.
                    control = ("CONTROL-%d" % number).encode()
                    self.send(SECRET.encode() + b"::" + control)
                    call = self.notify.wait_body(control.decode(), self.station.pid, start)
                    self.assertEqual([self.notify.page_text(c["body"]) for c in
                                      self.notify.calls(self.station.pid)[start:]],
                                     [control.decode()])
                    self.assertEqual(self.notify.pages_before(call["body"]), counted + 1,
                                     call["body"])
                else:
                    call = self.page(payload)
                    self.assertEqual(call["body"], stations.expected_body(message))
        self.assertTrue(self.station.alive())


if __name__ == "__main__":
    harness.main()
