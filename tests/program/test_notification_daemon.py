"""The real program beside Debian's notification-daemon, as a user away from
the desk meets a page: the bubble is still on screen 30 s later, the text
reads as it was sent, clicking the bubble keeps the alert going; a second
page takes the first one's place, saying one came before, and its ACK ends
the alert (the panel stops flashing red) and leaves no bubble of Talvik's,
in the daemon's books or on screen.

On the program tests' desktop (harness.Desktop, whose notification server
is notification-daemon) and its recorder, which hears the Notify calls and
the daemon's signals.
"""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import wait_until  # noqa: E402

BINARY = os.environ.get("TALVIK_BINARY", "build/talvik")
TIMEOUT = harness.DEFAULT_TIMEOUT
SCREEN = (1024, 768)
ALERT_RED = (200, 0, 0)
# Where notification-daemon 3.20 draws a bubble's parts, from the bubble's
# top-left corner: its first action button, and its text.
ACTION_BUTTON = (323, 92)
BUBBLE_TEXT = (120, 60)


def send_page(message, copies=3):
    for _ in range(copies):
        harness.send_datagram(message)
        time.sleep(0.05)  # the sender's spacing of a page's copies


class NotificationDaemonTest(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(harness.Desktop.NOTIFICATION_DAEMON):
            self.skipTest("needs Debian's notification-daemon")
        self.desktop = harness.Desktop(size="%dx%dx24" % SCREEN,
                                       notifications="notification-daemon").__enter__()
        self.addCleanup(self.desktop.stop)
        # A sound player that works, so the only bubbles are the pages' (a
        # station that cannot sound adds a notice: tests/sound).
        players = os.path.join(self.desktop.tmp, "players")
        os.makedirs(players)
        with open(os.path.join(players, "paplay"), "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(players, "paplay"), 0o755)
        self.talvik = harness.Talvik(self.desktop, BINARY,
                                     env_extra={"PATH": players}).__enter__()
        self.addCleanup(self.talvik.stop)
        self.notify = self.desktop.notify

    def actions(self):
        return [s["action"] for s in self.notify.signals("ActionInvoked")]

    def page_until_notified(self, message, body):
        # The first page may come before the receiver is bound: send again
        # until the notification shows it arrived.
        def arrived():
            send_page(message)
            return any(c["body"] == body for c in self.notify.calls(self.talvik.pid))
        # The bubble ends with a line counting the pages before it, if any.
        wait_until(arrived, what="the notification of " + body, interval=0.5)

    def bubbles(self):
        """(id, x, y, height) of each notification-daemon bubble on screen, once the
        daemon has placed it at the top right (it maps a new bubble at the
        origin first)."""
        tree = self.desktop.run(["xwininfo", "-root", "-tree"])
        out = []
        for line in tree.splitlines():
            match = re.search(r'(0x[0-9a-f]+) "Notification": \("notification-daemon".*'
                              r'\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)', line)
            if not match or int(match.group(2)) < 100:
                continue
            info = self.desktop.run(["xwininfo", "-id", match.group(1)], check=False)
            if "IsViewable" in info and int(match.group(4)) > 0:
                out.append((match.group(1), int(match.group(4)), int(match.group(5)),
                            int(match.group(3))))
        return out

    def action_button(self, bubble):
        """The middle of the bubble's ACK label: the first rows below the
        title with dark pixels in the column where the daemon draws it."""
        _, x, y, height = bubble
        column = (x + ACTION_BUTTON[0] - 15, y + BUBBLE_TEXT[1], x + ACTION_BUTTON[0] + 15,
                  y + height)
        image = self.talvik.grabber.grab_screen(column)
        rows = [r for r in range(image.height)
                if any(sum(image.pixel(c, r)) < 300 for c in range(image.width))]
        self.assertTrue(rows, "no ACK label in the bubble")
        # The label's rows, down to the first light row (the screen shows
        # dark again past the bubble's rounded bottom).
        last = rows[0]
        while last + 1 in rows:
            last += 1
        return x + ACTION_BUTTON[0], column[1] + (rows[0] + last) // 2

    def shows_red(self):
        screen = self.talvik.grabber.grab_screen((0, 0) + SCREEN)
        red = bytes(ALERT_RED)
        return any(screen.pixels[i:i + 3] == red for i in range(0, len(screen.pixels) - 2, 3 * 7))

    def test_bubble_stays_and_acknowledges_the_page(self):
        d = self.desktop
        self.page_until_notified(b"DON'T <BE> LATE & \"SOON\"",
                                 "DON'T &lt;BE&gt; LATE &amp; \"SOON\"")
        first = wait_until(self.bubbles, what="the first bubble")[0][0]
        notify = self.notify.calls(self.talvik.pid)[0]
        self.assertEqual(notify["app"], "talvik")
        self.assertIn("ACK", notify["actions"])

        # Half a minute later, nothing has expired or closed the bubble (a
        # notice that this desktop cannot sound may come and go beside it).
        page_ids = self.notify.open_ids(self.talvik.pid, "SIGNAL: ")
        self.assertEqual(len(page_ids), 1)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            self.assertEqual(self.notify.open_ids(self.talvik.pid, "SIGNAL: "), page_ids,
                             "the page's bubble was closed")
            self.assertIn(first, [b[0] for b in self.bubbles()], "the bubble went away")
            time.sleep(1)
        wait_until(self.shows_red, what="the panel flashing red")

        # Clicked, the bubble brings the window and the alert goes on.
        _, x, y, _ = next(b for b in self.bubbles() if b[0] == first)
        d.click_at(x + BUBBLE_TEXT[0], y + BUBBLE_TEXT[1])
        wait_until(lambda: self.actions() == ["default"], what="the bubble's default action")
        # A flash sequence under way at the click ends red all the same; red
        # a second later is a sequence that began after it.
        clicked = self.notify.signals("ActionInvoked")[-1]["time"]
        wait_until(lambda: time.monotonic() > clicked + 1.0 and self.shows_red(),
                   what="the panel flashing red after the click")
        self.assertTrue(self.talvik.ui.node("push button", "ACK").showing)
        self.assertTrue(self.talvik.alive())

        # A second page: its bubble alone, saying one page came before, with
        # ACK; ACK there ends the alert as the window's ACK does.
        self.page_until_notified(b"SECOND PAGE", "SECOND PAGE\n+1 MORE")
        wait_until(lambda: len(self.notify.open_ids(self.talvik.pid, "SIGNAL: ")) == 1,
                   what="one page bubble of Talvik's")
        second = wait_until(lambda: [b for b in self.bubbles() if b[0] != first] or None,
                            what="the second page's bubble")[0]
        # Its body has a second line ("+1 MORE"), which moves the button down:
        # it is found where a user sees it, the dark label in its column.
        d.click_at(*self.action_button(second))
        wait_until(lambda: "ACK" in self.actions(), what="the bubble's ACK action")
        # The panel flashes every 3 s while the alert is on: 4.5 s without
        # red is an ended alert.
        quiet_since = time.monotonic()
        deadline = quiet_since + TIMEOUT
        while time.monotonic() - quiet_since < 4.5:
            self.assertLess(time.monotonic(), deadline, "the panel kept flashing after ACK")
            if self.shows_red():
                quiet_since = time.monotonic()
            time.sleep(0.2)
        wait_until(lambda: not self.bubbles(), what="no bubble left after ACK")
        self.assertEqual(self.notify.open_ids(self.talvik.pid), [])
        self.assertTrue(self.talvik.alive())

    def test_a_flood_leaves_one_bubble_and_ack_closes_it(self):
        # The daemon refuses Notify beyond about twenty bubbles: a long
        # alert's late page must still get one, and ACK must leave none.
        self.page_until_notified(b"FIRST", "FIRST")
        for i in range(60):
            harness.send_datagram(b"PAGE %d" % i)
            time.sleep(0.02)
        self.notify.wait_body("PAGE 59", self.talvik.pid)
        wait_until(lambda: len(self.notify.open_ids(self.talvik.pid, "SIGNAL: ")) == 1,
                   what="one page bubble of Talvik's after the flood")
        wait_until(lambda: len(self.bubbles()) == 1, what="one bubble on screen")
        self.talvik.activate()
        self.talvik.key("alt+a")
        wait_until(lambda: not self.notify.open_ids(self.talvik.pid),
                   what="no bubble of Talvik's after ACK")
        wait_until(lambda: not self.bubbles(), what="no bubble on screen after ACK")

if __name__ == "__main__":
    harness.main()
