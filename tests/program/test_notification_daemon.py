"""The real program beside Debian's notification-daemon, as a user away from
the desk meets a page: the bubble is still on screen 30 s later, the text
reads as it was sent, clicking the bubble keeps the alert going, and the
bubble's ACK ends it (the panel stops flashing red).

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
        self.talvik = harness.Talvik(self.desktop, BINARY).__enter__()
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
        wait_until(arrived, what="the notification of " + body, interval=0.5)

    def bubbles(self):
        """(id, x, y) of each notification-daemon bubble on screen, once the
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
                out.append((match.group(1), int(match.group(4)), int(match.group(5))))
        return out

    def shows_red(self):
        screen = self.talvik.grabber.grab_screen((0, 0) + SCREEN)
        red = bytes(ALERT_RED)
        return any(screen.pixels[i:i + 3] == red for i in range(0, len(screen.pixels) - 2, 3 * 7))

    def test_bubble_stays_and_acknowledges_the_page(self):
        d = self.desktop
        self.page_until_notified(b"DON'T <BE> LATE & \"SOON\"",
                                 "DON'T &lt;BE&gt; LATE &amp; \"SOON\"")
        first = wait_until(self.bubbles, what="the first bubble")[0][0]
        self.page_until_notified(b"SECOND PAGE", "SECOND PAGE")
        notify = self.notify.calls(self.talvik.pid)[0]
        self.assertEqual(notify["app"], "talvik")
        self.assertIn("ACK", notify["actions"])

        # Half a minute later, nothing has expired or closed the bubble.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            self.assertEqual(self.notify.signals("NotificationClosed"), [], "a bubble was closed")
            self.assertIn(first, [b[0] for b in self.bubbles()], "the bubble went away")
            time.sleep(1)
        wait_until(self.shows_red, what="the panel flashing red")

        # Clicked, the bubble brings the window and the alert goes on.
        _, x, y = next(b for b in self.bubbles() if b[0] == first)
        d.click_at(x + BUBBLE_TEXT[0], y + BUBBLE_TEXT[1])
        wait_until(lambda: self.actions() == ["default"], what="the bubble's default action")
        wait_until(self.shows_red, what="the panel flashing red after the click")
        self.assertTrue(self.talvik.alive())

        # The next bubble (the daemon shows one at a time) carries ACK, and
        # ACK there ends the alert as the window's ACK does.
        second = wait_until(self.bubbles, what="the second page's bubble")[0]
        d.click_at(second[1] + ACTION_BUTTON[0], second[2] + ACTION_BUTTON[1])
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
        self.assertTrue(self.talvik.alive())


if __name__ == "__main__":
    harness.main()
