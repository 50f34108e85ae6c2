"""The station as a user leaves it running: the window starting with the
same secret as the scripts (TALVIK_SECRET). Run by CTest with TALVIK_BINARY
set; one test class per CTest test (the class name is the argument)."""

import os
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
            desktop.notify.wait_body("SQUELCHED", talvik.pid, start)
            status = talvik.ui.node("status bar")
            harness.wait_until(lambda: status.text() == "SQUELCHED", what="the squelched page")
            bodies = [c["body"] for c in desktop.notify.calls(talvik.pid)[start:]]
            self.assertNotIn("UNSQUELCHED", bodies)
            self.assertNotIn(SECRET, talvik.log())


if __name__ == "__main__":
    harness.main()
