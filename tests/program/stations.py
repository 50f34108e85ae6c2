"""Stations on their own networks, for the program tests that page between
stations, send hostile datagrams or flood the program.

A NetNamespace is a private network namespace (loopback up) that this run
made; a veth pair joins two of them. A Station is build/talvik started inside
one, on a harness.Desktop whose X server and session bus it reaches through
their filesystem sockets. Sockets for the test's own datagrams are made inside
a namespace (NetNamespace.socket). A NotifyLog records every Notify call on
the desktop's bus with its exact strings. XInput clicks and samples pixels
through one X connection, fast enough to measure how soon the window answers.
Namespaces, links and processes made here are removed on every exit path.
"""

import atexit
import ctypes
import json
import os
import re
import secrets
import signal
import socket
import struct
import subprocess
import sys
import time
import unittest

import harness
import udp_table

CLONE_NEWNET = 0x40000000
HERE = os.path.dirname(os.path.abspath(__file__))
NAME_PREFIX = "talvik-e2e-"
LISTEN_PORT = 7777
SKIP = 77  # CTest SKIP_RETURN_CODE of the tests that need namespaces


# Cleanup that must happen even when a test fails or the run is interrupted.

_cleanups = []


def _run_cleanups():
    while _cleanups:
        action = _cleanups.pop()
        try:
            action()
        except Exception as error:  # keep removing the rest
            print("cleanup failed: %s" % error, file=sys.stderr)


def on_exit(action):
    """Runs action at exit (newest first) unless forget() removed it before."""
    _cleanups.append(action)
    return action


def forget(action):
    if action in _cleanups:
        _cleanups.remove(action)


atexit.register(_run_cleanups)


def _terminate(signum, frame):
    # Stopped from outside (a time-out, a user): remove what this run made
    # now, since a test runner would take SystemExit for one failed test.
    _run_cleanups()
    os._exit(128 + signum)


signal.signal(signal.SIGTERM, _terminate)
signal.signal(signal.SIGHUP, _terminate)


def desktop():
    """A harness.Desktop, large enough to keep two windows clear of the
    notification bubbles at its top right; stopped at exit if not before."""
    d = harness.Desktop(size="1600x1000x24")
    d.__enter__()
    on_exit(d.stop)
    return d


def _ip(*args, check=True):
    result = subprocess.run(["ip"] + list(args), stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=harness.DEFAULT_TIMEOUT)
    if check and result.returncode != 0:
        raise harness.HarnessError("ip %s failed: %s" % (" ".join(args), result.stderr.strip()))
    return result


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def remove_stale_namespaces():
    """Removes namespaces an earlier run left behind when it was killed outright
    (their names carry the pid of the run that made them)."""
    try:
        names = os.listdir("/run/netns")
    except OSError:
        return
    for name in names:
        match = re.match(re.escape(NAME_PREFIX) + r"(\d+)-", name)
        if match and not _alive(int(match.group(1))):
            _ip("netns", "del", name, check=False)


_libc = ctypes.CDLL(None, use_errno=True)


def _setns(fd):
    if _libc.setns(fd, CLONE_NEWNET) != 0:
        err = ctypes.get_errno()
        raise OSError(err, "setns: " + os.strerror(err))


class NetNamespace:
    """A network namespace of this run, with its loopback up."""

    def __init__(self, tag):
        self.name = "%s%d-%s-%s" % (NAME_PREFIX, os.getpid(), tag, secrets.token_hex(3))
        self._cleanup = None

    def __enter__(self):
        self.create()
        return self

    def __exit__(self, *exc):
        self.delete()

    def create(self):
        _ip("netns", "add", self.name)
        self._cleanup = on_exit(self.delete)
        _ip("-n", self.name, "link", "set", "lo", "up")
        return self

    def delete(self):
        if self._cleanup:
            forget(self._cleanup)
            self._cleanup = None
            _ip("netns", "del", self.name, check=False)

    def ip(self, *args, check=True):
        return _ip("-n", self.name, *args, check=check)

    def argv(self, argv):
        """argv run inside this namespace."""
        return ["ip", "netns", "exec", self.name] + list(argv)

    def socket(self, family=socket.AF_INET, kind=socket.SOCK_DGRAM):
        """A socket that lives in this namespace (a socket keeps the namespace
        it was made in); this thread returns to its own namespace at once."""
        with open("/proc/thread-self/ns/net", "rb") as home, \
                open("/run/netns/" + self.name, "rb") as there:
            _setns(there.fileno())
            try:
                return socket.socket(family, kind)
            finally:
                _setns(home.fileno())


