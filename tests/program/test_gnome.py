"""The real program on GNOME Shell, the desktop most Debian users run, on
Wayland and on X11 (gnome.GnomeDesktop): its window appears, and a page
from a caller on another network shows as a critical notification with the
caller's capcode as title and the message as body.

Run as `test_gnome.py wayland` or `test_gnome.py x11`. Exits with 77
(skipped) where GNOME Shell is not installed or cannot start, or network
namespaces cannot be made.
Writes a screenshot of the screen with the alert on it and the window's
sizes to the folder in TALVIK_GNOME_OUTPUT, when that is set.
"""

import glob
import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gnome  # noqa: E402
import harness  # noqa: E402
import stations  # noqa: E402
from harness import wait_until  # noqa: E402

BINARY = os.environ.get("TALVIK_BINARY", "build/talvik")
SUBNET = "10.77.79.0/24"  # private test range, only between the two namespaces
CRITICAL = 3  # the shell's MessageTray.Urgency.CRITICAL
SESSION = "wayland"


class GnomeStation(stations.Station):
    """A station on GNOME: the shell, not xdotool, says when its window is
    there. A Wayland client reaches the compositor through a socket in the
    desktop's runtime folder, so it needs no X socket in its namespace."""

    def argv(self):
        if self.desktop.session == "wayland":
            return self.namespace.argv([self.binary])
        return super().argv()

    def wait_for_window(self, timeout=gnome.START_TIMEOUT):
        def shown():
            if not self.alive():
                raise harness.HarnessError("talvik exited with %d: %s"
                                           % (self.process.returncode, self.log()))
            # A Wayland window is listed before its first frame gives it a size.
            found = [w for w in self.desktop.windows()
                     if w["title"] == "TALVIK" and w["pid"] == self.pid and w["frame"][2] > 0]
            return found[0] if len(found) == 1 else None
        self.window = wait_until(shown, timeout, interval=0.2, what="the TALVIK window")
        return self.window

    def shell_window(self):
        """The window as the shell sees it now."""
        return next(w for w in self.desktop.windows() if w["pid"] == self.pid)


class GnomeTest(unittest.TestCase):
    """One station (B) on the GNOME desktop, paged from a caller's network (A)."""

    @classmethod
    def setUpClass(cls):
        stations.remove_stale_namespaces()
        cls.closers = []
        try:
            cls.ns_a = stations.NetNamespace("a").create()
            cls.closers.append(cls.ns_a)
            cls.ns_b = stations.NetNamespace("b").create()
            cls.closers.append(cls.ns_b)
            cls.addr_a, cls.addr_b, _ = stations.link_namespaces(cls.ns_a, cls.ns_b, SUBNET)
            # The program and the desktop entry the build made, installed as
            # a package does.
            entries = glob.glob(os.path.join(os.path.dirname(BINARY), "data", "*.desktop"))
            try:
                cls.desktop = gnome.GnomeDesktop(SESSION, applications=entries,
                                                 programs=[BINARY]).__enter__()
            except gnome.ShellUnavailable as error:
                raise unittest.SkipTest("GNOME Shell cannot start here: %s" % error)
            cls.closers.append(cls.desktop)
            cls.talvik = GnomeStation(cls.desktop, BINARY, cls.ns_b, "b").__enter__()
            cls.closers.append(cls.talvik)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for closer in reversed(cls.closers):
            closer.__exit__(None, None, None)
        cls.closers = []

    def page(self, message):
        """Sends message from A as the sender does: three copies, 50 ms apart."""
        for _ in range(3):
            stations.send_from(self.ns_a, message, destination=self.addr_b, source=self.addr_a)
            time.sleep(0.05)

    def _output(self, name):
        folder = os.environ.get("TALVIK_GNOME_OUTPUT")
        if not folder:
            return None
        os.makedirs(folder, exist_ok=True)
        return os.path.join(folder, "%s-%s" % (SESSION, name))

    def record(self, name, value):
        """Writes value as name.json to the output folder, if there is one."""
        path = self._output(name + ".json")
        if path:
            with open(path, "w") as f:
                json.dump(value, f, indent=1)

    def record_screen(self, name):
        """The screen as name.png in the output folder, if there is one."""
        path = self._output(name + ".png")
        if path:
            self.desktop.screenshot(path)

    def test_window_appears_and_a_page_is_a_critical_notification(self):
        window = gnome.wait_stable(self.talvik.shell_window, what="the window's size")
        # The content the user sees: the window's frame, without the
        # client-side shadows that the buffer holds on Wayland.
        width, height = window["frame"][2:]
        print("%s: frame %dx%d, buffer %dx%d, wm_class %r, app %r" % (
            SESSION, width, height, window["buffer"][2], window["buffer"][3],
            window["wm_class"], window["app"]), file=sys.stderr)
        self.assertGreater(width, 200)
        self.assertGreater(height, 200)
        self.record("window", window)

        message = b"MEET AT <GATE> 4 & BRING \"KEYS\""
        title = stations.title_for(self.addr_a)
        body = stations.expected_body(message)
        start = len(self.desktop.notify.calls(self.talvik.pid))
        # The first copies may come before the receiver is bound.
        wait_until(lambda: self.page(message) or any(
            c["body"] == body for c in self.desktop.notify.calls(self.talvik.pid)[start:]),
            interval=1.0, what="the page's Notify call")
        call = self.desktop.notify.wait_body(body, self.talvik.pid, start)
        self.assertEqual(call["summary"], title)

        # What the shell made of it: a critical notification in the tray,
        # with the caller as title and the message, as sent, as body.
        def listed():
            found = [n for n in self.desktop.tray()["listed"] if n["title"] == title]
            return found or None
        shown = wait_until(listed, what="the page in the message tray")
        self.assertEqual([(n["body"], n["urgency"]) for n in shown], [(body, CRITICAL)])
        # On screen, its banner reads as the caller wrote it. Another banner
        # may come first (GNOME's "is ready" notice for a window that asked
        # for the focus) and hold the slot until a user at the desk has seen
        # it for a few seconds.
        seen = []

        def page_banner():
            self.desktop.user_activity()
            banner = self.desktop.tray()["banner"]
            if banner and banner["shown_title"] not in seen:
                seen.append(banner["shown_title"])
            return banner if banner and banner["title"] == title else None
        try:
            wait_until(page_banner, interval=0.2, what="the page's banner")
        finally:
            print("%s: banners seen %s" % (SESSION, seen), file=sys.stderr)
        banner = gnome.wait_stable(lambda: self.desktop.tray()["banner"],
                                   what="the banner to settle")
        print("%s: page banner %s" % (SESSION, json.dumps(banner)), file=sys.stderr)
        self.record("banner", banner)
        self.assertEqual((banner["shown_title"], banner["shown_body"], banner["state"]),
                         (title, message.decode(), "shown"))
        self.record_screen("alert")
        self.assertTrue(self.talvik.alive())


def main():
    """harness.main, but a run whose tests were all skipped (the shell could
    not start) exits with 77 for CTest."""
    why = gnome.skip_reason() or stations.namespaces_unavailable() or harness.own_network()
    if why:
        print("SKIPPED: " + why, file=sys.stderr)
        sys.exit(harness.SKIP)
    result = unittest.main(module="__main__", verbosity=2, exit=False).result
    if result.wasSuccessful() and result.skipped and result.testsRun <= len(result.skipped):
        print("SKIPPED: " + result.skipped[0][1], file=sys.stderr)
        sys.exit(harness.SKIP)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] in ("wayland", "x11"):
        SESSION = sys.argv.pop(1)
    main()
