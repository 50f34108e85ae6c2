#!/usr/bin/python3
"""Talvik's life as one desktop program, run for real under Xvfb with a
window manager and a private session bus: one instance per session (a second
launch brings the first window forward and exits 0), a start without any
session bus, and SIGTERM, SIGINT and SIGHUP ending it cleanly with status 0.

Usage: test_session.py [TestClass...]; TALVIK_BINARY names the program."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BINARY = os.environ.get("TALVIK_BINARY", "build/talvik")
DEADLINE = 30.0  # generous: two cores shared with other tests


def wait_for(condition, what, deadline=DEADLINE):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


class Desktop:
    """Xvfb, a private session bus and openbox; torn down in reverse."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="talvik-session-")
        self.procs = []
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "800x600x24",
                                 "-nolisten", "tcp"], pass_fds=[write],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        self.procs.append(xvfb)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=":" + number, XDG_RUNTIME_DIR=self.dir,
                        HOME=self.dir)
        self.env.pop("NO_AT_BRIDGE", None)
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                               env=self.env)
        self.bus_output = bus.stdout
        self.procs.append(bus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        self.wm = None
        wait_for(self.window_manager_up, "the window manager")

    def window_manager_up(self):
        # A window manager that could not start (the display still settling)
        # is started again.
        if self.wm is None or self.wm.poll() is not None:
            self.wm = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            self.procs.append(self.wm)
        return "window id" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"])

    def run(self, argv, env=None):
        done = subprocess.run(argv, env=env or self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True, timeout=DEADLINE)
        return done.stdout

    def talvik_windows(self):
        out = self.run(["xdotool", "search", "--onlyvisible", "--classname", "^talvik$"])
        return [w for w in out.split() if w]

    def active_window(self):
        return self.run(["xdotool", "getactivewindow"]).strip()

    def start(self, env=None):
        return subprocess.Popen([BINARY], env=env or self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True)

    def close(self):
        self.bus_output.close()
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(self.dir, ignore_errors=True)


class SessionTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)
        self.running = []

    def tearDown(self):
        for p in self.running:
            if p.poll() is None:
                p.kill()
            p.wait()
            if p.stderr:
                p.stderr.close()

    def start(self, env=None):
        p = self.desktop.start(env)
        self.running.append(p)
        return p

    def window_of(self, program):
        def shown():
            if program.poll() is not None:
                raise AssertionError("talvik ended early: %s" % program.stderr.read())
            return self.desktop.talvik_windows()
        return wait_for(shown, "the TALVIK window")


class OneInstanceTest(SessionTest):
    def test_second_launch_brings_the_first_forward_and_exits_0(self):
        first = self.start()
        window = self.window_of(first)[0]
        # Hide it: minimised, and another window has the focus.
        other = subprocess.Popen(["xmessage", "-name", "other", "in front"], env=self.desktop.env)
        self.running.append(other)
        wait_for(lambda: self.desktop.run(["xdotool", "search", "--onlyvisible", "--classname",
                                           "^other$"]).split(), "the other window")
        self.desktop.run(["xdotool", "windowminimize", window])
        wait_for(lambda: window not in self.desktop.talvik_windows(), "the window minimised")

        second = self.start()
        self.assertEqual(second.wait(timeout=DEADLINE), 0, second.stderr.read())
        wait_for(lambda: self.desktop.talvik_windows() == [window], "the first window back")
        wait_for(lambda: self.desktop.active_window() == window, "the first window active")
        self.assertIsNone(first.poll(), "the first instance keeps running")


class NoSessionBusTest(SessionTest):
    def test_runs_without_a_session_bus(self):
        for address in ("disabled:", None):
            with self.subTest(address=address):
                env = dict(self.desktop.env)
                del env["DBUS_SESSION_BUS_ADDRESS"]
                if address:
                    env["DBUS_SESSION_BUS_ADDRESS"] = address
                else:
                    # Unset: nor may GLib start a bus of its own (dbus-launch).
                    env["PATH"] = self.desktop.dir
                program = self.start(env)
                self.window_of(program)
                program.send_signal(signal.SIGTERM)
                self.assertEqual(program.wait(timeout=DEADLINE), 0)
                wait_for(lambda: not self.desktop.talvik_windows(), "the window gone")


class SignalTest(SessionTest):
    def test_each_signal_ends_the_program_with_status_0(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                program = self.start()
                self.window_of(program)
                program.send_signal(sig)
                self.assertEqual(program.wait(timeout=DEADLINE), 0)
                wait_for(lambda: not self.desktop.talvik_windows(), "the window gone")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