def link_namespaces(a, b, subnet, a_host=1, b_host=2):
    """Joins two namespaces with a veth pair in subnet (a "x.y.z.0/24" text),
    gives each end its address and a default route over the link; returns
    (address of a, address of b, broadcast address)."""
    base = subnet.rsplit(".", 1)[0]
    tag = secrets.token_hex(3)
    end_a, end_b = "tvk%sa" % tag, "tvk%sb" % tag  # at most 15 characters
    # Made inside the namespaces: no end ever appears on this machine's own
    # network, and removing a namespace removes its end and so the pair.
    _ip("link", "add", end_a, "netns", a.name, "type", "veth", "peer", "name", end_b,
        "netns", b.name)
    addresses = []
    for ns, end, host in ((a, end_a, a_host), (b, end_b, b_host)):
        address = "%s.%d" % (base, host)
        ns.ip("addr", "add", address + "/24", "broadcast", base + ".255", "dev", end)
        ns.ip("link", "set", end, "up")
        # The route the program asks for its own address; it leads only to
        # the other namespace.
        ns.ip("route", "add", "default", "dev", end)
        addresses.append(address)
    return addresses[0], addresses[1], base + ".255"


def children(pid):
    """Pids of the processes whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # The name in parentheses may hold blanks; the parent follows it.
        if int(stat[stat.rindex(")") + 2:].split()[1]) == pid:
            found.append(int(entry))
    return found


def namespaces_unavailable():
    """Why network namespaces and veth pairs cannot be made here, or None."""
    if os.geteuid() != 0:
        return "network namespaces need root"
    a, b = NetNamespace("probe"), NetNamespace("probe")
    try:
        a.create()
        b.create()
        link_namespaces(a, b, "10.77.0.0/24")
    except (OSError, subprocess.SubprocessError, harness.HarnessError) as error:
        return "cannot make network namespaces with a veth pair: %s" % error
    finally:
        a.delete()
        b.delete()
    return None


def capcode(address):
    """The capcode of a dotted IPv4 address, as the program writes it."""
    digits = "%010d" % int.from_bytes(socket.inet_aton(address), "big")
    return "(%s) %s-%s" % (digits[:3], digits[3:6], digits[6:])


# What a notification server is sent for a page's bytes.

def expected_body(payload):
    text = payload.decode("utf-8", errors="replace").replace("\0", "")
    for plain, escaped in (("&", "&amp;"), ("<", "&lt;"), (">", "&gt;"), ('"', "&quot;"),
                           ("'", "&#39;")):
        text = text.replace(plain, escaped)
    return text


def title_for(address):
    return "SIGNAL: " + capcode(address)


class SoundPlayers:
    """A directory put first on the program's PATH with a fake paplay that
    records each run (time and arguments) and succeeds, as a working sound
    player does."""

    def __init__(self, directory):
        self.directory = os.path.join(directory, "players")
        self.log = os.path.join(self.directory, "runs.log")
        os.makedirs(self.directory, exist_ok=True)
        script = os.path.join(self.directory, "paplay")
        with open(script, "w") as f:
            f.write("#!/usr/bin/python3\nimport sys, time\n"
                    "with open(%r, 'a') as log:\n"
                    "    log.write('%%.3f %%s\\n' %% (time.monotonic(), ' '.join(sys.argv)))\n"
                    % self.log)
        os.chmod(script, 0o755)

    def runs(self):
        """[(monotonic time, command line)] of every run so far."""
        try:
            with open(self.log) as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return []
        return [(float(line.split(" ", 1)[0]), line.split(" ", 1)[1]) for line in lines if line]


def _server_pid(address):
    """The pid of the process listening on a unix socket (a path, or an
    abstract name starting with NUL)."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.connect(address)
        creds = s.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
    return struct.unpack("3i", creds)[0]


