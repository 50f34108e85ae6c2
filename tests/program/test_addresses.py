"""The network around a station changes: station B's address changes on its
veth end while it runs, and station A's namespace drops outgoing UDP.
B's MY CAPCODE and TUNING list follow a new address and a page to the new
capcode arrives; the address B is tuned to, removed, shows ERR: BIND FAIL,
and pages arrive again once it is back. With A's firewall dropping every
copy, A's window shows ERR: NET FAIL and `talvik send` exits 1 with the
cause on standard error. Exits with 77 (skipped) where network namespaces,
or for the firewall test iptables, cannot be used."""

import os
import subprocess
import sys
import unittest

from gi.repository import GLib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import stations  # noqa: E402

BINARY = os.environ.get("TALVIK_BINARY", "build/talvik")
SUBNET = "10.77.81.0/24"  # private test range, reachable only between the two namespaces
MOVED = "10.77.81.42"     # B's address after the change
ALL_CHANNELS = "0.0.0.0 (ALL CHANNELS)"


def device_of(namespace, address):
    """The interface of namespace that holds the IPv4 address."""
    for line in namespace.ip("-o", "-4", "addr", "show").stdout.splitlines():
        fields = line.split()
        if fields[3].split("/")[0] == address:
            return fields[1]
    raise harness.HarnessError("no interface holds %s" % address)


class StationCase(stations.TwoStationsCase):
    BINARY = BINARY
    SUBNET = SUBNET

    def page_b(self, destination, message):
        """A pages destination from its window; B's bubble for it, once shown."""
        start = len(self.notify.calls(self.b.pid))
        self.op_a.transmit(destination, message)
        return self.notify.wait_body(message, self.b.pid, start)

    def tearDown(self):
        for op in (self.op_a, self.op_b):
            op.show("RX")
            if op.ack_shown():
                op.acknowledge()


