"""Talvik's bubbles on GNOME Shell 43, Wayland and X11 (gnome.GnomeDesktop),
as a user meets them: a page sent as three copies shows one banner with ACK,
and ACK there ends the alert; clicking the banner leaves the alert on; a
second page during an alert is the banner on screen, saying one came
before; a flood leaves at most the newest page and a notice, and ACK leaves
nothing.

Run as `test_gnome_banner.py wayland` or `test_gnome_banner.py x11`. Exits
with 77 (skipped) where GNOME Shell cannot start or network namespaces
cannot be made.
"""

import glob
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gnome  # noqa: E402
import harness  # noqa: E402
import stations  # noqa: E402
from harness import wait_until  # noqa: E402
from test_gnome import GnomeCase, GnomeStation  # noqa: E402

BINARY = os.environ.get("TALVIK_BINARY", "build/talvik")
SUBNET = "10.77.81.0/24"  # private test range, only between the two namespaces
SESSION = "wayland"

# The centre of the banner's button labelled %s, or null while it has none.
JS_BUTTON = """(() => {
    const banner = imports.ui.main.messageTray._banner;
    const box = banner && banner._buttonBox;
    const button = box && box.get_children().find(b => b.label === %s);
    if (!button || !button.visible) return null;
    const [x, y] = button.get_transformed_position();
    const [w, h] = button.get_transformed_size();
    return [Math.round(x + w / 2), Math.round(y + h / 2)];
})()"""


def flat(text):
    return " ".join(text.split())


class GnomeBannerTest(GnomeCase):
    """One station (B) on the GNOME desktop, paged from another network (A);
    a new station for each test, so each starts with no alert."""

    @classmethod
    def settings(cls):
        entries = glob.glob(os.path.join(os.path.dirname(BINARY), "data", "*.desktop"))
        return SESSION, SUBNET, entries

    def setUp(self):
        self.desktop.settle()
        self.talvik = GnomeStation(self.desktop, BINARY, self.ns_b, "b").__enter__()
        self.addCleanup(self.talvik.__exit__, None, None, None)
        self.title = stations.title_for(self.addr_a)
        self.notify = self.desktop.notify
        # The desktop stays for every test: only what comes from now on counts.
        self.actions_before = len(self.notify.signals("ActionInvoked"))

    def page(self, message):
        """Sends message from A as the sender does: three copies, 50 ms apart."""
        for _ in range(3):
            stations.send_from(self.ns_a, message, destination=self.addr_b, source=self.addr_a)
            time.sleep(0.05)

    def page_until_notified(self, message):
        start = len(self.notify.calls(self.talvik.pid))
        # The first copies may come before the receiver is bound.
        wait_until(lambda: self.page(message) or any(
            c["body"].startswith(message.decode())
            for c in self.notify.calls(self.talvik.pid)[start:]),
            interval=1.0, what="the Notify of %r" % message)

    def listed(self):
        """The station's pages in the shell's notification list."""
        return [n for n in self.desktop.tray()["listed"] if n["title"] == self.title]

    def banner(self, body=None):
        """The page's banner on screen (with body, if given), once it is
        there; the pointer moves as a user's does, so a banner waiting
        behind another shows."""
        seen = []

        def shown():
            self.desktop.user_activity()
            tray = self.desktop.tray()
            seen[:] = [tray]
            banner = tray["banner"]
            if not banner or banner["title"] != self.title or banner["state"] != "shown":
                return None
            # A banner may show the body's line break as a space.
            return banner if body is None or flat(banner["shown_body"]) == flat(body) else None
        try:
            return wait_until(shown, interval=0.3, what="the page's banner %r" % body)
        except harness.HarnessError:
            print("the shell's tray: %r" % seen, file=sys.stderr)
            raise

    def click_banner_button(self, label):
        """Hovers the banner (which shows its buttons) and clicks one."""
        box = self.banner()["box"]
        self.desktop.user_activity(box[0] + box[2] // 2, box[1] + box[3] // 3)
        point = wait_until(lambda: self.desktop.eval(JS_BUTTON % repr(label)), interval=0.2,
                           what="the banner's %s button" % label)
        self.desktop.click_at(*point)

    def actions(self):
        return [s["action"] for s in self.notify.signals("ActionInvoked")[self.actions_before:]]

    def alert_ended(self):
        """Nothing of the station's is listed or open any more, and the
        window has taken the ACK: a page from now on is a new alert."""
        wait_until(lambda: not self.listed() and not self.notify.open_ids(self.talvik.pid),
                   what="no bubble of the station's after ACK")
        # The shell takes the banner away at the click; the window's queue
        # may run the ACK a moment later.
        ack = self.talvik.ui.node("push button", "ACK", showing=None)
        wait_until(lambda: not ack.showing, what="the window's ACK to go")

    def test_a_page_banner_shows_ack_and_ack_ends_the_alert(self):
        self.page_until_notified(b"HELLO")
        banner = self.banner("HELLO")
        self.assertIn("ACK", banner["buttons"], banner)
        # Three copies, one Notify: nothing replaced the banner.
        self.assertEqual([c["body"] for c in self.notify.calls(self.talvik.pid)
                          if c["summary"] == self.title], ["HELLO"])
        self.click_banner_button("ACK")
        wait_until(lambda: "ACK" in self.actions(), what="the banner's ACK")
        self.alert_ended()
        # A page after it is a new alert: no count of the one before.
        self.page_until_notified(b"AFTER")
        self.assertEqual(flat(self.banner("AFTER")["shown_body"]), "AFTER")

    def test_a_clicked_banner_leaves_the_alert_on(self):
        self.page_until_notified(b"CALL ME")
        box = self.banner("CALL ME")["box"]
        self.desktop.click_at(box[0] + 60, box[1] + box[3] // 2)
        wait_until(lambda: "default" in self.actions(), what="the banner clicked")
        # The alert goes on: the next page counts the clicked one, and its
        # banner carries ACK.
        self.page_until_notified(b"STILL ON")
        banner = self.banner("STILL ON\n+1 MORE")
        self.assertIn("ACK", banner["buttons"], banner)
        self.click_banner_button("ACK")
        self.alert_ended()

    def test_the_second_page_is_the_one_on_screen(self):
        self.page_until_notified(b"FIRST")
        self.banner("FIRST")
        self.page_until_notified(b"SECOND")
        banner = self.banner("SECOND\n+1 MORE")
        self.assertIn("ACK", banner["buttons"], banner)
        self.assertEqual([n["body"] for n in self.listed()], ["SECOND\n+1 MORE"])
        self.click_banner_button("ACK")
        self.alert_ended()

    def test_a_flood_leaves_the_bound_and_ack_leaves_none(self):
        self.page_until_notified(b"START")
        for i in range(40):
            stations.send_from(self.ns_a, b"FLOOD %d" % i, destination=self.addr_b,
                               source=self.addr_a)
            time.sleep(0.01)
        self.notify.wait_body("FLOOD 39", self.talvik.pid)
        banner = self.banner("FLOOD 39\n+40 MORE")
        # The newest page, and a notice if the station cannot sound.
        self.assertEqual(len(self.listed()), 1)
        self.assertLessEqual(len(self.notify.open_ids(self.talvik.pid)), 2)
        self.assertIn("ACK", banner["buttons"], banner)
        self.click_banner_button("ACK")
        self.alert_ended()


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] in ("wayland", "x11"):
        SESSION = sys.argv.pop(1)
    gnome.main()