def x_socket_directory(desktop):
    """A directory holding this desktop's X socket (a hard link to it), for
    programs in other network namespaces: they cannot reach the server's
    abstract socket, and /tmp/.X11-unix/XN is only a name that an X server
    in yet another namespace may take over for the same display number."""
    directory = getattr(desktop, "x_socket_directory", None)
    if directory:
        return directory
    number = desktop.display.lstrip(":").split(".")[0]
    name = "/tmp/.X11-unix/X" + number
    directory = os.path.join(desktop.tmp, "x11-unix")
    os.makedirs(directory)
    link = os.path.join(directory, "X" + number)
    os.link(name, link)
    # The abstract socket of this network namespace is the desktop's own.
    if _server_pid(link) != _server_pid("\0" + name):
        raise harness.HarnessError("%s belongs to another X server" % name)
    desktop.x_socket_directory = directory
    return directory


class Station(harness.Talvik):
    """The program in a network namespace (or on this machine's own network
    when namespace is None), with the fake sound players first on its PATH."""

    def __init__(self, desktop, binary, namespace=None, name="talvik"):
        super().__init__(desktop, os.path.abspath(binary))
        self.namespace = namespace
        self.name = name
        self.players = SoundPlayers(os.path.join(desktop.tmp, name))
        self.log_path = os.path.join(desktop.tmp, name, "talvik.log")

    def start(self):
        env = self.desktop.env()
        env["PATH"] = self.players.directory + ":" + env.get("PATH", "/usr/bin:/bin")
        argv = [self.binary]
        if self.namespace:
            # ip and sh exec: the pid is the program's. ip gives it a mount
            # namespace of its own, where the desktop's X socket is put in
            # place of whatever /tmp/.X11-unix holds.
            argv = self.namespace.argv([
                "/bin/sh", "-c", 'mount --bind "$0" /tmp/.X11-unix && exec "$1"',
                x_socket_directory(self.desktop), self.binary])
        self.output = open(self.log_path, "wb")
        self.started_at = time.monotonic()
        self.process = harness._start(argv, env=env, cwd=self.desktop.tmp,
                                      stdout=self.output, stderr=subprocess.STDOUT)
        on_exit(self.stop)
        return self

    def wait_for_window(self, timeout=harness.DEFAULT_TIMEOUT):
        # With several programs on the desktop the window must be this pid's
        # and be called TALVIK (xdotool matches any one condition by default).
        def find():
            if self.process.poll() is not None:
                raise harness.HarnessError("%s exited with %d: %s" % (
                    self.name, self.process.returncode, self.log()))
            out = self.desktop.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                                    str(self.process.pid), "--name", "^TALVIK$"], check=False)
            ids = out.split()
            return ids[0] if len(ids) == 1 else None
        self.window = harness.wait_until(find, timeout, what="the %s window" % self.name)
        return self.window

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    @property
    def pid(self):
        return self.process.pid

    def alive(self):
        return self.process.poll() is None

    def move_to(self, x, y):
        """Places the window at (x, y) on the screen, so stations never overlap."""
        self.desktop.run(["xdotool", "windowmove", "--sync", self.window, str(x), str(y)])

    def activate(self):
        self.desktop.run(["xdotool", "windowactivate", "--sync", self.window])

    # What /proc tells about the process

    def rss_kb(self):
        with open("/proc/%d/status" % self.pid) as f:
            return int(re.search(r"^VmRSS:\s+(\d+) kB", f.read(), re.M).group(1))

    def fd_count(self):
        return len(os.listdir("/proc/%d/fd" % self.pid))

    def thread_ids(self):
        """{thread id: name} of the process's threads."""
        threads = {}
        for tid in os.listdir("/proc/%d/task" % self.pid):
            try:
                with open("/proc/%d/task/%s/comm" % (self.pid, tid)) as f:
                    threads[int(tid)] = f.read().strip()
            except OSError:
                pass  # ended meanwhile
        return threads

    def threads(self):
        """Names of the process's threads."""
        return sorted(self.thread_ids().values())

    def senders(self):
        """Ids of the sending threads: each TRANSMIT starts one for about 2 s."""
        return {tid for tid, name in self.thread_ids().items() if name == "talvik-send"}

    def _listeners(self):
        """{socket inode: bound address} of the process's sockets on UDP port
        7777, from its network namespace's tables."""
        bound = {s.inode: s.address for s in udp_table.sockets(self.pid)
                 if s.port == LISTEN_PORT}
        mine = {}
        for fd in os.listdir("/proc/%d/fd" % self.pid):
            try:
                target = os.readlink("/proc/%d/fd/%s" % (self.pid, fd))
            except OSError:
                continue
            match = re.match(r"socket:\[(\d+)\]", target)
            if match and match.group(1) in bound:
                mine[match.group(1)] = bound[match.group(1)]
        return mine

    def receive_queue(self):
        """(bytes waiting, datagrams dropped) on the process's port 7777 sockets."""
        mine = set(self._listeners())
        rows = [s for s in udp_table.sockets(self.pid) if s.inode in mine]
        return sum(s.waiting for s in rows), sum(s.drops for s in rows)

    def listening_sockets(self):
        """Inodes of the process's sockets bound to UDP port 7777."""
        return set(self._listeners())

    def bound_addresses(self):
        """Addresses the process listens on ("::" for the dual-stack wildcard)."""
        return set(self._listeners().values())


