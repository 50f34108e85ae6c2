"""The real program's bubbles on dunst and on xfce4-notifyd, each owning
org.freedesktop.Notifications on the program tests' desktop in place of
notification-daemon: a page's copies make one critical bubble, with ACK
where the server shows actions and its text as sent; a newer page closes the
older bubble and says one came before; ACK on the bubble (as a user gives it
there) ends the alert; ACK in the window leaves no bubble.

Run with the test class of one server: Dunst or Xfce4Notifyd. Each process
has one desktop (the AT-SPI client serves one bus per process), shared by
its tests; each test has a program of its own.
"""

import html
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import wait_until  # noqa: E402

BINARY = os.environ.get("TALVIK_BINARY", "build/talvik")
URGENCY_CRITICAL = 2
FIRST = (b"DON'T <BE> LATE & \"SOON\"", "DON'T <BE> LATE & \"SOON\"")


def send_page(message, copies=3):
    for _ in range(copies):
        harness.send_datagram(message)
        time.sleep(0.05)  # the sender's spacing of a page's copies


class ServerTest:
    """The cases, for a subclass naming its SERVER and how a user invokes
    ACK on its bubble (ack_on_bubble)."""

    SERVER = None
    PROGRAM = None  # the file that must exist for the server to be tested
    READS_MARKUP = False  # reads bodies as markup without saying body-markup

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(cls.PROGRAM):
            raise unittest.SkipTest("needs Debian's " + cls.SERVER)
        cls.desktop = harness.Desktop(notifications=cls.SERVER).__enter__()
        cls.caps = set(re.findall(r'string "([^"]*)"', cls.desktop.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.Notifications",
             "/org/freedesktop/Notifications", "org.freedesktop.Notifications.GetCapabilities"])))
        # A sound player that works, so the only bubbles are the pages' (a
        # station that cannot sound adds a notice).
        cls.players = os.path.join(cls.desktop.tmp, "players")
        os.makedirs(cls.players)
        with open(os.path.join(cls.players, "paplay"), "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(cls.players, "paplay"), 0o755)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()

    def setUp(self):
        self.talvik = harness.Talvik(self.desktop, BINARY,
                                     env_extra={"PATH": self.players}).__enter__()
        self.addCleanup(self.talvik.stop)
        self.notify = self.desktop.notify

    def shown_body(self, text):
        """A page's text as the server must get it."""
        markup = "body-markup" in self.caps or self.READS_MARKUP
        return html.escape(text, quote=False) if markup else text

    def pages(self):
        return [c for c in self.notify.calls(self.talvik.pid)
                if c["summary"].startswith("SIGNAL: ")]

    def page_ids(self):
        """The ids the server answered the program's page bubbles with, in order."""
        return [r["id"] for r in self.notify._records()
                if r.get("reply") == "Notify" and r["pid"] == self.talvik.pid
                and r["summary"].startswith("SIGNAL: ")]

    def page_until_notified(self, message, body):
        # The first page may come before the receiver is bound: send again
        # until the bubble shows it arrived.
        def arrived():
            send_page(message)
            return any(self.notify.page_text(c["body"]) == body for c in self.pages())
        wait_until(arrived, what="the bubble of " + body, interval=0.5)

    def closed_by_server(self):
        return {s["id"] for s in self.notify.signals("NotificationClosed")}

    def alert_on(self):
        return self.talvik.ui.node("push button", "ACK").showing

    def test_copies_newest_page_and_ack_on_the_bubble(self):
        self.page_until_notified(FIRST[0], self.shown_body(FIRST[1]))
        self.page_until_notified(b"SECOND PAGE", "SECOND PAGE")
        # The first page's copies, sent again and again above, made one
        # bubble: the second page's is the next call.
        first, second = self.pages()
        self.assertEqual(first["body"], self.shown_body(FIRST[1]))
        self.assertEqual(second["body"], "SECOND PAGE\n+1 MORE")
        for call in (first, second):
            self.assertEqual(call["hints"].get("urgency"), URGENCY_CRITICAL)
            self.assertEqual("ACK" in call["actions"], "actions" in self.caps, call["actions"])
        first_id, second_id = wait_until(lambda: len(self.page_ids()) == 2 and self.page_ids(),
                                         what="the server's ids of both bubbles")
        wait_until(lambda: first_id in self.closed_by_server(),
                   what="the server closing the older bubble")
        self.assertIn(first_id, self.notify.closes(self.talvik.pid))
        self.assertEqual(self.notify.open_ids(self.talvik.pid), [second_id])
        wait_until(self.alert_on, what="the alert in the window")

        if "actions" not in self.caps:
            self.skipTest(self.SERVER + " shows no actions")
        self.ack_on_bubble(second_id)
        wait_until(lambda: any(s["action"] == "ACK" and s["id"] == second_id
                               for s in self.notify.signals("ActionInvoked")),
                   what="ACK invoked on the bubble")
        wait_until(lambda: not self.alert_on(), what="the alert ended by the bubble's ACK")
        wait_until(lambda: not self.notify.open_ids(self.talvik.pid),
                   what="no bubble of the program's after ACK")
        self.assertTrue(self.talvik.alive())

    def test_ack_in_the_window_closes_every_bubble(self):
        self.page_until_notified(b"ONE", "ONE")
        self.page_until_notified(b"TWO", "TWO")
        ids = wait_until(lambda: len(self.page_ids()) == 2 and self.page_ids(),
                         what="the server's ids of both bubbles")
        wait_until(lambda: self.notify.open_ids(self.talvik.pid) == ids[1:],
                   what="the newest page's bubble alone")
        self.talvik.activate()
        self.talvik.key("alt+a")
        wait_until(lambda: not self.alert_on(), what="the alert ended by the window's ACK")
        wait_until(lambda: set(ids) <= self.closed_by_server(),
                   what="the server closing every bubble of the program's")
        self.assertEqual(self.notify.open_ids(self.talvik.pid), [])
        self.assertTrue(self.talvik.alive())


class Dunst(ServerTest, unittest.TestCase):
    SERVER = "dunst"
    PROGRAM = "/usr/bin/dunst"
    # Its default "markup = full": a page's "<BE>" given as it is would be
    # dropped as an unknown tag.
    READS_MARKUP = True

    def ack_on_bubble(self, bubble):
        # dunstctl context opens dunst's context menu, which lists each
        # action of each bubble on show ("#ACK (title) [id,ACK]") to the menu
        # program; the test's picks that bubble's ACK, as a user would.
        menu = os.path.join(self.desktop.tmp, "dunst-menu")
        with open(menu, "w") as f:
            f.write("#!/bin/sh\nexec grep -m1 '^#ACK .*\\[%d,ACK\\]$'\n" % bubble)
        os.chmod(menu, 0o755)
        self.desktop.run(["dunstctl", "context"])


class Xfce4Notifyd(ServerTest, unittest.TestCase):
    SERVER = "xfce4-notifyd"
    PROGRAM = harness.Desktop.XFCE4_NOTIFYD

    def ack_on_bubble(self, bubble):
        # The server's bubble is a GTK window: its ACK button is clicked
        # where the screen reader says it is.
        server = harness.Application(self.desktop, self.desktop.notification_server.pid)
        server.find_root()
        button = server.node("push button", "ACK", showing=True)
        self.desktop.click_at(*button.centre())


if __name__ == "__main__":
    harness.main()
