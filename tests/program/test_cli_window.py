"""A window station and a paging script: station A (a window) and a script
on A's network both page station B (a window); B alerts for the script's
page exactly as for A's: the same notification title and body, the window
to the front, the ACK button, the same squelch rule. Uses the program tests'
namespaced stations; exits with 77 (skipped) where network namespaces
cannot be made.
"""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import stations  # noqa: E402

BINARY = os.environ.get("TALVIK_BINARY", "build/talvik")
SUBNET = "10.77.78.0/24"  # private test range, reachable only between the two namespaces
SECRET = "S3CRET"


class WindowAndScriptTest(stations.TwoStationsCase):

    BINARY = BINARY
    SUBNET = SUBNET

    def script(self, *args, secret=None):
        """talvik send on A's network, as a script there runs it: no
        display, no session bus."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "TALVIK_SECRET")}
        if secret is not None:
            env["TALVIK_SECRET"] = secret
        result = subprocess.run(self.ns_a.argv([BINARY, "send"] + list(args)),
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                env=env, timeout=harness.DEFAULT_TIMEOUT)
        return result.returncode, result.stderr

    def alert(self, send, body):
        """B's notification for a page sent by send(); B is then in front
        with its ACK button shown, and is acknowledged."""
        start = len(self.notify.calls(self.b.pid))
        send()
        call = self.notify.wait_body(body, self.b.pid, start)
        harness.wait_until(self.b.is_active, what="B to come to the front")
        self.op_b.acknowledge()
        self.a.activate()  # so the next page has to bring B forward again
        return call

    def test_script_page_alerts_like_a_window_page(self):
        self.op_a.configure(True, SECRET)
        self.op_b.configure(True, SECRET)
        for destination in (stations.capcode(self.addr_b), self.addr_b):
            with self.subTest(destination=destination):
                from_window = self.alert(
                    lambda: self.op_a.transmit(destination, "FROM A WINDOW"), "FROM A WINDOW")
                from_script = self.alert(
                    lambda: self.assertEqual(
                        self.script(destination, "FROM A SCRIPT", secret=SECRET),
                        (0, "SENT -> %s\n" % self.addr_b)),
                    "FROM A SCRIPT")
                self.assertEqual(from_script["summary"], from_window["summary"])
                self.assertEqual(from_script["summary"], stations.title_for(self.addr_a))
                self.assertEqual(from_script["app"], from_window["app"])

    def test_script_without_the_secret_is_dropped(self):
        self.op_b.configure(True, SECRET)
        start = len(self.notify.calls(self.b.pid))
        self.assertEqual(self.script(self.addr_b, "NO SECRET")[0], 0)
        # Sent after it on the same link: once it shows, the first left no
        # trace, not even as "+1 MORE" (B rang for nothing before).
        self.alert(lambda: self.script(self.addr_b, "WITH SECRET", secret=SECRET), "WITH SECRET")
        bodies = {c["body"] for c in self.notify.calls(self.b.pid)[start:]}
        self.assertEqual(bodies, {"WITH SECRET"})

    def test_hostile_script_page_shows_as_from_a_window(self):
        self.op_b.configure(True, "")
        message = "<b>BOLD</b> & 'quotes'"
        self.alert(lambda: self.script(self.addr_b, message),
                   stations.expected_body(message.encode()))


if __name__ == "__main__":
    why = stations.namespaces_unavailable()
    if why:
        print(why, file=sys.stderr)
        sys.exit(stations.SKIP)
    harness.main()