class NotifyLog:
    """Every Notify call on the desktop's bus, recorded by a bus monitor with
    its exact strings and the time it was seen (notify_monitor.py)."""

    def __init__(self, desktop, name="notify"):
        self.desktop = desktop
        self.path = os.path.join(desktop.tmp, name + ".jsonl")
        self.process = None

    def __enter__(self):
        open(self.path, "w").close()
        log = open(self.path + ".err", "wb")
        self.process = self.desktop.spawn(
            ["/usr/bin/python3", os.path.join(HERE, "notify_monitor.py"),
             self.desktop.bus_address, self.path], stdout=subprocess.DEVNULL, stderr=log)
        log.close()
        harness.wait_until(self._ready, what="the bus monitor")
        return self

    def __exit__(self, *exc):
        harness._stop(self.process)

    def _ready(self):
        if self.process.poll() is not None:
            with open(self.path + ".err") as f:
                raise harness.HarnessError("bus monitor ended: " + f.read())
        return any(c.get("ready") for c in self._records())

    def _records(self):
        with open(self.path, "rb") as f:
            data = f.read()
        # Only whole lines: the monitor may be writing the last one.
        lines = data.split(b"\n")[:-1]
        return [json.loads(line) for line in lines if line]

    def calls(self, pid=None):
        """Each Notify call (of process pid, if given) as a dict: time
        (monotonic), pid, app, summary, body, replaces_id; in bus order."""
        return [c for c in self._records()
                if "summary" in c and (pid is None or c["pid"] == pid)]

    def wait_for(self, predicate, pid=None, start=0, timeout=harness.DEFAULT_TIMEOUT,
                 what="a notification"):
        """The first call (of pid) from index start on for which predicate holds."""
        return harness.wait_until(
            lambda: next((c for c in self.calls(pid)[start:] if predicate(c)), None),
            timeout, what=what)

    def wait_body(self, body, pid=None, start=0, timeout=harness.DEFAULT_TIMEOUT):
        return self.wait_for(lambda c: c["body"] == body, pid, start, timeout,
                             what="a notification with body %r" % body[:60])


