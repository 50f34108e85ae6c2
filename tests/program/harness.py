"""Runs the real program as a user meets it, for the program tests and the
screenshot tool.

Each program test runs in a network namespace of its own (main, own_network),
so it shares no port with this machine or with other tests. A Desktop is a
private X server (Xvfb on a display number of its own), the openbox window
manager, a private D-Bus session bus with the accessibility bus on it
(at-spi-bus-launcher), Debian's notification daemon, and the one
notification recorder (NotifyLog). A Talvik is
build/talvik started on that desktop. Tests find its controls the way a screen
reader does, through AT-SPI (by role and accessible name), read their texts
and states there, and act as a user does with one input path, xdotool: clicks
at a control's extents, typing and keys. Pixels are read only where colour is
the point.
Everything started here is stopped again, by process group, on every exit path.
"""

import ctypes
import glob
import json
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import udp_table

DEFAULT_TIMEOUT = 30.0
HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"  # Debian's, with python3-gi and python3-dbus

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

# dunst's settings on a test desktop, its defaults but for the context
# menu ("dmenu"), a program of the test's.
DUNSTRC = """[global]
    dmenu = {menu}
"""

SKIP = 77  # CTest's SKIP_RETURN_CODE of the program tests
DISPLAY_NUMBERS = range(200, 1200)  # the desktops' X displays (see _start_display)
DISPLAY_ATTEMPTS = 50
CLONE_NEWNET = 0x40000000


class HarnessError(Exception):
    pass


_network = None  # "" once this process has a network of its own, else why not


def own_network():
    """Moves this process into a network namespace of its own with only
    loopback, up (once; before any thread or socket). Every program a test
    starts and every socket it makes then has private ports: program tests
    run side by side, and beside a Talvik the user runs on port 7777.
    Returns None, or why it could not (it needs root)."""
    global _network
    if _network is None:
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.unshare(CLONE_NEWNET) != 0:
            _network = "no network namespace of its own: " + os.strerror(ctypes.get_errno())
        else:
            up = subprocess.run(["ip", "link", "set", "lo", "up"], stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=DEFAULT_TIMEOUT)
            _network = "" if up.returncode == 0 else "no loopback: " + up.stderr.strip()
    return _network or None


def main():
    """A program test's entry: its own network, then the test classes named
    on the command line (all without one). Exits with SKIP where it cannot
    have a network of its own: it never uses this machine's ports."""
    why = own_network()
    if why:
        print("SKIPPED: " + why, file=sys.stderr)
        sys.exit(SKIP)
    unittest.main(module="__main__", verbosity=2)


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
    kwargs.setdefault("stdin", subprocess.DEVNULL)
    return subprocess.Popen(argv, env=env, start_new_session=True, **kwargs)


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


