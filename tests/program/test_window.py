"""The real program's window on a private X server: its title, fixed size,
icon and dark look, the three tabs, a long message on the status line, and
closing it. Run by CTest with TALVIK_BINARY set; one test class per CTest
test (the class name is the argument)."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

BINARY = os.environ.get("TALVIK_BINARY", "build/talvik")
WIDTH, HEIGHT = 360, 340
TAB_BAR_BOTTOM = 40  # the tab contents lie below this row


def light(rgb):
    return harness.Image.luma(rgb) > 160


def dark(rgb):
    return harness.Image.luma(rgb) < 60


def content(image):
    return (0, TAB_BAR_BOTTOM, image.width, image.height)


class ProgramTest(unittest.TestCase):
    """One desktop and one running program for the whole class."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = harness.Desktop().__enter__()
        try:
            cls.notify = harness.NotifyRecorder(cls.desktop).__enter__()
            cls.talvik = harness.Talvik(cls.desktop, BINARY).__enter__()
        except BaseException:
            cls.desktop.__exit__(None, None, None)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.talvik.__exit__(None, None, None)
        cls.notify.__exit__(None, None, None)
        cls.desktop.__exit__(None, None, None)


class WindowTest(ProgramTest):
    def test_title_is_talvik(self):
        self.assertIn('WM_NAME(STRING) = "TALVIK"', self.talvik.xprop("WM_NAME"))
        self.assertIn('"TALVIK"', self.talvik.xprop("_NET_WM_NAME"))

    def test_size_is_fixed_at_360_by_340(self):
        self.assertEqual(self.talvik.geometry(), (WIDTH, HEIGHT))
        # Not resizable: the window manager is told min = max.
        hints = self.talvik.size_hints()
        self.assertEqual(hints["minimum"], (WIDTH, HEIGHT))
        self.assertEqual(hints["maximum"], (WIDTH, HEIGHT))

    def test_window_carries_the_icon(self):
        # The icon is set once the first frame is drawn, just after mapping.
        sizes = harness.wait_until(self.talvik.icon_sizes, what="the window's icon")
        self.assertEqual(sizes, [(512, 512)])

    def test_window_is_dark_with_light_text(self):
        shot = self.talvik.stable_screenshot()
        self.assertEqual((shot.width, shot.height), (WIDTH, HEIGHT))
        total = shot.width * shot.height
        self.assertGreater(shot.count(dark) / total, 0.75, "mostly dark")
        self.assertGreater(shot.count(light), 300, "some light text")

    def test_each_tab_shows_its_own_texts(self):
        talvik = self.talvik
        rx = talvik.stable_screenshot()
        tabs = harness.tab_centres(rx)
        self.assertEqual(len(tabs), 3, "RX, TX and CFG along the top")
        shots = {}
        previous = rx
        for name, (x, y) in zip(("TX", "CFG", "RX"), (tabs[1], tabs[2], tabs[0])):
            talvik.click(x, y)
            # The contents change once the click has landed, then settle.
            harness.wait_until(
                lambda: talvik.screenshot().differing_pixels(previous, content(previous)) > 0,
                what=name + " to show")
            shots[name] = previous = talvik.stable_screenshot()
        # RX is the tab shown at start: coming back to it shows the same.
        self.assertEqual(shots["RX"].differing_pixels(rx, content(rx)), 0)
        for a, b in (("RX", "TX"), ("TX", "CFG"), ("CFG", "RX")):
            self.assertGreater(shots[a].differing_pixels(shots[b], content(rx)), 1000,
                               a + " and " + b + " look alike")
        # Rows of text on each tab: RX has its seven lines, TX its two
        # labels and the button, CFG its heading, check box, four centred
        # lines and the button.
        for name, least in (("RX", 7), ("TX", 3), ("CFG", 7)):
            rows = [b for b in shots[name].text_rows() if b[0] >= TAB_BAR_BOTTOM]
            self.assertGreaterEqual(len(rows), least, name)


