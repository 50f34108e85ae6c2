"""The real program on GNOME Shell, the desktop most Debian users run, on
Wayland and on X11 (gnome.GnomeDesktop): its window appears, the shell knows
it as the app of the installed menu entry, its content is 360x340, launching
Talvik again (from the shell or a terminal) brings it forward and ends the
launch's busy indicator, and a page from a caller on another network shows
as a critical notification with the caller's capcode as title and the
message as body.

Run as `test_gnome.py wayland` or `test_gnome.py x11`. Exits with 77
(skipped) where GNOME Shell is not installed or cannot start, or network
namespaces cannot be made.
Writes a screenshot of the screen with the alert on it and the window's
sizes to the folder in TALVIK_GNOME_OUTPUT, when that is set.
"""

import json
import os
import subprocess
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
APP_ID = "net.orvane.talvik"
ENTRY = APP_ID + ".desktop"
CONTENT = (360, 340)
# The shell ends a launch's busy indicator by itself after 15 s: a launch
# ended sooner was ended by the program.
SHELL_GIVES_UP_S = 15.0

# Every launch the shell tracks (its busy indicator): when it began and when
# it ended, on the monotonic clock in microseconds.
JS_WATCH_LAUNCHES = """(() => {
    if (!globalThis.testLaunches) {
        const GLib = imports.gi.GLib;
        const tracker = imports.gi.Shell.WindowTracker.get_default();
        globalThis.testLaunches = {};
        tracker.connect('startup-sequence-changed', (t, s) => {
            const now = GLib.get_monotonic_time();
            const launch = globalThis.testLaunches[s.get_id()] ??= {began: now};
            if (!launch.ended && (s.get_completed() || !t.get_startup_sequences().includes(s)))
                launch.ended = now;
        });
    }
    return globalThis.testLaunches;
})()"""

# A launch as the user makes it now (the time of their click): from the app
# grid or dash when the app has no window the shell knows (a new process), a
# click on the running app (the shell focuses its window itself), or the
# activation token a terminal hands the program it starts.
JS_APP = "imports.gi.Shell.AppSystem.get_default().lookup_app('%s')" % ENTRY
JS_NOW = "global.display.get_current_time_roundtrip()"
JS_LAUNCH = "%s.launch(%s, -1, imports.gi.Shell.AppLaunchGpu.APP_PREF) || true" % (JS_APP, JS_NOW)
JS_ACTIVATE = "%s.activate_full(-1, %s) || true" % (JS_APP, JS_NOW)
JS_TOKEN = """global.create_app_launch_context(%s, -1).get_startup_notify_id(
    imports.gi.Gio.DesktopAppInfo.new('%s'), [])""" % (JS_NOW, ENTRY)
# Gives the focus to the windows of a process, as a click on them would.
JS_FOCUS_PID = """global.get_window_actors().map(a => a.meta_window)
    .filter(w => w.get_pid() === %d).forEach(w => w.activate(%s)) || true"""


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


class GnomeCase(unittest.TestCase):
    """Two networks, a caller's (A) and the station's (B), and a GNOME
    desktop; torn down in reverse order, also when setting up fails half
    way. Subclasses name their session, subnet and desktop entries in
    settings() and add to the set-up in prepare()."""

    @classmethod
    def settings(cls):
        """(session, subnet, desktop entries)."""
        raise NotImplementedError

    @classmethod
    def prepare(cls):
        pass

    @classmethod
    def setUpClass(cls):
        session, subnet, entries = cls.settings()
        stations.remove_stale_namespaces()
        cls.closers = []
        try:
            cls.ns_a = stations.NetNamespace("a").create()
            cls.closers.append(cls.ns_a)
            cls.ns_b = stations.NetNamespace("b").create()
            cls.closers.append(cls.ns_b)
            cls.addr_a, cls.addr_b, _ = stations.link_namespaces(cls.ns_a, cls.ns_b, subnet)
            try:
                cls.desktop = gnome.GnomeDesktop(session, applications=entries,
                                                 programs=[BINARY]).__enter__()
            except gnome.ShellUnavailable as error:
                raise unittest.SkipTest("GNOME Shell cannot start here: %s" % error)
            cls.closers.append(cls.desktop)
            cls.prepare()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for closer in reversed(cls.closers):
            closer.__exit__(None, None, None)
        cls.closers = []