class AddressesTest(StationCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.device_b = device_of(cls.ns_b, cls.addr_b)
        cls.address_b = cls.addr_b  # B's address now

    def entry(self, address):
        return "%s (%s)" % (address, self.device_b)

    def set_address_b(self, address):
        """Gives B's veth end address in place of its own (none: no address);
        the default route, gone with the last address, comes back with it.
        Returns once B's TUNING list shows the change: choosing from a list
        that is being filled anew could pick an entry that is going."""
        old = self.address_b
        if old:
            self.ns_b.ip("addr", "del", old + "/24", "dev", self.device_b)
            type(self).address_b = None
        if address:
            self.ns_b.ip("addr", "add", address + "/24", "broadcast", self.broadcast,
                         "dev", self.device_b)
            self.ns_b.ip("route", "replace", "default", "dev", self.device_b)
            type(self).address_b = address

        def shown():
            options = self.options_b()
            return ((not address or self.entry(address) in options)
                    and (not old or self.entry(old) not in options))
        harness.wait_until(shown, what="TUNING to follow B's address")

    def tearDown(self):
        super().tearDown()
        if self.address_b != self.addr_b:
            self.set_address_b(self.addr_b)
        self.tune_b(ALL_CHANNELS)

    def options_b(self):
        """B's TUNING options; read again when an item went while it was
        read (the list was being filled anew)."""
        def read():
            try:
                return [n.name for n in self.op_b.options()]
            except GLib.GError:
                return None
        return harness.wait_until(read, what="TUNING's options")

    def tune_b(self, entry):
        """B selects entry on its RX tab and waits until it listens there."""
        harness.wait_until(lambda: entry in self.options_b(), what="%s in TUNING" % entry)
        address = entry.split()[0]
        wanted = {"::", "0.0.0.0"} if address == "0.0.0.0" else {address}

        def bound():
            found = self.b.bound_addresses()
            return len(found) == 1 and found <= wanted
        # Choosing the entry already chosen changes nothing; any other opens
        # a new socket, bound to that address alone.
        before = None if bound() else self.b.listening_sockets()
        self.op_b.select_frequency(self.options_b().index(entry))
        harness.wait_until(lambda: bound() and self.b.listening_sockets() != before,
                           what="B to listen on %s" % entry)
        harness.wait_until(lambda: self.op_b.status_text() == "STATUS: STANDBY",
                           what="B to say it listens on %s" % entry)

    def my_capcode_b(self):
        return self.op_b.my_capcode.name

    def test_capcode_and_tuning_follow_a_new_address(self):
        self.tune_b(ALL_CHANNELS)
        self.assertEqual(self.my_capcode_b(), stations.capcode(self.addr_b))
        self.assertIn(self.entry(self.addr_b), self.options_b())

        self.set_address_b(MOVED)  # returns once TUNING offers MOVED, not the old address
        harness.wait_until(lambda: self.my_capcode_b() == stations.capcode(MOVED),
                           what="MY CAPCODE to follow the new address")
        self.assertEqual(self.options_b()[0], ALL_CHANNELS)
        self.assertEqual(self.op_b.status_text(), "STATUS: STANDBY")
        # What B shows as its capcode reaches it.
        call = self.page_b(stations.capcode(MOVED), "TO THE NEW CAPCODE")
        self.assertEqual(call["summary"], stations.title_for(self.addr_a))

    def test_tuned_address_gone_and_back(self):
        entry = self.entry(self.addr_b)
        self.tune_b(entry)
        self.assertEqual(self.b.bound_addresses(), {self.addr_b})

        self.set_address_b(None)  # returns once TUNING has dropped it
        harness.wait_until(lambda: self.op_b.status_text() == "ERR: BIND FAIL",
                           what="B to say it cannot listen")

        self.set_address_b(self.addr_b)
        harness.wait_until(lambda: self.op_b.status_text() == "STATUS: STANDBY",
                           what="B to listen again")
        harness.wait_until(lambda: self.b.bound_addresses() == {self.addr_b},
                           what="B bound to its address again")
        self.assertIn(entry, self.options_b())
        self.page_b(self.addr_b, "AFTER THE RETURN")


def iptables_unavailable():
    """Why iptables cannot filter in this process's network, or None."""
    try:
        result = subprocess.run(["iptables", "-w", "-L", "OUTPUT", "-n"], stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=harness.DEFAULT_TIMEOUT)
    except OSError as error:
        return "no iptables: %s" % error
    return None if result.returncode == 0 else "iptables cannot run: " + result.stderr.strip()


class FalseSentTest(StationCase):
    """No copy leaves A: no SENT, in the window or from the script."""

    @classmethod
    def setUpClass(cls):
        why = iptables_unavailable()
        if why:
            print("SKIPPED: " + why, file=sys.stderr)
            sys.exit(stations.SKIP)
        super().setUpClass()
        cls.firewall("-A")

    @classmethod
    def firewall(cls, action):
        rule = ["OUTPUT", "-p", "udp", "--dport", str(stations.LISTEN_PORT), "-j", "DROP"]
        subprocess.run(cls.ns_a.argv(["iptables", "-w", action] + rule), check=True,
                       stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=harness.DEFAULT_TIMEOUT)

    def test_window_shows_net_fail(self):
        start = len(self.notify.calls(self.b.pid))
        self.op_a.transmit(self.addr_b, "DROPPED")
        harness.wait_until(lambda: self.op_a.status_text() == "ERR: NET FAIL",
                           what="ERR: NET FAIL on A")
        self.assertEqual(self.notify.calls(self.b.pid)[start:], [])

    def test_script_exits_1_with_the_cause(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "TALVIK_SECRET")}
        result = subprocess.run(self.ns_a.argv([BINARY, "send", self.addr_b, "DROPPED"]),
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                env=env, timeout=harness.DEFAULT_TIMEOUT)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("ERR: NET FAIL", result.stderr)
        self.assertNotIn("SENT", result.stderr)
        # The cause: the system's word for the refusal.
        self.assertIn(os.strerror(1), result.stderr)  # EPERM
        # Once the firewall lets it through, the same script succeeds.
        self.firewall("-D")
        try:
            again = subprocess.run(self.ns_a.argv([BINARY, "send", self.addr_b, "LET THROUGH"]),
                                   stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                   env=env, timeout=harness.DEFAULT_TIMEOUT)
            self.assertEqual(again.returncode, 0, again.stderr)
            self.notify.wait_body("LET THROUGH", self.b.pid)
        finally:
            self.firewall("-A")


if __name__ == "__main__":
    stations.main()
