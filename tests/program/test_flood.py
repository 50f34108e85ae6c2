"""A flood of datagrams at the running program, on loopback in a network
namespace of its own (this machine's loopback where none can be made): it
lives, its memory stays put, its window answers clicks, the notification
service gets a bounded number of calls and holds at most two bubbles of
the station's, which ACK closes, and afterwards both the last notification and
the screen show the last page and its caller. The same
with pages in other scripts and emoji, for private memory and answers. During a
flood, re-tunings by key and through the opened TUNING list leave the counts
of descriptors and threads as they were, and the last tuning receives (the
library tests re-tune a thousand times; here the window's wiring is shown).
A screen reader is told of a bounded number of changes a second however
fast the pages come.
The figures measured are printed for the record."""

import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import stations  # noqa: E402

BINARY = os.environ.get("TALVIK_BINARY", "build/talvik")
FLOOD_COUNT = 100_000
FLOOD_MIN_SECONDS = 10  # long enough to click into it many times
FLOOD_MAX_SECONDS = 120
RETUNINGS = 20
LIST_EVERY = 5  # every fifth re-tuning through the opened list, the others by key
RETUNING_MAX_SECONDS = 300
RSS_GROWTH_LIMIT_KB = 20 * 1024
# Seconds for the window to show a click's effect: a window whose UI thread
# the flood blocks never answers; how fast it answers is a figure (FIGURE
# lines, and make bench), not a pass mark on a shared machine.
ANSWER_LIMIT = 5.0
# On a loaded machine a synthetic click now and then never reaches the
# window: traced, no button event came to the program for it, while its
# accessible objects kept answering at once. Such a click is made again
# after this long; the answer is still timed from the first one.
CLICK_AGAIN = 2.0
# The notifier makes at most BURST calls in any second. The bus monitor
# stamps each call when it gets to read it, which under a flood can be a
# second late and bunch calls up: a window of its clock is allowed one more
# burst at either end.
BURST = 10
WINDOW = 5.0
BUBBLES = 2  # the newest page's, and the notice of a station that cannot sound
LAST = "LAST PAGE"
LAST_FROM = "127.0.0.2"  # another caller than the flood's
WARM_UP = "WARM-UP"
SCRIPT_FLOOD_COUNT = 50_000
# Changes of an accessible's name a second that a screen reader can be told
# of: the window shows the newest page at most ten times a second, the
# status and caller lines each a change.
NAME_CHANGES_PER_SECOND = 20
SCRIPT_LAST = "\u0622\u062e\u0631 \u05e1\u05d5\u05e3 \U0001F3C1 LAST"


def shown_within(condition, seconds):
    """Whether condition() holds within seconds (polled closely)."""
    try:
        return harness.wait_until(condition, timeout=seconds, interval=0.002)
    except harness.HarnessError:
        return False


def report(text):
    print("FIGURE " + text, file=sys.stderr, flush=True)