class LongMessageTest(ProgramTest):
    def test_long_message_is_cut_on_its_line_and_whole_in_a_tooltip(self):
        talvik = self.talvik
        talvik.stable_screenshot()  # tuned and drawn
        message = b"LONG" + b"X" * 1020
        harness.send_datagram(message)
        call = harness.wait_until(
            lambda: next((c for c in self.notify.calls() if c[1].startswith("SIGNAL: ")), None),
            what="the notification")
        self.assertTrue(call[2].startswith("LONGXXX"))

        def status_row():
            shot = talvik.screenshot()
            rows = [b for b in shot.text_rows() if b[0] >= TAB_BAR_BOTTOM]
            if not rows:
                return None
            top, bottom = rows[-1]
            xs = [x for y in range(top, bottom) for x in range(shot.width)
                  if light(shot.pixel(x, y))]
            # The message's row spans the line from edge to edge.
            return (shot, top, bottom, min(xs), max(xs)) if max(xs) > 300 else None
        shot, top, bottom, left, right = harness.wait_until(status_row, what="the message")
        self.assertLess(left, 30)
        # Cut before the window's padding: nothing runs off the edge.
        self.assertLess(right, WIDTH - 8)
        self.assertEqual(talvik.geometry(), (WIDTH, HEIGHT))

        # Resting the pointer on it shows the whole text over the window.
        before = shot.count(light)
        talvik.move(WIDTH // 2, (top + bottom) // 2)
        harness.wait_until(lambda: talvik.screenshot().count(light) > 3 * before,
                           what="the tooltip")
        talvik.move(WIDTH // 2, 60)
        harness.wait_until(lambda: talvik.screenshot().count(light) < 2 * before,
                           what="the tooltip to go")


class AttentionTest(ProgramTest):
    # The emphasised button's fill: the dark scheme's primary colour.
    ACK_BLUE = (66, 150, 250)

    def page_and_wait_for_the_front(self, message):
        harness.send_datagram(message)
        harness.wait_until(lambda: self.talvik.is_active() and
                           self.talvik.map_state() == "IsViewable",
                           what="the window to come to the front")

    def acknowledge(self):
        talvik = self.talvik
        ack = harness.wait_until(lambda: talvik.screenshot().find_colour(self.ACK_BLUE),
                                 what="the ACK button")
        talvik.click((ack[0] + ack[2]) // 2, (ack[1] + ack[3]) // 2)
        harness.wait_until(lambda: talvik.screenshot().find_colour(self.ACK_BLUE) is None,
                           what="the ACK button to go")

    def test_a_page_brings_the_window_to_the_front(self):
        desktop, talvik = self.desktop, self.talvik
        talvik.stable_screenshot()
        # Behind another window: the page raises and focuses it.
        desktop.spawn(["xmessage", "-geometry", "+400+100", "another window"],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        other = harness.wait_until(lambda: desktop.run(
            ["xdotool", "search", "--name", "^xmessage$"], check=False).split(),
            what="the other window")[0]
        desktop.run(["xdotool", "windowactivate", "--sync", other])
        harness.wait_until(lambda: not talvik.is_active(), what="the other window's focus")
        self.page_and_wait_for_the_front(b"BEHIND")
        self.acknowledge()
        # Minimised: the page restores it as well.
        desktop.run(["xdotool", "windowminimize", "--sync", talvik.window])
        harness.wait_until(lambda: talvik.map_state() == "IsUnMapped", what="minimising")
        self.page_and_wait_for_the_front(b"MINIMISED")


class CloseTest(ProgramTest):
    def test_closing_the_window_ends_the_program_with_status_0(self):
        self.talvik.close()
        self.assertEqual(self.talvik.wait_exit(harness.DEFAULT_TIMEOUT), 0)


class NoDisplayTest(unittest.TestCase):
    def test_without_a_display_it_says_so_in_one_line(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        result = subprocess.run([BINARY], env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=harness.DEFAULT_TIMEOUT)
        self.assertNotEqual(result.returncode, 0)
        lines = result.stderr.strip().splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertTrue(lines[0].startswith("talvik: "), lines[0])


if __name__ == "__main__":
    unittest.main(verbosity=2)
