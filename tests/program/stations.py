"""Stations on their own networks, for the program tests that page between
stations, send hostile datagrams or flood the program.

A NetNamespace is a private network namespace (loopback up) that this run
made; a veth pair joins two of them. A Station is build/talvik started inside
one, on a harness.Desktop whose X server and session bus it reaches through
their filesystem sockets. Sockets for the test's own datagrams are made inside
a namespace (NetNamespace.socket). An Operator is a user at one station's
window: it finds the controls through AT-SPI and acts with xdotool.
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
import subprocess
import sys
import time
import unittest

import harness

CLONE_NEWNET = 0x40000000
HERE = os.path.dirname(os.path.abspath(__file__))
NAME_PREFIX = "talvik-e2e-"
LISTEN_PORT = harness.LISTEN_PORT
SKIP = harness.SKIP  # CTest SKIP_RETURN_CODE of the tests that need namespaces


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
    """This process's harness.Desktop; stopped at exit."""
    d = harness.shared_desktop()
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


def main():
    """A two-station test's entry: skipped (SKIP) where stations cannot be
    made, else the harness's own entry."""
    reason = namespaces_unavailable()
    if reason:
        print("SKIPPED: " + reason)
        sys.exit(SKIP)
    harness.main()


def capcode(address):
    """The capcode of a dotted IPv4 address, as the program writes it."""
    digits = "%010d" % int.from_bytes(socket.inet_aton(address), "big")
    return "(%s) %s-%s" % (digits[:3], digits[3:6], digits[6:])


# What a notification server is sent for a page's bytes.

def expected_body(payload):
    text = payload.decode("utf-8", errors="replace").replace("\0", "")
    # Characters that would break the bubble's lines are named, as on screen.
    text = re.sub("[\u0080-\u009f\u2028\u2029]", lambda m: "[U+%04X]" % ord(m.group()), text)
    # The daemon reads body markup, so only these three are escaped.
    for plain, escaped in (("&", "&amp;"), ("<", "&lt;"), (">", "&gt;")):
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