class XInput:
    """One X connection that clicks (XTEST, the input path xdotool takes) and
    reads a window's pixels; far quicker than a program per action."""

    def __init__(self, display):
        from Xlib import X, display as xdisplay  # python3-xlib
        from Xlib.ext import xtest
        self._X = X
        self._xtest = xtest
        self.display = xdisplay.Display(display)
        if not self.display.has_extension("XTEST"):
            raise harness.HarnessError("the X server has no XTEST")
        self.root = self.display.screen().root

    def close(self):
        self.display.close()

    def _window(self, window):
        return self.display.create_resource_object("window", int(window, 0))

    def move(self, window, x, y):
        origin = self._window(window).translate_coords(self.root, 0, 0)
        self._xtest.fake_input(self.display, self._X.MotionNotify, x=x - origin.x,
                               y=y - origin.y)
        self.display.sync()

    def click(self, window, x, y):
        self.move(window, x, y)
        self._xtest.fake_input(self.display, self._X.ButtonPress, 1)
        self._xtest.fake_input(self.display, self._X.ButtonRelease, 1)
        self.display.sync()

    def grab(self, window, box=None):
        """The window's pixels (box: x0, y0, x1, y1) as a harness.Image."""
        w = self._window(window)
        if box is None:
            g = w.get_geometry()
            box = (0, 0, g.width, g.height)
        x0, y0, x1, y1 = box
        raw = w.get_image(x0, y0, x1 - x0, y1 - y0, self._X.ZPixmap, 0xFFFFFFFF).data
        rgb = bytearray((x1 - x0) * (y1 - y0) * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = raw[2::4], raw[1::4], raw[0::4]  # BGRX
        return harness.Image(b"P6 %d %d 255\n" % (x1 - x0, y1 - y0) + bytes(rgb))


def send_from(namespace, payload, destination="127.0.0.1", source=None, port=LISTEN_PORT):
    """Sends one datagram inside namespace (this machine's network if None),
    from source (an address of that namespace) if given."""
    s = namespace.socket() if namespace else socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    with s:
        if source:
            s.bind((source, 0))
        s.sendto(payload, (destination, port))


def loopback_namespace():
    """A namespace of its own for a test on loopback, so no other program on
    this machine holding port 7777 can disturb it; None where namespaces
    cannot be made (then the test uses this machine's loopback)."""
    remove_stale_namespaces()
    if os.geteuid() != 0:
        return None
    try:
        return NetNamespace("lo").create()
    except (OSError, subprocess.SubprocessError, harness.HarnessError):
        return None


# The window as a user sees it. Positions are found from what it shows, not
# assumed: grey frames of controls along a column near the left edge.

DARK = (20, 20, 20)       # the panel at rest and the tabs' background
ALERT_RED = (200, 0, 0)   # the panel during a flash
ACK_BLUE = (66, 150, 250)  # the emphasised ACK button
TEXT_SELECTED = (46, 75, 110)  # behind selected text in an entry
CONTROL_COLUMN = 11       # crosses every entry, button, box and the selector
PANEL_POINT = (6, 60)     # on the RX panel, clear of every control and text


def near(rgb, target, tolerance=8):
    return all(abs(rgb[i] - target[i]) <= tolerance for i in range(3))


def is_control(rgb):
    """Grey of a control's frame or fill, not the background."""
    r, g, b = rgb
    return max(rgb) - min(rgb) < 10 and 28 <= r <= 110


def is_light(rgb):
    return harness.Image.luma(rgb) > 160


def column_bands(image, x, predicate, min_height=18, top=40):
    """(top, bottom) of the runs of rows whose pixel at x satisfies predicate."""
    bands, start = [], None
    for y in range(top, image.height + 1):
        inside = y < image.height and predicate(image.pixel(x, y))
        if inside and start is None:
            start = y
        elif not inside and start is not None:
            if y - start >= min_height:
                bands.append((start, y))
            start = None
    return bands


def middle(band):
    return (band[0] + band[1]) // 2


class Operator:
    """A user at one station's window: clicks with xdotool (or XTEST when
    fast), types with xdotool, and looks with XInput."""

    def __init__(self, station, xinput):
        self.station = station
        self.x = xinput
        self.window = station.window
        self.tabs = None
        self.tx = None   # capcode entry, payload entry, TRANSMIT
        self.cfg = None  # squelch box, secret entry, ABOUT

    # Looking

    def grab(self, box=None):
        return self.x.grab(self.window, box)

    def pixel(self, x, y):
        return self.grab((x, y, x + 1, y + 1)).pixel(0, 0)

    def settled(self, what="a settled picture"):
        """A picture once two grabs in a row agree."""
        last = [self.grab()]

        def same():
            now = self.grab()
            equal = now.pixels == last[0].pixels
            last[0] = now
            return now if equal else None
        return harness.wait_until(same, interval=0.05, what=what)

    def calm(self, settle=0.3, timeout=harness.DEFAULT_TIMEOUT, what="the panel at rest"):
        """A picture of the RX tab between flashes (panel dark) that has not
        changed for settle seconds (glyphs new to the font are added within
        that time)."""
        state = {"image": None, "since": 0.0}

        def ok():
            now, at = self.grab(), time.monotonic()
            if not near(now.pixel(*PANEL_POINT), DARK, 2):
                state["image"] = None
                return None
            if state["image"] is None or now.pixels != state["image"].pixels:
                state["image"], state["since"] = now, at
                return None
            return now if at - state["since"] >= settle else None
        return harness.wait_until(ok, timeout, interval=0.03, what=what)

    def _grey_at(self, image, ys):
        return all(is_control(image.pixel(CONTROL_COLUMN, y)) for y in ys)

    def shows_tx(self, image):
        return self._grey_at(image, [middle(b) for b in self.tx])

    def shows_cfg(self, image):
        return self._grey_at(image, [middle(b) for b in self.cfg])

    def shows_rx(self, image):
        return not self.shows_tx(image) and not self.shows_cfg(image)

    def ack_box(self, image=None):
        return (image or self.grab()).find_colour(ACK_BLUE, tolerance=3)

    def combo(self, image=None):
        """(top, bottom) of the TUNING selector on the RX tab."""
        bands = column_bands(image or self.grab(), CONTROL_COLUMN, is_control)
        if len(bands) != 1:
            raise harness.HarnessError("expected one selector on RX, found %s" % bands)
        return bands[0]

    def squelch_on(self, image=None):
        top, bottom = self.cfg[0]
        box = (CONTROL_COLUMN, top, CONTROL_COLUMN + bottom - top, bottom)
        return (image or self.grab()).count(lambda p: near(p, ACK_BLUE, 12), box) > 5

    # Acting

    def click(self, x, y, fast=False):
        if fast:
            self.x.click(self.window, x, y)
        else:
            self.station.click(x, y)

    def away(self):
        """The pointer off every window, so nothing shows as hovered."""
        self.station.move_away()

    def learn(self):
        """Finds the tabs and the controls of TX and CFG; starts and ends on RX."""
        rx = self.settled()
        self.tabs = harness.tab_centres(rx)
        if len(self.tabs) != 3:
            raise harness.HarnessError("expected three tabs, found %s" % self.tabs)
        for name, index in (("tx", 1), ("cfg", 2)):
            self.click(*self.tabs[index])
            content = (0, 40, rx.width, rx.height)
            harness.wait_until(lambda: self.grab().differing_pixels(rx, content) > 0,
                               what="the %s tab" % name)
            bands = column_bands(self.settled(), CONTROL_COLUMN, is_control)
            if len(bands) != 3:
                raise harness.HarnessError("expected three controls on %s, found %s"
                                           % (name, bands))
            setattr(self, name, bands)
        self.show("rx")
        return self

    def show(self, name):
        """Shows tab name ("rx", "tx" or "cfg") and waits until it is drawn."""
        index = {"rx": 0, "tx": 1, "cfg": 2}[name]
        test = {"rx": self.shows_rx, "tx": self.shows_tx, "cfg": self.shows_cfg}[name]
        if not test(self.grab()):
            self.click(*self.tabs[index])
            harness.wait_until(lambda: test(self.grab()), what="the %s tab" % name)

    def focus(self):
        harness.wait_until(self.station.is_active, what="the window to have the focus")

    def tall_strokes(self, band):
        """Columns of the entry in band holding a light run the height of a
        line: the text cursor, and the odd tall glyph such as a parenthesis."""
        top, bottom = band
        image = self.grab((CONTROL_COLUMN + 2, top + 2, self.station.geometry()[0] - 12,
                           bottom - 2))
        columns = set()
        for x in range(image.width):
            run = 0
            for y in range(image.height):
                run = run + 1 if is_light(image.pixel(x, y)) else 0
                if run >= 12:
                    columns.add(x)
                    break
        return columns

    def type_into(self, tab, band, text):
        """Clicks into an entry, clears it and types text, as a user does.
        Keys wait until the entry has taken the click (its cursor shows): the
        window reads keys as they come but a click only in a later frame.
        The entry is not being edited before (every action here ends with a
        click elsewhere); the click at its right end puts the cursor after
        the text, a new tall stroke."""
        self.show(tab)
        before = self.tall_strokes(band)
        self.click(self.station.geometry()[0] - 24, middle(band))
        self.focus()
        harness.wait_until(lambda: self.tall_strokes(band) - before,
                           what="the entry to take the click")
        self.clear(band)
        if text:
            self.station.type(text)  # characters queue up: none is lost

    def _entry_box(self, band):
        top, bottom = band
        return (CONTROL_COLUMN + 2, top + 2, self.station.geometry()[0] - 12, bottom - 2)

    def empty(self, band):
        """Whether the entry being edited shows no text (its cursor at most)."""
        image = self.grab(self._entry_box(band))
        columns = {x for x in range(image.width) for y in range(image.height)
                   if is_light(image.pixel(x, y))}
        return len(columns) <= 2

    def selected(self, band):
        """Whether the entry's text shows as selected."""
        return self.grab(self._entry_box(band)).count(
            lambda p: near(p, TEXT_SELECTED, 6)) > 20

    def clear(self, band):
        """Selects all of the entry's text and deletes it. Each key is held
        until the window shows its effect: a key pressed and released
        between two frames of the window goes unnoticed."""
        if self.empty(band):
            return
        self.station.desktop.run(["xdotool", "keydown", "ctrl", "keydown", "a"])
        try:
            harness.wait_until(lambda: self.selected(band), what="the text to be selected")
        finally:
            self.station.desktop.run(["xdotool", "keyup", "a", "keyup", "ctrl"])
        self.station.desktop.run(["xdotool", "keydown", "BackSpace"])
        try:
            harness.wait_until(lambda: self.empty(band), what="the entry to empty")
        finally:
            self.station.desktop.run(["xdotool", "keyup", "BackSpace"])

    def transmit(self, destination, message):
        """Types destination and message and presses TRANSMIT; returns the
        sending thread's id once it runs, and the time just before the press.
        The pointer stays on the button until then: a pointer that moves on
        before the window has taken the click takes the click along (the
        window reads where the pointer is when it draws the next frame, not
        where it was clicked)."""
        self.type_into("tx", self.tx[0], destination)
        self.type_into("tx", self.tx[1], message)
        before = self.station.senders()
        pressed = time.monotonic()
        self.click(self.station.geometry()[0] // 2, middle(self.tx[2]))
        sender = harness.wait_until(lambda: self.station.senders() - before, interval=0.01,
                                    what="the page to go out")
        self.away()
        return sender.pop(), pressed

    def set_secret(self, secret):
        self.type_into("cfg", self.cfg[1], secret)
        self.away()

    def set_squelch(self, on):
        self.show("cfg")
        if self.squelch_on() != on:
            top, bottom = self.cfg[0]
            self.click(CONTROL_COLUMN + (bottom - top) // 2, middle(self.cfg[0]))
            harness.wait_until(lambda: self.squelch_on() == on, what="the squelch box")
        self.away()

    def configure(self, squelch, secret):
        """Sets the squelch box and the secret on the CFG tab; ends on RX."""
        self.set_squelch(True)  # the secret entry takes text only while ticked
        self.set_secret(secret)
        self.set_squelch(squelch)
        self.show("rx")
        self.away()

    def acknowledge(self):
        """Clicks ACK and waits until it is gone."""
        self.show("rx")
        box = harness.wait_until(self.ack_box, what="the ACK button")
        self.click((box[0] + box[2]) // 2, (box[1] + box[3]) // 2)
        harness.wait_until(lambda: self.ack_box() is None, what="the ACK button to go")
        self.away()

    def popup_open(self, combo):
        """Whether the selector's list is open below it: its own background
        just under the selector and option text at the left."""
        top, bottom = combo
        image = self.grab((CONTROL_COLUMN, bottom + 2, 100, bottom + 26))
        r, g, b = image.pixel(1, 2)
        background = 24 <= g <= 36 and 24 <= b <= 36 and 24 <= r <= 50
        return background and image.count(is_light) >= 10

    def option_rows(self, combo, count):
        """Centres of the first count options of the open list."""
        top, bottom = combo
        image = self.grab((CONTROL_COLUMN + 3, bottom + 2, 120, bottom + 4 + 26 * count))
        rows = [bottom + 2 + (a + b) // 2 for a, b in image.text_rows()]
        if len(rows) < count:
            raise harness.HarnessError("the list shows %d options, expected %d"
                                       % (len(rows), count))
        return rows[:count]

    def select_frequency(self, index, count, fast=False, combo=None, rows=None):
        """Opens TUNING and clicks the option at index (of the first count
        shown). Returns how long the list took to open after the click, and
        the rows of the options (pass them back in while nothing moves)."""
        combo = combo or self.combo()
        clicked = time.monotonic()
        self.click(60, middle(combo), fast)
        harness.wait_until(lambda: self.popup_open(combo), interval=0.002,
                           what="the frequency list")
        opened = time.monotonic() - clicked
        rows = rows or self.option_rows(combo, count)
        self.click(60, rows[index], fast)
        harness.wait_until(lambda: not self.popup_open(combo), interval=0.002,
                           what="the frequency list to close")
        return opened, rows


class Flood:
    """flood.py sending distinct pages to destination inside namespace: at
    least count of them, for at least min_seconds, never past max_seconds."""

    def __init__(self, namespace, count, min_seconds, max_seconds, destination="127.0.0.1",
                 prefix="F"):
        argv = ["/usr/bin/python3", os.path.join(HERE, "flood.py"), destination,
                str(LISTEN_PORT), str(count), str(min_seconds), str(max_seconds), prefix]
        if namespace:
            argv = namespace.argv(argv)
        self.max_seconds = max_seconds
        self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        start_new_session=True)
        self._cleanup = on_exit(self.stop)

    def running(self):
        return self.process.poll() is None

    def stop(self):
        """Stops it early (if it still runs)."""
        if self.running():
            os.killpg(self.process.pid, signal.SIGTERM)

    def result(self):
        """Waits for the end; {"sent", "errors", "seconds"}."""
        out, _ = self.process.communicate(timeout=self.max_seconds + harness.DEFAULT_TIMEOUT)
        forget(self._cleanup)
        if self.process.returncode != 0:
            raise harness.HarnessError("flood.py failed with %d" % self.process.returncode)
        return json.loads(out.decode().strip().splitlines()[-1])


class OneStationCase(unittest.TestCase):
    """One station on loopback in a namespace of its own, with the desktop,
    the bus monitor and an operator ready; torn down in reverse order, also
    when setting up fails half way. Subclasses add to setUpClass through
    prepare()."""

    BINARY = None

    @classmethod
    def setUpClass(cls):
        cls.ns = loopback_namespace()
        cls.closers = []
        try:
            cls.desktop = desktop()
            cls.closers.append(cls.desktop)
            cls.notify = NotifyLog(cls.desktop).__enter__()
            cls.closers.append(cls.notify)
            cls.station = Station(cls.desktop, cls.BINARY, cls.ns).__enter__()
            cls.closers.append(cls.station)
            cls.station.move_to(20, 20)
            cls.op = Operator(cls.station, XInput(cls.desktop.display)).learn()
            cls.op.away()
            cls.prepare()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def prepare(cls):
        pass

    @classmethod
    def tearDownClass(cls):
        for closer in reversed(cls.closers):
            closer.__exit__(None, None, None)
        if cls.ns:
            cls.ns.delete()
