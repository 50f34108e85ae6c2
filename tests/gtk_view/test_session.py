#!/usr/bin/python3
"""Talvik's life as one desktop program, run for real on the program tests'
desktop (tests/program/harness.py) in a network of its own: one instance per
session (a second launch brings the first window forward and exits 0), a
start without any session bus, a station outliving its session bus and
notifying again on the bus that comes back, and SIGTERM, SIGINT and SIGHUP
ending it cleanly with status 0.

Usage: test_session.py [TestClass...]; TALVIK_BINARY names the program."""
import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "program"))
import harness  # noqa: E402

BINARY = os.environ.get("TALVIK_BINARY", "build/talvik")
DEADLINE = harness.DEFAULT_TIMEOUT  # generous: two cores shared with other tests


def wait_for(condition, what, deadline=DEADLINE):
    return harness.wait_until(condition, deadline, what=what)


class SessionTest(unittest.TestCase):
    """A desktop of its own for each test; the programs it starts are ended
    first."""

    def setUp(self):
        self.desktop = harness.Desktop(size="800x600x24").__enter__()
        self.addCleanup(self.desktop.stop)
        self.running = []

    def tearDown(self):
        for p in self.running:
            if p.poll() is None:
                p.kill()
            p.wait()
            if p.stderr:
                p.stderr.close()

    def start(self, env=None):
        p = subprocess.Popen([BINARY], env=env or self.desktop.env(), stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True)
        self.running.append(p)
        return p

    def command(self, *argv):
        return self.desktop.run(list(argv), check=False)

    def talvik_windows(self):
        return self.desktop.windows("--classname", r"^net\.orvane\.talvik$")

    def active_window(self):
        return self.command("xdotool", "getactivewindow").strip()

    def window_of(self, program):
        def shown():
            if program.poll() is not None:
                raise AssertionError("talvik ended early: %s" % program.stderr.read())
            return self.talvik_windows()
        return wait_for(shown, "the TALVIK window")


class OneInstanceTest(SessionTest):
    def test_second_launch_brings_the_first_forward_and_exits_0(self):
        first = self.start()
        window = self.window_of(first)[0]
        # Hide it: minimised, and another window has the focus.
        other = subprocess.Popen(["xmessage", "-name", "other", "in front"],
                                 env=self.desktop.env())
        self.running.append(other)
        wait_for(lambda: self.desktop.windows("--classname", "^other$"), "the other window")
        self.command("xdotool", "windowminimize", window)
        wait_for(lambda: window not in self.talvik_windows(), "the window minimised")

        second = self.start()
        self.assertEqual(second.wait(timeout=DEADLINE), 0, second.stderr.read())
        wait_for(lambda: self.talvik_windows() == [window], "the first window back")
        wait_for(lambda: self.active_window() == window, "the first window active")
        self.assertIsNone(first.poll(), "the first instance keeps running")


class NoSessionBusTest(SessionTest):
    def test_runs_without_a_session_bus(self):
        for address in ("disabled:", None):
            with self.subTest(address=address):
                env = self.desktop.env()
                del env["DBUS_SESSION_BUS_ADDRESS"]
                if address:
                    env["DBUS_SESSION_BUS_ADDRESS"] = address
                else:
                    # Unset: nor may GLib start a bus of its own (dbus-launch).
                    env["PATH"] = self.desktop.tmp
                program = self.start(env)
                self.window_of(program)
                program.send_signal(signal.SIGTERM)
                self.assertEqual(program.wait(timeout=DEADLINE), 0)
                wait_for(lambda: not self.talvik_windows(), "the window gone")


class SignalTest(SessionTest):
    def test_each_signal_ends_the_program_with_status_0(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                program = self.start()
                self.window_of(program)
                program.send_signal(sig)
                self.assertEqual(program.wait(timeout=DEADLINE), 0)
                wait_for(lambda: not self.talvik_windows(), "the window gone")

    def test_a_signal_ends_it_with_the_modal_about_open(self):
        program = self.start()
        window = self.window_of(program)[0]
        # By keyboard: the CFG tab, then Tab to ABOUT past the check box, the
        # secret and the two links, and Space.
        self.command("xdotool", "windowactivate", "--sync", window, "key", "alt+3")
        self.command("xdotool", "key", "--delay", "100", "Tab", "Tab", "Tab", "Tab", "Tab",
                     "space")
        wait_for(lambda: self.desktop.windows("--name", "^About$"), "the About dialog")
        program.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait(timeout=DEADLINE), 0)


class BusLossTest(SessionTest):
    def test_the_station_outlives_its_session_bus(self):
        # A session bus of its own, so the desktop keeps its own.
        address, bus = self.desktop.bare_bus("lost", fixed=True)
        program = self.start(self.desktop.session_env(address))
        self.window_of(program)
        bus.kill()
        bus.wait()
        # Still receiving and ringing: the page's first tick tries the sound
        # players (there are none on this desktop's PATH) and says so.
        harness.send_datagram(b"AFTER THE BUS")
        said = []

        def saying():
            if program.poll() is not None:
                raise AssertionError("talvik ended with its bus: %s" % program.returncode)
            line = program.stderr.readline()
            said.append(line)
            return "No sound player works" in line
        wait_for(saying, "the first tick of the page's alert")
        self.assertEqual(sum("session bus went away" in line for line in said), 1, said)
        self.assertIsNone(program.poll())
        self.assertTrue(self.talvik_windows())

        # A session bus back at the same address, with a notification
        # server: the next page is notified there, and counts the one the
        # desktop never saw.
        again, _ = self.desktop.bare_bus("lost", fixed=True)
        self.assertEqual(again, address)
        self.desktop.notify.add_bus(again)
        self.desktop.start_notification_server(again, "notification-daemon-again")
        harness.send_datagram(b"THE BUS IS BACK")
        call = self.desktop.notify.wait_for(lambda c: c["body"].startswith("THE BUS IS BACK"),
                                            pid=program.pid, what="the page's notification")
        self.assertEqual(call["body"], "THE BUS IS BACK\n+1 MORE")
        self.assertIn("ACK", call["actions"])
        self.assertIsNone(program.poll())
        program.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait(timeout=DEADLINE), 0)


if __name__ == "__main__":
    harness.main()