class FloodTest(stations.OneStationCase):
    BINARY = BINARY

    def send(self, payload, source=None):
        stations.send_from(self.ns, payload, source=source)

    def ringing_picture(self, message, source=None):
        """Pages message and returns the calm picture once it rings (ACK shown)."""
        start = len(self.notify.calls(self.station.pid))
        self.send(message.encode(), source)
        self.notify.wait_body(message, self.station.pid, start)
        harness.wait_until(self.op.ack_shown, what="the ACK button")
        return self.op.calm()

    def explain(self, what):
        """What the window showed and where the program listened, for a failure's report."""
        path = os.path.join(os.environ.get("TALVIK_SHOTS", self.desktop.tmp),
                            "flood-%s.png" % what.replace(" ", "-"))
        self.station.screenshot(path)
        report("%s: window %s, listening on %s, threads %s" % (
            what, path, self.station.bound_addresses(), self.station.threads()))

    def resting_counts(self):
        """(descriptors, threads) at a moment no sound player runs (each tick
        of the alert briefly adds a thread and a child)."""
        station = self.station

        def counts():
            if stations.children(station.pid):
                return None
            now = (station.fd_count(), len(station.threads()))
            return now if not stations.children(station.pid) else None
        return harness.wait_until(counts, interval=0.01, what="no sound player running")

    def drained(self):
        waiting, _ = self.station.receive_queue()
        return waiting == 0

    def click_through(self, flood):
        """Switches tabs for as long as flood runs; returns how long each
        click took to show its tab (read back through AT-SPI, which the
        window answers on the same thread as it draws) and how many clicks
        were made again."""
        op, station = self.op, self.station
        answers, again = [], 0
        tab = "TX"
        while flood.running():
            clicked = time.monotonic()
            deadline = clicked + harness.DEFAULT_TIMEOUT
            op.click(op.tabs[tab])
            while not shown_within(lambda: op.shows(tab), CLICK_AGAIN):
                if time.monotonic() > deadline:
                    self.explain("no answer")
                    self.fail("the window did not answer a click during the flood")
                again += 1
                op.click(op.tabs[tab])
            answers.append(time.monotonic() - clicked)
            tab = "RX" if tab == "TX" else "TX"
            time.sleep(0.1)  # a user's pace, not a wait for anything
            self.assertTrue(station.alive(), station.log())
        return answers, again

    def test_flood(self):
        op, station = self.op, self.station
        # The last page, shown once before the flood: its picture is what the
        # window must show again after it.
        reference = self.ringing_picture(LAST, LAST_FROM)
        # The page put the focus on ACK; the clicks on the tabs below take it
        # to the tab row, and so does this one, before the picture to match.
        op.click(op.tabs["RX"])
        op.away()
        reference = op.calm()
        rss_before = station.rss_kb()
        start = len(self.notify.calls(station.pid))

        flood = stations.Flood(self.ns, FLOOD_COUNT, FLOOD_MIN_SECONDS, FLOOD_MAX_SECONDS)
        began = time.monotonic()
        # Switch tabs all along: each click must show its tab within the limit.
        answers, again = self.click_through(flood)
        sent = flood.result()
        ended = time.monotonic()
        op.show("RX")
        op.away()

        # Everything queued is read before the last page goes out.
        harness.wait_until(self.drained, what="the receive queue to drain")
        _, dropped = station.receive_queue()
        before_last = len(self.notify.calls(station.pid))
        self.send(LAST.encode(), LAST_FROM)
        last = harness.wait_until(
            # The last bubble may add how many pages it stands for ("+N MORE").
            lambda: (lambda calls: calls[-1] if calls and calls[-1]["body"].split("\n+")[0] == LAST
                     else None)(
                self.notify.calls(station.pid)[before_last:]), what="the last notification")
        self.assertEqual(last["summary"], stations.title_for(LAST_FROM))
        shown = harness.wait_until(
            lambda: (lambda image: image if image.pixels == reference.pixels else None)(op.calm()),
            what="the window to show the last page and caller")
        self.assertEqual(shown.differing_pixels(reference), 0)
        self.assertEqual(op.status_text(), LAST)
        self.assertEqual(op.caller_id.text(), stations.capcode(LAST_FROM))
        rss_after = station.rss_kb()

        calls = [c for c in self.notify.calls(station.pid)[start:] if c["time"] <= ended]

        def busiest(seconds):
            return max((sum(1 for d in calls if c["time"] <= d["time"] < c["time"] + seconds)
                        for c in calls), default=0)
        report("flood: %d datagrams sent in %.1f s (%d send errors), %d dropped by the kernel"
               % (sent["sent"], sent["seconds"], sent["errors"], dropped))
        report("flood: VmRSS %d kB before, %d kB after (%+d kB)"
               % (rss_before, rss_after, rss_after - rss_before))
        report("flood: %d Notify calls in %.1f s, at most %d in one second, %d in %g seconds"
               % (len(calls), ended - began, busiest(1.0), busiest(WINDOW), WINDOW))
        report("flood: %d clicks, longest answer %.3f s, median %.3f s, %d made again"
               % (len(answers), max(answers), sorted(answers)[len(answers) // 2], again))

        self.assertTrue(station.alive(), station.log())
        self.assertGreaterEqual(sent["sent"], FLOOD_COUNT)
        self.assertLess(rss_after - rss_before, RSS_GROWTH_LIMIT_KB)
        self.assertGreater(len(answers), 10)
        self.assertLess(max(answers), ANSWER_LIMIT)
        self.assertGreater(len(calls), 0)
        self.assertLessEqual(busiest(WINDOW), BURST * (WINDOW + 2))
        self.assertLessEqual(len(calls), BURST * (ended - began + 2))

        # However many pages came, the desktop holds at most the newest
        # page's bubble and the notice, and after ACK none.
        harness.wait_until(lambda: len(self.notify.open_ids(station.pid)) <= BUBBLES,
                           what="at most %d bubbles after the flood" % BUBBLES)
        report("flood: %d bubbles open after the flood" % len(self.notify.open_ids(station.pid)))
        op.click(op.ack)
        harness.wait_until(lambda: not self.notify.open_ids(station.pid),
                           what="no bubble left after ACK")

    def test_retuning_during_flood(self):
        op, station = self.op, self.station
        op.show("RX")
        op.away()
        self.ringing_picture(WARM_UP)  # ringing: ACK stays and nothing moves
        fds, threads = self.resting_counts()
        loopback = op.option_index("127.0.0.1")
        all_channels = op.option_index("0.0.0.0")
        if (loopback, all_channels) != (1, 0):
            self.fail("options in another order: %s" % [n.name for n in op.options()])

        flood = stations.Flood(self.ns, FLOOD_COUNT, RETUNING_MAX_SECONDS, RETUNING_MAX_SECONDS)
        began = time.monotonic()
        most_fds, most_threads, slowest, slowest_key = fds, threads, 0.0, 0.0
        try:
            for i in range(RETUNINGS):
                # All channels and loopback in turn, ending on loopback:
                # some through the opened list with the pointer, the others
                # with the arrow keys on the focused selector.
                index = (RETUNINGS - i) % 2
                before = station.listening_sockets()
                pressed = time.monotonic()
                if i % LIST_EVERY == 0:
                    slowest = max(slowest, op.select_frequency(index))
                else:
                    station.key("Down" if index == 1 else "Up")
                try:
                    harness.wait_until(lambda: station.listening_sockets() - before,
                                       interval=0.002, what="re-tuning %d to bind" % (i + 1))
                except harness.HarnessError:
                    self.explain("re-tuning %d" % (i + 1))
                    raise
                if i % LIST_EVERY:
                    slowest_key = max(slowest_key, time.monotonic() - pressed)
                else:
                    most_fds = max(most_fds, station.fd_count())
                    most_threads = max(most_threads, len(station.threads()))
                    self.assertTrue(station.alive(), station.log())
                    self.assertTrue(flood.running(), "the flood ended before the re-tunings")
        finally:
            flood.stop()
        sent = flood.result()
        spent = time.monotonic() - began
        op.away()
        self.assertEqual(station.bound_addresses(), {"127.0.0.1"})

        # Flat: once the last re-tuning has settled, as many as before.
        try:
            after = harness.wait_until(
                lambda: (lambda counts: counts if counts == (fds, threads) else None)(
                    self.resting_counts()),
                what="descriptors and threads back to %d and %d" % (fds, threads))
        except harness.HarnessError:
            after = self.resting_counts()
        report("re-tuning: %d re-tunings in %.1f s under a flood of %d datagrams; the list "
               "opened within %.3f s at worst, a key re-tuned within %.3f s"
               % (RETUNINGS, spent, sent["sent"], slowest, slowest_key))
        report("re-tuning: descriptors %d before, at most %d during, %d after; threads %d "
               "before, at most %d during, %d after" % (fds, most_fds, after[0], threads,
                                                        most_threads, after[1]))
        self.assertEqual(after, (fds, threads))
        self.assertLess(slowest, ANSWER_LIMIT)
        self.assertLess(slowest_key, ANSWER_LIMIT)

        # The last tuning receives.
        harness.wait_until(self.drained, what="the receive queue to drain")
        start = len(self.notify.calls(station.pid))
        self.send(b"TUNED IN")
        self.notify.wait_body("TUNED IN", station.pid, start)
        self.assertTrue(station.alive(), station.log())

    def test_flood_in_other_scripts(self):
        """Pages in joined, right-to-left and Indic scripts, wide and
        combining characters, and emoji: shaping and font fallback must not
        grow private memory or keep the window from answering."""
        op, station = self.op, self.station
        op.show("RX")
        op.away()
        self.ringing_picture(WARM_UP)
        private_before = station.rss_kb("RssAnon")
        flood = stations.Flood(self.ns, SCRIPT_FLOOD_COUNT, FLOOD_MIN_SECONDS,
                               FLOOD_MAX_SECONDS, prefix="--scripts")
        answers, again = self.click_through(flood)
        sent = flood.result()
        op.show("RX")
        op.away()
        harness.wait_until(self.drained, what="the receive queue to drain")
        # The window still shows what comes next, whole.
        start = len(self.notify.calls(station.pid))
        self.send(SCRIPT_LAST.encode())
        self.notify.wait_body(SCRIPT_LAST, station.pid, start)
        harness.wait_until(lambda: op.status_text() == SCRIPT_LAST, what="the last page")
        op.calm()
        private_after = station.rss_kb("RssAnon")
        report("script flood: %d datagrams sent in %.1f s (%d send errors)"
               % (sent["sent"], sent["seconds"], sent["errors"]))
        report("script flood: RssAnon %d kB before, %d kB after (%+d kB)"
               % (private_before, private_after, private_after - private_before))
        report("script flood: %d clicks, longest answer %.3f s, median %.3f s, %d made again"
               % (len(answers), max(answers), sorted(answers)[len(answers) // 2], again))
        self.assertTrue(station.alive(), station.log())
        self.assertGreaterEqual(sent["sent"], SCRIPT_FLOOD_COUNT)
        self.assertLess(private_after - private_before, RSS_GROWTH_LIMIT_KB)
        self.assertGreater(len(answers), 10)
        self.assertLess(max(answers), ANSWER_LIMIT)


    def test_screen_reader_keeps_up_with_a_flood(self):
        """Every change of a text on screen is an event on the accessibility
        bus: were each page of a flood shown, a screen reader (and the bus)
        would fall minutes behind."""
        station = self.station
        self.ringing_picture(WARM_UP)
        log = os.path.join(self.desktop.tmp, "accessibility-events.log")
        with open(log, "wb") as out:
            monitor = self.desktop.spawn(
                ["dbus-monitor", "--address", self.desktop.accessibility_bus(),
                 "type='signal',interface='org.a11y.atspi.Event.Object',member='PropertyChange'"],
                stdout=out, stderr=subprocess.DEVNULL)
        try:
            harness.wait_until(lambda: os.path.getsize(log) > 0, what="dbus-monitor")
            flood = stations.Flood(self.ns, FLOOD_COUNT, 5, FLOOD_MAX_SECONDS)
            sent = flood.result()
            harness.wait_until(self.drained, what="the receive queue to drain")
        finally:
            monitor.terminate()
            monitor.wait(timeout=harness.DEFAULT_TIMEOUT)
        with open(log, "rb") as f:
            events = re.findall(rb'\n\s*string "accessible-name"', f.read())
        report("screen reader: %d name changes during a flood of %d datagrams in %.1f s"
               % (len(events), sent["sent"], sent["seconds"]))
        self.assertTrue(station.alive(), station.log())
        self.assertGreater(len(events), 0)  # the pages were shown
        self.assertLessEqual(len(events), NAME_CHANGES_PER_SECOND * (sent["seconds"] + 2))


if __name__ == "__main__":
    harness.main()