class GnomeTest(GnomeCase):
    """One station (B) on the GNOME desktop, paged from a caller's network (A)."""

    @classmethod
    def settings(cls):
        # The program and the desktop entry the build made, installed as a
        # package does.
        return SESSION, SUBNET, [os.path.join(os.path.dirname(BINARY), "data", ENTRY)]

    @classmethod
    def prepare(cls):
        cls.talvik = GnomeStation(cls.desktop, BINARY, cls.ns_b, "b").__enter__()
        cls.closers.append(cls.talvik)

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

    def test_window_is_the_entrys_app_with_content_360_by_340(self):
        window = gnome.wait_stable(self.talvik.shell_window, what="the window's size")
        print("%s: frame %dx%d, buffer %dx%d, wm_class %r, app %r" % (
            SESSION, window["frame"][2], window["frame"][3], window["buffer"][2],
            window["buffer"][3], window["wm_class"], window["app"]), file=sys.stderr)
        self.record("window", window)
        # The shell matched it to the menu entry (its name, icon, launching
        # it again), by the Wayland app id or the WM_CLASS.
        self.assertEqual((window["wm_class"], window["app"]), (APP_ID, ENTRY))
        # The frame, without the shadows the buffer holds on Wayland: as
        # wide as the content, the title bar above it.
        self.assertEqual(window["frame"][2], CONTENT[0])
        self.assertGreaterEqual(window["frame"][3], CONTENT[1])
        # The content itself (the tabs and their pages), as a screen reader
        # measures it.
        tabs = self.talvik.ui.node("page tab list")
        self.assertEqual(tabs.extents()[2:], CONTENT)

    def focus_elsewhere(self):
        """Another window (a dialog) has the focus; Talvik's is behind it."""
        if not getattr(self, "other", None):
            type(self).other = self.desktop.spawn_logged(
                "zenity", ["zenity", "--info", "--text", "ANOTHER WINDOW"], env=self.desktop.env())
        self.desktop.eval(JS_FOCUS_PID % (self.other.pid, JS_NOW))
        wait_until(lambda: not self.talvik.shell_window()["focus"] and any(
            w["focus"] and w["pid"] == self.other.pid for w in self.desktop.windows()),
            what="the focus on the other window")

    def launch_from_terminal(self, token=None):
        """Runs talvik as a terminal does, handing it the terminal's
        activation token if it has one; that talvik must hand over and end."""
        env = self.desktop.env()
        if token:
            env["XDG_ACTIVATION_TOKEN"] = token
        second = subprocess.run([os.path.abspath(BINARY)], env=env, capture_output=True,
                                text=True, timeout=harness.DEFAULT_TIMEOUT)
        self.assertEqual(second.returncode, 0, second.stderr)

    def test_launching_again_brings_the_window_forward(self):
        # (how, the launch, whether the shell tracks it with a busy indicator)
        launches = [("a click on the running app", lambda: self.desktop.eval(JS_ACTIVATE), False),
                    ("the app grid, a new process", lambda: self.desktop.eval(JS_LAUNCH), True)]
        if SESSION == "x11":
            launches.append(("a terminal", self.launch_from_terminal, False))
        else:
            # Without a token a Wayland window cannot take the focus; a
            # terminal that has one hands it on.
            launches.append(("a terminal with its token", lambda: self.launch_from_terminal(
                self.desktop.eval(JS_TOKEN)), True))
        self.desktop.eval(JS_WATCH_LAUNCHES)
        for how, launch, tracked in launches:
            with self.subTest(launch=how):
                self.focus_elsewhere()
                before = set(self.desktop.eval(JS_WATCH_LAUNCHES))
                launch()
                wait_until(lambda: self.talvik.shell_window()["focus"],
                           what="the focus on Talvik's window")
                # Still the one station: the new launch handed over.
                self.assertEqual([w["pid"] for w in self.desktop.windows()
                                  if w["title"] == "TALVIK"], [self.talvik.pid])
                if tracked:
                    self.assert_launch_ended(before, how)

    def assert_launch_ended(self, before, how):
        """The busy indicator of the launch begun since before ended, and
        not by the shell giving up on it."""
        def ended():
            new = [v for k, v in self.desktop.eval(JS_WATCH_LAUNCHES).items() if k not in before]
            return new if new and all("ended" in v for v in new) else None
        for launch in wait_until(ended, what="the launch to end"):
            took = (launch["ended"] - launch["began"]) / 1e6
            print("%s: %s ended its launch after %.1f s" % (SESSION, how, took), file=sys.stderr)
            self.assertLess(took, SHELL_GIVES_UP_S)

    def test_window_appears_and_a_page_is_a_critical_notification(self):
        gnome.wait_stable(self.talvik.shell_window, what="the window's size")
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


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] in ("wayland", "x11"):
        SESSION = sys.argv.pop(1)
    gnome.main()