class Station(harness.Talvik):
    """The program in a network namespace (or on this machine's own network
    when namespace is None), with the fake sound players first on its PATH."""

    def __init__(self, desktop, binary, namespace=None, name="talvik", env_extra=None,
                 session=None):
        super().__init__(desktop, os.path.abspath(binary), env_extra)
        self.session = session  # a session bus of its own (Desktop.add_session)
        self.namespace = namespace
        self.name = name
        self.players = SoundPlayers(os.path.join(desktop.tmp, name))
        self.log_path = os.path.join(desktop.tmp, name, "talvik.log")

    def env(self):
        env = super().env()
        if self.session:
            env.update({k: v for k, v in self.desktop.session_env(self.session).items()
                        if k in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS")})
        env["PATH"] = self.players.directory + ":" + env.get("PATH", "/usr/bin:/bin")
        return env

    def argv(self):
        if not self.namespace:
            return [self.binary]
        # ip and sh exec: the pid is the program's. ip gives it a mount
        # namespace of its own, where the desktop's X socket is put in
        # place of whatever /tmp/.X11-unix holds.
        return self.namespace.argv([
            "/bin/sh", "-c", 'mount --bind "$0" /tmp/.X11-unix && exec "$1"',
            self.desktop.x_socket_directory, self.binary])

    def start(self):
        super().start()
        on_exit(self.stop)
        return self

    # What /proc tells about the process

    def rss_kb(self, field="VmRSS"):
        """A memory figure of /proc/PID/status in kB: VmRSS, or RssAnon for
        the private memory alone (not the fonts and libraries it maps)."""
        with open("/proc/%d/status" % self.pid) as f:
            return int(re.search(r"^%s:\s+(\d+) kB" % field, f.read(), re.M).group(1))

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
        return harness.listeners(self.pid)

    def receive_queue(self):
        """(bytes waiting, datagrams dropped) on the process's port 7777 sockets."""
        rows = self._listeners().values()
        return sum(r["waiting"] for r in rows), sum(r["drops"] for r in rows)

    def listening_sockets(self):
        """Inodes of the process's sockets bound to UDP port 7777."""
        return set(self._listeners())

    def bound_addresses(self):
        """Addresses the process listens on ("::" for the dual-stack wildcard)."""
        return {r["address"] for r in self._listeners().values()}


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


# The window as a user sees it: controls found through AT-SPI by role and
# name, acted on with xdotool. Colours are read only where they are the point.

DARK = (20, 20, 20)       # the panel at rest and the window's ground
ALERT_RED = (200, 0, 0)   # the panel during a flash
TABS = ("RX", "TX", "CFG")


def near(rgb, target, tolerance=8):
    return all(abs(rgb[i] - target[i]) <= tolerance for i in range(3))


class Operator:
    """A user at one station's window: finds controls as a screen reader
    does, clicks and types with xdotool, and looks at the panel's colour."""

    def __init__(self, station):
        self.station = station
        self.ui = station.ui
        self.desktop = station.desktop

    def learn(self):
        """Finds every control the tests use; ends on RX."""
        ui = self.ui
        self.tabs = {name: ui.node("page tab", name) for name in TABS}
        self.selector = ui.node("combo box", "TUNING")
        self.ack = ui.node("push button", "ACK")
        self.status = ui.node("status bar")
        # The panel is the RX tab's page itself, painted in its colour.
        self.panel = self.tabs["RX"].children()[0]
        self.capcode_entry = ui.node("text", "CAPCODE")
        self.payload_entry = ui.node("text", "PAYLOAD")
        self.transmit_button = ui.node("push button", "TRANSMIT")
        self.squelch = ui.node("check box", "ENABLE SQUELCH (FILTER)")
        self.secret = ui.node("password text")
        labels = ui.nodes("label")
        names = [n.name for n in labels]
        self.my_capcode = labels[names.index("MY CAPCODE") + 1]
        self.caller_id = labels[names.index("CALLER ID") + 1]
        self.show("RX")
        return self

    # Looking

    def grab(self, box=None):
        return self.station.grab(box)

    def panel_point(self):
        """A point of the RX panel clear of every control: its top left,
        inside the margin around the controls."""
        x0, y0, _, _ = self.station.box_of(self.panel)
        return x0 + 2, y0 + 2

    def panel_colour(self):
        x, y = self.panel_point()
        return self.grab((x, y, x + 1, y + 1)).pixel(0, 0)

    def calm(self, settle=0.3, timeout=harness.DEFAULT_TIMEOUT, what="the panel at rest"):
        """A picture of the RX tab between flashes (panel dark) that has not
        changed for settle seconds."""
        state = {"image": None, "since": 0.0}
        px, py = self.panel_point()

        def ok():
            now, at = self.grab(), time.monotonic()
            if not near(now.pixel(px, py), DARK, 2):
                state["image"] = None
                return None
            if state["image"] is None or now.pixels != state["image"].pixels:
                state["image"], state["since"] = now, at
                return None
            return now if at - state["since"] >= settle else None
        return harness.wait_until(ok, timeout, interval=0.03, what=what)

    def shows(self, tab):
        return self.tabs[tab].has("selected")

    def ack_shown(self):
        return self.ack.showing

    def status_text(self):
        return self.status.text()

    def box(self, node):
        return self.station.box_of(node)

    # Acting

    def click(self, node):
        self.station.click(node)

    def away(self):
        """The pointer off the window, so nothing shows as hovered."""
        self.station.move_away()

    def show(self, tab):
        """Shows tab ("RX", "TX" or "CFG") and waits until it is up."""
        if not self.shows(tab):
            self.click(self.tabs[tab])
            harness.wait_until(lambda: self.shows(tab), what="the %s tab" % tab)

    def focus(self):
        harness.wait_until(self.station.is_active, what="the window to have the focus")

    def focus_entry(self, tab, entry):
        self.show(tab)
        self.click(entry)
        self.focus()
        harness.wait_until(lambda: entry.has("focused"), what="the entry to take the focus")

    def clear(self, entry):
        """Selects all of the focused entry's text and deletes it."""
        if entry.text():
            self.station.key("ctrl+a", "BackSpace")
            harness.wait_until(lambda: entry.text() == "", what="the entry to empty")

    def type_into(self, tab, entry, text, check=True):
        """Clicks into an entry, clears it and types text, as a user does;
        waits until the entry holds it (check)."""
        self.focus_entry(tab, entry)
        self.clear(entry)
        if text:
            self.station.type(text)
            if check:
                harness.wait_until(lambda: len(entry.text()) == len(text),
                                   what="the entry to take %r" % text[:40])

    def transmit(self, destination, message, by_key=False):
        """Types destination and message and presses TRANSMIT (or Enter in
        the payload entry); returns the sending thread's id once it runs,
        and the time just before the press."""
        self.type_into("TX", self.capcode_entry, destination)
        self.type_into("TX", self.payload_entry, message)
        return self.press_transmit(by_key)

    def press_transmit(self, by_key=False):
        before = self.station.senders()
        pressed = time.monotonic()
        if by_key:
            self.station.key("Return")
        else:
            self.click(self.transmit_button)
        sender = harness.wait_until(lambda: self.station.senders() - before, interval=0.01,
                                    what="the page to go out")
        self.away()
        return sender.pop(), pressed

    def squelch_on(self):
        return self.squelch.has("checked")

    def set_secret(self, secret):
        self.type_into("CFG", self.secret, secret)
        self.away()

    def set_squelch(self, on):
        self.show("CFG")
        if self.squelch_on() != on:
            self.click(self.squelch)
            harness.wait_until(lambda: self.squelch_on() == on, what="the squelch box")
        harness.wait_until(lambda: self.secret.has("sensitive") == on,
                           what="the secret entry to follow the squelch")
        self.away()

    def configure(self, squelch, secret):
        """Sets the squelch box and the secret on the CFG tab; ends on RX."""
        self.set_squelch(True)  # the secret entry takes text only while ticked
        self.set_secret(secret)
        self.set_squelch(squelch)
        self.show("RX")
        self.away()

    def acknowledge(self):
        """Clicks ACK and waits until it is gone."""
        self.show("RX")
        harness.wait_until(self.ack_shown, what="the ACK button")
        self.click(self.ack)
        harness.wait_until(lambda: not self.ack_shown(), what="the ACK button to go")
        self.away()

    def options(self):
        """The selector's options (menu items), in order."""
        return [n for n in self.ui.nodes("menu item")
                if self._inside(n, self.selector)]

    def _inside(self, node, ancestor):
        acc = node.acc
        while acc is not None:
            if acc == ancestor.acc:
                return True
            acc = acc.parent
        return False

    def option_index(self, address):
        """The index of the option for address (its text starts with it)."""
        names = [n.name for n in self.options()]
        return next(i for i, name in enumerate(names) if name.startswith(address + " "))

    def select_frequency(self, index):
        """Opens TUNING and clicks the option at index. Returns how long the
        list took to open after the click."""
        self.show("RX")
        options = self.options()
        clicked = time.monotonic()
        self.click(self.selector)
        harness.wait_until(lambda: options[index].showing, interval=0.01,
                           what="the frequency list")
        opened = time.monotonic() - clicked
        self.click(options[index])
        harness.wait_until(lambda: not options[index].showing, interval=0.01,
                           what="the frequency list to close")
        return opened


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
    its notification recorder and an operator ready; torn down in reverse order, also
    when setting up fails half way. Subclasses add to setUpClass through
    prepare()."""

    BINARY = None
    STATION_ENV = {}

    @classmethod
    def setUpClass(cls):
        cls.ns = loopback_namespace()
        cls.closers = []
        try:
            cls.desktop = desktop()
            cls.notify = cls.desktop.notify
            cls.station = Station(cls.desktop, cls.BINARY, cls.ns,
                                  env_extra=cls.STATION_ENV).__enter__()
            cls.closers.append(cls.station)
            cls.station.move_to(20, 20)
            cls.op = Operator(cls.station).learn()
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


class TwoStationsCase(unittest.TestCase):
    """Stations A and B, each in a namespace of its own joined to the
    other's by a veth pair in SUBNET, side by side on one X server. B is
    another user's desktop: a session bus of its own (the program runs once
    per session), the same display. The desktop's recorder hears both sessions;
    an operator is ready at each window. Torn down in reverse order, also
    when setting up fails half way."""

    BINARY = None
    SUBNET = None  # a private "x.y.z.0/24", reachable only between the two namespaces

    @classmethod
    def setUpClass(cls):
        remove_stale_namespaces()
        cls.ns_a = NetNamespace("a")
        cls.ns_b = NetNamespace("b")
        cls.closers = []
        try:
            cls.ns_a.create()
            cls.ns_b.create()
            cls.addr_a, cls.addr_b, cls.broadcast = link_namespaces(
                cls.ns_a, cls.ns_b, cls.SUBNET)
            cls.desktop = desktop()
            cls.closers.append(cls.desktop)
            cls.session_b = cls.desktop.add_session("b")
            cls.notify = cls.desktop.notify  # it hears B's session too
            cls.a = Station(cls.desktop, cls.BINARY, cls.ns_a, "a").__enter__()
            cls.closers.append(cls.a)
            cls.b = Station(cls.desktop, cls.BINARY, cls.ns_b, "b",
                            session=cls.session_b).__enter__()
            cls.closers.append(cls.b)
            # Side by side, never overlapping, clear of the notification bubbles.
            cls.a.move_to(20, 20)
            cls.b.move_to(420, 20)
            cls.op_a = Operator(cls.a).learn()
            cls.op_b = Operator(cls.b).learn()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for closer in reversed(cls.closers):
            closer.__exit__(None, None, None)
        cls.ns_a.delete()
        cls.ns_b.delete()
