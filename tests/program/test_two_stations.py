"""Two stations end to end: the real program in each of two network
namespaces joined by a veth pair, on one X server with a window manager and
one session bus with a notification daemon, driven with clicks and typing
(xdotool) at the controls AT-SPI names.
A pages B by capcode, by address and by broadcast, with the squelch set on
each side through the CFG tab. Exits with 77 (skipped) where network
namespaces cannot be made."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import stations  # noqa: E402

BINARY = os.environ.get("TALVIK_BINARY", "build/talvik")
SUBNET = "10.77.77.0/24"  # private test range, reachable only between the two namespaces
SECRET = "S3CRET"
TICK = 3.0  # the first sound and flash come this long after a page arrives
ALL_CHANNELS = {"::", "0.0.0.0"}  # the dual-stack wildcard, or IPv4's where IPv6 is off


class TwoStationsTest(stations.TwoStationsCase):

    BINARY = BINARY
    SUBNET = SUBNET

    def problems(self):
        result = self._outcome.result
        return len(result.errors) + len(result.failures)

    def setUp(self):
        self.problems_before = self.problems()

    def tearDown(self):
        if self.problems() != self.problems_before:
            self.explain()
        # Every case ends with both stations quiet: acknowledged, their ring
        # threads gone (a flash sequence under way still ends first).
        for op in (self.op_a, self.op_b):
            op.show("RX")
            if op.ack_shown():
                op.acknowledge()
            harness.wait_until(lambda: self.ringing_threads(op.station) == 0,
                               what="the ring thread to end")

    # Helpers

    def explain(self):
        """What the stations showed and notified, for a failure's report."""
        for station in (self.a, self.b):
            path = os.path.join(os.environ.get("TALVIK_SHOTS", self.desktop.tmp),
                                "%s-%s.png" % (self.id().rsplit(".", 1)[-1], station.name))
            try:
                station.screenshot(path)
                print("%s: %s" % (station.name, path), file=sys.stderr)
            except Exception as error:
                print("no screenshot of %s: %s" % (station.name, error), file=sys.stderr)
        for call in self.notify.calls():
            print("Notify from %s: %r %r" % ("A" if call["pid"] == self.a.pid else "B",
                                             call["summary"], call["body"]), file=sys.stderr)

    def page(self, destination, message, expect=True):
        """A types destination and message on its TX tab and presses TRANSMIT.
        Returns (time just before the press, B's Notify call) once B has
        shown the page (expect: the body it shows, True for message), or
        (time, None) once A has sent every copy (expect False)."""
        start = len(self.notify.calls(self.b.pid))
        sender, pressed = self.op_a.transmit(destination, message)
        if not expect:
            harness.wait_until(lambda: sender not in self.a.senders(), what="the copies to go")
            return pressed, None
        call = self.notify.wait_body(message if expect is True else expect, self.b.pid, start)
        self.wait_copies_read(sender)
        return pressed, call

    def wait_copies_read(self, sender):
        """Until every copy of the page has left A and B has read them all:
        a copy that comes after ACK is a new page, which rings again."""
        harness.wait_until(lambda: sender not in self.a.senders()
                           or self.op_a.status_text().startswith("SENT -> "),
                           what="the copies to go")
        harness.wait_until(lambda: self.b.receive_queue()[0] == 0, what="B to read the copies")

    def ringing_threads(self, station):
        # Each alert has a thread of its own until ACK ends it.
        return station.threads().count("talvik-ring")

    def assert_only(self, body, start):
        """B showed only body (once per copy of the page) since call start."""
        got = {c["body"] for c in self.notify.calls(self.b.pid)[start:]}
        self.assertEqual(got, {body})

    # Cases

    def test_page_by_capcode_alerts_until_ack(self):
        a, b, op_b = self.a, self.b, self.op_b
        self.op_a.configure(True, "")
        op_b.configure(True, "")
        sounds_before = len(b.players.runs())
        pressed, call = self.page(stations.capcode(self.addr_b), "BY CAPCODE")
        self.assertEqual(call["summary"], stations.title_for(self.addr_a))

        # B comes to the front from behind A's focus.
        harness.wait_until(b.is_active, what="B to come to the front")
        # The panel flashes red, first at the first tick, not at once.
        harness.wait_until(lambda: stations.near(op_b.panel_colour(), stations.ALERT_RED, 2),
                           interval=0.02, what="a red flash")
        first_red = time.monotonic()
        self.assertGreaterEqual(first_red - pressed, TICK - 0.05)
        # A sound player runs at the first tick.
        runs = harness.wait_until(lambda: b.players.runs()[sounds_before:], what="a sound")
        self.assertIn("complete.oga", runs[0][1])
        self.assertGreaterEqual(runs[0][0] - pressed, TICK - 0.05)
        self.assertLess(runs[0][0] - call["time"], TICK + 15)
        # The ACK button is shown while it rings; pressing it ends the alert.
        self.assertEqual(self.ringing_threads(b), 1)
        op_b.acknowledge()
        op_b.calm()
        self.assertFalse(op_b.ack_shown())
        harness.wait_until(lambda: self.ringing_threads(b) == 0, what="the ring thread to end")
        sounds = len(b.players.runs())
        quiet_until = time.monotonic() + TICK + 1.5
        while time.monotonic() < quiet_until:
            self.assertFalse(stations.near(op_b.panel_colour(), stations.ALERT_RED, 40),
                             "a flash after ACK")
            time.sleep(0.02)
        self.assertEqual(len(b.players.runs()), sounds, "a sound after ACK")
        self.assertTrue(a.alive() and b.alive())

    def test_page_by_address(self):
        self.op_a.configure(True, "")
        self.op_b.configure(True, "")
        _, call = self.page(self.addr_b, "BY ADDRESS")
        self.assertEqual(call["summary"], stations.title_for(self.addr_a))
        harness.wait_until(self.b.is_active, what="B to come to the front")

    def test_squelch_combinations(self):
        op_a, op_b = self.op_a, self.op_b
        with self.subTest("same secret on both"):
            op_a.configure(True, SECRET)
            op_b.configure(True, SECRET)
            self.page(self.addr_b, "MATCHED")
            op_b.acknowledge()
        with self.subTest("receiver with squelch off strips up to the first ::"):
            op_b.configure(False, SECRET)
            self.page(self.addr_b, "HALF::WAY")
            op_b.acknowledge()
        with self.subTest("receiver with squelch on and no secret shows the whole payload"):
            op_b.configure(True, "")
            self.page(self.addr_b, "WHOLE", expect=SECRET + "::WHOLE")
            op_b.acknowledge()
        with self.subTest("sender without a secret is dropped by a receiver with one"):
            op_b.configure(True, SECRET)
            op_a.configure(False, SECRET)
            start = len(self.notify.calls(self.b.pid))
            self.page(self.addr_b, "DROPPED", expect=False)
            # The same sender with the secret again is heard; the page before
            # it, sent first on the same link, left no trace.
            op_a.configure(True, SECRET)
            self.page(self.addr_b, "HEARD")
            self.assert_only("HEARD", start)

    def test_broadcast_reaches_only_stations_on_all_channels(self):
        op_b = self.op_b
        self.op_a.configure(True, "")
        op_b.configure(True, "")
        with self.subTest("on all channels"):
            self.page(stations.capcode(self.broadcast), "TO ALL")
            op_b.acknowledge()
        with self.subTest("tuned to its own address"):
            op_b.select_frequency(op_b.option_index(self.addr_b))
            harness.wait_until(lambda: self.bound_to({self.addr_b}), what="B tuned to its address")
            op_b.away()
            start = len(self.notify.calls(self.b.pid))
            self.page(stations.capcode(self.broadcast), "NOT FOR ONE", expect=False)
            self.page(self.addr_b, "TO ONE")
            self.assert_only("TO ONE", start)
            op_b.acknowledge()
            op_b.select_frequency(op_b.option_index("0.0.0.0"))
            harness.wait_until(lambda: self.bound_to(ALL_CHANNELS), what="B on all channels")
            op_b.away()

    def tab_to(self, station, node, limit=20):
        """Presses Tab until node has the keyboard focus (the window has it)."""
        for _ in range(limit):
            if node.has("focused"):
                return
            station.key("Tab")
            try:
                harness.wait_until(lambda: node.has("focused"), timeout=1.0,
                                   interval=0.02, what="the focus")
                return
            except harness.HarnessError:
                continue
        self.fail("%r never took the focus from Tab: %s" % (node, station.ui.dump()))

    def test_keyboard_only_session(self):
        """A pages B with the keyboard alone: Alt+2 for TX, Tab to each
        entry, typing and Enter; B acknowledges with Tab and Space."""
        a, b, op_a, op_b = self.a, self.b, self.op_a, self.op_b
        op_a.configure(True, "")
        op_b.configure(True, "")
        for entry in (op_a.capcode_entry, op_a.payload_entry):
            op_a.focus_entry("TX", entry)
            op_a.clear(entry)
        a.activate()
        op_a.focus()
        a.key("alt+1")
        harness.wait_until(lambda: op_a.shows("RX"), what="Alt+1 to show RX")
        a.key("alt+2")
        harness.wait_until(lambda: op_a.shows("TX"), what="Alt+2 to show TX")
        self.tab_to(a, op_a.capcode_entry)
        a.type(stations.capcode(self.addr_b))
        self.tab_to(a, op_a.payload_entry)
        start = len(self.notify.calls(self.b.pid))
        a.type("BY KEYS")
        before = a.senders()
        a.key("Return")
        sender = harness.wait_until(lambda: a.senders() - before, interval=0.01,
                                    what="the page to go out").pop()
        self.notify.wait_body("BY KEYS", self.b.pid, start)
        self.wait_copies_read(sender)
        # B comes to the front with ACK showing; the keyboard reaches ACK.
        harness.wait_until(b.is_active, what="B to come to the front")
        harness.wait_until(op_b.ack_shown, what="the ACK button")
        self.tab_to(b, op_b.ack)
        # Between two flash sequences: one under way would end with its
        # write of the page, after STANDBY.
        op_b.calm()
        b.key("space")
        harness.wait_until(lambda: not op_b.ack_shown(), what="ACK by the keyboard")
        harness.wait_until(lambda: op_b.status_text() == "STATUS: STANDBY",
                           what="standby after ACK")
        harness.wait_until(lambda: self.ringing_threads(b) == 0, what="the ring thread to end")

    def bound_to(self, addresses):
        """Whether B listens on port 7777 of exactly one of addresses."""
        bound = self.b.bound_addresses()
        return len(bound) == 1 and bound <= set(addresses)


if __name__ == "__main__":
    stations.main()
