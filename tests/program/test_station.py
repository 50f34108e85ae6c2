"""The station as a user leaves it running: the window starting with the
same secret as the scripts (TALVIK_SECRET), and the station in the
background (--background, --quit). Run by CTest with TALVIK_BINARY set; one
test class per CTest test (the class name is the argument)."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

BINARY = os.environ.get("TALVIK_BINARY", "build/talvik")
SECRET = "S3CRET"


class SecretTest(unittest.TestCase):
    """A window started with TALVIK_SECRET squelches as talvik send does."""

    def test_the_window_starts_with_the_scripts_secret(self):
        desktop = harness.shared_desktop()
        with harness.Talvik(desktop, BINARY, {"TALVIK_SECRET": SECRET}) as talvik:
            box = talvik.ui.node("check box", "ENABLE SQUELCH (FILTER)", showing=None)
            self.assertTrue(box.has("checked"))
            start = len(desktop.notify.calls(talvik.pid))
            harness.send_datagram(b"UNSQUELCHED")
            harness.send_datagram(SECRET.encode() + b"::SQUELCHED")
            call = desktop.notify.wait_body("SQUELCHED", talvik.pid, start)
            # No "+1 MORE": the datagram without the secret never counted.
            self.assertEqual(call["body"], "SQUELCHED")
            status = talvik.ui.node("status bar")
            harness.wait_until(lambda: status.text() == "SQUELCHED", what="the squelched page")
            bodies = [c["body"] for c in desktop.notify.calls(talvik.pid)[start:]]
            self.assertNotIn("UNSQUELCHED", bodies)
            self.assertNotIn(SECRET, talvik.log())



class BackgroundTalvik(harness.Talvik):
    """talvik --background: ready once it listens, with no window."""

    def argv(self):
        return [self.binary, "--background"]

    def ready(self):
        harness.wait_until(lambda: harness.listeners(self.pid) or self.exited(),
                           what="the station to listen")
        if self.exited():
            raise harness.HarnessError("talvik exited: " + self.log())

    def exited(self):
        return not self.alive()

    def visible_windows(self):
        return self.desktop.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                                 str(self.pid), "--name", "^TALVIK$"], check=False).split()


def group_members(pgid):
    """The processes left in process group pgid."""
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == pgid:  # after the state and the parent's pid
            members.append(int(entry))
    return members


class BackgroundTest(unittest.TestCase):
    """A station in the background: no window until a page or a launch,
    closing hides it, --quit ends it."""

    def setUp(self):
        self.desktop = harness.shared_desktop()
        self.notify = self.desktop.notify

    def run_talvik(self, *args):
        return subprocess.run([os.path.abspath(BINARY)] + list(args), env=self.desktop.env(),
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=harness.DEFAULT_TIMEOUT)

    def page_and_acknowledge(self, talvik, message):
        start = len(self.notify.calls(talvik.pid))
        harness.send_datagram(message.encode())
        self.notify.wait_body(message, talvik.pid, start)
        talvik.wait_for_window()
        harness.wait_until(lambda: talvik.is_active(), what="the window at the front")
        status = talvik.ui.node("status bar")
        harness.wait_until(lambda: status.text() == message, what="the page on show")
        ack = talvik.ui.node("push button", "ACK")
        harness.wait_until(lambda: ack.showing, what="the ACK button")
        talvik.click(ack)
        harness.wait_until(lambda: not ack.showing, what="the ACK button to go")

    def close_and_see_it_hide(self, talvik):
        talvik.close()
        harness.wait_until(lambda: not talvik.visible_windows(), what="the window to hide")
        self.assertTrue(talvik.alive(), talvik.log())
        self.assertTrue(harness.listeners(talvik.pid), "still listening")

    def test_pages_call_the_window_closing_hides_it_quit_ends_it(self):
        with BackgroundTalvik(self.desktop, BINARY) as talvik:
            self.assertEqual(talvik.visible_windows(), [])
            self.page_and_acknowledge(talvik, "FIRST PAGE")
            self.close_and_see_it_hide(talvik)
            self.page_and_acknowledge(talvik, "SECOND PAGE")
            self.close_and_see_it_hide(talvik)

            # Launched again, the running station shows its window.
            again = self.run_talvik()
            self.assertEqual(again.returncode, 0, again.stderr)
            talvik.wait_for_window()

            quit = self.run_talvik("--quit")
            self.assertEqual((quit.returncode, quit.stderr), (0, ""))
            self.assertEqual(talvik.wait_exit(harness.DEFAULT_TIMEOUT), 0, talvik.log())
            harness.wait_until(lambda: not group_members(talvik.pid),
                               what="no process of the station left")

    def test_quit_with_no_station_running_says_so(self):
        result = self.run_talvik("--quit")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(len(result.stderr.strip().splitlines()), 1, result.stderr)
        self.assertTrue(result.stderr.startswith("talvik: "), result.stderr)


if __name__ == "__main__":
    harness.main()