def _server_pid(address):
    """The pid of the process listening on a unix socket (a path, or an
    abstract name starting with NUL)."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.connect(address)
        creds = s.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
    return struct.unpack("3i", creds)[0]


class Started:
    """Something started for a with block: start() and then ready() on
    entering it, stop() on leaving it and when either fails half way."""

    def __enter__(self):
        try:
            self.start()
            self.ready()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def ready(self):
        """Waits until what start() began can be used."""


class Desktop(Started):
    """One private desktop session for the program tests: a display, a
    session bus with the accessibility bus on it, a window manager, a
    notification server, and the one notification recorder (self.notify, a
    NotifyLog that hears every session bus of this desktop).

    This is the X desktop: Xvfb, openbox, and as notification server
    `notifications`: "notification-daemon" (Debian's, the default),
    "dunst", "xfce4-notifyd" or None.
    Another kind of desktop, such as a headless GNOME Shell (display, window
    manager and notification server in one), is a subclass that replaces
    _start_display and _start_shell: the buses, the recorder and every test
    stay as they are. env_extra is added to every program's environment on
    it (a theme, a scale)."""

    NOTIFICATION_DAEMON = "/usr/lib/notification-daemon/notification-daemon"
    # In the architecture's library folder.
    XFCE4_NOTIFYD = next(iter(glob.glob("/usr/lib/*/xfce4/notifyd/xfce4-notifyd")),
                         "/usr/lib/xfce4/notifyd/xfce4-notifyd")

    def __init__(self, size="1024x768x24", window_manager=True,
                 notifications="notification-daemon", accessibility=True, env_extra=None):
        self.size = size
        self.window_manager = window_manager
        # True is the default server, for callers of the older flag.
        self.notifications = "notification-daemon" if notifications is True else notifications
        self.accessibility = accessibility
        self.env_extra = dict(env_extra or {})
        self.display = None
        self.bus_address = None
        self.notify = None
        self.notification_server = None  # the process of the session bus's server
        self._processes = []
        self._tmp = tempfile.TemporaryDirectory(prefix="talvik-desktop-")
        self.tmp = self._tmp.name

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address or "disabled:"
        env["HOME"] = self.tmp  # keeps openbox and GTK away from the user's files
        env["XDG_CONFIG_HOME"] = os.path.join(self.tmp, "config")
        env["XDG_CACHE_HOME"] = os.path.join(self.tmp, "cache")
        env["XDG_RUNTIME_DIR"] = self.tmp
        env["GDK_BACKEND"] = "x11"
        env["GSETTINGS_BACKEND"] = "memory"  # no dconf of the user's
        for name in ("WAYLAND_DISPLAY", "NO_AT_BRIDGE", "GTK_THEME", "GDK_SCALE",
                     "GDK_DPI_SCALE", "AT_SPI_BUS_ADDRESS"):
            env.pop(name, None)
        if not self.accessibility:
            env["NO_AT_BRIDGE"] = "1"
        env.update(self.env_extra)
        return env

    def start(self):
        self._start_display()
        self.bus_address = self._launch_bus("bus")
        if self.accessibility:
            self._start_accessibility_bus()
        # Recording before any server or program is on the bus: nothing said
        # to the notification server goes unheard.
        self.notify = NotifyLog(self).start()
        self._start_shell()
        return self

    def stop(self):
        if self.notify:
            self.notify.stop()
        for process in reversed(self._processes):
            _stop(process)
            if process.stdout:
                process.stdout.close()
        self._processes.clear()
        self._tmp.cleanup()

    def run(self, argv, timeout=DEFAULT_TIMEOUT, check=True, input=None):
        """Runs a short command on this desktop; returns its standard output."""
        result = subprocess.run(argv, env=self.env(), input=input,
                                stdin=None if input is not None else subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=timeout)
        if check and result.returncode != 0:
            raise HarnessError("%s failed (%d): %s" % (argv, result.returncode, result.stderr))
        return result.stdout

    def spawn(self, argv, env=None, **kwargs):
        """Starts a program on this desktop (in env, if given), stopped with it."""
        process = _start(argv, env=env or self.env(), **kwargs)
        self._processes.append(process)
        return process

    def spawn_logged(self, name, argv, env=None):
        """spawn, with the output in name.log of the desktop's folder."""
        log = self._log(name)
        try:
            return self.spawn(argv, env=env, stdout=log, stderr=log)
        finally:
            log.close()

    def _log(self, name):
        return open(os.path.join(self.tmp, name + ".log"), "wb")

    # The X desktop's parts; another kind of desktop replaces these two.

    def _start_display(self):
        # An X server picking its own number (-displayfd) in a network
        # namespace of its own takes one whose abstract socket is free
        # there, whatever other namespaces' servers hold: two tests side by
        # side would share /tmp/.X11-unix/XN. So the number is chosen here,
        # in a range such servers do not reach, and Xvfb's lock file on it
        # keeps it this server's alone; a number in use is passed over.
        offset = os.getpid() % len(DISPLAY_NUMBERS)
        for attempt in range(DISPLAY_ATTEMPTS):
            number = DISPLAY_NUMBERS[(offset + attempt) % len(DISPLAY_NUMBERS)]
            if self._start_x_server(number):
                self.display = ":%d" % number
                self.x_socket_directory = self._link_x_socket()
                return
        raise HarnessError("Xvfb found no free display number (see xvfb.log)")

    def _start_x_server(self, number):
        """Starts Xvfb on display number; whether it serves it."""
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.tmp, "xvfb.log"), "ab")
        try:
            process = _start(["Xvfb", ":%d" % number, "-displayfd", str(write_end),
                              "-screen", "0", self.size, "-nolisten", "tcp", "-noreset"],
                             pass_fds=(write_end,), stdout=log, stderr=log)
        finally:
            os.close(write_end)
            log.close()
        # Xvfb writes the number once it accepts connections; it exits
        # without writing where another server holds the number.
        with os.fdopen(read_end, "rb") as pipe:
            if pipe.readline().strip() == str(number).encode():
                self._processes.append(process)
                return True
        _stop(process)
        return False

    def _link_x_socket(self):
        """A directory holding a hard link to this desktop's X socket, for
        programs in other network namespaces, which cannot reach the
        server's abstract socket. /tmp/.X11-unix/XN is only a name that an X
        server in another namespace may take over for the same number: the
        link is made at once, to the socket that is this server's."""
        number = self.display.lstrip(":")
        name = "/tmp/.X11-unix/X" + number
        directory = os.path.join(self.tmp, "x11-unix")
        os.makedirs(directory)
        link = os.path.join(directory, "X" + number)

        def linked():
            try:
                if os.path.lexists(link):
                    os.unlink(link)
                os.link(name, link)
                return _server_pid(link) == _server_pid("\0" + name)
            except OSError:
                return False
        wait_until(linked, interval=0.1, what="the X socket of display " + self.display)
        return directory

    def _start_shell(self):
        """The window manager and the notification server."""
        if self.window_manager:
            self.spawn_logged("openbox", ["openbox", "--sm-disable"])
            # openbox is managing once it has set its check window on the root.
            wait_until(lambda: "window id" in self.run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False),
                what="the window manager")
        if self.notifications:
            self.start_notification_server(self.bus_address)

    def notification_server_argv(self):
        """The command of the server `notifications` names."""
        if self.notifications == "notification-daemon":
            return [self.NOTIFICATION_DAEMON]
        if self.notifications == "xfce4-notifyd":
            return [self.XFCE4_NOTIFYD]
        if self.notifications == "dunst":
            # Its own settings, not a user's: the context menu is the program
            # a test puts at dunst-menu (dunst's "dmenu"), fed the actions.
            config = os.path.join(self.tmp, "dunstrc")
            with open(config, "w") as f:
                f.write(DUNSTRC.format(menu=os.path.join(self.tmp, "dunst-menu")))
            return ["dunst", "-config", config]
        raise HarnessError("no notification server called %r" % self.notifications)

    def start_notification_server(self, bus, name=None):
        """The desktop's notification server on the session bus at bus."""
        argv = self.notification_server_argv()
        name = name or self.notifications
        env = self.env()
        env["DBUS_SESSION_BUS_ADDRESS"] = bus
        process = self.spawn_logged(name, argv, env=env)
        if bus == self.bus_address:
            self.notification_server = process
        wait_until(lambda: self.bus_name_has_owner("org.freedesktop.Notifications", bus),
                   what="the notification server of " + name)

    # The buses

    def _launch_bus(self, name, fixed=False):
        directory = os.path.join(self.tmp, name)
        os.makedirs(directory, exist_ok=True)
        config = os.path.join(directory, "bus.conf")
        text = BUS_CONFIG.format(dir=directory)
        if fixed:
            # One socket path for every bus of this name: a bus started again
            # is found at the address the programs already have.
            socket_path = os.path.join(directory, "socket")
            if os.path.exists(socket_path):
                os.unlink(socket_path)
            text = text.replace("unix:dir=" + directory, "unix:path=" + socket_path)
        with open(config, "w") as f:
            f.write(text)
        log = self._log("dbus-daemon-" + name)
        process = _start(["dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile",
                          "--print-address=1"], stdout=subprocess.PIPE, stderr=log)
        log.close()
        self._processes.append(process)
        line = process.stdout.readline().decode().strip()
        if not line:
            raise HarnessError("dbus-daemon printed no address")
        if fixed:
            # Without the bus's guid, which a bus started again does not share.
            line = ",".join(p for p in line.split(",") if not p.startswith("guid="))
        return line

    def bare_bus(self, name, fixed=False):
        """A session bus with nothing on it, for a test that takes it away:
        (its address, its dbus-daemon process). A fixed bus started again
        under the same name comes back at the same address."""
        address = self._launch_bus(name, fixed)
        return address, self._processes[-1]

    def add_session(self, name):
        """Another login's session bus on this display, with a notification
        server of its own that the recorder hears too: a second station is
        another user's desktop, and the program is one instance per session.
        Programs on it share this desktop's accessibility bus (session_env)."""
        address = self._launch_bus(name)
        self.notify.add_bus(address)
        if self.notifications:
            self.start_notification_server(address, self.notifications + "-" + name)
        return address

    def session_env(self, address):
        """The environment of a program on the session bus at address."""
        env = self.env()
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        if self.accessibility:
            env["AT_SPI_BUS_ADDRESS"] = self.accessibility_bus()
        return env

    def accessibility_bus(self):
        out = self.run(["dbus-send", "--bus=" + self.bus_address, "--print-reply",
                        "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"])
        return re.search(r'string "(.*)"', out).group(1)

    def _start_accessibility_bus(self):
        # The launcher owns org.a11y.Bus on the session bus and starts the
        # accessibility bus (a socket under XDG_RUNTIME_DIR, a path that
        # programs in other network namespaces reach too); GTK's bridge and
        # the tests' AT-SPI client both ask it for that bus.
        self.spawn_logged("at-spi-bus-launcher",
                          ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        wait_until(lambda: self.bus_name_has_owner("org.a11y.Bus"),
                   what="the accessibility bus launcher")

    def bus_name_has_owner(self, name, bus=None):
        out = self.run(["dbus-send", "--bus=" + (bus or self.bus_address), "--print-reply",
                        "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus.NameHasOwner", "string:" + name], check=False)
        return "boolean true" in out

    # What the window manager knows

    def active_window(self):
        """The window the window manager has given the focus (_NET_ACTIVE_WINDOW), or 0."""
        out = self.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], check=False)
        match = re.search(r"window id # (0x[0-9a-fA-F]+)", out)
        return int(match.group(1), 16) if match else 0

    def windows(self, *criteria):
        """Ids of the visible windows xdotool search finds for criteria
        (e.g. "--classname", r"^net\.orvane\.talvik$"), all of which must match."""
        out = self.run(["xdotool", "search", "--all", "--onlyvisible"] + list(criteria),
                       check=False)
        return out.split()

    # Input: xdotool only, as a user's keyboard and mouse

    def click_at(self, x, y, button=1):
        self.run(self._move_argv(x, y) + ["click", str(button)])

    def move_pointer(self, x, y):
        self.run(self._move_argv(x, y))

    def _move_argv(self, x, y):
        # xdotool's --sync waits until the pointer has left where it was,
        # for 15 s when it is there already.
        out = self.run(["xdotool", "getmouselocation", "--shell"])
        here = dict(line.split("=", 1) for line in out.split() if "=" in line)
        if (here.get("X"), here.get("Y")) == (str(x), str(y)):
            return ["xdotool", "mousemove", str(x), str(y)]
        return ["xdotool", "mousemove", "--sync", str(x), str(y)]

    def key(self, *keys):
        self.run(["xdotool", "key", "--clearmodifiers"] + list(keys))

    def type(self, text):
        """Types text into the focused window. Characters the keyboard map
        lacks (emoji, other scripts) are put on free key codes first: left to
        xdotool, each one remaps a key while the program may still read the
        old map, and the character is lost. Text with more such characters
        than there are free codes goes in pieces."""
        free = self._free_keycodes()
        if not free:
            raise HarnessError("no free key codes to type with")
        piece, special = "", []
        for c in text:
            if not (" " <= c <= "~") and c not in special:
                if len(special) == len(free):
                    self._type_piece(piece, special, free)
                    piece, special = "", []
                special.append(c)
            piece += c
        self._type_piece(piece, special, free)

    def _type_piece(self, piece, special, free):
        if special:
            expressions = []
            for c, code in zip(special, free):
                expressions += ["-e", "keycode %d = U%04X U%04X" % (code, ord(c), ord(c))]
            # The program reads the new map (MappingNotify) before the keys.
            self.run(["xmodmap"] + expressions)
        if piece:
            self.run(["xdotool", "type", "--delay", "20", "--", piece])

    def _free_keycodes(self):
        keymap = self.run(["xmodmap", "-pke"])
        # Free codes and the ones this harness filled before (U+ keysyms).
        codes = [int(m.group(1)) for m in re.finditer(
            r"^keycode\s+(\d+) =(\s*$|\s+U[0-9A-F]{4,6} U[0-9A-F]{4,6}\s*$)", keymap, re.M)]
        return [c for c in codes if c >= 9]

    # The clipboard

    def set_clipboard(self, text, selection="clipboard"):
        """Puts text on the CLIPBOARD (or PRIMARY) selection, owned by xclip
        until another program takes it."""
        process = self.spawn(["xclip", "-quiet", "-selection", selection, "-in"],
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        process.stdin.write(text.encode())
        process.stdin.close()
        wait_until(lambda: self.run(["xclip", "-selection", selection, "-out"],
                                    check=False) == text, what="the clipboard to hold the text")


_shared = None


def shared_desktop():
    """The one Desktop of this process (the AT-SPI client serves one bus per
    process), started on first use and stopped at exit. Large enough to keep
    two windows clear of the notification bubbles at its top right."""
    global _shared
    if _shared is None:
        import atexit
        _shared = Desktop(size="1600x1000x24").__enter__()
        atexit.register(_shared.stop)
    return _shared


# Pictures

class Image:
    """An RGB picture."""

    def __init__(self, width, height, pixels):
        self.width, self.height = width, height
        self.pixels = bytes(pixels)
        if len(self.pixels) != self.width * self.height * 3:
            raise HarnessError("short picture")

    @classmethod
    def from_ppm(cls, ppm):
        match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
        if not match or match.group(3) != b"255":
            raise HarnessError("not an 8-bit PPM")
        return cls(int(match.group(1)), int(match.group(2)), ppm[match.end():])

    def ppm(self):
        return b"P6 %d %d 255\n" % (self.width, self.height) + self.pixels

    def save(self, path, tmp):
        """Writes the picture as a PNG (through ImageMagick)."""
        raw = os.path.join(tmp, "picture.ppm")
        with open(raw, "wb") as f:
            f.write(self.ppm())
        subprocess.run(["convert", raw, path], check=True, timeout=DEFAULT_TIMEOUT)

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def crop(self, box):
        x0, y0, x1, y1 = box
        rows = [self.pixels[(y * self.width + x0) * 3:(y * self.width + x1) * 3]
                for y in range(y0, y1)]
        return Image(x1 - x0, y1 - y0, b"".join(rows))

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


def _own_x_connection(display):
    """A python-xlib connection to this network namespace's X server.
    python-xlib connects through /tmp/.X11-unix/XN whenever that file
    exists, and an X server in another namespace (another test's, starting
    up) may hold that name for a moment for the same display number, then
    exit and close the connection. The abstract socket of the number is this
    namespace's alone; libxcb (GTK, xdotool) tries it first too."""
    from Xlib import display as xdisplay
    from Xlib.support import unix_connect
    connect = unix_connect._get_unix_socket

    def abstract(address):
        return connect(address if address.startswith("\0") else "\0" + address)
    unix_connect._get_unix_socket = abstract
    try:
        return xdisplay.Display(display)
    finally:
        unix_connect._get_unix_socket = connect


class Grabber:
    """Reads a window's pixels through one X connection (python3-xlib): much
    quicker than a program per picture, quick enough to catch a 150 ms
    flash. It only reads; all input goes through xdotool."""

    def __init__(self, display):
        from Xlib import X  # python3-xlib
        self._X = X
        self.display = _own_x_connection(display)

    def close(self):
        self.display.close()

    def _window(self, window):
        return self.display.create_resource_object("window", int(window, 0))

    def grab(self, window, box=None):
        """The window's pixels (box: x0, y0, x1, y1 in the window) as an Image."""
        w = self._window(window)
        if box is None:
            g = w.get_geometry()
            box = (0, 0, g.width, g.height)
        x0, y0, x1, y1 = box
        raw = w.get_image(x0, y0, x1 - x0, y1 - y0, self._X.ZPixmap, 0xFFFFFFFF).data
        rgb = bytearray((x1 - x0) * (y1 - y0) * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = raw[2::4], raw[1::4], raw[0::4]  # BGRX
        return Image(x1 - x0, y1 - y0, rgb)

    def grab_screen(self, box):
        """The screen's pixels in box, whatever window shows them."""
        return self.grab(hex(self.display.screen().root.id), box)

    def property_cardinals(self, window, name):
        prop = self._window(window).get_full_property(self.display.intern_atom(name), 0)
        return list(prop.value) if prop else []


# Accessibility: the program as a screen reader sees it

_atspi_bus = None


def atspi(desktop):
    """pyatspi, talking to desktop's accessibility bus. The AT-SPI client
    library finds its bus once per process, so one process serves one
    desktop."""
    global _atspi_bus
    if _atspi_bus not in (None, desktop.bus_address):
        raise HarnessError("AT-SPI serves one desktop per process")
    if _atspi_bus is None:
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = desktop.bus_address
        if desktop.display:
            os.environ["DISPLAY"] = desktop.display
        else:  # a Wayland desktop
            os.environ.pop("DISPLAY", None)
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        _atspi_bus = desktop.bus_address
    import pyatspi  # python3-pyatspi: imported only once the bus is known
    from gi.repository import Atspi
    # A busy program (a flood) may answer late; a missed answer is an error.
    Atspi.set_timeout(20000, 30000)
    return pyatspi


class Node:
    """One accessible object, read afresh on every question (the client's
    cache can lag the program)."""

    def __init__(self, pyatspi, accessible):
        self.pyatspi = pyatspi
        self.acc = accessible

    def _fresh(self):
        try:
            self.acc.clear_cache()
        except Exception:
            pass
        return self.acc

    def __eq__(self, other):
        return isinstance(other, Node) and self.acc == other.acc

    def __hash__(self):
        return hash(self.acc)

    def __repr__(self):
        return "<%s %r>" % (self.role, self.name)

    @property
    def role(self):
        return self._fresh().getRoleName()

    @property
    def name(self):
        return self._fresh().name or ""

    @property
    def description(self):
        return self._fresh().description or ""

    def children(self):
        acc = self._fresh()
        return [Node(self.pyatspi, c) for c in acc if c is not None]

    def states(self):
        return {self.pyatspi.stateToString(s)
                for s in self._fresh().getState().getStates()}

    def has(self, state):
        return state in self.states()

    @property
    def showing(self):
        states = self.states()
        return "showing" in states and "visible" in states

    def extents(self):
        """(x, y, width, height) on the screen."""
        e = self._fresh().queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        return e.x, e.y, e.width, e.height

    def centre(self):
        x, y, w, h = self.extents()
        return x + w // 2, y + h // 2

    def text(self):
        """The text it shows: its Text interface, else its name."""
        try:
            t = self._fresh().queryText()
        except NotImplementedError:
            return self.name
        return t.getText(0, -1)

    def labelled_by(self):
        """Names of the labels that label it (LABELLED_BY relations)."""
        names = []
        for relation in self._fresh().getRelationSet():
            if relation.getRelationType() == self.pyatspi.RELATION_LABELLED_BY:
                for i in range(relation.getNTargets()):
                    names.append(relation.getTarget(i).name or "")
        return names

    def actions(self):
        try:
            action = self._fresh().queryAction()
        except NotImplementedError:
            return []
        return [action.getName(i) for i in range(action.nActions)]

    def walk(self):
        """This node and every node below it, depth first in reading order."""
        yield self
        for child in self.children():
            yield from child.walk()

    def is_called(self, name):
        """Whether its accessible name or a label of it is name."""
        return self.name == name or name in self.labelled_by()


class Application:
    """The AT-SPI tree of one process on a desktop."""

    def __init__(self, desktop, pid):
        self.pyatspi = atspi(desktop)
        self.pid = pid
        self.root = None

    def find_root(self, timeout=DEFAULT_TIMEOUT):
        def find():
            registry_desktop = self.pyatspi.Registry.getDesktop(0)
            for app in registry_desktop:
                if app is not None and app.get_process_id() == self.pid:
                    return Node(self.pyatspi, app)
            return None
        self.root = wait_until(find, timeout, interval=0.1,
                               what="process %d on the accessibility bus" % self.pid)
        return self.root

    def frame(self):
        frames = [n for n in self.root.children() if n.role == "frame"]
        return frames[0] if frames else None

    def nodes(self, role=None, name=None, showing=None):
        found = []
        for node in self.root.walk():
            if role is not None and node.role != role:
                continue
            if name is not None and not node.is_called(name):
                continue
            if showing is not None and node.showing != showing:
                continue
            found.append(node)
        return found

    def node(self, role, name=None, showing=None, timeout=DEFAULT_TIMEOUT):
        """The one node of role (called name), once there is exactly one."""
        def one():
            found = self.nodes(role, name, showing)
            return found[0] if len(found) == 1 else None
        return wait_until(one, timeout, interval=0.05,
                          what="one %s called %r" % (role, name))

    def dump(self):
        """The tree as text, for a failure's report."""
        lines = []

        def visit(node, depth):
            lines.append("%s%s %r %s" % ("  " * depth, node.role, node.name,
                                         sorted(node.states())))
            for child in node.children():
                visit(child, depth + 1)
        visit(self.root, 0)
        return "\n".join(lines)


# The program

class Talvik(Started):
    """The program under test on a Desktop; ready once its window shows."""

    def __init__(self, desktop, binary, env_extra=None):
        self.desktop = desktop
        self.binary = os.path.abspath(binary)
        self.env_extra = dict(env_extra or {})
        self.process = None
        self.window = None
        self.started_at = None
        self.log_path = tempfile.mkstemp(prefix="talvik-", suffix=".log", dir=desktop.tmp)[1]
        self._grabber = None
        self._ui = None

    def ready(self):
        self.wait_for_window()

    def env(self):
        env = self.desktop.env()
        env.update(self.env_extra)
        return env

    def argv(self):
        return [self.binary]

    def start(self):
        self.output = open(self.log_path, "wb")
        self.started_at = time.monotonic()
        self.process = _start(self.argv(), env=self.env(), cwd=self.desktop.tmp,
                              stdout=self.output, stderr=subprocess.STDOUT)
        return self

    def stop(self):
        _stop(self.process)
        if getattr(self, "output", None):
            self.output.close()
        if self._grabber:
            self._grabber.close()
            self._grabber = None

    @property
    def pid(self):
        return self.process.pid

    def alive(self):
        return self.process.poll() is None

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def wait_for_window(self, timeout=DEFAULT_TIMEOUT):
        # With several programs on the desktop the window must be this pid's
        # and be called TALVIK (xdotool matches any one condition by default).
        def find():
            if self.process.poll() is not None:
                raise HarnessError("talvik exited with %d: %s" % (self.process.returncode,
                                                                  self.log()))
            out = self.desktop.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                                    str(self.process.pid), "--name", "^TALVIK$"], check=False)
            ids = out.split()
            return ids[0] if len(ids) == 1 else None
        self.window = wait_until(find, timeout, what="the TALVIK window")
        return self.window

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        return self.process.wait(timeout)

    @property
    def ui(self):
        """The program's AT-SPI tree."""
        if self._ui is None:
            self._ui = Application(self.desktop, self.pid)
            self._ui.find_root()
        return self._ui

    @property
    def grabber(self):
        if self._grabber is None:
            self._grabber = Grabber(self.desktop.display)
        return self._grabber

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
        values = self.grabber.property_cardinals(self.window, "_NET_WM_ICON")
        sizes, i = [], 0
        while i + 2 <= len(values):
            w, h = values[i], values[i + 1]
            if w * h == 0 or i + 2 + w * h > len(values):
                break
            sizes.append((w, h))
            i += 2 + w * h
        return sizes

    def move_to(self, x, y):
        """Places the window at (x, y) on the screen, so windows never overlap."""
        self.desktop.run(["xdotool", "windowmove", "--sync", self.window, str(x), str(y)])

    def activate(self):
        self.desktop.run(["xdotool", "windowactivate", "--sync", self.window])

    def close(self):
        """Asks the window manager to close the window, as its close button does."""
        self.desktop.run(["wmctrl", "-i", "-c", self.window])

    # Pictures

    def grab(self, box=None):
        return self.grabber.grab(self.window, box)

    def origin(self):
        """The window's top left corner on the screen."""
        out = self.desktop.run(["xwininfo", "-id", self.window])
        return (int(re.search(r"Absolute upper-left X:\s+(-?\d+)", out).group(1)),
                int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", out).group(1)))

    def grab_as_seen(self):
        """The window's area of the screen, with whatever lies over it
        (a tooltip, a pop-up)."""
        ox, oy = self.origin()
        w, h = self.geometry()
        return self.grabber.grab_screen((ox, oy, ox + w, oy + h))

    def screenshot(self, path=None):
        image = self.grab()
        if path:
            image.save(path, self.desktop.tmp)
        return image

    def stable_screenshot(self, timeout=DEFAULT_TIMEOUT, box=None, settle=0.3,
                          changed_from=None):
        """A screenshot once the window's pixels (in box) have not changed for
        settle seconds and, if changed_from (an Image) is given, differ from
        it there: after a change the user made, the frame that shows it.
        Two grabs in a row that agree are not enough: on a loaded machine
        GTK may draw the next frame later than that."""
        state = {"pixels": None, "since": 0.0}
        old = None
        if changed_from is not None:
            old = (changed_from.crop(box) if box else changed_from).pixels

        def settled():
            now, at = self.grab(), time.monotonic()
            pixels = (now.crop(box) if box else now).pixels
            if pixels != state["pixels"] or pixels == old:
                state["pixels"], state["since"] = pixels, at
                return None
            return now if at - state["since"] >= settle else None
        return wait_until(settled, timeout, interval=0.05, what="a settled picture")

    def box_of(self, node):
        """node's extents as a box (x0, y0, x1, y1) in the window's pixels."""
        ox, oy = self.origin()
        x, y, w, h = node.extents()
        return x - ox, y - oy, x - ox + w, y - oy + h

    # Acting as a user

    def click(self, node, button=1):
        """Clicks the middle of a control."""
        self.desktop.click_at(*node.centre(), button=button)

    def move_away(self):
        """Puts the pointer outside the window, so nothing shows as hovered."""
        ox, oy = self.origin()
        w, h = self.geometry()
        self.desktop.move_pointer(ox + w + 40, oy + h + 40)

    def type(self, text):
        self.desktop.type(text)

    def key(self, *keys):
        self.desktop.key(*keys)


# Sockets and the network tables

LISTEN_PORT = 7777


def udp_sockets(pid):
    """The UDP sockets in pid's network namespace (udp_table reads the
    kernel's tables): {inode: {"address", "port", "waiting", "drops"}};
    address is the standard text form ("::" for the dual-stack wildcard)."""
    return {row.inode: {"address": row.address, "port": row.port, "waiting": row.waiting,
                        "drops": row.drops} for row in udp_table.sockets(pid)}


def socket_inodes(pid):
    """Inodes of the sockets the process holds open."""
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        match = re.match(r"socket:\[(\d+)\]", target)
        if match:
            inodes.add(match.group(1))
    return inodes


def listeners(pid, port=LISTEN_PORT):
    """{inode: row} of the process's own sockets on UDP port."""
    mine = socket_inodes(pid)
    return {inode: row for inode, row in udp_sockets(pid).items()
            if row["port"] == port and inode in mine}


def send_datagram(payload, port=LISTEN_PORT, host="127.0.0.1"):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.sendto(payload, (host, port))


# Notifications

class NotifyLog:
    """The desktop's notification recorder: a bus monitor per session bus
    (notify_monitor.py) writes every Notify call and every signal of the
    notification server into one log, with exact strings and the time each
    was seen. Started and stopped by its Desktop."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.path = os.path.join(desktop.tmp, "notifications.jsonl")
        self.processes = []

    def start(self):
        open(self.path, "w").close()
        self.add_bus(self.desktop.bus_address)
        return self

    def add_bus(self, bus):
        """Records the session bus at bus too."""
        with open(self.path + ".err", "ab") as log:
            # Each record is one write of one line to a file opened for
            # appending: the monitors' lines never mix.
            self.processes.append(self.desktop.spawn(
                [PYTHON, os.path.join(HERE, "notify_monitor.py"), bus, self.path],
                stdout=subprocess.DEVNULL, stderr=log))
        wait_until(self._ready, what="the bus monitor")

    def stop(self):
        for process in self.processes:
            _stop(process)
        self.processes.clear()

    def _ready(self):
        if any(p.poll() is not None for p in self.processes):
            with open(self.path + ".err") as f:
                raise HarnessError("bus monitor ended: " + f.read())
        return sum(1 for c in self._records() if c.get("ready")) == len(self.processes)

    def _records(self):
        with open(self.path, "rb") as f:
            data = f.read()
        # Only whole lines: the monitor may be writing the last one.
        lines = data.split(b"\n")[:-1]
        return [json.loads(line) for line in lines if line]

    def calls(self, pid=None):
        """Each Notify call (of process pid, if given) as a dict: time
        (monotonic), pid, app, summary, body, actions, hints; in bus order.
        Talvik never replaces a bubble: a call that does is the empty one
        that makes notification-daemon take a closed bubble off the screen,
        and is left out."""
        return [c for c in self._records()
                if "body" in c and c["replaces_id"] == 0 and (pid is None or c["pid"] == pid)]

    def signals(self, member):
        """Each signal member (ActionInvoked, NotificationClosed) of the
        notification server as a dict: time, id, and action or reason."""
        return [c for c in self._records() if c.get("signal") == member]

    def wait_for(self, predicate, pid=None, start=0, timeout=DEFAULT_TIMEOUT,
                 what="a notification"):
        """The first call (of pid) from index start on for which predicate holds."""
        return wait_until(
            lambda: next((c for c in self.calls(pid)[start:] if predicate(c)), None),
            timeout, what=what)

    def open_ids(self, pid, title_prefix=""):
        """The ids of process pid's notifications (those whose title starts
        with title_prefix) that the server still holds: every id its Notify
        calls were answered with, less those the server said it closed
        (NotificationClosed)."""
        records = self._records()
        shown = [r["id"] for r in records if r.get("reply") == "Notify" and r["pid"] == pid
                 and r["summary"].startswith(title_prefix)]
        closed = {r["id"] for r in records if r.get("signal") == "NotificationClosed"}
        return [i for i in dict.fromkeys(shown) if i not in closed]

    def closes(self, pid):
        """The ids process pid asked the server to close, in order."""
        return [r["close"] for r in self._records() if "close" in r and r["pid"] == pid]

    @staticmethod
    def page_text(body):
        """A page bubble's body without the line counting the pages before
        it ("+N MORE"); a page's own line breaks are shown as symbols."""
        return re.sub(r"\n\+\d+ MORE$", "", body)

    @staticmethod
    def pages_before(body):
        """How many pages of the alert a page bubble's body counts before
        its own ("+N MORE"); 0 when it counts none."""
        more = re.search(r"\n\+(\d+) MORE$", body)
        return int(more.group(1)) if more else 0

    def wait_body(self, body, pid=None, start=0, timeout=DEFAULT_TIMEOUT):
        # A bubble that stands for pages folded into it says how many more.
        def matches(c):
            return c["body"] == body or re.fullmatch(re.escape(body) + r"\n\+\d+ MORE", c["body"])
        return self.wait_for(matches, pid, start, timeout,
                             what="a notification with body %r" % body[:60])
