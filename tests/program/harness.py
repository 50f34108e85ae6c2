"""Runs the real program as a user meets it, for the program tests.

A Desktop is a private X server (Xvfb, display picked with -displayfd), the
openbox window manager, a private D-Bus session bus and Debian's notification
daemon on it. A Talvik is build/talvik started on that desktop; it finds its
window, clicks, types, takes screenshots and samples their pixels. A
NotifyRecorder records the Notify calls on the private bus with dbus-monitor.
Everything started here is stopped again, by process group, on every exit path.
"""

import os
import re
import signal
import socket
import subprocess
import tempfile
import time

DEFAULT_TIMEOUT = 30.0

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class HarnessError(Exception):
    pass


def wait_until(condition, timeout=DEFAULT_TIMEOUT, interval=0.05, what="condition"):
    """Polls condition() until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise HarnessError("timed out waiting for " + what)
        time.sleep(interval)


def _start(argv, env=None, **kwargs):
    # Its own process group, so stopping it also stops whatever it started.
    return subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, start_new_session=True,
                            **kwargs)


def _stop(process, timeout=5.0):
    if process is None or process.poll() is not None:
        return
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        try:
            process.wait(timeout)
            return
        except subprocess.TimeoutExpired:
            continue


class Desktop:
    """Xvfb, openbox, a private session bus and a notification daemon."""

    def __init__(self, size="1024x768x24", window_manager=True, notifications=True):
        self.size = size
        self.window_manager = window_manager
        self.notifications = notifications
        self.display = None
        self.bus_address = None
        self._processes = []
        self._tmp = tempfile.TemporaryDirectory(prefix="talvik-desktop-")
        self.tmp = self._tmp.name

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address or "disabled:"
        env["HOME"] = self.tmp  # keeps openbox and GTK away from the user's files
        env["XDG_CONFIG_HOME"] = os.path.join(self.tmp, "config")
        env["XDG_RUNTIME_DIR"] = self.tmp
        env["NO_AT_BRIDGE"] = "1"  # no accessibility bus on this desktop
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def start(self):
        self._start_x()
        self._start_bus()
        if self.window_manager:
            self._start_window_manager()
        if self.notifications:
            self._start_notification_daemon()
        return self

    def stop(self):
        for process in reversed(self._processes):
            _stop(process)
            if process.stdout:
                process.stdout.close()
        self._processes.clear()
        self._tmp.cleanup()

    def run(self, argv, timeout=DEFAULT_TIMEOUT, check=True):
        """Runs a short command on this desktop; returns its standard output."""
        result = subprocess.run(argv, env=self.env(), stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=timeout)
        if check and result.returncode != 0:
            raise HarnessError("%s failed (%d): %s" % (argv, result.returncode, result.stderr))
        return result.stdout

    def spawn(self, argv, **kwargs):
        process = _start(argv, env=self.env(), **kwargs)
        self._processes.append(process)
        return process

    def _start_x(self):
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.tmp, "xvfb.log"), "wb")
        try:
            process = _start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.size,
                              "-nolisten", "tcp", "-noreset"],
                             pass_fds=(write_end,), stdout=log, stderr=log)
        finally:
            os.close(write_end)
            log.close()
        self._processes.append(process)
        # Xvfb writes the display number once it accepts connections.
        number = b""
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                if time.monotonic() > deadline or process.poll() is not None:
                    raise HarnessError("Xvfb did not start")
                chunk = pipe.read(1)
                if not chunk:
                    raise HarnessError("Xvfb closed -displayfd without a display")
                number += chunk
        self.display = ":" + number.decode().strip()

    def _start_bus(self):
        config = os.path.join(self.tmp, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(dir=self.tmp))
        log = open(os.path.join(self.tmp, "dbus-daemon.log"), "wb")
        process = _start(["dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile",
                          "--print-address=1"], stdout=subprocess.PIPE, stderr=log)
        log.close()
        self._processes.append(process)
        line = process.stdout.readline().decode().strip()
        if not line:
            raise HarnessError("dbus-daemon printed no address")
        self.bus_address = line

    def bus_name_has_owner(self, name):
        out = self.run(["dbus-send", "--bus=" + self.bus_address, "--print-reply",
                        "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus.NameHasOwner", "string:" + name], check=False)
        return "boolean true" in out

    def active_window(self):
        """The window the window manager has given the focus (_NET_ACTIVE_WINDOW), or 0."""
        out = self.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], check=False)
        match = re.search(r"window id # (0x[0-9a-fA-F]+)", out)
        return int(match.group(1), 16) if match else 0

    def _start_window_manager(self):
        log = open(os.path.join(self.tmp, "openbox.log"), "wb")
        self.spawn(["openbox", "--sm-disable"], stdout=log, stderr=log)
        log.close()
        # openbox is managing once it has set its check window on the root.
        wait_until(lambda: "window id" in self.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False),
            what="the window manager")

    def _start_notification_daemon(self):
        log = open(os.path.join(self.tmp, "notification-daemon.log"), "wb")
        self.spawn(["/usr/lib/notification-daemon/notification-daemon"],
                   stdout=log, stderr=log)
        log.close()
        wait_until(lambda: self.bus_name_has_owner("org.freedesktop.Notifications"),
                   what="the notification daemon")


class Image:
    """An RGB picture read from a PPM."""

    def __init__(self, ppm):
        match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
        if not match or match.group(3) != b"255":
            raise HarnessError("not an 8-bit PPM")
        self.width, self.height = int(match.group(1)), int(match.group(2))
        self.pixels = ppm[match.end():]
        if len(self.pixels) != self.width * self.height * 3:
            raise HarnessError("short PPM")

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    @staticmethod
    def luma(rgb):
        r, g, b = rgb
        return 0.299 * r + 0.587 * g + 0.114 * b

    def count(self, predicate, box=None):
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        return sum(1 for y in range(y0, y1) for x in range(x0, x1)
                   if predicate(self.pixel(x, y)))

    def differing_pixels(self, other, box=None):
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        return sum(1 for y in range(y0, y1) for x in range(x0, x1)
                   if self.pixel(x, y) != other.pixel(x, y))

    def find_colour(self, rgb, tolerance=8):
        """Bounding box (x0, y0, x1, y1) of the pixels near rgb, or None."""
        xs, ys = [], []
        for y in range(self.height):
            for x in range(self.width):
                p = self.pixel(x, y)
                if all(abs(p[i] - rgb[i]) <= tolerance for i in range(3)):
                    xs.append(x)
                    ys.append(y)
        return (min(xs), min(ys), max(xs) + 1, max(ys) + 1) if xs else None

    def text_rows(self, threshold=160):
        """Bands of rows holding light (text) pixels: [(top, bottom_exclusive)]."""
        bands, top = [], None
        for y in range(self.height):
            lit = any(self.luma(self.pixel(x, y)) > threshold for x in range(self.width))
            if lit and top is None:
                top = y
            elif not lit and top is not None:
                bands.append((top, y))
                top = None
        if top is not None:
            bands.append((top, self.height))
        return bands


def tab_centres(image, row=12):
    """Centres of the window's tabs: the runs that are not window background
    along a row through the tab bar, left to right."""
    background = image.pixel(image.width - 2, row)
    runs, start = [], None
    for x in range(image.width):
        inside = image.pixel(x, row) != background
        if inside and start is None:
            start = x
        elif not inside and start is not None:
            runs.append((start, x))
            start = None
    return [((a + b) // 2, row + 8) for a, b in runs if b - a >= 20]


class Talvik:
    """The program under test on a Desktop."""

    def __init__(self, desktop, binary):
        self.desktop = desktop
        self.binary = binary
        self.process = None
        self.window = None
        self.started_at = None

    def __enter__(self):
        try:
            self.start()
            self.wait_for_window()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        self.output = open(os.path.join(self.desktop.tmp, "talvik.log"), "wb")
        self.started_at = time.monotonic()
        self.process = _start([self.binary], env=self.desktop.env(), cwd=self.desktop.tmp,
                              stdout=self.output, stderr=subprocess.STDOUT)
        return self

    def stop(self):
        _stop(self.process)
        if getattr(self, "output", None):
            self.output.close()

    def log(self):
        with open(os.path.join(self.desktop.tmp, "talvik.log"), "rb") as f:
            return f.read().decode(errors="replace")

    def wait_for_window(self, timeout=DEFAULT_TIMEOUT):
        def find():
            if self.process.poll() is not None:
                raise HarnessError("talvik exited with %d: %s" % (self.process.returncode,
                                                                  self.log()))
            out = self.desktop.run(["xdotool", "search", "--onlyvisible", "--pid",
                                    str(self.process.pid), "--name", "^TALVIK$"], check=False)
            ids = out.split()
            return ids[0] if ids else None
        self.window = wait_until(find, timeout, what="the TALVIK window")
        return self.window

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        return self.process.wait(timeout)

    # What the window system knows about the window

    def xprop(self, *names):
        return self.desktop.run(["xprop", "-id", self.window] + list(names))

    def map_state(self):
        out = self.desktop.run(["xwininfo", "-id", self.window])
        return re.search(r"Map State:\s+(\w+)", out).group(1)

    def is_active(self):
        return self.desktop.active_window() == int(self.window, 0)

    def geometry(self):
        out = self.desktop.run(["xwininfo", "-id", self.window])
        width = int(re.search(r"Width:\s+(\d+)", out).group(1))
        height = int(re.search(r"Height:\s+(\d+)", out).group(1))
        return width, height

    def size_hints(self):
        out = self.xprop("WM_NORMAL_HINTS")
        hints = {}
        for kind in ("minimum", "maximum"):
            match = re.search(r"program specified %s size: (\d+) by (\d+)" % kind, out)
            hints[kind] = (int(match.group(1)), int(match.group(2))) if match else None
        return hints

    def icon_sizes(self):
        """(width, height) of each picture in _NET_WM_ICON (xprop cannot print it)."""
        from Xlib import display as xdisplay  # python3-xlib
        d = xdisplay.Display(self.desktop.display)
        try:
            window = d.create_resource_object("window", int(self.window, 0))
            prop = window.get_full_property(d.intern_atom("_NET_WM_ICON"), 0)
            values = list(prop.value) if prop else []
        finally:
            d.close()
        sizes, i = [], 0
        while i + 2 <= len(values):
            w, h = values[i], values[i + 1]
            if w * h == 0 or i + 2 + w * h > len(values):
                break
            sizes.append((w, h))
            i += 2 + w * h
        return sizes

    # What a user does and sees

    def screenshot(self, path=None):
        ppm = subprocess.run(["import", "-window", self.window, "-depth", "8", "ppm:-"], env=self.desktop.env(),
                             capture_output=True, timeout=DEFAULT_TIMEOUT, check=True).stdout
        if path:
            self.desktop.run(["convert", "ppm:" + self._save(ppm), path])
        return Image(ppm)

    def _save(self, data):
        path = os.path.join(self.desktop.tmp, "shot.ppm")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def stable_screenshot(self, timeout=DEFAULT_TIMEOUT, box=None):
        """A screenshot once two taken in a row agree (in box): the frame has settled."""
        last = [self.screenshot()]

        def settled():
            now = self.screenshot()
            same = now.differing_pixels(last[0], box) == 0
            last[0] = now
            return now if same else None
        return wait_until(settled, timeout, interval=0.1, what="a settled picture")

    def click(self, x, y, button=1):
        self.desktop.run(["xdotool", "mousemove", "--window", self.window, str(x), str(y),
                          "click", str(button)])

    def move(self, x, y):
        self.desktop.run(["xdotool", "mousemove", "--window", self.window, str(x), str(y)])

    def move_away(self):
        """Puts the pointer outside the window, so nothing shows as hovered."""
        self.desktop.run(["xdotool", "mousemove", "1000", "750"])

    def type(self, text):
        self.desktop.run(["xdotool", "type", "--delay", "20", "--", text])

    def key(self, *keys):
        self.desktop.run(["xdotool", "key"] + list(keys))

    def close(self):
        """Asks the window manager to close the window, as its close button does."""
        self.desktop.run(["wmctrl", "-i", "-c", self.window])


class NotifyRecorder:
    """Records org.freedesktop.Notifications.Notify calls on the desktop's bus."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.path = os.path.join(desktop.tmp, "notify-%d.log" % id(self))
        self.process = None

    def __enter__(self):
        out = open(self.path, "wb")
        self.process = self.desktop.spawn(
            ["dbus-monitor", "--address", self.desktop.bus_address,
             "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"],
            stdout=out, stderr=subprocess.DEVNULL)
        out.close()
        # dbus-monitor reports its own NameAcquired once it is listening.
        wait_until(lambda: os.path.getsize(self.path) > 0, what="dbus-monitor")
        return self

    def __exit__(self, *exc):
        _stop(self.process)

    def calls(self):
        """Each Notify call as (app_name, summary, body)."""
        with open(self.path, "rb") as f:
            text = f.read().decode(errors="replace")
        calls = []
        for message in re.split(r"\n(?=\S)", text):
            if "member=Notify" not in message.split("\n", 1)[0]:
                continue
            strings = re.findall(r'^   string "(.*?)"$', message, re.M | re.S)
            if len(strings) >= 4:
                calls.append((strings[0], strings[2], strings[3]))
        return calls


def send_datagram(payload, port=7777, host="127.0.0.1"):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.sendto(payload, (host, port))
