"""The real program beside Debian's notification-daemon, as a user away from
the desk meets a page: the bubble is still on screen 30 s later, the text
reads as it was sent, clicking the bubble keeps the alert going, and the
bubble's ACK ends it (the panel stops flashing red).

Self-contained: its own Xvfb, openbox, private session bus (with no service
directories, so nothing but the daemon started here serves notifications),
the daemon, and dbus-monitor to see what goes over the bus. Every process
started here is stopped by process group on every exit path.
"""

import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import BUS_CONFIG, wait_until  # noqa: E402

TIMEOUT = harness.DEFAULT_TIMEOUT
DAEMON = "/usr/lib/notification-daemon/notification-daemon"
ALERT_RED = bytes((200, 0, 0))
# Where notification-daemon 3.20 draws a bubble's parts, from the bubble's
# top-left corner: its first action button, and its text.
ACTION_BUTTON = (323, 92)
BUBBLE_TEXT = (120, 60)

class Desktop:
    """Xvfb, openbox, a private bus, the notification daemon and a bus monitor."""

    def __init__(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="talvik-notifyd-")
        self.processes = []
        self.env = dict(os.environ, HOME=self.tmp.name, XDG_RUNTIME_DIR=self.tmp.name,
                        XDG_CONFIG_HOME=os.path.join(self.tmp.name, "config"), NO_AT_BRIDGE="1")
        self.env.pop("WAYLAND_DISPLAY", None)
        self.monitor_log = os.path.join(self.tmp.name, "monitor.txt")

    def spawn(self, argv, **kwargs):
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL,
                                   start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def run(self, *argv):
        return subprocess.run(list(argv), env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=TIMEOUT).stdout

    def start(self):
        read_end, write_end = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                    "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise AssertionError("Xvfb did not start")
                number += chunk
        self.env["DISPLAY"] = ":" + number.decode().strip()

        config = os.path.join(self.tmp.name, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(dir=self.tmp.name))
        bus = self.spawn(["dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile",
                          "--print-address=1"], stdout=subprocess.PIPE)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()

        self.spawn(["openbox", "--sm-disable"])
        wait_until(lambda: b"window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"),
                   what="the window manager")
        monitor = open(self.monitor_log, "wb")
        self.spawn(["dbus-monitor", "--address", self.env["DBUS_SESSION_BUS_ADDRESS"]],
                   stdout=monitor)
        monitor.close()
        wait_until(lambda: os.path.getsize(self.monitor_log) > 0, what="dbus-monitor")
        self.spawn([DAEMON])
        wait_until(self.daemon_on_bus, what="the notification daemon")

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                    process.wait(timeout=5)
                except (ProcessLookupError, subprocess.TimeoutExpired):
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
            if process.stdout:
                process.stdout.close()
        self.tmp.cleanup()

    def daemon_on_bus(self):
        return b"boolean true" in self.run(
            "dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
            "string:org.freedesktop.Notifications")

    def monitor(self):
        with open(self.monitor_log, encoding="utf-8", errors="replace") as f:
            return f.read()

    def messages(self, member):
        """The arguments of each message of that member seen on the bus, in order."""
        found = []
        blocks = re.split(r"\n(?=\S)", self.monitor())
        for block in blocks:
            if "member=" + member + "\n" in block + "\n" or ("member=" + member + " ") in block:
                found.append(re.findall(r'^\s+(?:string "(.*)"|uint32 (\d+))$', block, re.M))
        return [[s or n for s, n in args] for args in found]

    def bubbles(self):
        """(id, x, y) of each notification-daemon bubble on screen."""
        tree = self.run("xwininfo", "-root", "-tree").decode(errors="replace")
        out = []
        for line in tree.splitlines():
            match = re.search(r'(0x[0-9a-f]+) "Notification": \("notification-daemon".*'
                              r'\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)', line)
            if not match or int(match.group(2)) < 100:
                continue
            info = self.run("xwininfo", "-id", match.group(1)).decode(errors="replace")
            if "IsViewable" in info:
                out.append((match.group(1), int(match.group(4)), int(match.group(5))))
        return out

    def click(self, x, y):
        self.run("xdotool", "mousemove", str(x), str(y), "click", "1")

    def shows_red(self):
        raw = self.run("import", "-window", "root", "-depth", "8", "rgb:-")
        return any(raw[i:i + 3] == ALERT_RED for i in range(0, len(raw) - 2, 3 * 7))


def send_page(message, copies=3):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        for _ in range(copies):
            s.sendto(message, ("127.0.0.1", 7777))
            time.sleep(0.05)


class NotificationDaemonTest(unittest.TestCase):
    def setUp(self):
        binary = os.environ.get("TALVIK_BINARY")
        if not binary or not os.path.exists(DAEMON):
            self.skipTest("needs TALVIK_BINARY and Debian's notification-daemon")
        self.desktop = Desktop()
        self.addCleanup(self.desktop.stop)
        self.desktop.start()
        self.talvik = self.desktop.spawn([binary])
        wait_until(lambda: b"TALVIK" in self.desktop.run("xwininfo", "-root", "-tree"),
                   what="the window")

    def notified(self, body):
        return any(len(args) > 4 and args[4] == body for args in self.desktop.messages("Notify"))

    def page_until_notified(self, message, body):
        # The first page may come before the receiver is bound: send again
        # until the notification shows it arrived.
        def arrived():
            send_page(message)
            return self.notified(body)
        wait_until(arrived, what="the notification of " + body, interval=0.5)

    def test_bubble_stays_and_acknowledges_the_page(self):
        d = self.desktop
        self.page_until_notified(b"DON'T <BE> LATE & \"SOON\"",
                                 "DON'T &lt;BE&gt; LATE &amp; \"SOON\"")
        first = wait_until(d.bubbles, what="the first bubble")[0]
        self.page_until_notified(b"SECOND PAGE", "SECOND PAGE")
        notify = d.messages("Notify")[0]
        self.assertEqual(notify[0], "talvik")
        self.assertIn("ACK", notify)

        # Half a minute later, nothing has expired or closed the bubble.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            self.assertEqual(d.messages("NotificationClosed"), [], "a bubble was closed")
            self.assertIn(first, d.bubbles(), "the bubble went away")
            time.sleep(1)
        wait_until(d.shows_red, what="the panel flashing red")

        # Clicked, the bubble brings the window and the alert goes on.
        d.click(first[1] + BUBBLE_TEXT[0], first[2] + BUBBLE_TEXT[1])
        wait_until(lambda: ["default"] == [a[1] for a in d.messages("ActionInvoked")],
                   what="the bubble's default action")
        wait_until(d.shows_red, what="the panel flashing red after the click")
        self.assertIsNone(self.talvik.poll())

        # The next bubble (the daemon shows one at a time) carries ACK, and
        # ACK there ends the alert as the window's ACK does.
        second = wait_until(d.bubbles, what="the second page's bubble")[0]
        d.click(second[1] + ACTION_BUTTON[0], second[2] + ACTION_BUTTON[1])
        wait_until(lambda: "ACK" in [a[1] for a in d.messages("ActionInvoked")],
                   what="the bubble's ACK action")
        # The panel flashes every 3 s while the alert is on: 4.5 s without
        # red is an ended alert.
        quiet_since = time.monotonic()
        deadline = quiet_since + TIMEOUT
        while time.monotonic() - quiet_since < 4.5:
            self.assertLess(time.monotonic(), deadline, "the panel kept flashing after ACK")
            if d.shows_red():
                quiet_since = time.monotonic()
            time.sleep(0.2)
        wait_until(lambda: not d.bubbles(), what="no bubble left after ACK")
        self.assertIsNone(self.talvik.poll())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
